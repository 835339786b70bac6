// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell: banner, window set-up and the GLUT frame callbacks.
#pragma once

#include <cstdint>

#include "app/model/sequencer_listener.h"

struct WindowAsk;

//! Print the banner and key help, one flushed line at a time.
void manual();
//! Unless the user has chosen it, have Mesa's software GL (llvmpipe) draw on the thread that
//! calls it, with no threads of its own. First in main, while the program has one thread.
void drawSoftwareGlOnCallingThread();
//! Display mode, the "Orbilant" window (at the size and place -geometry asks, else the default
//! size, scaled for a HiDPI desktop), its class and watch, the callbacks and the GL state.
void initGfx(const WindowAsk& ask);
//! GLUT idle callback: end with status 0 if the window was destroyed from outside, else wait
//! for the next frame's deadline, collect what the workers finished, and run the frame.
void idleFunc();
//! When the frame being run was due, on the monotonic clock.
int64_t frameDueTime();
//! The time stamp of the knobs' notes: in a session the stamp its strike carries, else what the
//! step source makes of its due time, plus the lead a display that holds swaps back needs
//! (pacing.h, FrameGate).
int64_t frameNoteTime();
//! The sequencer's listeners in the program: MIDI out subscribes here.
SequencerListeners& sequencerListeners();
//! One frame of the sequencer: its state step, the record control's state step, then the
//! drawing of the instrument.
void sequenceControlFunc(bool running);
//! One frame, run by the idle callback. Its state steps always run; it draws the whole window,
//! only the square around the record button, or nothing, as the picture changed (picture.h);
//! nothing while the window is hidden or when the frame began late.
void displayFunc();
//! GLUT display callback: nothing, for the frames draw from the idle callback; an exposure is
//! heard by the window watch, and the next frame draws the whole window.
void exposeFunc();
//! GLUT window status callback: whether the window can be seen (not unmapped, not fully
//! covered); when it shows again, the next frame draws it whole.
void windowStatusFunc(int state);
//! GLUT reshape callback: window size, viewport, projection and camera.
void reshapeFunc(int width, int height);
