// SPDX-License-Identifier: GPL-3.0-or-later
// The offline knob grid shared by the sequencer and controls tests.
#include "grid_fixture.h"

#include <fluidsynth.h>

#include <cstdlib>
#include <vector>

#include "gl_recorder.h"
#include "knobs/knob_grid.h"
#include "state/globals.h"
#include "tone_font.h"

void GridTest::SetUpTestSuite() {
    folder_.emplace("gyrotone-grid");
    for (int k = 0; k < 6; ++k) tone::writeToneFont(folder_->file(soundFontFile(k)));
    // Set before the grid is built, so that the font lookup finds the six files just written, one
    // for each ray.
    setenv("GYROTONE_SOUND_DIR", folder_->path().c_str(), 1);
    ASSERT_TRUE(soundControlNobs.empty());
    soundcontrolFunc(6, 6, GridAudio::offline);
    ASSERT_EQ(soundControlNobs.size(), 36u);
    for (SoundControlNobs* k : soundControlNobs) ASSERT_NE(k->synth, nullptr);
}

void GridTest::TearDownTestSuite() {
    programGrid().clear();
    folder_.reset();
    unsetenv("GYROTONE_SOUND_DIR");
}

// Tests also call this directly between table rows, so it has to bring back the start state from
// whatever the last row left.
void GridTest::SetUp() {
    g_settings = Settings{};
    g_transport = Transport{};
    g_focus = Focus{};
    g_width = 1024;
    g_height = 720;
    for (SoundControlNobs* k : soundControlNobs) {
        k->playOff();
        k->reset();
    }
    // Long enough for every released voice to finish, so each test starts with empty synths.
    renderAll(4096);
    // Only voices still held count here, so this checks that playOff released every note.
    for (SoundControlNobs* k : soundControlNobs) ASSERT_TRUE(held(*k).ids.empty());
    glrec::reset();
}

SoundControlNobs& GridTest::knob(std::size_t index) { return *soundControlNobs.at(index); }

// Circles count from 1 and k from 0: circle 2, k 2 is index (2 - 1) * 6 + 2 = 8. An index past the
// grid throws from at().
SoundControlNobs& GridTest::knob(int circle, int k) {
    return knob(static_cast<std::size_t>((circle - 1) * 6 + k));
}

GridTest::Held GridTest::held(const SoundControlNobs& knob) {
    Held h;
    std::vector<fluid_voice_t*> voices(256, nullptr);
    fluid_synth_get_voicelist(knob.synth, voices.data(), static_cast<int>(voices.size()), -1);
    for (fluid_voice_t* v : voices) {
        if (v == nullptr) break;
        // A released voice stays in the list while it fades, but is no longer on. Two strikes of
        // one key give two ids and a single key.
        if (!fluid_voice_is_on(v)) continue;
        h.ids.insert(fluid_voice_get_id(v));
        h.keys.insert(fluid_voice_get_key(v));
    }
    return h;
}

// The samples are thrown away; rendering is what moves the envelopes on and lets released voices
// end.
void GridTest::renderAll(int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(static_cast<std::size_t>(frames));
    for (SoundControlNobs* k : soundControlNobs) {
        // A silent synthesizer has nothing to render; skipping it keeps the many set-ups quick.
        if (fluid_synth_get_active_voice_count(k->synth) == 0) continue;
        fluid_synth_write_float(k->synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    }
}
