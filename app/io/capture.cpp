// SPDX-License-Identifier: GPL-3.0-or-later
// Capture hand-over as a triple buffer: the callback writes one block, the frame holds another,
// and the third waits as the newest complete block until one side swaps it for its own.
#include "app/io/capture.h"

#include <atomic>

#include "state/globals.h"

namespace {

constexpr unsigned int kBlocks = 3;
// Set beside the waiting block's index while it holds a block the frame has not taken yet.
constexpr unsigned int kFresh = 4;
constexpr unsigned int kIndex = kFresh - 1;

// The callback may not wait, so the only shared word must never fall back to a hidden lock.
static_assert(std::atomic<unsigned int>::is_always_lock_free);

float* s_blocks = nullptr;               // kBlocks blocks of g_bufferSize floats, end to end
unsigned int s_writing = 0;              // touched by the audio thread only
unsigned int s_holding = 1;              // touched by the main thread only
std::atomic<unsigned int> s_waiting{2};  // the swap point, with kFresh when it is new

float* block(unsigned int index) { return s_blocks + index * g_bufferSize; }

}  // namespace

void captureCreate(std::size_t samples) {
    delete[] s_blocks;
    s_blocks = new float[kBlocks * samples]();
    g_bufferSize = samples;
    s_writing = 0;
    s_holding = 1;
    s_waiting.store(2);
    g_buffer = block(s_holding);
}

float* captureWriteBlock() { return block(s_writing); }

void capturePublish() {
    // Release makes the block's samples visible to the frame that takes it; acquire makes sure
    // the frame has finished reading the block that comes back here before it is overwritten.
    s_writing = s_waiting.exchange(s_writing | kFresh, std::memory_order_acq_rel) & kIndex;
}

const float* captureAcquire() {
    if (s_waiting.load(std::memory_order_relaxed) & kFresh) {
        s_holding = s_waiting.exchange(s_holding, std::memory_order_acq_rel) & kIndex;
        g_buffer = block(s_holding);
    }
    return g_buffer;
}
