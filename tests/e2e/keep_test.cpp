// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing a player makes is lost, end to end on the real program: every change undone and
// redone with the saved file compared to one written here by hand, the unsaved pattern kept
// at `q`, the close button, SIGTERM, SIGHUP and SIGINT (and only the newest ten of them), exports
// that would write over a file refused, a pattern in a missing folder saved to the music folder, a
// hand-written file saved with one line changed (as diff sees it), and an export stopped by a
// signal leaving no temporary file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "headless_suite.h"
#include "reliability_fixture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Gyrotone;

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// How often text stands in s.
int count(const std::string& s, const std::string& text) {
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
}

// Wait until the program's standard output holds text n times.
bool waitForCount(Gyrotone& g, const std::string& text, int n, int timeoutMs = 20000) {
    const int64_t end = e2e::nowNs() + int64_t{timeoutMs} * 1000000;
    while (count(g.out(), text) < n) {
        if (e2e::nowNs() > end || !g.running()) return false;
        e2e::sleepMs(10);
    }
    return true;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

const char kHeader[] = "gyrotone-pattern 1\n# my beat, by hand\n";

// A pattern file as this test writes it by hand: the settings, a blank line, the pitches.
std::string byHand(const std::string& settings, const std::string& rows) {
    return kHeader + settings + "\n" + rows;
}

const char kRate20[] = "circles 4\nrate 20  # 171 steps a minute\n";
const char kStartRows[] =
    "Re - - Do - -\n- - - - - -\n- Me - - - -\n- - - - - -\n- - - - - -\n- - - Ti - -\n";

class Keeping : public e2e::HeadlessSuite<Keeping> {
  protected:
    void SetUp() override {
        e2e::HeadlessSuite<Keeping>::SetUp();
        home_ = folder_ + "/home";
        fs::create_directories(home_ + "/.config");
    }
    // A user's own home, with its state folder where XDG_STATE_HOME says, or under the home.
    e2e::EnvVars env(bool stateHome = true) const {
        e2e::EnvVars e = e2e::programEnv(*headless_);
        e["HOME"] = home_;
        e["XDG_CONFIG_HOME"] = home_ + "/.config";
        if (stateHome)
            e["XDG_STATE_HOME"] = state_;
        else
            e.erase("XDG_STATE_HOME");
        return e;
    }
    std::string kept(bool stateHome = true) const {
        return (stateHome ? state_ : home_ + "/.local/state") + "/gyrotone/unsaved";
    }
    // A command-line run to its end: its exit code.
    int run(const std::vector<std::string>& args, const std::string& name = "cli") const {
        std::vector<std::string> argv{e2e::binaryPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        e2e::Process p;
        if (!p.spawn(argv, env(), folder_ + "/" + name + ".out", folder_ + "/" + name + ".err"))
            return -1;
        return e2e::exitCode(p.wait(120000));
    }

    const TempDir dir_{"gyrotone-keep"};
    const std::string& folder_ = dir_.path();
    const std::string state_ = folder_ + "/state";
    std::string home_;
};

// [SECTION] Undo and redo

struct Step {
    const char* what;
    std::vector<std::string> keys;  // xdotool key names; "click" presses knob 3 of circle 2
    std::string after;              // the saved file after the change, by hand
};

TEST_F(Keeping, EveryChangeIsUndoneAndRedoneAsTheSavedFileShows) {
    const std::string file = folder_ + "/song.gyro";
    const std::string start = byHand(kRate20, kStartRows);
    writeFile(file, start);
    const Step steps[] = {
        {"a knob's pitch by a click",
         {"click"},
         byHand(kRate20,
                "Re - - Do - -\n- - - Do - -\n- Me - - - -\n- - - - - -\n- - - - - -\n- - - Ti - "
                "-\n")},
        {"a knob's pitch by a key",
         {"Right", "Return"},
         byHand(kRate20,
                "Me - - Do - -\n- - - Do - -\n- Me - - - -\n- - - - - -\n- - - - - -\n- - - Ti - "
                "-\n")},
        {"a reset of the shown circles",
         {"i"},
         byHand(kRate20,
                "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - Ti - -\n")},
        {"the circle count",
         {"plus"},
         byHand("circles 5\nrate 20  # 171 steps a minute\n",
                "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - Ti - -\n")},
        {"the tempo",
         {"less"},
         byHand("circles 5\nrate 21  # 163 steps a minute\n",
                "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - Ti - -\n")},
        {"the strike",
         {"o"},
         byHand("circles 5\nrate 21  # 163 steps a minute\n"
                "# A knob strikes once a step, or on every frame of its beat (every-frame).\n"
                "strike once\n",
                "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - Ti - -\n")},
    };
    Gyrotone g(*headless_, {e2e::binaryPath(), file}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    int saves = 0;
    auto saved = [&](const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            if (k == "click")
                g.pressKnob(2, 3);
            else
                g.key(k);
        }
        g.key("ctrl+s");
        EXPECT_TRUE(waitForCount(g, "saved " + file + "\n", ++saves)) << g.out() << g.err();
        return e2e::readFile(file);
    };
    std::string before = start;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(saved(step.keys), step.after) << "the change";
        EXPECT_EQ(saved({"ctrl+z"}), before) << "undone";
        EXPECT_EQ(saved({"ctrl+shift+z"}), step.after) << "redone by Ctrl+Shift+Z";
        EXPECT_EQ(saved({"ctrl+z", "ctrl+y"}), step.after) << "redone by Ctrl+Y";
        before = step.after;
    }
    // Undone to the start, then a new change: nothing is left to redo.
    for (size_t i = 0; i < std::size(steps); ++i) g.key("ctrl+z");
    EXPECT_EQ(saved({}), start);
    EXPECT_EQ(saved({"click", "ctrl+y"}), steps[0].after) << "a new change dropped the redo list";
    // 150 changes, each a click, then 150 undos: the last 100 are undone, the first 50 stay.
    // Circle 1's six knobs take the first 48 clicks, eight each, which bring each back to
    // silent; the next two give knobs 0 and 1 of circle 2 their Do.
    g.key("i");
    for (int n = 0; n < 150; ++n) g.pressKnob(1 + n / 48 % 2, n % 6);
    for (int n = 0; n < 150; ++n) g.key("ctrl+z");
    EXPECT_EQ(saved({}), byHand(kRate20,
                                "- - - - - -\nDo Do - - - -\n- - - - - -\n- - - - - -\n"
                                "- - - - - -\n- - - Ti - -\n"));
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}

// [SECTION] Kept at quit

// The path the program names on standard error as the kept pattern's, or "".
std::string keptPath(const std::string& err) {
    const std::string said = "gyrotone: your unsaved pattern is kept in ";
    const size_t at = err.find(said);
    if (at == std::string::npos) return "";
    const size_t from = at + said.size();
    return err.substr(from, err.find('\n', from) - from);
}

enum class EndBy { q, closeButton, signal };

struct Ending {
    const char* how;
    EndBy by;
    int signal;
    int exitCode;  // as the harness reads it: what it would be without the kept pattern
};

const Ending kEndings[] = {
    {"q", EndBy::q, 0, 0},
    {"the window manager's close button", EndBy::closeButton, 0, 0},
    {"SIGTERM", EndBy::signal, SIGTERM, -100 - SIGTERM},
    {"SIGHUP", EndBy::signal, SIGHUP, -100 - SIGHUP},
    {"SIGINT", EndBy::signal, SIGINT, -100 - SIGINT},
};

// A change, then the end: the kept file is a pattern of its own that holds the change, and
// the program opens it as any other.
TEST_F(Keeping, AnUnsavedPatternIsKeptAtEveryEnd) {
    for (const Ending& end : kEndings) {
        SCOPED_TRACE(end.how);
        fs::remove_all(state_);
        Gyrotone g(*headless_, {e2e::binaryPath()}, env());
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        g.pressKnob(1, 2, 3);  // Me
        g.key("plus");         // already 6: no change
        g.key("less");
        switch (end.by) {
            case EndBy::q:
                g.key("q");
                break;
            case EndBy::closeButton:
                ASSERT_TRUE(e2e::sendCloseMessage(headless_->display(), g.window()));
                break;
            case EndBy::signal:
                ::kill(g.pid(), end.signal);
                break;
        }
        EXPECT_EQ(g.waitExit(), end.exitCode) << g.err();
        const std::string path = keptPath(g.err());
        ASSERT_EQ(path.rfind(kept() + "/", 0), 0u) << g.err();
        ASSERT_EQ(filesIn(kept()).size(), 1u);
        const std::string text = e2e::readFile(path);
        EXPECT_NE(text.find("\nrate 21  # 163 steps a minute\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n- - Me - - -\n- - - - - -\n"), std::string::npos) << text;
        // Opened again, and kept again at the next end: the same pattern.
        Gyrotone again(*headless_, {e2e::binaryPath(), path}, env());
        ASSERT_TRUE(again.waitForWindow()) << again.err();
        again.key("ctrl+s");
        EXPECT_TRUE(again.waitForOutput("saved " + path + "\n")) << again.err();
        EXPECT_EQ(e2e::readFile(path), text);
        again.key("q");
        EXPECT_EQ(again.waitExit(), 0) << again.err();
        EXPECT_EQ(keptPath(again.err()), "") << "nothing changed since the load";
    }
}

// Saved, or never changed: nothing is kept. Without XDG_STATE_HOME the folder is under the
// home's .local/state.
TEST_F(Keeping, NothingIsKeptOfAPatternSavedOrUnchanged) {
    const std::string file = folder_ + "/saved.gyro";
    {
        Gyrotone g(*headless_, {e2e::binaryPath(), file}, env(false));
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        g.pressKnob(3, 1);
        g.key("ctrl+s");
        ASSERT_TRUE(g.waitForOutput("saved " + file + "\n")) << g.err();
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
        EXPECT_EQ(g.err().find("kept"), std::string::npos) << g.err();
    }
    {
        Gyrotone g(*headless_, {e2e::binaryPath()}, env(false));
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        g.key("a");  // the sweep is no part of the pattern
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
    }
    EXPECT_TRUE(filesIn(kept(false)).empty());
    {
        Gyrotone g(*headless_, {e2e::binaryPath()}, env(false));
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        g.pressKnob(3, 1);
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
        EXPECT_EQ(keptPath(g.err()).rfind(kept(false) + "/", 0), 0u) << g.err();
    }
}

TEST_F(Keeping, ElevenKeptQuitsLeaveTheNewestTen) {
    fs::remove_all(state_);
    std::vector<std::string> paths;
    for (int n = 0; n < 11; ++n) {
        Gyrotone g(*headless_, {e2e::binaryPath()}, env());
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        g.pressKnob(1, n % 6);
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
        paths.push_back(keptPath(g.err()));
        ASSERT_FALSE(paths.back().empty()) << g.err();
    }
    EXPECT_EQ(filesIn(kept()).size(), 10u);
    EXPECT_FALSE(fs::exists(paths[0])) << "the oldest goes";
    for (int n = 1; n < 11; ++n) EXPECT_TRUE(fs::exists(paths[n])) << n;
}

// [SECTION] Files

// Neither the pattern's folder nor the music folder's Gyrotone/ can be written: the save names
// the user's own file and both folders, not a copy's name, and Ctrl+E says "export failed". Run
// as another user: root may write anywhere.
TEST_F(Keeping, ASaveWithNowhereToGoNamesTheUsersFile) {
    if (!e2e::canSwitchUser()) GTEST_SKIP() << "needs root, to start the program as nobody";
    const std::string examples = headless_->dir() + "/locked examples";
    fs::create_directories(examples);
    const std::string original = examples + "/melody.gyro";
    writeFile(original, byHand(kRate20, kStartRows));
    const std::string home = headless_->dir() + "/locked home";
    const std::string music = home + "/Music/Gyrotone";
    fs::create_directories(music);
    writeFile(music + "/melody.gyro", "taken\n");
    const auto readOnly = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    for (const std::string& d : {examples, music}) fs::permissions(d, readOnly);
    for (const std::string& d : {home, home + "/Music"}) fs::permissions(d, fs::perms::all);
    e2e::AsUser g(*headless_, "nobody", "nogroup",
                  {{"HOME", home}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", home + "/state"}},
                  {original});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.pressKnob(1, 1);
    g.key("ctrl+s");
    const std::string said =
        "gyrotone: save failed: " + original + " cannot be saved: " + examples +
        " cannot be written, nor can a copy be written in " + music + ": Permission denied\n";
    const int64_t end = e2e::nowNs() + 20'000'000'000;
    while (g.err().find(said) == std::string::npos && e2e::nowNs() < end) e2e::sleepMs(20);
    EXPECT_NE(g.err().find(said), std::string::npos) << g.err();
    EXPECT_EQ(g.err().find("melody-2"), std::string::npos) << g.err();
    g.key("ctrl+e");
    const std::string exportSaid =
        "gyrotone: export failed: the pattern could not be saved first: " + original +
        " cannot be saved: ";
    while (g.err().find(exportSaid) == std::string::npos && e2e::nowNs() < end) e2e::sleepMs(20);
    EXPECT_NE(g.err().find(exportSaid), std::string::npos) << g.err();
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
    EXPECT_EQ(keptPath(g.err()).rfind(home + "/state/gyrotone/unsaved/", 0), 0u)
        << "what could not be saved is kept: " << g.err();
    EXPECT_EQ(TempDir::entriesOf(music), std::vector<std::string>{"melody.gyro"});
}

TEST_F(Keeping, AnExportThatWouldWriteOverAFileIsRefused) {
    const std::string p = folder_ + "/P.gyro";
    const std::string other = folder_ + "/other.gyro";
    writeFile(p, byHand(kRate20, kStartRows));
    writeFile(other, byHand("circles 1\nrate 9\n", kStartRows));
    const std::string pBytes = e2e::readFile(p), otherBytes = e2e::readFile(other);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } rows[] = {
        {{"--export-wav", p, p}, "is the pattern itself"},
        {{"--export-wav", folder_ + "/./P.gyro", p}, "is the pattern itself"},
        {{"--export-wav", p, other}, "is not a WAV file's name"},
        {{"--export-midi", p, other}, "is not a MIDI file's name"},
        {{"--export-midi", folder_ + "/P.wav", p}, "is not a MIDI file's name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[1]);
        EXPECT_EQ(run(row.args), 2);
        const std::string err = e2e::readFile(folder_ + "/cli.err");
        EXPECT_EQ(err.rfind("gyrotone: ", 0), 0u) << err;
        EXPECT_NE(err.find(row.says), std::string::npos) << err;
        EXPECT_EQ(count(err, "\n"), 1) << err;
        EXPECT_EQ(e2e::readFile(p), pBytes);
        EXPECT_EQ(e2e::readFile(other), otherBytes);
    }
    std::vector<std::string> names = filesIn(folder_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"P.gyro", "cli.err", "cli.out", "home", "other.gyro"}))
        << "nothing written, not even a temporary file";
}

