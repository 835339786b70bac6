// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing of a sound knob: its disc and, for pitch 1..7, its label. Only reads the knob.
#pragma once

class SoundControlNobs;
struct CentreSquare;

//! Draw the knob's disc, in its colour and alpha at its radius, and, for pitch 1..7, its label.
void render(const SoundControlNobs& knob);
//! Draw the keyboard's focus ring around the knob, in the focus colour, in front of the scene.
void renderFocusRing(const SoundControlNobs& knob);
//! Draw a knob's pitch label at the current matrix: white, stroke font, size in world units.
void textGenerateFunc(void* font, const char* text, float size, float lineWidth);
//! Draw text in the stroke font at the current matrix and colour, size in world units; lineWidth
//! is the width at the default window size, scaled with the window (camera.h).
void strokeText(void* font, const char* text, float size, float lineWidth);

//! Whether render(knob) can draw a pixel in the square (app/view/scene.h).
bool knobReaches(const SoundControlNobs& knob, const CentreSquare& square);
//! Whether renderFocusRing(knob) can draw a pixel in the square.
bool focusRingReaches(const SoundControlNobs& knob, const CentreSquare& square);
//! Whether strokeText(font, text, size, lineWidth) with its baseline starting at (x, y) of the
//! plane z = 0 can draw a pixel in the square.
bool strokeTextReaches(const CentreSquare& square, float x, float y, void* font, const char* text,
                       float size, float lineWidth);
