// SPDX-License-Identifier: GPL-3.0-or-later
// Unsaved patterns kept at quit: a program that ends with changes nobody saved writes them to
// a new file in the user's state folder first, named by the date and time, and keeps only the
// newest few there.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// How many kept patterns stay: the oldest beyond these are removed when one more is kept.
inline constexpr std::size_t kKeptPatterns = 10;

//! The folder kept patterns go to: $XDG_STATE_HOME/gyrotone/unsaved when XDG_STATE_HOME is an
//! absolute path, else ~/.local/state/gyrotone/unsaved.
std::string keptPatternFolder();
//! The name of a pattern kept at when, in local time: 2027-01-31_18-05-09.gyro.
std::string keptPatternName(std::time_t when);
//! Write bytes as a new pattern file in folder (made if missing) named by when, with -2, -3,
//! ... when that name is taken, never over a file; then remove the oldest kept patterns of the
//! folder (by the date and time in their names; files named otherwise are left alone) so that
//! the newest keep stay. True with the new file's path in *path; false with the reason in
//! *error.
bool keepPattern(const std::string& folder, const std::string& bytes, std::time_t when,
                 std::string* path, std::string* error, std::size_t keep = kKeptPatterns);