TEST_F(Keeping, APatternInAMissingFolderIsSavedToTheMusicFolder) {
    const std::string file = folder_ + "/no/such/folder/song.gyro";
    Gyrotone g(*headless_, {e2e::binaryPath(), file}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.pressKnob(1, 0);
    g.key("ctrl+s");
    const std::string copy = home_ + "/Music/Gyrotone/song.gyro";
    ASSERT_TRUE(g.waitForOutput("saved " + copy + " (a new file: " + folder_ +
                                "/no/such/folder does not exist)\n"))
        << g.out() << g.err();
    EXPECT_NE(e2e::readFile(copy).find("\nDo - - - - -\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ + "/no")) << "the missing folder is not made";
    EXPECT_NE(g.err().find("gyrotone: " + folder_ +
                           "/no/such/folder does not exist: Ctrl+S saves "
                           "the pattern under " +
                           home_ + "/Music/Gyrotone/\n"),
              std::string::npos)
        << "said at the start: " << g.err();
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}

// diff, a reader of its own, sees one line changed and every comment where it stood.
TEST_F(Keeping, AHandWrittenFileSavedChangesOnlyTheKnobsLine) {
    const std::string file = folder_ + "/mine.gyro";
    const std::string mine =
        "# Saturday's groove\n"
        "gyrotone-pattern 1\n\n"
        "# kick and snare\n"
        "Do  -  -  Re -  -   # rays: guitar guitar bass kit kit synth\n"
        "-   -  -  -  -  -\n"
        "- - - - - -\n\n"
        "- - - - - -\n- - - - - -\n- - - - - -\n"
        "rate 14   # quick\n"
        "circles 3\n";
    writeFile(file, mine);
    writeFile(folder_ + "/mine.before", mine);
    Gyrotone g(*headless_, {e2e::binaryPath(), file}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.pressKnob(2, 1, 2);  // Re
    g.key("ctrl+s");
    ASSERT_TRUE(g.waitForOutput("saved " + file + "\n")) << g.err();
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
    int status = 0;
    const std::string diff = headless_->run({"diff", folder_ + "/mine.before", file}, &status);
    EXPECT_EQ(diff, "6c6\n< -   -  -  -  -  -\n---\n> -   Re  -  -  -  -\n");
}

// A long export stopped by each signal: its temporary file goes with it.
TEST_F(Keeping, AnExportStoppedByASignalLeavesNoTemporaryFile) {
    const std::string p = folder_ + "/long.gyro";
    writeFile(p, byHand("circles 6\nrate 400\n",
                        "Do Re Me Fa So La\nDo Re Me Fa So La\n"
                        "Do Re Me Fa So La\nDo Re Me Fa So La\n"
                        "Do Re Me Fa So La\nDo Re Me Fa So La\n"));
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string out = folder_ + "/long.wav";
        e2e::Process x;
        ASSERT_TRUE(x.spawn({e2e::binaryPath(), "--export-wav", out, "--passes", "8", p}, env(),
                            folder_ + "/x.out", folder_ + "/x.err"));
        // Halfway: once the temporary file has grown past a megabyte.
        auto temporary = [&] {
            for (const std::string& name : filesIn(folder_))
                if (name.rfind(".long.wav.", 0) == 0) return folder_ + "/" + name;
            return std::string();
        };
        const int64_t end = e2e::nowNs() + 60'000'000'000;
        while (e2e::nowNs() < end && x.running() &&
               (temporary().empty() || fs::file_size(temporary()) < (1u << 20)))
            e2e::sleepMs(5);
        ASSERT_TRUE(x.running()) << "the export ended before it could be stopped";
        ::kill(x.pid(), sig);
        EXPECT_EQ(e2e::exitCode(x.wait(10000)), -100 - sig);
        EXPECT_EQ(temporary(), "");
        EXPECT_FALSE(fs::exists(out));
    }
}

// `q` during Ctrl+E: the export is finished and said, before the program ends.
TEST_F(Keeping, QuitDuringAnExportFinishesItAndSaysSo) {
    const std::string p = folder_ + "/slow.gyro";
    writeFile(p, byHand("circles 6\nrate 600\n", kStartRows));
    Gyrotone g(*headless_, {e2e::binaryPath(), p}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.key("ctrl+e");
    g.key("q");
    EXPECT_EQ(g.waitExit(120000), 0) << g.err();
    const std::string wav = folder_ + "/slow.wav";
    const std::string out = g.out();
    const size_t finishing = out.find("finishing the export of " + wav + "\n");
    ASSERT_NE(finishing, std::string::npos) << out;
    EXPECT_NE(out.find("exported " + wav + "\n", finishing), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(wav));
}

}  // namespace
