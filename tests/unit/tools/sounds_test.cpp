// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's sound set as the build cut it from the General MIDI bank: each file loads
// in FluidSynth, holds its preset at bank 0, preset 0, sounds on every knob key, and is small;
// the kits' keys play the source kit's drums, the bass sounds two octaves down, the rays are
// about as loud as one another and all of them together stay below full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "offline_synth.h"
#include "sf2/sf2_reader.h"
#include "state/ray_sounds.h"

namespace {

// The rays' table (state/ray_sounds.def) gives each file with the name of the General MIDI preset
// that its bank and preset numbers pick.
constexpr int kLowestKnobKey = 60;
constexpr int kHighestKnobKey = 71;
// Well above the synthesizer's silence, well below any struck note at velocity 100.
constexpr double kSoundingRms = 1e-3;
// A cut holds one preset's samples for the knobs' keys; the whole General MIDI bank is 148 MB,
// a whole drum kit about 11 MB. With the core of the kit moved onto keys 60..71, a kit is the
// largest file, at about 3.8 MB: its crash cymbal alone rings 8.5 s in stereo, 1.5 MB.
constexpr uintmax_t kMostBytesPerFile = 4u << 20;

std::string soundPath(const RaySound& sound) {
    return std::string(GYROTONE_SOUNDS_DIR) + "/" + sound.file;
}

TEST(SoundSetTest, EachFileLoadsWithItsPresetAtBankZeroPresetZero) {
    for (const RaySound& sound : kRaySounds) {
        SCOPED_TRACE(sound.file);
        OfflineSynth synth;
        const int id = synth.load(soundPath(sound));
        ASSERT_NE(id, FLUID_FAILED);
        fluid_preset_t* preset = fluid_sfont_get_preset(synth.font(id), 0, 0);
        ASSERT_NE(preset, nullptr);
        EXPECT_STREQ(fluid_preset_get_name(preset), sound.sound);
        EXPECT_TRUE(synth.selectFirstPreset(id));
    }
}

TEST(SoundSetTest, EachFileSoundsOnEveryKnobKey) {
    for (const RaySound& sound : kRaySounds) {
        OfflineSynth synth;
        const int id = synth.load(soundPath(sound));
        ASSERT_NE(id, FLUID_FAILED) << sound.file;
        ASSERT_TRUE(synth.selectFirstPreset(id));
        for (int key = kLowestKnobKey; key <= kHighestKnobKey; ++key) {
            synth.noteOn(key, 100);
            const std::vector<float> held = synth.render(0.3);
            synth.noteOff(key);
            synth.silence();
            EXPECT_GT(rms(held, 0, held.size()), kSoundingRms) << sound.file << " key " << key;
        }
    }
}

TEST(SoundSetTest, EachFileIsSmall) {
    uintmax_t total = 0;
    for (const RaySound& sound : kRaySounds) {
        const uintmax_t bytes = std::filesystem::file_size(soundPath(sound));
        std::cout << "  " << sound.file << ": " << bytes << " bytes\n";
        RecordProperty(sound.file, std::to_string(bytes));
        EXPECT_LT(bytes, kMostBytesPerFile) << sound.file;
        total += bytes;
    }
    std::cout << "  total: " << total << " bytes\n";
}

// ---- What each key of a built file plays, read back with the SF2 reader -------------------

// Generator operators as the SoundFont 2.01 standard numbers them.
enum : uint16_t {
    kModEnvHold = 27,
    kModEnvDecay = 28,
    kKeyToModEnvHold = 31,
    kKeyToModEnvDecay = 32,
    kVolEnvHold = 35,
    kVolEnvDecay = 36,
    kKeyToVolEnvHold = 39,
    kKeyToVolEnvDecay = 40,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kKeynum = 46,
    kAttenuation = 48,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kExclusiveClass = 57,
    kRootKey = 58,
};
// An envelope time a zone does not set: -12000 timecents.
constexpr int kShortestTime = -12000;
constexpr int kPercussionBank = 128;
constexpr int kVelocity = 90;  // the knobs' velocity

// One voice a key starts: the sample's points and loop, and every generator's value as the player
// works it out for that key (instrument value, plus the preset's offset), with the key folded in
// where it counts: the distance from the root key, which sets the pitch, and the envelope times
// that follow the key. A voice that sounds the same on another key compares equal.
struct Voice {
    std::string sample;
    std::vector<int16_t> points;
    uint32_t loopStart = 0, loopEnd = 0, rate = 0;
    int correction = 0, type = 0;
    int velLow = 0, velHigh = 127;
    int fromRoot = 0;  // semitones from the root key to the key that plays
    std::map<uint16_t, int> generators;
    std::vector<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>> modulators;

