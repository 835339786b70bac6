// SPDX-License-Identifier: GPL-3.0-or-later
// XMutex: a plain, non-recursive lock over a POSIX mutex.
#pragma once

#include <pthread.h>

class XMutex {
  public:
    pthread_mutex_t posixMutex;  // default attributes: not recursive, no owner check

    //! A mutex that no thread holds.
    XMutex();
    //! Destroy the mutex; no thread may hold it any more.
    ~XMutex();
    XMutex(const XMutex&) = delete;
    XMutex& operator=(const XMutex&) = delete;

    //! Block until the calling thread holds the mutex. A holder must not acquire it again.
    void acquire();
    //! Give the mutex up; only its holder calls this.
    void release();
};
