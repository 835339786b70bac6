// SPDX-License-Identifier: GPL-3.0-or-later
// XThread: the thread of the support library, a thin layer over pthread_create, cancel and join.
#include "support/x_thread.h"

namespace {
const pthread_t kNoThread{};

bool holds(pthread_t id) { return id != kNoThread; }

// Ask the thread to stop at its next cancellation point and wait until it has.
void cancelAndJoin(pthread_t id) {
    pthread_cancel(id);
    pthread_join(id, nullptr);
}
}  // namespace

XThread::~XThread() {
    if (holds(threadId)) cancelAndJoin(threadId);
}

bool XThread::start(void* (*routine)(void*), void* argument) {
    if (pthread_create(&threadId, nullptr, routine, argument) == 0) return true;
    // pthread_create leaves the identifier undefined when it fails.
    threadId = kNoThread;
    return false;
}

bool XThread::wait(long /*unused*/) {
    if (!holds(threadId)) return false;
    cancelAndJoin(threadId);
    // A joined identifier may be reused by a later thread: forget it, so that the destructor
    // never cancels or joins it a second time.
    threadId = kNoThread;
    return false;
}

void XThread::test() { pthread_testcancel(); }
