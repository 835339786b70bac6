// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting presets: only what the preset plays is kept, renumbered, with stereo partners, loops
// and modulators intact, and with a key range only what those keys play; checked on the
// hand-made fixture and on the real General MIDI bank.
#include "sf2/sf2_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "offline_synth.h"
#include "sf2/sf2_picks.h"
#include "sf2/sf2_reader.h"
#include "sf2/sf2_writer.h"
#include "sf2_fixture.h"
#include "test_files.h"

namespace {

uint16_t referenceOf(const sf2::Zone& zone, uint16_t oper) {
    const sf2::Generator* generator = sf2::findGenerator(zone, oper);
    return generator == nullptr ? 0xffff : generator->amount;
}

struct KeyRange {
    int low, high;
    KeyRange within(KeyRange other) const {
        return {std::max(low, other.low), std::min(high, other.high)};
    }
    bool empty() const { return low > high; }
};

// A zone's key range; a zone without one covers every key.
KeyRange keyRangeOf(const sf2::Zone& zone) {
    const sf2::Generator* range = sf2::findGenerator(zone, sf2::kGenKeyRange);
    if (range == nullptr) return {0, 127};
    return {range->amount & 0xff, range->amount >> 8};
}

// The cut's points at [start, start + count).
std::vector<int16_t> pointsOf(const sf2::Bank& bank, uint32_t start, uint32_t count) {
    return std::vector<int16_t>(bank.points.begin() + start, bank.points.begin() + start + count);
}

// Checks that hold for any cut: references inside the cut, each sample's points copied whole
// with its loop in the same place and zero guard points after it, stereo links kept.
void expectFaithfulCut(const sf2::Sf2File& source, const sf2::Cut& cut, const sf2::Preset& from) {
    const sf2::Bank& headers = source.headers();
    ASSERT_EQ(cut.bank.presets.size(), 1u);
    const sf2::Preset& preset = cut.bank.presets[0];
    EXPECT_EQ(preset.bank, 0);
    EXPECT_EQ(preset.program, 0);
    EXPECT_EQ(preset.name, from.name);
    ASSERT_EQ(preset.zones.size(), from.zones.size());
    for (size_t z = 0; z < preset.zones.size(); ++z) {
        EXPECT_EQ(preset.zones[z].modulators, from.zones[z].modulators);
        const uint16_t instrument = referenceOf(preset.zones[z], sf2::kGenInstrument);
        if (instrument == 0xffff) continue;
        ASSERT_LT(instrument, cut.sourceInstruments.size());
        EXPECT_EQ(cut.sourceInstruments[instrument],
                  referenceOf(from.zones[z], sf2::kGenInstrument));
    }
    ASSERT_EQ(cut.bank.instruments.size(), cut.sourceInstruments.size());
    for (size_t i = 0; i < cut.bank.instruments.size(); ++i) {
        const sf2::Instrument& original = headers.instruments[cut.sourceInstruments[i]];
        ASSERT_EQ(cut.bank.instruments[i].zones.size(), original.zones.size());
        for (size_t z = 0; z < original.zones.size(); ++z) {
            EXPECT_EQ(cut.bank.instruments[i].zones[z].modulators, original.zones[z].modulators);
            const uint16_t sample =
                referenceOf(cut.bank.instruments[i].zones[z], sf2::kGenSampleId);
            if (sample == 0xffff) continue;
            ASSERT_LT(sample, cut.sourceSamples.size());
            EXPECT_EQ(cut.sourceSamples[sample], referenceOf(original.zones[z], sf2::kGenSampleId));
        }
    }
    ASSERT_EQ(cut.bank.samples.size(), cut.sourceSamples.size());
    for (size_t s = 0; s < cut.bank.samples.size(); ++s) {
        const sf2::SampleHeader& copy = cut.bank.samples[s];
        const sf2::SampleHeader& original = headers.samples[cut.sourceSamples[s]];
        SCOPED_TRACE(original.name);
        const uint32_t length = original.end - original.start;
        ASSERT_EQ(copy.end - copy.start, length);
        ASSERT_LE(copy.end + sf2::kSampleGuardPoints, cut.bank.points.size());
        EXPECT_EQ(pointsOf(cut.bank, copy.start, length),
                  source.readPoints(original.start, length));
        EXPECT_EQ(pointsOf(cut.bank, copy.end, sf2::kSampleGuardPoints),
                  std::vector<int16_t>(sf2::kSampleGuardPoints, 0));
        if (original.startLoop >= original.start && original.endLoop <= original.end) {
            EXPECT_EQ(copy.startLoop - copy.start, original.startLoop - original.start);
            EXPECT_EQ(copy.endLoop - copy.start, original.endLoop - original.start);
        }
        if (copy.sampleType != sf2::kSampleMono) {
            ASSERT_LT(copy.sampleLink, cut.sourceSamples.size());
            EXPECT_EQ(cut.sourceSamples[copy.sampleLink], original.sampleLink);
        }
    }
}

class Sf2CutFixtureTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string sourcePath = dir.file("fixture.sf2");

