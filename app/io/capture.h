// SPDX-License-Identifier: GPL-3.0-or-later
// Capture hand-over: the audio thread fills blocks of input samples, the frame draws the newest
// complete one. Three blocks rotate through one atomic index, so neither side waits or locks.
#pragma once

#include <cstddef>

//! Create the capture buffer: three blocks of `samples` floats, all 0.0. Sets g_bufferSize to
//! `samples` and points g_buffer at the block the frame holds. Call before the stream starts (and
//! again only while no callback runs); the blocks are never freed, as callbacks run until exit.
void captureCreate(std::size_t samples);

//! Audio thread: the block to fill now, g_bufferSize floats that no other thread reads until it
//! is published.
float* captureWriteBlock();

//! Audio thread: hand the filled block over as the newest complete one and take a free block for
//! the next call. Never waits and takes no lock.
void capturePublish();

//! Main thread: the newest complete block of g_bufferSize samples (all 0.0 before the first
//! callback), held unchanged until the next call. Also stored in g_buffer. Call once per frame
//! before drawing the waveform.
const float* captureAcquire();