    bool operator==(const Voice& o) const {
        return std::tie(sample, points, loopStart, loopEnd, rate, correction, type, velLow, velHigh,
                        fromRoot, generators, modulators) ==
               std::tie(o.sample, o.points, o.loopStart, o.loopEnd, o.rate, o.correction, o.type,
                        o.velLow, o.velHigh, o.fromRoot, o.generators, o.modulators);
    }
    bool operator<(const Voice& o) const {
        return std::tie(sample, velLow, generators) < std::tie(o.sample, o.velLow, o.generators);
    }
};

std::ostream& operator<<(std::ostream& out, const Voice& v) {
    out << v.sample << " vel " << v.velLow << "-" << v.velHigh << " root+" << v.fromRoot << " {";
    for (const auto& [oper, value] : v.generators) out << oper << ":" << value << " ";
    out << "} " << v.points.size() << " points, loop " << v.loopStart << "-" << v.loopEnd << " at "
        << v.rate << " Hz" << std::showpos << v.correction << std::noshowpos << " cents, type "
        << v.type << ", " << v.modulators.size() << " modulators";
    return out;
}

bool covers(const sf2::Zone& zone, uint16_t oper, int value) {
    const sf2::Generator* range = sf2::findGenerator(zone, oper);
    return range == nullptr || ((range->amount & 0xff) <= value && value <= (range->amount >> 8));
}

int amountOf(const sf2::Generator& g) { return static_cast<int16_t>(g.amount); }

// A zone list's global zone: a first zone that names no instrument (or sample).
const sf2::Zone* globalOf(const std::vector<sf2::Zone>& zones, uint16_t reference) {
    if (zones.empty() || sf2::findGenerator(zones.front(), reference) != nullptr) return nullptr;
    return &zones.front();
}

// A zone's generators over its global zone's.
std::map<uint16_t, int> merged(const sf2::Zone* global, const sf2::Zone& zone) {
    std::map<uint16_t, int> values;
    if (global != nullptr)
        for (const sf2::Generator& g : global->generators) values[g.oper] = amountOf(g);
    for (const sf2::Generator& g : zone.generators) values[g.oper] = amountOf(g);
    return values;
}

void addModulators(Voice& voice, const sf2::Zone* global, const sf2::Zone& zone) {
    for (const sf2::Zone* z : {global, &zone}) {
        if (z == nullptr) continue;
        for (const sf2::Modulator& m : z->modulators)
            voice.modulators.emplace_back(m.srcOper, m.destOper, m.amount, m.amtSrcOper,
                                          m.transOper);
    }
}

// A sample's side as a player takes it: a left or right sample whose link does not name a
// partner of the other side, linked back, plays alone, as a mono sample does.
int playedType(const sf2::Bank& bank, const sf2::SampleHeader& sample) {
    constexpr int kMono = 1, kRight = 2, kLeft = 4;
    const int side = sample.sampleType & (kRight | kLeft);
    if (side == 0 || sample.sampleLink >= bank.samples.size()) return kMono;
    const sf2::SampleHeader& partner = bank.samples[sample.sampleLink];
    const bool linkedBack = &bank.samples[partner.sampleLink] == &sample;
    return (partner.sampleType & (kRight | kLeft)) == (side ^ (kRight | kLeft)) && linkedBack
               ? side
               : kMono;
}

// Every voice that a note on `key` of `preset` starts, at any velocity; sorted.
std::vector<Voice> voicesAt(const sf2::Sf2File& file, const sf2::Preset& preset, int key) {
    const sf2::Bank& bank = file.headers();
    std::vector<Voice> voices;
    const sf2::Zone* presetGlobal = globalOf(preset.zones, kInstrument);
    for (const sf2::Zone& presetZone : preset.zones) {
        const sf2::Generator* instrument = sf2::findGenerator(presetZone, kInstrument);
        if (instrument == nullptr || !covers(presetZone, kKeyRange, key)) continue;
        const sf2::Instrument& played = bank.instruments.at(instrument->amount);
        const sf2::Zone* global = globalOf(played.zones, kSampleId);
        const std::map<uint16_t, int> offsets = merged(presetGlobal, presetZone);
        for (const sf2::Zone& zone : played.zones) {
            const sf2::Generator* sampleId = sf2::findGenerator(zone, kSampleId);
            if (sampleId == nullptr || !covers(zone, kKeyRange, key)) continue;
            Voice voice;
            std::map<uint16_t, int> values = merged(global, zone);
            for (const auto& [oper, offset] : offsets) {
                if (oper != kKeyRange && oper != kVelRange && oper != kInstrument)
                    values[oper] += offset;
            }
            // Velocities: where the two zones' ranges meet.
            const std::map<uint16_t, int>* levels[] = {&offsets, &values};
            for (const std::map<uint16_t, int>* level : levels) {
                const auto range = level->find(kVelRange);
                if (range == level->end()) continue;
                const auto raw = static_cast<uint16_t>(range->second);
                voice.velLow = std::max(voice.velLow, raw & 0xff);
                voice.velHigh = std::min(voice.velHigh, raw >> 8);
            }
            const sf2::SampleHeader& sample = bank.samples.at(sampleId->amount);
            voice.sample = sample.name;
            voice.points = file.readPoints(sample.start, sample.end - sample.start);
            voice.loopStart = sample.startLoop - sample.start;
            voice.loopEnd = sample.endLoop - sample.start;
            voice.rate = sample.sampleRate;
            voice.correction = sample.pitchCorrection;
            voice.type = playedType(bank, sample);
            const int sounding = values.count(kKeynum) ? values[kKeynum] : key;
            const int root = values.count(kRootKey) && values[kRootKey] >= 0
                                 ? values[kRootKey]
                                 : (sample.originalPitch > 127 ? 60 : sample.originalPitch);
            voice.fromRoot = sounding - root;
            // The SF2 times that follow the key: shortened by the per-key amount for each key
            // above key 60.
            const std::pair<uint16_t, uint16_t> following[] = {{kModEnvHold, kKeyToModEnvHold},
                                                               {kModEnvDecay, kKeyToModEnvDecay},
                                                               {kVolEnvHold, kKeyToVolEnvHold},
                                                               {kVolEnvDecay, kKeyToVolEnvDecay}};
            for (const auto& [time, perKey] : following) {
                const int per = values.count(perKey) ? values[perKey] : 0;
                if (per == 0 && !values.count(time)) continue;
                const int base = values.count(time) ? values[time] : kShortestTime;
                values[time] = base + per * (60 - sounding);
                values.erase(perKey);
            }
            for (uint16_t oper : {kKeyRange, kVelRange, kSampleId, kRootKey, kKeynum})
                values.erase(oper);
            for (uint16_t oper : {kAttenuation, kCoarseTune, kFineTune}) values.emplace(oper, 0);
            voice.generators = values;
            addModulators(voice, global, zone);
            addModulators(voice, presetGlobal, presetZone);
            std::sort(voice.modulators.begin(), voice.modulators.end());
            voices.push_back(std::move(voice));
        }
    }
    std::sort(voices.begin(), voices.end());
    return voices;
}

const sf2::Preset& presetOf(const sf2::Sf2File& file, int bank, int program) {
    for (const sf2::Preset& preset : file.headers().presets)
        if (preset.bank == bank && preset.program == program) return preset;
    throw std::runtime_error("no preset " + std::to_string(bank) + ":" + std::to_string(program));
}

// The General MIDI bank, read once for all the tests below.
class SoundSourceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { source = new sf2::Sf2File(GYROTONE_GM_SOUNDFONT_PATH); }
    static void TearDownTestSuite() { delete source; }
    static sf2::Sf2File* source;

