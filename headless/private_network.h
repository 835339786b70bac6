// SPDX-License-Identifier: GPL-3.0-or-later
// A private network for a test process and everything it starts: its own loopback and no other
// interface, so Link peers of one test (which find each other by multicast on every interface
// that is up) never meet those of another test, or of the machine, running at the same time.
#pragma once

#include <string>

namespace e2e {

//! Move this process into a network namespace of its own with its loopback up (as `unshare -n`
//! and `ip link set lo up` do). Call it before any thread is started: a namespace is a thread's.
//! Empty on success, else what failed.
std::string enterPrivateNetwork();

}  // namespace e2e
