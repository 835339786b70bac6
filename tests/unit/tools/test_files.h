// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers for the SoundFont tool tests: whole-file reads and writes, and running a tool
// binary with its standard error caught; the private temporary folder is the shared TempDir.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

// What a finished tool run left behind.
struct RunResult {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string standardError;
};

//! All bytes of a file; fails the current test when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);
//! Write bytes to a file, replacing it.
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
//! Run `program` with `arguments`, wait for it and return its exit status and standard error.
//! Standard output goes to a file in `scratch` and is dropped.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const TempDir& scratch);
