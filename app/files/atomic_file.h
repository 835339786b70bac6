// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all: the bytes go to a temporary file in the same folder, are
// flushed to the disk, and only then take the file's name. An interruption at any point leaves
// the old file, or no file, never a part of one.
#pragma once

#include <cstddef>
#include <string>

//! How a finished file takes its name: over an existing file, or only where none exists yet.
enum class FilePlacing { replace, createNew };

class AtomicFile {
  public:
    //! Start writing the file path: a temporary file is made beside it. See ok() and error().
    explicit AtomicFile(const std::string& path);
    //! A file never committed is removed, and the old file at path is left as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    //! Append bytes; after the first failure nothing more is written and ok() is false.
    void write(const void* data, std::size_t size);
    //! Overwrite bytes already written, at offset from the start (a header known at the end).
    void writeAt(std::size_t offset, const void* data, std::size_t size);
    //! Flush to the disk and give the file its name as placing says; false (see error()) when
    //! anything failed, and then no file at path was touched.
    bool commit(FilePlacing placing);
    //! True while every step so far succeeded.
    bool ok() const { return error_.empty(); }
    //! The first failure, as "cannot write PATH: reason"; empty while none.
    const std::string& error() const { return error_; }

  private:
    // Every byte or the first failure: at the file's position, or at *offset when given
    // (which then moves past what was written).
    void writeAll(const void* data, std::size_t size, std::size_t* offset);
    void fail(const char* what);
    void discard();

    std::string path_;
    std::string temporary_;
    std::string error_;
    int fd_ = -1;
    int slot_ = -1;  // where removeTemporaryFiles finds the temporary file's name
};

//! Write bytes to path as one AtomicFile; false with the reason in *error.
bool writeFileAtomically(const std::string& path, const std::string& bytes, FilePlacing placing,
                         std::string* error);
//! Remove the temporary file of every AtomicFile not yet committed or discarded. Safe in a
//! signal handler (it calls unlink alone): for a signal that ends the program half way.
void removeTemporaryFiles();
//! The folder part of path ("." for a bare name).
std::string folderOf(const std::string& path);
//! Make folder and every missing folder above it; false with the reason in *error.
bool makeFolders(const std::string& folder, std::string* error);
