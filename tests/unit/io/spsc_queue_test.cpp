// SPDX-License-Identifier: GPL-3.0-or-later
// The queue from the main thread to the JACK callback: order, a full queue turning items away
// (and taking them again once there is room), indices running far past the size, and two real
// threads handing over a million items.
#include "state/spsc_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

TEST(SpscQueue, GivesItemsBackInOrderAndTurnsAwayWhatDoesNotFit) {
    SpscQueue<int, 4> q;
    EXPECT_EQ(q.front(), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(q.push(i)) << i;
    EXPECT_FALSE(q.push(4)) << "four slots";
    EXPECT_EQ(q.size(), 4u);
    ASSERT_NE(q.front(), nullptr);
    EXPECT_EQ(*q.front(), 0);
    q.pop();
    EXPECT_TRUE(q.push(5)) << "a slot freed";
    for (int expected : {1, 2, 3, 5}) {
        ASSERT_NE(q.front(), nullptr);
        EXPECT_EQ(*q.front(), expected);
        q.pop();
    }
    EXPECT_EQ(q.front(), nullptr);
    EXPECT_EQ(q.size(), 0u);
}

// A million items through eight slots: the indices wrap over the slots 125000 times.
TEST(SpscQueue, StaysInOrderWhileTheIndicesRunPastItsSize) {
    SpscQueue<int64_t, 8> q;
    int64_t next = 0;
    for (int64_t i = 0; i < 1000000; ++i) {
        ASSERT_TRUE(q.push(i));
        if (i % 3 == 2) continue;  // let a few pile up
        while (const int64_t* item = q.front()) {
            ASSERT_EQ(*item, next++);
            q.pop();
        }
    }
    while (const int64_t* item = q.front()) {
        ASSERT_EQ(*item, next++);
        q.pop();
    }
    EXPECT_EQ(next, 1000000);
}

// The producer never waits: what does not fit is dropped and counted, as the program does. The
// consumer sees every item that was taken, in order, and nothing else.
TEST(SpscQueue, HandsItemsBetweenTwoThreadsWithoutLosingOrder) {
    constexpr int64_t kItems = 1000000;
    SpscQueue<int64_t, 64> q;
    int64_t dropped = 0;
    std::thread producer([&] {
        for (int64_t i = 0; i < kItems; ++i)
            if (!q.push(i)) ++dropped;
        // The end marker must arrive: it alone waits for room.
        while (!q.push(-1)) std::this_thread::yield();
    });
    int64_t received = 0, last = -1;
    std::thread consumer([&] {
        bool ended = false;
        while (!ended) {
            const int64_t* item = q.front();
            if (!item) {
                std::this_thread::yield();
                continue;
            }
            if (*item == -1) {
                ended = true;
            } else {
                EXPECT_GT(*item, last);
                last = *item;
                ++received;
            }
            q.pop();
        }
    });
    producer.join();
    consumer.join();
    EXPECT_EQ(received + dropped, kItems);
    EXPECT_GT(received, 0);
}

}  // namespace
