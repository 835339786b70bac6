// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the synthesizer tests: quiet FluidSynth chatter, a tiny SoundFont on disk,
// and readers of the synthesizer's state through FluidSynth's own getters.
#pragma once

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/y_fluidsynth.h"
#include "temp_dir.h"

//! One sounding voice as the synthesizer reports it.
struct VoiceView {
    int channel;
    int key;
    int velocity;
    bool on;  // struck and not yet released
};

//! Every voice the synthesizer is playing, released ones included.
std::vector<VoiceView> playingVoices(fluid_synth_t* synth);
//! The 128 controller values of a channel.
std::vector<int> controllers(fluid_synth_t* synth, int channel);
//! The pitch-wheel value of a channel.
int bendOf(fluid_synth_t* synth, int channel);
//! Render and discard frames stereo frames, so that released voices can finish.
void renderAway(fluid_synth_t* synth, int frames);
//! Drop FluidSynth's info and debug messages; warnings and errors still reach standard error.
void quietFluidInfo();

//! A temporary folder holding the tiny SoundFont as "<base>.sf2" for the whole test suite.
class SoundFontSuite : public testing::Test {
  public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    //! Path of the SoundFont without its extension.
    static const std::string& base() { return base_; }
    //! Path of the SoundFont.
    static std::string path() { return base_ + ".sf2"; }

  private:
    static inline std::optional<TempDir> dir_;
    static std::string base_;
};

//! A wrapper initialised at 44100 Hz with the tiny SoundFont loaded.
class LoadedSynth : public SoundFontSuite {
  protected:
    void SetUp() override;

    YFluidSynth wrapper;
};