    // The source key whose sound ray `ray` plays on its key `key`: the key map's, else the key.
    static int sourceKey(std::size_t ray, int key) {
        return kRayKeyMaps[ray].empty() ? key : kRayKeyMaps[ray].from[static_cast<size_t>(key)];
    }
};
sf2::Sf2File* SoundSourceTest::source = nullptr;

// Each knob key of each built file starts the voices its source preset starts on the source
// key, with every generator the same but the table's tuning and attenuation: for the kits that
// is the drum their key map names (60 the bass drum 36, ... 71 the crash 49), on every key of
// the map; for the others the same key.
TEST_F(SoundSourceTest, EveryKeyPlaysTheSourceSamplesWithTheSourceGenerators) {
    for (std::size_t ray = 0; ray < kRayCount; ++ray) {
        const RaySound& sound = kRaySounds[ray];
        SCOPED_TRACE(sound.file);
        const sf2::Sf2File cut(soundPath(sound));
        ASSERT_EQ(cut.headers().presets.size(), 1u);
        const sf2::Preset& from = presetOf(*source, sound.sourceBank, sound.sourcePreset);
        for (int key = 0; key < kMidiKeys; ++key) {
            const bool mapped = kRayKeyMaps[ray].empty()
                                    ? (key >= kLowestKnobKey && key <= kHighestKnobKey)
                                    : sourceKey(ray, key) != kUnmapped;
            std::vector<Voice> played = voicesAt(cut, cut.headers().presets[0], key);
            if (!mapped) {
                if (!kRayKeyMaps[ray].empty()) {
                    EXPECT_TRUE(played.empty()) << "key " << key;
                }
                continue;
            }
            for (Voice& voice : played) {
                voice.generators[kAttenuation] -= sound.attenuation;
                voice.generators[kCoarseTune] -= sound.transpose;
                voice.generators[kFineTune] -= sound.fineTune;
            }
            const std::vector<Voice> expected = voicesAt(*source, from, sourceKey(ray, key));
            ASSERT_FALSE(expected.empty()) << "source key " << sourceKey(ray, key);
            EXPECT_EQ(played, expected)
                << "key " << key << " against source key " << sourceKey(ray, key);
        }
    }
}

