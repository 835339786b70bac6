// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one way to tell the user of trouble: "gyrotone: ..." on standard error, one
// flushed line. Library code returns its errors; what it cannot return (a knob that stays
// silent, a stream that stopped on its own thread) it tells through here.
#pragma once

#include <string>

//! Print "gyrotone: " and line on standard error, flushed. Any thread.
void report(const std::string& line);
//! As report(), once for each different line in the run: a library repeats a warning on every
//! block it affects. Any thread.
void reportOnce(const std::string& line);