    void SetUp() override { writeFileBytes(sourcePath, sf2::encodeBank(makeFixtureBank())); }
};

TEST_F(Sf2CutFixtureTest, KeepsWhatThePresetPlaysAndItsStereoPartner) {
    const sf2::Sf2File source(sourcePath);
    const sf2::Cut cut = sf2::cutPreset(source, kFixtureBank, kFixtureProgram);
    expectFaithfulCut(source, cut, source.headers().presets[1]);

    // "Spare" and "Unused" belong to the other preset only; "Right" comes along with "Left".
    ASSERT_EQ(cut.sourceInstruments, (std::vector<size_t>{1, 2}));
    ASSERT_EQ(cut.sourceSamples, (std::vector<size_t>{1, 2, 3}));
    const auto& samples = cut.bank.samples;
    EXPECT_EQ(samples[0].name, "Right");
    EXPECT_EQ(samples[0].sampleType, sf2::kSampleRight);
    EXPECT_EQ(samples[0].sampleLink, 2);
    EXPECT_EQ(samples[2].name, "Left");
    EXPECT_EQ(samples[2].sampleLink, 0);
    // "Broken" names a partner that does not exist, so it plays as mono, and its loop, which ran
    // past its end, is held at the end of the copied points.
    EXPECT_EQ(samples[1].name, "Broken");
    EXPECT_EQ(samples[1].sampleType, sf2::kSampleMono);
    EXPECT_EQ(samples[1].sampleLink, 0);
    EXPECT_EQ(samples[1].endLoop, samples[1].end);
    EXPECT_EQ(cut.bank.points[samples[1].start], fixturePoint(2, 0));
    // The preset's global zone keeps its modulator and generator; its first instrument zone
    // now names "Cracked" by its new number.
    const sf2::Preset& preset = cut.bank.presets[0];
    EXPECT_EQ(preset.zones[0], makeFixtureBank().presets[1].zones[0]);
    EXPECT_EQ(referenceOf(preset.zones[1], sf2::kGenInstrument), 1);
    EXPECT_EQ(preset.genre, 7u);
    EXPECT_EQ(cut.bank.infoTexts.at(0).text, "Nobody");
}

TEST_F(Sf2CutFixtureTest, CutLoadsInFluidSynthAtBankZeroPresetZero) {
    const sf2::Sf2File source(sourcePath);
    const std::string cutPath = dir.file("cut.sf2");
    sf2::writeFileAtomically(
        cutPath, sf2::encodeBank(sf2::cutPreset(source, kFixtureBank, kFixtureProgram).bank));

    OfflineSynth synth;
    const int id = synth.load(cutPath);
    ASSERT_NE(id, FLUID_FAILED);
    fluid_preset_t* preset = fluid_sfont_get_preset(synth.font(id), 0, 0);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(fluid_preset_get_name(preset), "Pick Me");
    EXPECT_EQ(fluid_sfont_get_preset(synth.font(id), kFixtureBank, kFixtureProgram), nullptr);
}

