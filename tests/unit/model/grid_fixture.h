// SPDX-License-Identifier: GPL-3.0-or-later
// A grid of 36 real knobs on offline synthesizers, each loaded with a sustained sine tone, and
// the start values of the state the sequencer and the controls share, put back before each test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "knobs/sound_control_nobs.h"
#include "temp_dir.h"

class GridTest : public ::testing::Test {
  protected:
    //! Write the six SoundFonts of the rays and build the grid without audio outputs.
    static void SetUpTestSuite();
    //! Delete the knobs and the SoundFonts.
    static void TearDownTestSuite();
    //! Start values of the globals (the focus's among them), every knob silent, at rest and at
    //! pitch 0, recorder cleared.
    void SetUp() override;

    //! Element index of soundControlNobs.
    static SoundControlNobs& knob(std::size_t index);
    //! Knob k of circle (1-based).
    static SoundControlNobs& knob(int circle, int k);
    //! Circle (1-based) of element index.
    static int circleOf(std::size_t index) { return static_cast<int>(index / 6) + 1; }

    //! The voices a knob's synthesizer holds on: struck and not released.
    struct Held {
        std::set<unsigned> ids;
        std::set<int> keys;
    };
    static Held held(const SoundControlNobs& knob);
    //! Render every synthesizer for a few milliseconds, as its audio output would between frames.
    static void renderAll(int frames = 64);

  private:
    static inline std::optional<TempDir> folder_;
};
