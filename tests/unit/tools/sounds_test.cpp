// The instrument's sound set as the build cut it from the General MIDI bank: each file loads
// in FluidSynth, holds its preset at bank 0, preset 0, sounds on every knob key, and is small.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "offline_synth.h"
#include "state/ray_sounds.h"

namespace {

// The rays' table (state/ray_sounds.def) gives each file with the name of the General MIDI preset
// that its bank and preset numbers pick.
constexpr int kLowestKnobKey = 60;
constexpr int kHighestKnobKey = 71;
// Well above the synthesizer's silence, well below any struck note at velocity 100.
constexpr double kSoundingRms = 1e-3;
// A cut holds one preset's samples for the knobs' keys; the whole General MIDI bank is 148 MB,
// a whole drum kit about 11 MB. Cut for keys 60..71, a kit is the largest file, at about 1.1 MB.
constexpr uintmax_t kMostBytesPerFile = 2u << 20;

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

}  // namespace
