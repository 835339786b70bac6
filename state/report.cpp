// SPDX-License-Identifier: GPL-3.0-or-later
// The trouble report (see report.h).
#include "state/report.h"

#include <cstdio>
#include <mutex>
#include <set>

// Prints prefixed lines on standard error; reportOnce holds its lock across both lookup and print,
// so threads racing with the same line print it once.
void report(const std::string& line) {
    std::fprintf(stderr, "gyrotone: %s\n", line.c_str());
    std::fflush(stderr);
}

void reportOnce(const std::string& line) {
    static std::mutex lock;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> hold(lock);
    if (reported.insert(line).second) report(line);
}
