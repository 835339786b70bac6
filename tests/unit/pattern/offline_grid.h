// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture with the 36 knobs built new for every test without an audio output, as an export
// command builds them, on the sine-tone test sounds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "state/globals.h"

class OfflineGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("GYROTONE_SOUND_DIR", GYROTONE_TEST_SOUNDS_DIR, 1);
        ASSERT_TRUE(soundControlNobs.empty());
        soundcontrolFunc(6, 6, GridAudio::offline);
        ASSERT_EQ(soundControlNobs.size(), 36u);
    }
    void TearDown() override {
        programGrid().clear();
        unsetenv("GYROTONE_SOUND_DIR");
    }
};
