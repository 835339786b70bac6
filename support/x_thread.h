// SPDX-License-Identifier: GPL-3.0-or-later
// XThread: runs one routine on a POSIX thread of its own and can cancel and join it again.
// Cancellation is deferred: the routine ends at its next cancellation point, such as test().
#pragma once

#include <pthread.h>

class XThread {
  public:
    pthread_t threadId{};  // the started, not yet joined thread; the null identifier otherwise

    //! An object that holds no thread.
    XThread() = default;
    //! Cancel and join a thread still held; with none held, do nothing.
    ~XThread();
    XThread(const XThread&) = delete;
    XThread& operator=(const XThread&) = delete;

    //! Run routine(argument) on a new joinable thread; true when it was created.
    //! Call only while no thread is held, or the first thread is left without an owner.
    bool start(void* (*routine)(void*), void* argument);
    //! Cancel the held thread and block until it has ended; afterwards none is held.
    //! Returns at once when no thread is held. The number is not read; the result is always false.
    bool wait(long unused);
    //! A cancellation point for the calling thread: call it once per pass of a routine's loop.
    static void test();
};
