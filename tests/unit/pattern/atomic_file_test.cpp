// SPDX-License-Identifier: GPL-3.0-or-later
// Safe writing: a file is replaced whole or not at all, a failed write keeps the old file and
// leaves no temporary behind, and a new file never takes the name of an existing one.
#include "app/files/atomic_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace {

class AtomicFileTest : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return folder_ + "/" + name; }

    static std::string readAll(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeAll(const std::string& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        DIR* d = opendir(folder_.c_str());
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") found.insert(n);
        }
        closedir(d);
        return found;
    }

    const TempDir dir_{"gyrotone-atomic"};
    const std::string& folder_ = dir_.path();
};

}  // namespace

TEST_F(AtomicFileTest, ReplacesTheOldFileAndKeepsItsPermissions) {
    const std::string p = path("a.gyro");
    writeAll(p, "old");
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(writeFileAtomically(p, "new text", FilePlacing::replace, &error)) << error;
    EXPECT_EQ(readAll(p), "new text");
    struct stat st = {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::set<std::string>{"a.gyro"});
}

TEST_F(AtomicFileTest, ANewFileHasTheUsersUsualPermissions) {
    const mode_t old = umask(022);
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path("n.gyro"), "x", FilePlacing::replace, &error)) << error;
    umask(old);
    struct stat st = {};
    ASSERT_EQ(stat(path("n.gyro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(AtomicFileTest, AHeaderWrittenLastLandsAtItsPlace) {
    AtomicFile file(path("h.bin"));
    file.write("....body", 8);
    file.writeAt(0, "HEAD", 4);
    ASSERT_TRUE(file.commit(FilePlacing::replace)) << file.error();
    EXPECT_EQ(readAll(path("h.bin")), "HEADbody");
}

TEST_F(AtomicFileTest, AFileNeverCommittedLeavesNothing) {
    writeAll(path("keep.gyro"), "old");
    {
        AtomicFile file(path("keep.gyro"));
        file.write("half of it", 10);
    }
    EXPECT_EQ(readAll(path("keep.gyro")), "old");
    EXPECT_EQ(names(), std::set<std::string>{"keep.gyro"});
}

// Where the write cannot go at all, the reason is the system's own, after the file's name.
TEST_F(AtomicFileTest, AFolderThatCannotTakeTheFileIsNamed) {
    writeAll(path("plain"), "x");
    const struct {
        std::string target;
        std::string reason;
    } rows[] = {
        {path("missing/a.gyro"), "No such file or directory"},
        {path("plain/a.gyro"), "Not a directory"},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_FALSE(writeFileAtomically(row.target, "x", FilePlacing::replace, &error));
        EXPECT_EQ(error, "cannot write " + row.target + ": " + row.reason);
    }
    EXPECT_EQ(names(), std::set<std::string>{"plain"});
}

// The disk fills up in the middle of the file: the kernel refuses a write past the size limit
// of the process as it would past the end of a full disk. In a child process, so the limit
// holds for it alone.
TEST_F(AtomicFileTest, AWriteThatFailsHalfwayKeepsTheOldFile) {
    const std::string p = path("full.wav");
    writeAll(p, "the old file");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool ok =
            writeFileAtomically(p, std::string(1 << 20, 'x'), FilePlacing::replace, &error);
        _exit(!ok && error == "cannot write " + p + ": File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported as the kernel gave it";
    EXPECT_EQ(readAll(p), "the old file");
    EXPECT_EQ(names(), std::set<std::string>{"full.wav"});
}

// A save killed at any moment leaves the old file whole: the child writes a large file and is
// killed while the temporary file grows.
TEST_F(AtomicFileTest, AKilledSaveLeavesTheOldFileWhole) {
    const std::string p = path("killed.gyro");
    writeAll(p, "the old file");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile file(p);
        const std::string block(4096, 'x');
        for (;;) file.write(block.data(), block.size());
    }
    // Wait for the temporary file to hold something, then kill the writer without warning.
    bool growing = false;
    for (int i = 0; i < 2000 && !growing; ++i) {
        for (const std::string& n : names()) {
            struct stat st = {};
            if (n != "killed.gyro" && stat(path(n.c_str()).c_str(), &st) == 0 && st.st_size > 0)
                growing = true;
        }
        if (!growing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(growing);
    EXPECT_EQ(readAll(p), "the old file");
    // The temporary file is hidden, and the next save of the same name still succeeds.
    for (const std::string& n : names()) {
        if (n != "killed.gyro") {
            EXPECT_EQ(n[0], '.') << n;
        }
    }
    std::string error;
    EXPECT_TRUE(writeFileAtomically(p, "saved", FilePlacing::replace, &error)) << error;
    EXPECT_EQ(readAll(p), "saved");
}

TEST_F(AtomicFileTest, CreatingNewNeverOverwrites) {
    const std::string p = path("taken.gyro");
    writeAll(p, "someone's file");
    std::string error;
    EXPECT_FALSE(writeFileAtomically(p, "mine", FilePlacing::createNew, &error));
    EXPECT_EQ(error, "cannot write " + p + ": a file of that name exists already");
    EXPECT_EQ(readAll(p), "someone's file");
    EXPECT_EQ(names(), std::set<std::string>{"taken.gyro"});

    ASSERT_TRUE(writeFileAtomically(path("free.gyro"), "mine", FilePlacing::createNew, &error))
        << error;
    EXPECT_EQ(readAll(path("free.gyro")), "mine");
    EXPECT_EQ(names(), (std::set<std::string>{"free.gyro", "taken.gyro"}));
}

TEST_F(AtomicFileTest, FoldersAreMadeAsNeeded) {
    std::string error;
    const std::string deep = path("Music/Gyrotone");
    ASSERT_TRUE(makeFolders(deep, &error)) << error;
    ASSERT_TRUE(makeFolders(deep, &error)) << "a folder that exists is fine: " << error;
    struct stat st = {};
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    writeAll(path("file"), "x");
    EXPECT_FALSE(makeFolders(path("file"), &error));
    EXPECT_EQ(error, "cannot make the folder " + path("file") + ": a file has its name");
    EXPECT_EQ(folderOf("/a/b.gyro"), "/a");
    EXPECT_EQ(folderOf("b.gyro"), ".");
    EXPECT_EQ(folderOf("/b.gyro"), "/");
}