// General MIDI's three hi-hats choke one another: a closed hat (Me, 64) or a pedal hat (66)
// cuts an open one (Fa, 65). They share an exclusive class that no other key of the kit has.
TEST_F(SoundSourceTest, TheKitsHiHatsShareTheirExclusiveClass) {
    constexpr int kClosedHat = 64, kOpenHat = 65, kPedalHat = 66;
    int kits = 0;
    for (std::size_t ray = 0; ray < kRayCount; ++ray) {
        if (kRaySounds[ray].sourceBank != kPercussionBank) continue;
        ++kits;
        SCOPED_TRACE(kRaySounds[ray].file);
        const sf2::Sf2File cut(soundPath(kRaySounds[ray]));
        std::map<int, std::set<int>> classes;  // exclusive class -> keys
        for (int key = kLowestKnobKey; key <= kHighestKnobKey; ++key) {
            for (const Voice& voice : voicesAt(cut, cut.headers().presets[0], key)) {
                const auto c = voice.generators.find(kExclusiveClass);
                if (c != voice.generators.end() && c->second != 0) classes[c->second].insert(key);
            }
        }
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_EQ(classes.begin()->second, (std::set<int>{kClosedHat, kOpenHat, kPedalHat}));
    }
    EXPECT_EQ(kits, 2);
}

// What the MIDI side sends for each ray: the General MIDI note that sounds what the knob plays,
// on the ray's channel. The kits' drums are General MIDI's percussion notes, the bass two
// octaves down, the guitars and the saw as written.
TEST(SoundingNoteTest, EachRaySendsTheGeneralMidiNoteItSounds) {
    // General MIDI percussion: each knob key's drum, and those of the keys between.
    const std::pair<int, int> drums[] = {{60, 36}, {61, 37}, {62, 38}, {63, 39},
                                         {64, 42}, {65, 46}, {66, 44}, {67, 45},
                                         {68, 47}, {69, 50}, {70, 51}, {71, 49}};
    constexpr int kPercussionChannel = 10;
    for (std::size_t ray = 0; ray < kRayCount; ++ray) {
        const RaySound& sound = kRaySounds[ray];
        SCOPED_TRACE(sound.file);
        EXPECT_GE(sound.midiChannel, 1);
        EXPECT_LE(sound.midiChannel, 16);
        if (sound.sourceBank == kPercussionBank) {
            EXPECT_EQ(sound.midiChannel, kPercussionChannel);
            for (const auto& [key, drum] : drums) EXPECT_EQ(soundingNote(ray, key), drum);
            EXPECT_EQ(soundingNote(ray, 72), -1) << "a key the kit leaves out sounds nothing";
            continue;
        }
        EXPECT_NE(sound.midiChannel, kPercussionChannel);
        EXPECT_EQ(sound.gmProgram, sound.sourcePreset);
        const int below = sound.sourcePreset == 38 ? 24 : 0;  // Synth Bass 1
        for (int key = kLowestKnobKey; key <= kHighestKnobKey; ++key)
            EXPECT_EQ(soundingNote(ray, key), key - below) << "key " << key;
    }
    EXPECT_EQ(soundingNote(kRayCount, 60), -1) << "no such ray";
}

