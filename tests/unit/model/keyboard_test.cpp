// SPDX-License-Identifier: GPL-3.0-or-later
// The key tables: every key under every modifier state, the bounds of the counts, the quit key,
// and Ctrl+S and Ctrl+E writing their files into the music folder of a home of the test's own.
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/files/music_folder.h"
#include "app/shell/controls.h"
#include "app/shell/notices.h"
#include "app/shell/pattern_session.h"
#include "gl_recorder.h"
#include "grid_fixture.h"
#include "state/clock.h"
#include "state/globals.h"
#include "temp_dir.h"

namespace {

enum Effect {
    none,
    circlesUp,
    circlesDown,
    rateUp,
    rateDown,
    radar,
    reset,
    record,
    sequence,
    save,
    exportWav,
    strike
};

constexpr int kShift = GLUT_ACTIVE_SHIFT;
constexpr int kCtrl = GLUT_ACTIVE_CTRL;
constexpr int kAlt = GLUT_ACTIVE_ALT;
constexpr int kModifierStates[] = {
    0, kShift, kCtrl, kAlt, kShift | kCtrl, kShift | kAlt, kCtrl | kAlt, kShift | kCtrl | kAlt};

struct KeyRow {
    unsigned char key;
    Effect under[8];  // in the order of kModifierStates
};

// clang-format off
const KeyRow kKeyRows[] = {
    //        none       Shift        Ctrl      Alt   Sh+Ctrl   Sh+Alt    Ctrl+Alt  all three
    {'+', {none,      circlesUp,   none,     none, none,     none,     none,     none}},
    {'_', {none,      circlesDown, none,     none, none,     none,     none,     none}},
    {'<', {none,      rateUp,      none,     none, none,     none,     none,     none}},
    {'>', {none,      rateDown,    none,     none, none,     none,     none,     none}},
    {'a', {radar,     none,        radar,    none, radar,    radar,    radar,    radar}},
    {'i', {reset,     none,        reset,    none, reset,    reset,    reset,    reset}},
    {'o', {strike,    none,        strike,   none, strike,   strike,   strike,   strike}},
    // Caps Lock gives the letters in upper case without Shift: they do what the lower case do.
    {'O', {strike,    none,        strike,   none, strike,   strike,   strike,   strike}},
    {'r', {record,    none,        record,   none, record,   record,   record,   record}},
    {'s', {sequence,  none,        sequence, none, sequence, sequence, sequence, sequence}},
    {'S', {sequence,  none,        sequence, none, sequence, sequence, sequence, sequence}},
    {'A', {radar,     none,        radar,    none, radar,    radar,    radar,    radar}},
    {'R', {record,    none,        record,   none, record,   record,   record,   record}},
    {'I', {reset,     none,        reset,    none, reset,    reset,    reset,    reset}},
    {'=', {none,      none,        none,     none, none,     none,     none,     none}},
    {'-', {none,      none,        none,     none, none,     none,     none,     none}},
    {',', {none,      none,        none,     none, none,     none,     none,     none}},
    {'.', {none,      none,        none,     none, none,     none,     none,     none}},
    {'x', {none,      none,        none,     none, none,     none,     none,     none}},
    // Ctrl with a letter gives its control code: Ctrl-S 19, Ctrl-E 5.
    {19,  {save,      none,        save,     none, save,     save,     save,     save}},
    {5,   {exportWav, none,        exportWav, none, exportWav, exportWav, exportWav, exportWav}},
    {27,  {none,      none,        none,     none, none,     none,     none,     none}},  // Esc
    // Return, space, BackSpace and Delete act on the focused knob: while no focus is shown,
    // on none.
    {13,  {none,      none,        none,     none, none,     none,     none,     none}},
    {' ', {none,      none,        none,     none, none,     none,     none,     none}},
    {8,   {none,      none,        none,     none, none,     none,     none,     none}},
    {127, {none,      none,        none,     none, none,     none,     none,     none}},
};
// clang-format on

struct Observed {
    uint32_t circles;
    int32_t rate;
    bool radar, record, sequence;
    StrikeMode strike;
    std::vector<int> pitches;
    std::vector<float> alphas;
    bool saved;     // the pattern file was written
    bool exported;  // the WAV beside it was written
    bool operator==(const Observed& o) const {
        return circles == o.circles && rate == o.rate && radar == o.radar && record == o.record &&
               sequence == o.sequence && strike == o.strike && pitches == o.pitches &&
               alphas == o.alphas && saved == o.saved && exported == o.exported;
    }
};

const char* const kStale = "not written since\n";

bool exists(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class KeyTables : public GridTest {
  protected:
    // A home of the test's own: the saves go to its music folder, not the user's.
    static void SetUpTestSuite() {
        GridTest::SetUpTestSuite();
        homeDir_.emplace("gyrotone-home");
        home_ = homeDir_->path();
        if (const char* h = std::getenv("HOME")) oldHome_ = h;
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    }
    static void TearDownTestSuite() {
        homeDir_.reset();
        setenv("HOME", oldHome_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        GridTest::TearDownTestSuite();
    }
    void SetUp() override {
        GridTest::SetUp();
        // A file written by the key replaces this; the export is made anew or not at all.
        if (!patternSessionPath().empty()) {
            std::ofstream(patternSessionPath()) << kStale;
            unlink(wavPathFor(patternSessionPath()).c_str());
        }
        g_numberOfCircles = 3;
        for (std::size_t i = 0; i < 36; ++i) {
            knob(i).pitch = static_cast<int>(i % 7) + 1;
            knob(i).alpha = 1.0f;
            knob(i).radius = 0.3f;
        }
    }
    static Observed observe() {
        Observed o{g_numberOfCircles,
                   g_sequenceRate,
                   g_radarStatus,
                   g_recordStatus,
                   g_sequenceStatus,
                   g_settings.strike,
                   {},
                   {},
                   false,
                   false};
        for (std::size_t i = 0; i < 36; ++i) {
            o.pitches.push_back(knob(i).pitch);
            o.alphas.push_back(knob(i).alpha);
        }
        const std::string& path = patternSessionPath();
        o.saved = !path.empty() && exists(path) && readAll(path) != kStale;
        o.exported = !path.empty() && exists(wavPathFor(path));
        return o;
    }
    // What each effect makes of the state of SetUp: three circles, rate 20, switches off,
    // every knob pitched and lit.
    static Observed expected(Effect e) {
        Observed o = observe();
        switch (e) {
            case none:
                break;
            case circlesUp:
                o.circles = 4;
                break;
            case circlesDown:
                o.circles = 2;
                break;
            case rateUp:
                o.rate = 21;
                break;
            case rateDown:
                o.rate = 19;
                break;
            case radar:
                o.radar = true;
                break;
            case record:
                o.record = true;
                break;
            case sequence:
                o.sequence = true;
                break;
            case strike:
                o.strike = StrikeMode::once;
                break;
            case save:
                o.saved = true;
                break;
            case exportWav:
                // Saved first when there was no file yet.
                o.saved = patternSessionPath().empty();
                o.exported = true;
                break;
            case reset:
                // The shown circles only; the hidden ones keep pitch and look.
                for (std::size_t i = 0; i < 18; ++i) {
                    o.pitches[i] = 0;
                    o.alphas[i] = 0.6f;
                }
                break;
        }
        return o;
    }

    static inline std::optional<TempDir> homeDir_;
    static inline std::string home_;
    static inline std::string oldHome_;
};

TEST_F(KeyTables, EveryKeyUnderEveryModifierState) {
    for (const KeyRow& row : kKeyRows) {
        for (std::size_t m = 0; m < 8; ++m) {
            SetUp();
            SCOPED_TRACE("key " + std::to_string(row.key) + " modifiers " +
                         std::to_string(kModifierStates[m]));
            glrec::setModifiers(kModifierStates[m]);
            const Observed want = expected(row.under[m]);
            keyboardFunc(row.key, 17, 23);
            // Ctrl+E renders on a worker; the frames collect it.
            while (exportRunning()) {
                collectExport();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(observe() == want);
            if (want.saved) {
                EXPECT_EQ(patternSessionPath().rfind(home_ + "/Music/Gyrotone/pattern-", 0), 0u)
                    << patternSessionPath();
            }
            EXPECT_EQ(glrec::redisplays(), 1);
            if (row.under[m] == reset) {
                for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(knob(i).radius, 0.25f) << i;
                for (std::size_t i = 18; i < 36; ++i) EXPECT_EQ(knob(i).radius, 0.3f) << i;
            }
        }
    }
}

TEST_F(KeyTables, SwitchesFlipBackOnTheSecondPress) {
    for (unsigned char key : {'a', 'r', 's', 'o'}) {
        const Observed start = observe();
        keyboardFunc(key, 0, 0);
        EXPECT_FALSE(observe() == start) << key;
        keyboardFunc(key, 0, 0);
        EXPECT_TRUE(observe() == start) << key;
    }
    EXPECT_EQ(glrec::redisplays(), 8);
}

// "o" says the strike it leaves on the bottom line, and the pattern it saves keeps it.
TEST_F(KeyTables, TheStrikeKeySaysItsModeAndThePatternKeepsIt) {
    ASSERT_EQ(currentPattern().strike, StrikeMode::everyFrame);
    keyboardFunc('o', 0, 0);
    EXPECT_EQ(overlayStep(monotonicNow()).message, "strike: once");
    EXPECT_EQ(currentPattern().strike, StrikeMode::once);
    keyboardFunc('o', 0, 0);
    EXPECT_EQ(overlayStep(monotonicNow()).message, "strike: every frame");
    EXPECT_EQ(currentPattern().strike, StrikeMode::everyFrame);
    keyboardFunc('o', 0, 0);
    keyboardFunc(19, 0, 0);  // Ctrl+S
    Pattern saved;
    std::string error;
    ASSERT_EQ(loadPatternFile(patternSessionPath(), &saved, &error), PatternLoad::loaded) << error;
    EXPECT_EQ(saved.strike, StrikeMode::once);
    EXPECT_NE(readAll(patternSessionPath()).find("\nstrike once\n"), std::string::npos);
}

struct BoundRow {
    unsigned char key;
    int32_t before;
    int32_t after;
};

// Shift "+" and "_" act on the circle count, Shift "<" and ">" on the rate.
const BoundRow kBoundRows[] = {
    {'+', 5, 6}, {'+', 6, 6}, {'_', 2, 1},   {'_', 1, 1}, {'_', 6, 5},
    {'>', 3, 2}, {'>', 2, 2}, {'<', 20, 21}, {'<', 2, 3}, {'<', 500, 501},
};

TEST_F(KeyTables, CountsStayWithinTheirBounds) {
    glrec::setModifiers(kShift);
    for (const BoundRow& row : kBoundRows) {
        const bool circles = row.key == '+' || row.key == '_';
        if (circles) {
            g_numberOfCircles = static_cast<uint32_t>(row.before);
        } else {
            g_sequenceRate = row.before;
        }
        keyboardFunc(row.key, 0, 0);
        const int32_t now = circles ? static_cast<int32_t>(g_numberOfCircles) : g_sequenceRate;
        EXPECT_EQ(now, row.after) << row.key << " at " << row.before;
    }
}

TEST_F(KeyTables, QuitIsInNoOtherTable) {
    for (int mods : {kShift, kAlt}) {
        glrec::setModifiers(mods);
        keyboardFunc('q', 0, 0);  // returns: the process goes on
        keyboardFunc('Q', 0, 0);
    }
    EXPECT_EQ(glrec::redisplays(), 4);
}

// No grid here: the child process ends with nothing of the test's own left to free.
class QuitKey : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { glrec::reset(); }
};

TEST_P(QuitKey, EndsTheProcessWithStatusZero) {
    glrec::setModifiers(GetParam());
    EXPECT_EXIT(keyboardFunc('q', 0, 0), ::testing::ExitedWithCode(0), "");
    // With Caps Lock on.
    EXPECT_EXIT(keyboardFunc('Q', 0, 0), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(LetterTableStates, QuitKey,
                         ::testing::Values(0, kCtrl, kShift | kCtrl, kCtrl | kAlt,
                                           kShift | kCtrl | kAlt));

}  // namespace
