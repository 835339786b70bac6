// SPDX-License-Identifier: GPL-3.0-or-later
// Where the SoundFonts are looked up: the environment's sound folder, else Desktop/Sounds at
// home, with the home folder from HOME or, without it, from the password database, and, file by
// file, the installed sounds for a file the home folder does not have.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "knobs/knob_grid.h"
#include "state/ray_sounds.h"
#include "temp_dir.h"

namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string passwordHome() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_dir : "";
}

TEST(SoundFolder, FromEnvironmentOrHome) {
    struct Row {
        const char* soundDir;  // nullptr: unset
        const char* home;      // nullptr: unset
        std::string chosen;
        std::string user;
    };
    const std::string pw = passwordHome() + "/Desktop/Sounds";
    const Row rows[] = {
        {"/data/sounds", "/home/ana", "/data/sounds", "/home/ana/Desktop/Sounds"},
        {"/data/sounds", nullptr, "/data/sounds", pw},
        {"", "/home/ana", "", "/home/ana/Desktop/Sounds"},
        {nullptr, "/home/ana", "", "/home/ana/Desktop/Sounds"},
        {nullptr, nullptr, "", pw},
        {nullptr, "", "", pw},
        {"", "", "", pw},
    };
    ASSERT_NE(passwordHome(), "");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("dir ") + (row.soundDir ? row.soundDir : "(unset)") + ", home " +
                     (row.home ? row.home : "(unset)"));
        EnvVar dir("GYROTONE_SOUND_DIR", row.soundDir);
        EnvVar home("HOME", row.home);
        const SoundFolders f = soundFolders();
        EXPECT_EQ(f.chosen, row.chosen);
        EXPECT_EQ(f.user, row.user);
        // Neither /data/sounds nor /home/ana exists: the chosen folder, else the user's.
        const char* file = kRaySounds[4].file;
        EXPECT_EQ(soundPath(file), (row.chosen.empty() ? row.user : row.chosen) + "/" + file);
        // A file found nowhere is named with each place tried, in order: the chosen folder
        // alone, else the user's and then the installed one.
        const std::vector<std::string> tried =
            row.chosen.empty()
                ? std::vector<std::string>{row.user + "/" + file, f.installed + "/" + file}
                : std::vector<std::string>{row.chosen + "/" + file};
        EXPECT_EQ(soundPathsTried(f, file), tried);
    }
}

// The installed folder is the one beside the running binary in the install layout: here, the
// test binary's folder's ../share/gyrotone/sounds, a path without "." or ".." in it.
TEST(SoundFolder, TheInstalledOneLiesBesideTheBinary) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string prefix = exe.substr(0, exe.rfind('/', exe.rfind('/') - 1));
    EXPECT_EQ(soundFolders().installed, prefix + "/share/gyrotone/sounds");
}

// File by file: the chosen folder alone when there is one, whether it has the file or not;
// else the user's folder where the file is there, else the installed folder where it is there,
// else the user's, where the missing file is looked for and named.
TEST(SoundFolder, EachFileFromTheFirstFolderThatHasIt) {
    const TempDir root("sound-order");
    const SoundFolders f = {"", root.file("user"), root.file("installed")};
    const std::string chosen = root.file("chosen");
    for (const std::string& folder : {f.user, f.installed, chosen})
        std::filesystem::create_directories(folder);
    // rocking.sf2 in both, 123.sf2 installed only, synth.sf2 the user's only, the bass nowhere;
    // the chosen folder has none of them.
    for (const char* file : {"rocking.sf2", "123.sf2"}) std::ofstream(f.installed + "/" + file);
    for (const char* file : {"rocking.sf2", "synth.sf2"}) std::ofstream(f.user + "/" + file);
    const struct {
        const char* file;
        std::string withoutChoice;
    } rows[] = {
        {"rocking.sf2", f.user + "/rocking.sf2"},
        {"123.sf2", f.installed + "/123.sf2"},
        {"synth.sf2", f.user + "/synth.sf2"},
        {"NovationBass.sf2", f.user + "/NovationBass.sf2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(soundPathIn(f, row.file), row.withoutChoice);
        SoundFolders chosenToo = f;
        chosenToo.chosen = chosen;
        EXPECT_EQ(soundPathIn(chosenToo, row.file), chosen + "/" + row.file);
    }
    // Without an installed folder (a system that cannot name the binary) the user's stands.
    EXPECT_EQ(soundPathIn({"", f.user, ""}, "123.sf2"), f.user + "/123.sf2");
}

}  // namespace
