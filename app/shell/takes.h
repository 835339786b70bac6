// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's takes: record mode's take cut and written when record mode ends, and the
// knobs that play a take instead of their ray's instrument. Everything slow (the cut, the file,
// the SoundFont's loading) runs on one worker; the frame hands it jobs and collects its results.
#pragma once

#include <cstddef>
#include <string>

//! Main thread, once a frame after the input's watch: record mode's start begins a take, its
//! end hands the take to the worker to cut and write; what the worker finished is collected,
//! its lines told and its takes given to their knobs.
void takesFrame(bool recording);
//! Main thread (a right click, or 't' on the focused knob): the knob at grid index plays the
//! latest take from the next step on; a knob that plays a take, or is being given one, plays its
//! ray's instrument again.
void toggleTake(std::size_t knob);
//! Main thread: the knob at grid index plays the take in the WAV file at path, read on the worker;
//! a file that cannot be read is named with the reason, and the knob plays its ray.
void giveTakeFile(std::size_t knob, const std::string& path);
//! Main thread: the file of the take the knob at grid index plays or is being given; "" for none.
std::string knobTakeFile(std::size_t knob);
