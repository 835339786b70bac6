// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-made fixture bank.
#include "sf2_fixture.h"

namespace {

// Builds in memory a small SoundFont bank whose contents the tests know in advance. Sample
// headers, points, instruments and presets refer to one another by position, so reordering one
// list means renumbering the others. The headers compute where each sample starts, and the point
// loop later has to append data in that same layout.
constexpr uint16_t kAllKeys = 127 << 8;

sf2::SampleHeader fixtureSample(const char* name, size_t index, uint16_t type, uint16_t link) {
    const uint32_t start =
        static_cast<uint32_t>(index * (kFixturePoints + sf2::kSampleGuardPoints));
    sf2::SampleHeader sample;
    sample.name = name;
    sample.start = start;
    sample.end = start + kFixturePoints;
    sample.startLoop = start + 10 + static_cast<uint32_t>(index);
    sample.endLoop = start + 90 - static_cast<uint32_t>(index);
    sample.originalPitch = static_cast<uint8_t>(60 + index);
    sample.sampleType = type;
    sample.sampleLink = link;
    return sample;
}

// The key range goes first and the instrument or sample generator last, the order the SoundFont
// format requires inside a zone.
sf2::Zone playing(uint16_t oper, uint16_t index) {
    return {{{sf2::kGenKeyRange, kAllKeys}, {oper, index}}, {}};
}

}  // namespace

// Sample 3, point 99 gives 4099. No fixture point is zero, so none can be mistaken for a guard
// point, and values fit 16 bits up to sample 31.
int16_t fixturePoint(size_t sample, size_t point) {
    return static_cast<int16_t>(1000 * (sample + 1) + point);
}

sf2::Bank makeFixtureBank() {
    sf2::Bank bank;
    bank.name = "Fixture";
    bank.infoTexts = {{"ICOP", "Nobody"}};
    bank.samples = {
        fixtureSample("Unused", 0, sf2::kSampleMono, 0),
        fixtureSample("Right", 1, sf2::kSampleRight, 3),
        fixtureSample("Broken", 2, sf2::kSampleLeft, 40),
        fixtureSample("Left", 3, sf2::kSampleLeft, 1),
    };
    // Moves the loop end from start + 88 to start + 130.
    bank.samples[2].endLoop = bank.samples[2].end + 30;
    for (size_t s = 0; s < bank.samples.size(); ++s) {
        for (size_t p = 0; p < kFixturePoints; ++p) bank.points.push_back(fixturePoint(s, p));
        bank.points.insert(bank.points.end(), sf2::kSampleGuardPoints, 0);
    }

    // Modulator: the mod wheel (CC 1) to the filter cutoff (generator 8) by -2400 cents.
    const sf2::Modulator wheelToCutoff{0x0081, 8, static_cast<uint16_t>(-2400), 0, 0};
    // Having no sample generator and standing first makes this the global zone; -3000 is stored as
    // its 16-bit two's complement, 62536.
    sf2::Zone instrumentGlobal{{{sf2::kGenReleaseVolEnv, static_cast<uint16_t>(-3000)}},
                               {wheelToCutoff}};
    bank.instruments = {
        {"Spare", {playing(sf2::kGenSampleId, 0)}},
        {"Stereo", {instrumentGlobal, playing(sf2::kGenSampleId, 3)}},
        {"Cracked", {playing(sf2::kGenSampleId, 2)}},
    };

    // Modulator: velocity (source 2, negative) to initial attenuation (generator 48).
    const sf2::Modulator velocityToVolume{0x0502, 48, 960, 0, 0};
    sf2::Preset other;
    other.name = "Other";
    other.zones = {playing(sf2::kGenInstrument, 0)};
    sf2::Preset pickMe;
    pickMe.name = "Pick Me";
    pickMe.bank = kFixtureBank;
    pickMe.program = kFixtureProgram;
    pickMe.genre = 7;
    pickMe.zones = {{{{sf2::kGenAttackVolEnv, static_cast<uint16_t>(-8000)}}, {velocityToVolume}},
                    playing(sf2::kGenInstrument, 2),
                    playing(sf2::kGenInstrument, 1)};
    bank.presets = {other, pickMe};
    return bank;
}
