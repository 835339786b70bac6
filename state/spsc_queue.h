// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one bounded queue from one thread to one other that neither side ever waits
// on: the main thread hands the knobs' output its notes, and the JACK process callback its MIDI
// events, through it. Each index is written by one side only.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// The size of a cache line on the machines the program runs on: the producer's and the
// consumer's index each have one of their own, so that a write to one does not take the line
// from the other side's core.
inline constexpr std::size_t kCacheLine = 64;

template <typename T, std::size_t N>
class SpscQueue {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the size is a power of two");
    static_assert(std::atomic<std::size_t>::is_always_lock_free, "the indices must be lock-free");

  public:
    //! Append item (producer only). False when the queue is full: the item is not taken.
    bool push(const T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= N) return false;
        slots_[head % N] = item;
        // Release: the consumer that sees the new head also sees the item written before it.
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    //! The oldest item, or nullptr when the queue is empty (consumer only). It stays in the
    //! queue until pop().
    const T* front() const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[tail % N];
    }
    //! Whether nothing waits (consumer only).
    bool empty() const { return front() == nullptr; }
    //! Drop the oldest item (consumer only; the queue must not be empty).
    void pop() {
        // Release: the producer may reuse the slot only after the consumer is done with it.
        tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    //! Items waiting; exact on either side's own thread when the other is idle.
    std::size_t size() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }
    static constexpr std::size_t capacity() { return N; }

  private:
    std::array<T, N> slots_{};
    alignas(kCacheLine) std::atomic<std::size_t> head_{0};  // next slot the producer fills
    alignas(kCacheLine) std::atomic<std::size_t> tail_{0};  // next slot the consumer takes
};