// ---- What the built files sound like, rendered by FluidSynth ------------------------------

// A note held for a step and let ring, as one channel.
std::vector<float> strike(OfflineSynth& synth, int key) {
    synth.noteOn(key, kVelocity);
    std::vector<float> heard = synth.render(0.3);
    synth.noteOff(key);
    const std::vector<float> released = synth.render(0.5);
    heard.insert(heard.end(), released.begin(), released.end());
    synth.silence();
    return heard;
}

// The kits' keys sound like the source kit's drums that their map names, played by FluidSynth
// from the whole General MIDI bank: the same wave, only quieter or louder by the attenuation.
TEST_F(SoundSourceTest, KitKeysSoundLikeTheSourceKitsDrums) {
    for (std::size_t ray = 0; ray < kRayCount; ++ray) {
        const RaySound& sound = kRaySounds[ray];
        if (kRayKeyMaps[ray].empty()) continue;
        SCOPED_TRACE(sound.file);
        // Two synthesizers with the same past: the reverb of one note still rings in the next.
        OfflineSynth whole;
        const int bank = whole.load(GYROTONE_GM_SOUNDFONT_PATH);
        ASSERT_TRUE(whole.selectPreset(bank, sound.sourceBank, sound.sourcePreset));
        OfflineSynth cut;
        ASSERT_TRUE(cut.selectFirstPreset(cut.load(soundPath(sound))));
        for (int key = 0; key < kMidiKeys; ++key) {
            const int from = sourceKey(ray, key);
            if (from == kUnmapped) continue;
            const std::vector<float> played = strike(cut, key);
            const std::vector<float> original = strike(whole, from);
            const double r = correlation(played, original);
            std::printf("  %s key %d against source key %d: correlation %.6f\n", sound.file, key,
                        from, r);
            EXPECT_GT(rms(original, 0, original.size()), 1e-4) << "source key " << from;
            EXPECT_GT(r, 0.99) << "key " << key << " against source key " << from;
        }
    }
}

// The bass sounds two octaves below the written key: key 60 is C2, 65.41 Hz.
TEST(SoundSetTest, TheBassSoundsTwoOctavesBelowTheWrittenKey) {
    const auto bass =
        std::find_if(std::begin(kRaySounds), std::end(kRaySounds),
                     [](const RaySound& r) { return r.sourceBank == 0 && r.sourcePreset == 38; });
    ASSERT_NE(bass, std::end(kRaySounds)) << "a ray plays Synth Bass 1";
    OfflineSynth synth;
    ASSERT_TRUE(synth.selectFirstPreset(synth.load(soundPath(*bass))));
    for (int key = kLowestKnobKey; key <= kHighestKnobKey; ++key) {
        synth.noteOn(key, kVelocity);
        const std::vector<float> held = synth.render(0.6);
        synth.noteOff(key);
        synth.silence();
        const double expected = 440.0 * std::pow(2.0, (key - 24 - 69) / 12.0);
        const double heard = periodicHz(held, at(0.2), at(0.6));
        const double cents = 1200.0 * std::log2(heard / expected);
        std::printf("  bass key %d: %.3f Hz, %+.2f cents from %.3f Hz\n", key, heard, cents,
                    expected);
        EXPECT_NEAR(cents, 0.0, 3.0) << "key " << key;
    }
}

// Decibels of a power against full scale.
double decibels(double power) { return 10.0 * std::log10(power); }

