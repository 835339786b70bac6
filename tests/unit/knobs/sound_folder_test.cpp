// Where the SoundFonts are looked up: the environment's sound folder, else Desktop/Sounds at
// home, with the home folder from HOME or, without it, from the password database.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "knobs/knob_grid.h"
#include "state/ray_sounds.h"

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
        std::string expected;
    };
    const std::string pw = passwordHome() + "/Desktop/Sounds";
    const Row rows[] = {
        {"/data/sounds", "/home/ana", "/data/sounds"},
        {"/data/sounds", nullptr, "/data/sounds"},
        {"", "/home/ana", "/home/ana/Desktop/Sounds"},
        {nullptr, "/home/ana", "/home/ana/Desktop/Sounds"},
        {nullptr, nullptr, pw},
        {nullptr, "", pw},
        {"", "", pw},
    };
    ASSERT_NE(passwordHome(), "");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("dir ") + (row.soundDir ? row.soundDir : "(unset)") + ", home " +
                     (row.home ? row.home : "(unset)"));
        EnvVar dir("GYROTONE_SOUND_DIR", row.soundDir);
        EnvVar home("HOME", row.home);
        EXPECT_EQ(soundFolder(), row.expected);
        const char* file = kRaySounds[4].file;
        EXPECT_EQ(soundPath(file), row.expected + "/" + file);
    }
}

}  // namespace
