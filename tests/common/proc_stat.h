// SPDX-License-Identifier: GPL-3.0-or-later
// What /proc tells of a running process: its CPU time, its threads' CPU time by name, its
// resident memory. Clock ticks are converted with the system's own rate (sysconf).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace proc {

//! CPU time (user + system) in seconds from a /proc stat file (of a process or of a thread);
//! 0 when it cannot be read.
double statCpuSeconds(const std::string& statPath);
//! CPU time in seconds of a whole process, every thread included.
double cpuSeconds(pid_t pid);

//! CPU seconds of one thread of a process, with the thread's name.
struct ThreadCpu {
    pid_t tid;
    std::string name;
    double seconds;
};
//! Every thread of the process; empty when it is gone.
std::vector<ThreadCpu> threadCpu(pid_t pid);

//! Where each thread of the process waits, a line each: its name, the kernel function it
//! sleeps in (wchan) and its system call with arguments (as /proc gives them): what a test
//! says when a program it waits for never answers.
std::string threadWaits(pid_t pid);

//! Resident memory of the process in kB (VmRSS), or -1 when it cannot be read.
long rssKb(pid_t pid);

}  // namespace proc
