// SPDX-License-Identifier: GPL-3.0-or-later
// The model the frame's state steps work on and the picture is told from: the settings, the
// transport, the knob grid and the keyboard's focus. The program's model is the globals
// (state/globals.h) and the program's grid; a test builds a model of its own with OwnModel.
#pragma once

#include "knobs/knob_grid.h"
#include "state/globals.h"

//! The parts of a model, each held elsewhere: a model is a view, cheap to pass and copy.
struct Model {
    Settings& settings;
    Transport& transport;
    KnobGrid& grid;
    Focus& focus;
};

//! The program's model: g_settings, g_transport, programGrid() and g_focus.
Model programModel();

//! A model with parts of its own: the start values and an empty grid (build it with
//! grid.build(6, 6, GridAudio::offline)). Its knobs go with it.
struct OwnModel {
    Settings settings;
    Transport transport;
    KnobGrid grid;
    Focus focus;
    Model model{settings, transport, grid, focus};
};
