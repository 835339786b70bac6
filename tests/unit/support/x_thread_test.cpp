// SPDX-License-Identifier: GPL-3.0-or-later
// XThread and XMutex with real POSIX threads.
#include "support/x_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/x_mutex.h"

namespace {
const pthread_t kNoThread{};

// ---------------------------------------------------------------------------- XThread

struct Launch {
    pthread_t ranOn{};
    void* argument = nullptr;
};

void* recordLaunch(void* argument) {
    auto* launch = static_cast<Launch*>(argument);
    launch->ranOn = pthread_self();
    launch->argument = argument;
    return nullptr;
}

// A routine that runs until it is cancelled, counting its passes; its guard marks the end as
// the cancellation unwinds the thread.
struct Loop {
    std::atomic<int> passes{0};
    std::atomic<bool> ended{false};
};

struct EndMark {
    std::atomic<bool>& ended;
    ~EndMark() { ended = true; }
};

void* loopUntilCancelled(void* argument) {
    auto* loop = static_cast<Loop*>(argument);
    EndMark mark{loop->ended};
    for (;;) {
        ++loop->passes;
        XThread::test();
    }
}

void waitForPasses(const Loop& loop, int passes) {
    while (loop.passes < passes) std::this_thread::yield();
}

TEST(XThread, StartRunsTheRoutineOnANewThreadWithItsArgument) {
    Launch launch;
    XThread thread;
    ASSERT_TRUE(thread.start(recordLaunch, &launch));
    const pthread_t started = thread.threadId;
    EXPECT_NE(started, kNoThread);
    thread.wait(0);  // the join makes the routine's writes visible here
    EXPECT_TRUE(pthread_equal(launch.ranOn, started));
    EXPECT_FALSE(pthread_equal(launch.ranOn, pthread_self()));
    EXPECT_EQ(launch.argument, &launch);
}

TEST(XThread, WaitEndsALoopingRoutineAndReturnsOnlyAfterItHasEnded) {
    Loop loop;
    XThread thread;
    ASSERT_TRUE(thread.start(loopUntilCancelled, &loop));
    // Several passes: test() without a pending cancel request lets the routine go on.
    waitForPasses(loop, 3);
    EXPECT_FALSE(loop.ended);
    EXPECT_FALSE(thread.wait(0));
    EXPECT_TRUE(loop.ended);
    EXPECT_EQ(thread.threadId, kNoThread);
    const int passes = loop.passes;
    EXPECT_FALSE(thread.wait(0));  // nothing held any more: returns at once
    EXPECT_EQ(loop.passes, passes);
}

TEST(XThread, DestructorEndsARunningRoutine) {
    Loop loop;
    {
        XThread thread;
        ASSERT_TRUE(thread.start(loopUntilCancelled, &loop));
        waitForPasses(loop, 1);
    }
    EXPECT_TRUE(loop.ended);
}

TEST(XThread, WaitWithoutAThreadReturnsFalseAtOnce) {
    XThread thread;
    EXPECT_FALSE(thread.wait(0));
    EXPECT_EQ(thread.threadId, kNoThread);
}

TEST(XThread, ObjectCanStartAgainAfterWait) {
    Loop first, second;
    XThread thread;
    ASSERT_TRUE(thread.start(loopUntilCancelled, &first));
    waitForPasses(first, 1);
    thread.wait(0);
    ASSERT_TRUE(thread.start(loopUntilCancelled, &second));
    waitForPasses(second, 1);
    thread.wait(0);
    EXPECT_TRUE(first.ended);
    EXPECT_TRUE(second.ended);
}

// ---------------------------------------------------------------------------- XMutex

TEST(XMutex, KeepsTwoThreadsOutOfEachOthersCriticalSection) {
    constexpr int kRounds = 100000;
    XMutex mutex;
    int counter = 0;  // plain on purpose: only the mutex keeps the increments apart
    auto add = [&] {
        for (int i = 0; i < kRounds; ++i) {
            mutex.acquire();
            ++counter;
            mutex.release();
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2 * kRounds);
}

TEST(XMutex, SecondAcquireBlocksUntilTheHolderReleases) {
    XMutex mutex;
    std::atomic<bool> trying{false};
    std::atomic<bool> acquired{false};
    mutex.acquire();
    std::thread second([&] {
        trying = true;
        mutex.acquire();
        acquired = true;
        mutex.release();
    });
    while (!trying) std::this_thread::yield();
    // Give the second thread every chance to get through a lock that does not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired);
    int busy = 0;
    std::thread probe([&] { busy = pthread_mutex_trylock(&mutex.posixMutex); });
    probe.join();
    EXPECT_EQ(busy, EBUSY);
    mutex.release();
    second.join();
    EXPECT_TRUE(acquired);
}

}  // namespace
