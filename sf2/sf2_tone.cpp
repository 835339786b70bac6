// SPDX-License-Identifier: GPL-3.0-or-later
// Building the sine-tone bank.
#include "sf2/sf2_tone.h"

#include <cmath>

namespace sf2 {

namespace {

// Half of full scale leaves headroom for several keys sounding at once.
constexpr double kToneAmplitude = 16384.0;
// One loop's worth of lead-in before the loop and one after it, so that an interpolating
// player finds the same continuous sine on both sides of either loop point.
constexpr uint32_t kTonePoints = 3 * kToneLoopPoints;
constexpr uint16_t kAllKeys = 127 << 8;  // range 0..127: low byte 0, high byte 127
constexpr uint16_t kLoopContinuously = 1;

// Envelope times are stored as timecents, 1200 per doubling of the time in seconds.
uint16_t timecents(double seconds) {
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(1200.0 * std::log2(seconds))));
}

}  // namespace

Bank makeToneBank() {
    Bank bank;
    bank.name = "Sine Tone";
    bank.infoTexts.push_back({"ICMT", "A looped sine at the pitch of the key, for pitch tests."});

    // The sine starts at phase zero, so the first point is silence and the note starts cleanly.
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < kTonePoints; ++i) {
        const double phase = 2.0 * pi * kToneLoopCycles * i / kToneLoopPoints;
        bank.points.push_back(static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(phase))));
    }
    bank.points.insert(bank.points.end(), kSampleGuardPoints, 0);

    SampleHeader sample;
    sample.name = "Sine 440";
    sample.start = 0;
    sample.end = kTonePoints;
    sample.startLoop = kToneLoopPoints;
    sample.endLoop = 2 * kToneLoopPoints;
    sample.sampleRate = kToneRate;
    sample.originalPitch = kToneRootKey;
    bank.samples.push_back(sample);

    Zone toneZone;
    toneZone.generators = {
        {kGenKeyRange, kAllKeys},
        {kGenAttackVolEnv, timecents(kToneAttackSeconds)},
        {kGenReleaseVolEnv, timecents(kToneReleaseSeconds)},
        {kGenSampleModes, kLoopContinuously},
        {kGenSampleId, 0},
    };
    bank.instruments.push_back({"Sine", {toneZone}});

    Preset preset;
    preset.name = "Sine Tone";
    preset.zones.push_back({{{kGenInstrument, 0}}, {}});
    bank.presets.push_back(preset);
    return bank;
}

}  // namespace sf2