// How loud a ray sounds to a listener: the mean-square of a velocity-90 note over its first
// 0.6 s, reverb and chorus in, averaged as power over the seven pitches of the scale.
TEST(SoundSetTest, TheSixRaysAreAboutAsLoudAsOneAnother) {
    constexpr int kScaleKeys[] = {60, 62, 64, 65, 67, 69, 71};
    constexpr double kSpreadDb = 3.0;
    std::vector<double> loudness;
    for (const RaySound& sound : kRaySounds) {
        double power = 0.0, key64Power = 0.0, key64Peak = 0.0;
        for (int key : kScaleKeys) {
            // Each note from a fresh synthesizer, without the reverb of the one before.
            OfflineSynth synth;
            ASSERT_TRUE(synth.selectFirstPreset(synth.load(soundPath(sound)))) << sound.file;
            synth.noteOn(key, kVelocity);
            const Stereo note = synth.renderStereo(0.6);
            const double p = meanSquare(note, 0, note.left.size());
            power += p / std::size(kScaleKeys);
            if (key == 64) {
                key64Power = p;
                key64Peak = std::max(peak(note.left, 0, note.left.size()),
                                     peak(note.right, 0, note.right.size()));
            }
        }
        std::printf("  %-18s scale %6.1f dBFS; key 64: peak %6.1f dBFS, RMS %6.1f dBFS\n",
                    sound.file, decibels(power), 20.0 * std::log10(key64Peak),
                    decibels(key64Power));
        loudness.push_back(decibels(power));
    }
    const auto [quietest, loudest] = std::minmax_element(loudness.begin(), loudness.end());
    EXPECT_LE(*loudest - *quietest, kSpreadDb)
        << kRaySounds[quietest - loudness.begin()].file << " against "
        << kRaySounds[loudest - loudness.begin()].file;
}

// Every knob pitched, the sequencer stepping through the six circles as the program does: at
// 60 frames a second a step lasts 21 frames, and in the last 7 frames of its step (its beat)
// each knob of the circle strikes its note again every frame and the circle before is
// released. The 36 synthesizers' sum, which the output hands to the sound server, stays below
// full scale for every pitch.
TEST(SoundSetTest, AllKnobsPitchedStayBelowFullScale) {
    constexpr int kCircles = 6;
    constexpr size_t kFrame = 735;  // samples of one frame at 44100 Hz and 60 frames a second
    constexpr int kStepFrames = 21, kBeatFrames = 7;
    constexpr int kScaleKeys[] = {60, 62, 64, 65, 67, 69, 71};
    std::vector<std::unique_ptr<OfflineSynth>> knobs;
    for (int circle = 0; circle < kCircles; ++circle) {
        for (const RaySound& sound : kRaySounds) {
            knobs.push_back(std::make_unique<OfflineSynth>());
            ASSERT_TRUE(knobs.back()->selectFirstPreset(knobs.back()->load(soundPath(sound))));
        }
    }
    for (int key : kScaleKeys) {
        double loudest = 0.0;
        // One pass over the circles and a second's ringing after it.
        for (int frame = 0; frame < kCircles * kStepFrames + 60; ++frame) {
            const int step = frame / kStepFrames;
            const bool beat = frame % kStepFrames >= kStepFrames - 1 - kBeatFrames &&
                              frame % kStepFrames < kStepFrames - 1 && step < kCircles;
            std::vector<float> left(kFrame, 0.0f), right(kFrame, 0.0f);
            for (size_t k = 0; k < knobs.size(); ++k) {
                const int circle = static_cast<int>(k / kRayCount);
                if (beat && circle == step) knobs[k]->noteOn(key, kVelocity);
                if (beat && circle == step - 1) knobs[k]->noteOff(key);
                if (step == kCircles && frame % kStepFrames == 0) knobs[k]->noteOff(key);
                const Stereo part = knobs[k]->renderStereo(kFrame / kRenderRate);
                for (size_t i = 0; i < kFrame; ++i) {
                    left[i] += part.left[i];
                    right[i] += part.right[i];
                }
            }
            loudest = std::max({loudest, peak(left, 0, kFrame), peak(right, 0, kFrame)});
        }
        for (auto& knob : knobs) knob->silence();
        std::printf("  all knobs on key %d: peak %.1f dBFS\n", key, 20.0 * std::log10(loudest));
        EXPECT_LT(loudest, 1.0) << "key " << key;
    }
}

}  // namespace
