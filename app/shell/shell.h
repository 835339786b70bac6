// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell: banner, window set-up and the GLUT frame callbacks.
#pragma once

#include <cstdint>

#include "app/model/sequencer_listener.h"

//! Print the banner and key help, one flushed line at a time.
void manual();
//! Display mode, the "Orbilant" window and its watch, the callbacks and the GL state.
void initGfx();
//! GLUT idle callback: end with status 0 if the window was destroyed from outside, else wait
//! for the next frame's deadline, then ask for a redisplay.
void idleFunc();
//! When the frame being drawn was due, on the monotonic clock: the time stamp of its notes.
int64_t frameDueTime();
//! The time stamp of the knobs' notes: the frame's, or in a session the one the sequencer gives.
int64_t noteTime();
//! The sequencer's listeners in the program: MIDI out subscribes here.
SequencerListeners& sequencerListeners();
//! One frame of the sequencer: its state step, the record control's state step, then the
//! drawing of the instrument.
void sequenceControlFunc(bool running);
//! GLUT display callback: one frame. Its state steps always run; it draws the whole window, only
//! the square around the record button, or nothing, as the picture changed (picture.h).
void displayFunc();
//! GLUT reshape callback: window size, viewport, projection and camera.
void reshapeFunc(int width, int height);
//! Draw one instrument label: yellow stroke text whose baseline starts at (x, y).
void textGenerateFunc(float x, float y, void* font, const char* text, float size, float lineWidth);
//! Draw the six instrument labels.
void labelsGenerateFunc();
