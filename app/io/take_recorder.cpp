// SPDX-License-Identifier: GPL-3.0-or-later
// The take's ring (see take_recorder.h). The audio thread is its only writer; the frame only
// flips the armed flag; the worker reads the ring only once the writer is known to be out.
#include "app/io/take_recorder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/files/take_file.h"

namespace {

// The callback may not wait, so its shared words must never fall back to a hidden lock.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

std::unique_ptr<float[]> s_ring;  // made before the stream starts, never freed while it runs
std::size_t s_capacity = 0;       // frames of the ring: kTakeLongestSeconds at the rate
uint32_t s_rate = 0;

// armed: the frame's word that blocks are kept. feeding: the writer is inside a block. Both
// sequentially consistent, so that of "stop, then look whether it feeds" and "say it feeds, then
// look whether armed" one always sees the other: the copy never reads a block being written.
std::atomic<bool> s_armed{false};
std::atomic<bool> s_feeding{false};
// Frames kept since the start, released by the writer after their samples.
std::atomic<uint64_t> s_written{0};
std::atomic<uint64_t> s_blocks{0};
// Set by the frame's stop, cleared once the worker has copied the take out.
std::atomic<bool> s_waitingCopy{false};

}  // namespace

void takeRecorderCreate(uint32_t rate) {
    if (s_ring) return;
    s_rate = rate;
    s_capacity = std::size_t{rate} * kTakeLongestSeconds;
    s_ring.reset(new float[s_capacity]);
}

uint32_t takeRecorderRate() { return s_rate; }

void takeRecorderFeed(const float* in, std::size_t frames, std::size_t channels) {
    if (!s_armed.load(std::memory_order_relaxed) || in == nullptr || channels == 0) return;
    s_feeding.store(true);
    if (!s_armed.load()) {
        s_feeding.store(false);
        return;
    }
    const std::size_t second = channels > 1 ? 1 : 0;
    uint64_t at = s_written.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < frames; ++i, ++at) {
        const float* frame = in + i * channels;
        s_ring[at % s_capacity] = 0.5f * (frame[0] + frame[second]);
    }
    s_written.store(at, std::memory_order_release);
    s_blocks.fetch_add(1, std::memory_order_relaxed);
    s_feeding.store(false);
}

bool takeRecorderStart() {
    if (!s_ring || s_waitingCopy.load(std::memory_order_acquire)) return false;
    s_written.store(0, std::memory_order_relaxed);
    s_blocks.store(0, std::memory_order_relaxed);
    s_armed.store(true);
    return true;
}

bool takeRecorderStop() {
    if (!s_armed.load()) return false;
    s_waitingCopy.store(true, std::memory_order_relaxed);
    s_armed.store(false);
    return true;
}

std::vector<float> takeRecorderCopy() {
    // A block begun before the stop is at most one block of the device's: well under a
    // millisecond of work for the writer.
    while (s_feeding.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const uint64_t written = s_written.load(std::memory_order_acquire);
    const std::size_t kept = static_cast<std::size_t>(std::min<uint64_t>(written, s_capacity));
    std::vector<float> take(kept);
    for (std::size_t i = 0; i < kept; ++i) take[i] = s_ring[(written - kept + i) % s_capacity];
    s_waitingCopy.store(false, std::memory_order_release);
    return take;
}

uint64_t takeRecorderBlocks() { return s_blocks.load(std::memory_order_relaxed); }
