// SPDX-License-Identifier: GPL-3.0-or-later
// The render crew with real threads: every job of a round runs exactly once, and the caller
// gets the round back only when all of them are done, whatever the number of helpers.
#include "knobs/render_crew.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

struct Tally {
    std::vector<int> runs;  // plain ints: the caller reads them after run(), so ThreadSanitizer
                            // sees any job that was not finished by then
    std::vector<std::thread::id> by;
    int round = 0;
};

void countJob(void* context, int i) {
    auto* t = static_cast<Tally*>(context);
    // A job that takes a little while, so that rounds overlap with helpers waking up.
    volatile int spin = 0;
    for (int k = 0; k < (i % 7) * 200; ++k) spin = spin + 1;
    t->runs[static_cast<std::size_t>(i)] += 1;
    t->by[static_cast<std::size_t>(i)] = std::this_thread::get_id();
}

TEST(RenderCrew, EveryJobOfEveryRoundRunsOnceBeforeTheRoundReturns) {
    for (int helpers : {0, 1, 2, 4}) {
        SCOPED_TRACE(helpers);
        RenderCrew crew(helpers);
        EXPECT_EQ(crew.helpers(), helpers);
        std::set<std::thread::id> threads;
        for (int round = 0; round < 2000; ++round) {
            const int count = round % 40;  // empty rounds and rounds smaller than the crew
            Tally tally{std::vector<int>(static_cast<std::size_t>(count), 0),
                        std::vector<std::thread::id>(static_cast<std::size_t>(count)), round};
            crew.run(count, countJob, &tally);
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(tally.runs[static_cast<std::size_t>(i)], 1)
                    << "round " << round << " job " << i;
                threads.insert(tally.by[static_cast<std::size_t>(i)]);
            }
        }
        // Which threads took jobs is up to the scheduler; never more than the crew and caller.
        EXPECT_LE(threads.size(), static_cast<std::size_t>(helpers + 1));
    }
}

TEST(RenderCrew, MoreJobsThanARoundCountsRunInSeveralRounds) {
    RenderCrew crew(2);
    const int count = 70000;  // a round counts up to 65535
    Tally tally{std::vector<int>(count, 0), std::vector<std::thread::id>(count), 0};
    crew.run(count, countJob, &tally);
    for (int i = 0; i < count; ++i) ASSERT_EQ(tally.runs[static_cast<std::size_t>(i)], 1) << i;
}

}  // namespace
