// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers for the SoundFont tool tests: a private temporary folder, whole-file reads and
// writes, and running a tool binary with its standard error caught.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    //! Create the folder.
    TempDir();
    //! Remove the folder and its contents.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    //! The folder's path.
    const std::string& path() const { return path_; }
    //! The path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    //! The names of the entries in the folder, sorted.
    std::vector<std::string> entries() const { return entriesOf(path_); }
    //! The names of the entries in any folder, sorted; none when it does not exist.
    static std::vector<std::string> entriesOf(const std::string& folder);

  private:
    std::string path_;
};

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
