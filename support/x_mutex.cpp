// SPDX-License-Identifier: GPL-3.0-or-later
// XMutex: the lock of the support library, a thin layer over pthread_mutex_t.
#include "support/x_mutex.h"

// The POSIX results are not reported: with default attributes lock and unlock fail only on
// misuse, which the callers rule out (one acquire per holder, release by the holder).
XMutex::XMutex() { pthread_mutex_init(&posixMutex, nullptr); }

XMutex::~XMutex() { pthread_mutex_destroy(&posixMutex); }

void XMutex::acquire() { pthread_mutex_lock(&posixMutex); }

void XMutex::release() { pthread_mutex_unlock(&posixMutex); }
