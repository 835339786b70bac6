// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's focus on the knobs: the arrow keys move it ray by ray around a circle and
// circle by circle across the shown ones, and the knob it stands on is the one Return, space,
// Backspace and Delete act on. The state is the model's (state/globals.h's Focus).
#pragma once

#include "app/model/model.h"

class SoundControlNobs;

//! Where an arrow key moves the focus.
enum class FocusMove {
    nextRay,      // Right: the next ray counter-clockwise, after ray 5 ray 0
    previousRay,  // Left: the ray before, before ray 0 ray 5
    outward,      // Up: the next circle out, up to the outermost shown
    inward,       // Down: the next circle in, down to circle 1
};

//! An arrow key: show a hidden focus where it stands, or move a shown one within the model's
//! shown circles.
void moveFocus(Model model, FocusMove move);
//! Hide the focus ring; the focus keeps its place for the next arrow key.
void hideFocus(Model model);
//! Keep the focus on a shown circle after the circles shown have changed: a focus on a circle
//! now hidden goes to the outermost shown one, on the same ray.
void keepFocusShown(Model model);
//! The knob the shown focus stands on; nullptr while it is hidden or the grid holds no such knob.
SoundControlNobs* focusedKnob(const Model& model);
//! Grid index of the knob the shown focus stands on; -1 while it is hidden.
int focusedIndex(const Model& model);
