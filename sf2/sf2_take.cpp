// SPDX-License-Identifier: GPL-3.0-or-later
// Building the one-sample take bank.
#include "sf2/sf2_take.h"

#include <cmath>
#include <limits>

namespace sf2 {

namespace {

constexpr uint16_t kAllKeys = 127 << 8;  // range 0..127: low byte 0, high byte 127
constexpr uint16_t kNoLoop = 0;
// A strike on a take that still sounds lets the older voice go: a short release ends it without
// a click, and a note-off is never sent to a take (the knob plays it whole).
constexpr double kTakeReleaseSeconds = 0.01;

// Envelope times are stored as timecents, 1200 per doubling of the time in seconds.
uint16_t timecents(double seconds) {
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(1200.0 * std::log2(seconds))));
}

}  // namespace

Bank makeTakeBank(const std::vector<int16_t>& points, uint32_t rate) {
    if (points.empty() || points.size() > std::numeric_limits<uint32_t>::max() - kSampleGuardPoints)
        throw Error(ErrorKind::Unsupported,
                    "a take of " + std::to_string(points.size()) + " points cannot be a sample");
    Bank bank;
    bank.name = "Take";
    bank.points = points;
    bank.points.insert(bank.points.end(), kSampleGuardPoints, 0);

    SampleHeader sample;
    sample.name = "Take";
    sample.start = 0;
    sample.end = static_cast<uint32_t>(points.size());
    // A sample header needs loop points inside the sample even when it never loops.
    sample.startLoop = 0;
    sample.endLoop = sample.end;
    sample.sampleRate = rate;
    sample.originalPitch = kTakeRootKey;
    bank.samples.push_back(sample);

    Zone zone;
    zone.generators = {
        {kGenKeyRange, kAllKeys},
        {kGenReleaseVolEnv, timecents(kTakeReleaseSeconds)},
        {kGenSampleModes, kNoLoop},
        {kGenSampleId, 0},
    };
    bank.instruments.push_back({"Take", {zone}});

    Preset preset;
    preset.name = "Take";
    preset.zones.push_back({{{kGenInstrument, 0}}, {}});
    bank.presets.push_back(preset);
    return bank;
}

}  // namespace sf2
