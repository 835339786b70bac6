// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the synthesizer tests.
#include "synth_fixture.h"

#include "tone_fonts.h"

namespace {
constexpr int kMaxVoices = 64;

void dropMessage(int, const char*, void*) {}
}  // namespace

std::string SoundFontSuite::base_;

std::vector<VoiceView> playingVoices(fluid_synth_t* synth) {
    fluid_voice_t* list[kMaxVoices + 1] = {};
    // The id -1 asks for voices of every id. With three voices playing, list[3] is null and the
    // loop below stops there.
    fluid_synth_get_voicelist(synth, list, kMaxVoices, -1);
    std::vector<VoiceView> voices;
    for (int i = 0; i < kMaxVoices && list[i] != nullptr; ++i) {
        // Copied out as plain values, since the library reuses its voice objects for later notes.
        voices.push_back({fluid_voice_get_channel(list[i]), fluid_voice_get_key(list[i]),
                          fluid_voice_get_velocity(list[i]), fluid_voice_is_on(list[i]) != 0});
    }
    return voices;
}

std::vector<int> controllers(fluid_synth_t* synth, int channel) {
    // Controller values run from 0 to 127, so a remaining -1 marks one that could not be read.
    std::vector<int> values(128, -1);
    for (int control = 0; control < 128; ++control)
        fluid_synth_get_cc(synth, channel, control, &values[control]);
    return values;
}

int bendOf(fluid_synth_t* synth, int channel) {
    int bend = -1;
    fluid_synth_get_pitch_bend(synth, channel, &bend);
    return bend;
}

void renderAway(fluid_synth_t* synth, int frames) {
    std::vector<float> left(frames), right(frames);
    // Offset 0 and step 1 put frame i at index i of each buffer, so each side needs just that many
    // floats.
    fluid_synth_write_float(synth, frames, left.data(), 0, 1, right.data(), 0, 1);
}

void quietFluidInfo() {
    fluid_set_log_function(FLUID_INFO, dropMessage, nullptr);
    fluid_set_log_function(FLUID_DBG, dropMessage, nullptr);
}

void SoundFontSuite::SetUpTestSuite() {
    quietFluidInfo();
    dir_.emplace("gyrotone-support");
    base_ = dir_->file("tiny");
    ASSERT_TRUE(writeTinySoundFont(path()));
}

void SoundFontSuite::TearDownTestSuite() { dir_.reset(); }

void LoadedSynth::SetUp() {
    testing::internal::CaptureStderr();
    const bool made = wrapper.init(44100, 64);
    // A failed init() skips the load, and the two flags tell which step went wrong.
    const bool loaded = made && wrapper.load(base().c_str(), "sf2");
    testing::internal::GetCapturedStderr();
    // Asserted only after the capture has ended, because a failed assertion returns at once and
    // would leave standard error captured.
    ASSERT_TRUE(made);
    ASSERT_TRUE(loaded);
}
