// SPDX-License-Identifier: GPL-3.0-or-later
// Coming back after a server went away, on a clock the test hands in: a try at once, then one a
// second however often the thread asks, no burst after a thread that was held up, and the loss
// and the return are news once each.
#include "state/retry_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int64_t kMs = 1000000;

TEST(RetryPacer, TriesAtOnceThenOnceASecondHoweverOftenAsked) {
    RetryPacer retry;
    EXPECT_FALSE(retry.due(0)) << "nothing to try while up";
    ASSERT_TRUE(retry.lost(10000 * kMs));
    struct Row {
        int64_t atMs;
        bool tries;
        int64_t untilMs;  // from atMs to the next try, after the row's ask
    };
    const Row rows[] = {
        {10000, true, 1000},
        {10000, false, 1000},
        {10500, false, 500},
        {10999, false, 1},
        {11000, true, 1000},
        {11200, false, 800},
        // The thread was held up for almost three seconds: one try, the next a second on.
        {13900, true, 1000},
        {14000, false, 900},
        {14899, false, 1},
        {14900, true, 1000},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(retry.due(row.atMs * kMs), row.tries) << "at " << row.atMs << " ms";
        EXPECT_EQ(retry.untilDue(row.atMs * kMs), row.untilMs * kMs) << "at " << row.atMs << " ms";
    }
}

TEST(RetryPacer, TheLossAndTheReturnAreNewsOnceEach) {
    RetryPacer retry;
    EXPECT_FALSE(retry.back()) << "never lost";
    EXPECT_TRUE(retry.lost(0));
    EXPECT_FALSE(retry.lost(500 * kMs)) << "still the same loss";
    EXPECT_TRUE(retry.due(0));
    EXPECT_FALSE(retry.due(500 * kMs)) << "a second loss does not bring the next try forward";
    EXPECT_TRUE(retry.down());
    EXPECT_TRUE(retry.back());
    EXPECT_FALSE(retry.back());
    EXPECT_FALSE(retry.down());
    EXPECT_FALSE(retry.due(5000 * kMs));
    EXPECT_EQ(retry.untilDue(5000 * kMs), 0);
    // Lost again: news again, and tried at once.
    EXPECT_TRUE(retry.lost(6000 * kMs));
    EXPECT_TRUE(retry.due(6000 * kMs));
}

}  // namespace
