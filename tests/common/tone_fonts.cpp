// SPDX-License-Identifier: GPL-3.0-or-later
// The test SoundFonts (see tone_fonts.h): one looped sine sample each, one instrument, and
// presets that all play it.
#include "tone_fonts.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "sf2/sf2_model.h"
#include "sf2/sf2_writer.h"

namespace {

constexpr uint16_t kLoopContinuously = 1;
constexpr uint16_t kDrumBank = 128;

struct Sine {
    uint32_t pointsPerPeriod;
    uint32_t periods;
    uint32_t loopStart;  // whole periods, so that the loop joins without a click
    uint32_t loopEnd;
    uint32_t sampleRate;
};

// A bank of one sine sample at full-scale 16000 sounding on key 60, one instrument looping it
// while the key is held, and a preset for each bank:program.
sf2::Bank sineBank(const std::string& name, const Sine& sine,
                   const std::vector<std::pair<uint16_t, uint16_t>>& bankPrograms,
                   const std::string& presetPrefix) {
    sf2::Bank bank;
    bank.name = name;
    const double pi = std::acos(-1.0);
    const uint32_t points = sine.pointsPerPeriod * sine.periods;
    for (uint32_t i = 0; i < points; ++i) {
        const double phase = 2.0 * pi * (i % sine.pointsPerPeriod) / sine.pointsPerPeriod;
        bank.points.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(phase))));
    }
    bank.points.insert(bank.points.end(), sf2::kSampleGuardPoints, 0);

    sf2::SampleHeader sample;
    sample.name = "Sine";
    sample.end = points;
    sample.startLoop = sine.loopStart;
    sample.endLoop = sine.loopEnd;
    sample.sampleRate = sine.sampleRate;
    sample.originalPitch = 60;
    bank.samples.push_back(sample);

    sf2::Zone zone;
    zone.generators = {{sf2::kGenSampleModes, kLoopContinuously}, {sf2::kGenSampleId, 0}};
    bank.instruments.push_back({"Sine", {zone}});

    for (const auto& [bankNumber, program] : bankPrograms) {
        sf2::Preset preset;
        preset.name = presetPrefix.empty() ? name : presetPrefix + std::to_string(program);
        preset.bank = bankNumber;
        preset.program = program;
        preset.zones.push_back({{{sf2::kGenInstrument, 0}}, {}});
        bank.presets.push_back(preset);
    }
    return bank;
}

}  // namespace

namespace tone {

// One period takes 100 points at 26163 Hz, which puts key 60 within a hundredth of a cent of
// 261.6256 Hz; the loop holds fourteen whole periods.
void writeToneFont(const std::string& path) {
    const Sine sine{100, 16, 100, 1500, 26163};
    sf2::writeFileAtomically(path, sf2::encodeBank(sineBank("Tone", sine, {{0, 0}}, "")));
}

}  // namespace tone

// Ten periods of 100 points at 44100 Hz, eight of them looped.
bool writeTinySoundFont(const std::string& path) {
    const Sine sine{100, 10, 100, 900, 44100};
    std::vector<std::pair<uint16_t, uint16_t>> presets;
    for (int program : kTinyPrograms) presets.push_back({0, static_cast<uint16_t>(program)});
    presets.push_back({kDrumBank, 0});
    try {
        sf2::writeFileAtomically(path, sf2::encodeBank(sineBank("tiny", sine, presets, "tone")));
    } catch (const sf2::Error&) {
        return false;
    }
    return true;
}
