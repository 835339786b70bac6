// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' temporary folder: made fresh and private, removed whole, and never anything outside
// it, through a symbolic link or by a forked child.
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsAFreshPrivateFolderUnderTheSystemsTemporaryFolder) {
    const TempDir a("gyrotone-unit");
    const TempDir b("gyrotone-unit");
    EXPECT_NE(a.path(), b.path());
    for (const TempDir* dir : {&a, &b}) {
        const fs::path path(dir->path());
        EXPECT_EQ(path.parent_path(), fs::temp_directory_path());
        EXPECT_EQ(path.filename().string().rfind("gyrotone-unit-", 0), 0u) << path;
        struct stat st = {};
        ASSERT_EQ(::lstat(dir->path().c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
        EXPECT_TRUE(dir->entries().empty()) << path;
    }
    EXPECT_EQ(a.file("x.gyro"), a.path() + "/x.gyro");
}

// Everything a test leaves is removed: nested folders, a fifo, a file nobody may read, and
// links to a folder and a file outside, whose targets stay as they were.
TEST(TempDir, RemovesEverythingInsideAndNothingALinkPointsAt) {
    const TempDir outside("gyrotone-unit-outside");
    std::ofstream(outside.file("keep.txt")) << "keep";
    std::string removed;
    {
        const TempDir dir("gyrotone-unit");
        removed = dir.path();
        fs::create_directories(dir.file("a/b/c"));
        std::ofstream(dir.file("a/b/c/deep.txt")) << "deep";
        ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
        std::ofstream(dir.file("locked")) << "x";
        fs::permissions(dir.file("locked"), fs::perms::none);
        fs::create_directory_symlink(outside.path(), dir.file("to-folder"));
        fs::create_directory_symlink(outside.path(), dir.file("a/b/to-folder"));
        fs::create_symlink(outside.file("keep.txt"), dir.file("to-file"));
        EXPECT_EQ(dir.entries(),
                  (std::vector<std::string>{"a", "locked", "pipe", "to-file", "to-folder"}));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(removed))) << removed;
    EXPECT_EQ(outside.entries(), std::vector<std::string>{"keep.txt"});
    std::ifstream in(outside.file("keep.txt"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

// A child forked from a test shares the parent's objects; its ending removes nothing.
TEST(TempDir, OnlyTheProcessThatMadeItRemovesIt) {
    std::optional<TempDir> dir(std::in_place, "gyrotone-unit");
    std::ofstream(dir->file("parent.txt")) << "x";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dir.reset();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(dir->entries(), std::vector<std::string>{"parent.txt"});
    const std::string path = dir->path();
    dir.reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, ListsNoEntriesOfAFolderThatIsNotThere) {
    EXPECT_TRUE(TempDir::entriesOf("/nonexistent/gyrotone").empty());
}

}  // namespace