TEST_F(Sf2CutFixtureTest, UncopyablePresetsAreRefused) {
    sf2::Bank rom = makeFixtureBank();
    rom.samples[3].sampleType = sf2::kSampleLeft | sf2::kSampleRom;
    writeFileBytes(dir.file("rom.sf2"), sf2::encodeBank(rom));
    const struct {
        std::string path;
        uint16_t bank, program;
        sf2::ErrorKind kind;
        const char* says;
    } cases[] = {
        {sourcePath, kFixtureBank, kFixtureProgram + 1, sf2::ErrorKind::PresetMissing,
         "no preset 8:6"},
        {sourcePath, kFixtureProgram, kFixtureBank, sf2::ErrorKind::PresetMissing, "no preset 5:8"},
        {dir.file("rom.sf2"), kFixtureBank, kFixtureProgram, sf2::ErrorKind::Unsupported, "ROM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const sf2::Sf2File source(c.path);
        try {
            sf2::cutPreset(source, c.bank, c.program);
            ADD_FAILURE() << "cut succeeded";
        } catch (const sf2::Error& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// The fixture with key ranges: "Pick Me" plays "Cracked" on keys 0..40 and "Stereo" with no key
// range of its own; "Stereo" plays "Left" (partner of "Right") on every key and "Unused" on
// keys 100..127.
sf2::Bank makeKeyedFixtureBank() {
    sf2::Bank bank = makeFixtureBank();
    std::vector<sf2::Zone>& presetZones = bank.presets[1].zones;
    presetZones[1].generators[0] = {sf2::kGenKeyRange, 40 << 8};
    presetZones[2].generators.erase(presetZones[2].generators.begin());
    bank.instruments[1].zones.push_back(
        {{{sf2::kGenKeyRange, 100 | 127 << 8}, {sf2::kGenSampleId, 0}}, {}});
    return bank;
}

// The names of what the zones play, in zone order; global zones play nothing.
template <typename Played>
std::vector<std::string> namesPlayed(const std::vector<sf2::Zone>& zones, uint16_t oper,
                                     const std::vector<Played>& played) {
    std::vector<std::string> names;
    for (const sf2::Zone& zone : zones) {
        const uint16_t index = referenceOf(zone, oper);
        if (index != 0xffff) names.push_back(played.at(index).name);
    }
    return names;
}

TEST_F(Sf2CutFixtureTest, KeyRangeLeavesOutWhatOnlyOtherKeysPlay) {
    const sf2::Bank keyed = makeKeyedFixtureBank();
    writeFileBytes(sourcePath, sf2::encodeBank(keyed));
    const sf2::Sf2File source(sourcePath);
    const struct {
        sf2::KeyRange keys;
        std::vector<std::string> presetPlays, stereoPlays;
        std::vector<size_t> samples;  // source indices; "Right" always comes along with "Left"
    } cases[] = {
        {{40, 40}, {"Cracked", "Stereo"}, {"Left"}, {1, 2, 3}},
        {{41, 99}, {"Stereo"}, {"Left"}, {1, 3}},
        {{100, 100}, {"Stereo"}, {"Left", "Unused"}, {0, 1, 3}},
        {{0, 127}, {"Cracked", "Stereo"}, {"Left", "Unused"}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys.low) + "-" + std::to_string(c.keys.high));
        const sf2::Cut cut = sf2::cutPreset(source, kFixtureBank, kFixtureProgram, c.keys);
        const sf2::Preset& preset = cut.bank.presets.at(0);
        EXPECT_EQ(namesPlayed(preset.zones, sf2::kGenInstrument, cut.bank.instruments),
                  c.presetPlays);
        EXPECT_EQ(preset.zones.at(0), keyed.presets[1].zones[0]);
        EXPECT_EQ(cut.bank.instruments.size(), c.presetPlays.size());
        const auto stereo =
            std::find_if(cut.bank.instruments.begin(), cut.bank.instruments.end(),
                         [](const sf2::Instrument& i) { return i.name == "Stereo"; });
        ASSERT_NE(stereo, cut.bank.instruments.end());
        EXPECT_EQ(namesPlayed(stereo->zones, sf2::kGenSampleId, cut.bank.samples), c.stereoPlays);
        EXPECT_EQ(stereo->zones.at(0), keyed.instruments[1].zones[0]);
        EXPECT_EQ(cut.sourceSamples, c.samples);
    }
}

// A key map that cannot keep what a key sounds like is refused, naming the key or the reason.
TEST_F(Sf2CutFixtureTest, KeyMovesThatCannotKeepTheSoundAreRefused) {
    sf2::Bank bank = makeFixtureBank();
    // "Pick Me" plays "Cracked" on keys 0..40 and "Stereo" on 0..50; nothing plays above 50.
    bank.presets[1].zones[1].generators[0] = {sf2::kGenKeyRange, 40 << 8};
    bank.presets[1].zones[2].generators[0] = {sf2::kGenKeyRange, 50 << 8};
    writeFileBytes(sourcePath, sf2::encodeBank(bank));
    // "Stereo" with a modulator from the key number (source 3, a general controller).
    sf2::Bank keyed = bank;
    keyed.instruments[1].zones[1].modulators.push_back({3, 8, 1200, 0, 0});
    writeFileBytes(dir.file("keyed.sf2"), sf2::encodeBank(keyed));
    const struct {
        std::string path;
        const char* map;
        sf2::ErrorKind kind;
        const char* says;
    } cases[] = {
        {sourcePath, "60=100", sf2::ErrorKind::PresetMissing, "plays nothing on key 100"},
        {sourcePath, "127=0", sf2::ErrorKind::Unsupported, "root key"},
        {dir.file("keyed.sf2"), "60=45", sf2::ErrorKind::Unsupported, "follows the key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        const sf2::Sf2File source(c.path);
        sf2::Reshape reshape;
        ASSERT_EQ(parseKeyMap(c.map, reshape.keyMap), nullptr);
        try {
            sf2::cutPreset(source, kFixtureBank, kFixtureProgram, {}, reshape);
            ADD_FAILURE() << "cut succeeded";
        } catch (const sf2::Error& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// The real General MIDI bank, opened once for all its cases.
class Sf2CutGeneralMidiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { source = new sf2::Sf2File(GYROTONE_GM_SOUNDFONT_PATH); }
    static void TearDownTestSuite() { delete source; }
    static sf2::Sf2File* source;
};
sf2::Sf2File* Sf2CutGeneralMidiTest::source = nullptr;

TEST_F(Sf2CutGeneralMidiTest, EveryDefaultPickIsCutFaithfully) {
    for (const sf2::Pick& pick : sf2::defaultPicks()) {
        SCOPED_TRACE(pick.fileName);
        const sf2::Cut cut = sf2::cutPreset(*source, pick.bank, pick.program);
        const long from = sf2::findPreset(source->headers(), pick.bank, pick.program);
        expectFaithfulCut(*source, cut, source->headers().presets[static_cast<size_t>(from)]);
        EXPECT_LT(cut.bank.samples.size(), source->headers().samples.size() / 4);
    }
}

// A drum kit plays a different drum on nearly every key: over keys 60..71 its zones name
// many samples, where a melodic preset spreads one sample over several keys.
TEST_F(Sf2CutGeneralMidiTest, KitsStrikeDifferentDrumsOnTheKnobKeys) {
    constexpr uint16_t kPercussionBank = 128;
    int kits = 0;
    for (const sf2::Pick& kit : sf2::defaultPicks()) {
        if (kit.bank != kPercussionBank) continue;
        ++kits;
        SCOPED_TRACE(kit.fileName);
        const sf2::Cut cut = sf2::cutPreset(*source, kit.bank, kit.program);
        std::set<uint16_t> struck;
        for (const sf2::Zone& presetZone : cut.bank.presets[0].zones) {
            const uint16_t instrument = referenceOf(presetZone, sf2::kGenInstrument);
            if (instrument == 0xffff) continue;
            const KeyRange outer = keyRangeOf(presetZone).within({60, 71});
            for (const sf2::Zone& zone : cut.bank.instruments.at(instrument).zones) {
                const uint16_t sample = referenceOf(zone, sf2::kGenSampleId);
                if (sample != 0xffff && !keyRangeOf(zone).within(outer).empty())
                    struck.insert(sample);
            }
        }
        EXPECT_GE(struck.size(), 8u);
    }
    EXPECT_EQ(kits, 2) << "two of the rays play drum kits";
}

// The knobs' keys sound the same, sample for sample, from a file cut for keys 60..71 as from the
// whole preset, struck and released; the kits, a drum on every key, shrink the most.
TEST_F(Sf2CutGeneralMidiTest, KnobKeysSoundTheSameFromACutForTheirRange) {
    constexpr sf2::KeyRange kKnobKeys{60, 71};
    constexpr int kVelocity = 90;  // the knobs' velocity
    TempDir dir;
    for (const sf2::Pick& pick : sf2::defaultPicks()) {
        SCOPED_TRACE(pick.fileName);
        const sf2::Cut whole = sf2::cutPreset(*source, pick.bank, pick.program);
        const sf2::Cut trimmed = sf2::cutPreset(*source, pick.bank, pick.program, kKnobKeys);
        const std::vector<uint8_t> wholeBytes = sf2::encodeBank(whole.bank);
        const std::vector<uint8_t> trimmedBytes = sf2::encodeBank(trimmed.bank);
        writeFileBytes(dir.file("whole.sf2"), wholeBytes);
        writeFileBytes(dir.file("trimmed.sf2"), trimmedBytes);
        const bool kit = pick.bank == 128;
        EXPECT_LE(trimmed.bank.samples.size(), whole.bank.samples.size() / (kit ? 2 : 1));
        EXPECT_LE(trimmedBytes.size(), wholeBytes.size() / (kit ? 2 : 1));

        OfflineSynth wholeSynth, trimmedSynth;
        ASSERT_TRUE(wholeSynth.selectFirstPreset(wholeSynth.load(dir.file("whole.sf2"))));
        ASSERT_TRUE(trimmedSynth.selectFirstPreset(trimmedSynth.load(dir.file("trimmed.sf2"))));
        for (int key = kKnobKeys.low; key <= kKnobKeys.high; ++key) {
            std::vector<float> heard[2];
            OfflineSynth* synths[2] = {&wholeSynth, &trimmedSynth};
            for (int s = 0; s < 2; ++s) {
                synths[s]->noteOn(key, kVelocity);
                heard[s] = synths[s]->render(0.3);
                synths[s]->noteOff(key);
                const std::vector<float> released = synths[s]->render(0.5);
                heard[s].insert(heard[s].end(), released.begin(), released.end());
                synths[s]->silence();
            }
            double largestDifference = 0.0;
            for (size_t i = 0; i < heard[0].size(); ++i) {
                largestDifference =
                    std::max(largestDifference, std::fabs(double(heard[0][i]) - heard[1][i]));
            }
            EXPECT_GT(rms(heard[0], 0, heard[0].size()), 1e-3) << "key " << key;
            EXPECT_LE(largestDifference, 1e-6) << "key " << key;
        }
    }
}

}  // namespace
