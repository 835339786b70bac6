// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input end to end: a ray's SoundFont missing, empty, cut short, garbage, a directory or
// unreadable, and sound folders that do not exist, have awkward names or must be found without
// HOME. The program starts, the good rays sound, a broken ray's knobs draw, click and stay
// silent, each failed file is named once on standard error, and "q" still ends it with 0.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "harness.h"
#include "headless_suite.h"
#include "reliability_fixture.h"

namespace {

using e2e::Breakage;
using e2e::Headless;

// A ray is heard when its note typically carries this much power (a full-scale sine has 0.5,
// one of the pure tones about 3e-4); a silent ray's note stays far below, at what the strikes of
// the others leak into its frequency (measured up to 1.1e-5 on a busy machine).
constexpr double kHeard = 1e-4;
constexpr double kSilent = 3e-5;
// White pixels of a pitch label ("Do".."La") over its knob.
constexpr int kLabel = 15;

class BadInput : public e2e::HeadlessSuite<BadInput> {
  protected:
    // Pitch circle 1 apart by ray, play it, and check every ray against `broken` (the rays whose
    // file cannot load) and what standard error says about `files` (the path of each ray).
    static void expectBrokenRaysSilent(e2e::Gyrotone& g, const std::set<int>& broken,
                                       const std::vector<std::string>& files) {
        e2e::pitchCircleOne(*headless_, g);
        const e2e::Image shot = g.screenshot();
        ASSERT_TRUE(shot.ok());
        const std::vector<float> heard = e2e::recordSequence(*headless_, g.window());
        ASSERT_GT(heard.size(), 44100u);
        const std::string err = g.err();
        for (int ray = 0; ray < 6; ++ray) {
            const bool bad = broken.count(ray) != 0;
            SCOPED_TRACE("ray " + std::to_string(ray) + (bad ? ", broken" : ", intact"));
            // Every knob draws and steps its pitch, whether its synthesizer has a sound or not.
            EXPECT_GT(e2e::labelPixels(shot, 1, ray), kLabel);
            const double power = e2e::notePower(heard, e2e::rayNote(ray));
            if (bad)
                EXPECT_LT(power, kSilent);
            else
                EXPECT_GT(power, kHeard);
            EXPECT_EQ(e2e::occurrences(err, files[ray]), bad ? 1 : 0) << err;
        }
        e2e::typeKeys(*headless_, g.window(), {"q"});
        EXPECT_EQ(g.waitExit(10000), 0) << err;
    }

    static std::vector<std::string> filesOf(const e2e::SoundFolder& folder) {
        std::vector<std::string> files;
        for (int ray = 0; ray < 6; ++ray) files.push_back(folder.file(ray));
        return files;
    }
};

// ---------------------------------------------------------------------------------------------
// [SECTION] A broken SoundFont per ray

// Each case spoils three rays one way (the even ones or the odd ones), so that across the twelve
// cases every ray meets every kind of breakage once while three good rays are there to be heard.
class BrokenSoundFont : public BadInput,
                        public ::testing::WithParamInterface<std::tuple<Breakage, int>> {};

TEST_P(BrokenSoundFont, StartsSoundsTheGoodRaysAndNamesEachBrokenFileOnce) {
    const auto [how, parity] = GetParam();
    e2e::SoundFolder folder;
    std::set<int> broken;
    for (int ray = parity; ray < 6; ray += 2) {
        folder.spoil(ray, how);
        broken.insert(ray);
    }
    const e2e::EnvVars env = {{"GYROTONE_SOUND_DIR", folder.path()}};
    if (how == Breakage::unreadable && geteuid() == 0) {
        // Root reads any file whatever its mode: the program runs as an unprivileged user.
        if (!e2e::canSwitchUser())
            GTEST_SKIP() << "not root, no setpriv, or the build is out of other users' reach";
        e2e::AsUser g(*headless_, "nobody", "nogroup", env);
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        expectBrokenRaysSilent(g, broken, filesOf(folder));
        return;
    }
    e2e::Gyrotone g(*headless_, env);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    expectBrokenRaysSilent(g, broken, filesOf(folder));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRayEveryWay, BrokenSoundFont,
    ::testing::Combine(::testing::Values(Breakage::missing, Breakage::empty, Breakage::truncated,
                                         Breakage::garbage, Breakage::directory,
                                         Breakage::unreadable),
                       ::testing::Values(0, 1)),
    [](const ::testing::TestParamInfo<std::tuple<Breakage, int>>& info) {
        return std::string(e2e::breakageName(std::get<0>(info.param))) +
               (std::get<1>(info.param) == 0 ? "_EvenRays" : "_OddRays");
    });

// ---------------------------------------------------------------------------------------------
// [SECTION] The sound folder

TEST_F(BadInput, AFolderThatDoesNotExistLeavesEveryKnobSilentAndNamesEachFileOnce) {
    const std::string nowhere = headless_->dir() + "/no such folder";
    e2e::Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", nowhere}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    std::vector<std::string> files;
    for (const RaySound& s : kRaySounds) files.push_back(nowhere + "/" + s.file);
    expectBrokenRaysSilent(g, {0, 1, 2, 3, 4, 5}, files);
}

TEST_F(BadInput, AFolderNamedWithSpacesAndNonAsciiCharactersPlaysEveryRay) {
    e2e::SoundFolder folder(
        "Sound Folder \xE2\x99\xAA \xC3\xBCn\xC3\xAF c\xC3\xB8"
        "d\xC3\xA9");
    e2e::Gyrotone g(*headless_, {{"GYROTONE_SOUND_DIR", folder.path()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    expectBrokenRaysSilent(g, {}, filesOf(folder));
}

// Without HOME (and without the folder setting) the home folder comes from the password
// database. Run as a user whose home does not exist, every file is looked for there and named.
TEST_F(BadInput, WithoutHomeTheFolderIsFoundThroughThePasswordDatabase) {
    const e2e::EnvVars env = {{"HOME", ""}, {"GYROTONE_SOUND_DIR", ""}};
    std::string home;
    std::unique_ptr<e2e::AsUser> asUser;
    std::unique_ptr<e2e::Gyrotone> self;
    if (e2e::canSwitchUser()) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        home = nobody->pw_dir;
        asUser = std::make_unique<e2e::AsUser>(*headless_, "nobody", "nogroup", env);
        ASSERT_TRUE(asUser->waitForWindow()) << asUser->err();
    } else {
        const passwd* me = getpwuid(getuid());
        ASSERT_NE(me, nullptr);
        home = me->pw_dir;
        if (access((home + "/Desktop/Sounds").c_str(), F_OK) == 0)
            GTEST_SKIP() << home << "/Desktop/Sounds exists: nothing would be named";
        self = std::make_unique<e2e::Gyrotone>(*headless_, env);
        ASSERT_TRUE(self->waitForWindow()) << self->err();
    }
    std::vector<std::string> files;
    for (const RaySound& s : kRaySounds) files.push_back(home + "/Desktop/Sounds/" + s.file);
    expectBrokenRaysSilent(asUser ? *asUser : *self, {0, 1, 2, 3, 4, 5}, files);
}

}  // namespace
