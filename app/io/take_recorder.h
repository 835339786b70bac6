// SPDX-License-Identifier: GPL-3.0-or-later
// The take record mode keeps: the input the waveform shows, mixed to mono, at the input's rate,
// the last kTakeLongestSeconds of it in a ring made once. The audio thread writes the ring
// without a lock or an allocation; the frame arms and stops it; a worker copies the take out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

//! Make the ring for a take at rate frames a second, once (later calls keep the first ring).
//! Call before the stream starts.
void takeRecorderCreate(uint32_t rate);
//! The rate the ring keeps, 0 before takeRecorderCreate.
uint32_t takeRecorderRate();
//! Audio thread: keep the block of frames frames of channels channels, its first two channels
//! mixed to mono, while armed; nothing otherwise. Never waits, never allocates.
void takeRecorderFeed(const float* in, std::size_t frames, std::size_t channels);
//! Main thread: keep what comes from now on as a new take. False, doing nothing, while the last
//! take is still being copied out (call again on a later frame).
bool takeRecorderStart();
//! Main thread: keep nothing more. True when a take was being kept: it waits for
//! takeRecorderCopy, and the next start waits for the copy.
bool takeRecorderStop();
//! A worker, after takeRecorderStop: what was kept, at most the last kTakeLongestSeconds, in
//! order, and the ring free for the next start. Waits for a block being kept to be done.
std::vector<float> takeRecorderCopy();
//! Blocks the audio thread handed in while armed, since the last start: 0 means nothing came
//! (no input stream).
uint64_t takeRecorderBlocks();
