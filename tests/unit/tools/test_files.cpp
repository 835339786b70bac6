// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers for the SoundFont tool tests.
#include "test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// Reads and writes whole files in binary and runs a tool binary to completion, reporting trouble
// as failures of the current test. A run passes the child's error text through a scratch file,
// which is read back after the child has ended and then removed.
extern char** environ;

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    // A file that cannot be opened gives an empty vector, since the check above is non-fatal.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A fatal assertion returns from this function only, so the caller carries on.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const TempDir& scratch) {
    const std::string outPath = scratch.file("run.stdout");
    const std::string errPath = scratch.file("run.stderr");
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer to the strings' own buffers, so words must stay unchanged until the
    // spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The child's output goes to files, not pipes, so that a chatty child can never block.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    // posix_spawn returns an error number, not -1, and does not search PATH, so program must be a
    // path.
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    RunResult result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << program;
        return result;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A child that calls exit(3) gives 3; one killed by a signal leaves -1.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    const std::vector<uint8_t> err = readFileBytes(errPath);
    result.standardError.assign(err.begin(), err.end());
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}
