// SPDX-License-Identifier: GPL-3.0-or-later
// The music folder as desktops set it up in user-dirs.dirs, and the names new patterns take.
#include "app/files/music_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// A row feeds musicFolderFrom, which gets the file's text and the home folder as arguments, so
// these cases need neither a file on disk nor a changed environment.
struct UserDirs {
    const char* what;
    const char* text;
    const char* expected;  // with home /home/ann; empty: none named
};

// The rows fix how a value becomes a folder. A slash at the end is dropped, so "/srv/music/" gives
// "/srv/music". Only $HOME as a whole name stands for the home folder, and \" inside the quotes
// gives a plain quote. A value that comes to the home folder itself, or is not absolute, counts as
// no music folder and gives an empty string.
const UserDirs kUserDirs[] = {
    {"as xdg-user-dirs-update writes it",
     "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
     "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
     "/home/ann/Music"},
    {"translated, with spaces", "XDG_MUSIC_DIR=\"$HOME/Musik und Klang\"\n",
     "/home/ann/Musik und Klang"},
    {"an absolute folder", "XDG_MUSIC_DIR=\"/srv/music/\"\n", "/srv/music"},
    {"the last line wins", "XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"\n", "/home/ann/B"},
    {"a quote escaped", "XDG_MUSIC_DIR=\"$HOME/say \\\"hi\\\"\"\n", "/home/ann/say \"hi\""},
    {"no music line", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
    {"commented out", "#XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
    {"the home folder: none set up", "XDG_MUSIC_DIR=\"$HOME/\"\n", ""},
    {"a relative folder is no folder", "XDG_MUSIC_DIR=\"Music\"\n", ""},
    {"$HOMEX is not $HOME", "XDG_MUSIC_DIR=\"$HOMEX/Music\"\n", ""},
    {"an empty file", "", ""},
};

// Reads in binary, so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(MusicFolder, ReadsXdgMusicDirAsTheDesktopWroteIt) {
    for (const UserDirs& row : kUserDirs)
        EXPECT_EQ(musicFolderFrom(row.text, "/home/ann"), row.expected) << row.what;
}

// A home of a user's own: with and without a user-dirs.dirs, and with one in XDG_CONFIG_HOME.
// In a child process, which may change its environment freely.
TEST(MusicFolder, FollowsTheUsersConfiguration) {
    const TempDir dir("gyrotone-music");
    const std::string& home = dir.path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A gtest failure recorded in the child would never reach the parent, so each case owns
        // one bit and the exit status carries them all: 5 means that the first and the third case
        // failed.
        int faults = 0;
        setenv("HOME", home.c_str(), 1);
        // Whoever runs the tests may have this variable set; without it the configuration is
        // looked for in $HOME/.config.
        unsetenv("XDG_CONFIG_HOME");
        // No user-dirs.dirs exists yet, so the answer is the default, Music in the home folder.
        if (musicFolder() != home + "/Music") faults |= 1;
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(home + "/elsewhere");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before musicFolder reads it.
        std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Klang\"\n";
        if (musicFolder() != home + "/Klang") faults |= 2;
        std::ofstream(home + "/elsewhere/user-dirs.dirs") << "XDG_MUSIC_DIR=\"/opt/tunes\"\n";
        setenv("XDG_CONFIG_HOME", (home + "/elsewhere").c_str(), 1);
        // The file in XDG_CONFIG_HOME now takes the place of the one in .config, which is still
        // there and still names Klang.
        if (musicFolder() != "/opt/tunes") faults |= 4;
        setenv("XDG_CONFIG_HOME", "elsewhere", 1);  // relative: ignored
        if (musicFolder() != home + "/Klang") faults |= 8;
        // _exit runs no destructors and no gtest code, so the child's copy of dir is never
        // destroyed and the test goes on in the parent only.
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself; one killed by a signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of the cases that failed";
}

TEST(MusicFolder, NewPatternsTakeTheFirstFreeNameAndNeverOverwrite) {
    const TempDir dir("gyrotone-music");
    const std::string& music = dir.path();
    const std::string folder = music + "/Gyrotone";
    std::string path;
    std::string error;
    // The folder is not there yet: createNewPatternFile has to make it before it can write the
    // first file.
    ASSERT_TRUE(createNewPatternFile(folder, "first", &path, &error)) << error;
    EXPECT_EQ(path, folder + "/pattern-1.gyro");
    // Someone's own file in the way, and a gap before it.
    std::ofstream(folder + "/pattern-3.gyro") << "theirs";
    // Names 1 and 3 are taken, so the search from 1 upwards ends in the gap at 2. The next save
    // finds 1, 2 and 3 taken and gets 4.
    ASSERT_TRUE(createNewPatternFile(folder, "second", &path, &error)) << error;
    EXPECT_EQ(path, folder + "/pattern-2.gyro");
    ASSERT_TRUE(createNewPatternFile(folder, "third", &path, &error)) << error;
    EXPECT_EQ(path, folder + "/pattern-4.gyro");
    EXPECT_EQ(readAll(folder + "/pattern-1.gyro"), "first");
    EXPECT_EQ(readAll(folder + "/pattern-2.gyro"), "second");
    EXPECT_EQ(readAll(folder + "/pattern-3.gyro"), "theirs");
    EXPECT_EQ(readAll(folder + "/pattern-4.gyro"), "third");

    // A regular file stands where a parent folder would have to be, so making the folder fails
    // whatever rights the user running the tests has.
    std::ofstream(music + "/blocked") << "x";
    EXPECT_FALSE(createNewPatternFile(music + "/blocked/Gyrotone", "x", &path, &error));
    EXPECT_EQ(error, "cannot make the folder " + music + "/blocked/Gyrotone: Not a directory");
}

// Two programs saving a new pattern at the same moment each get a file of their own.
TEST(MusicFolder, SavesAtTheSameMomentTakeDifferentNames) {
    const TempDir dir("gyrotone-music");
    const std::string& music = dir.path();
    // The folder is left for the children to make, so they compete for making it as well as for
    // the names inside it.
    const std::string folder = music + "/Gyrotone";
    constexpr int kSavers = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kSavers; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string path;
            std::string error;
            // Each saver writes a text of its own, "saver 0" to "saver 7", and reports through its
            // exit status, since path and error live in the child's memory only.
            _exit(createNewPatternFile(folder, "saver " + std::to_string(i), &path, &error) ? 0
                                                                                            : 1);
        }
        children.push_back(child);
    }
    // All children are waited for before any file is read, so the reads below see finished saves.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> texts;
    for (int n = 1; n <= kSavers; ++n)
        texts.insert(readAll(folder + "/pattern-" + std::to_string(n) + ".gyro"));
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kSavers)) << "a save was overwritten";
}

// Only the last extension of the file's name is exchanged: a.b.gyro keeps its ".b". A dot in a
// folder's name, or one that begins the file's name, starts no extension, so there ".wav" is
// simply added.
TEST(MusicFolder, TheWavGoesBesideThePattern) {
    const struct {
        const char* pattern;
        const char* wav;
    } rows[] = {
        {"/m/Gyrotone/pattern-1.gyro", "/m/Gyrotone/pattern-1.wav"},
        {"loop.gyro", "loop.wav"},
        {"/m/my.loops/loop", "/m/my.loops/loop.wav"},
        {"/m/.hidden", "/m/.hidden.wav"},
        {"a.b.gyro", "a.b.wav"},
    };
    for (const auto& row : rows) EXPECT_EQ(wavPathFor(row.pattern), row.wav) << row.pattern;
}
