// SPDX-License-Identifier: GPL-3.0-or-later
// Pattern files end to end on the real program: a pattern named on the command line is loaded
// and played, Ctrl+S writes what the window shows and a restart shows it again, Ctrl+E writes
// the WAV the command line's export writes, also struck once ("o"), the bottom line shows each
// save for two seconds, F1 shows the help card, and the failures say why. Files are read back
// by the tests' own readers, sounds by the recorded output of the sound server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "audio_measures.h"
#include "harness.h"
#include "headless_suite.h"
#include "reliability_fixture.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

namespace fs = std::filesystem;
using e2e::Gyrotone;

constexpr int kWidth = 1024;
constexpr int kHeight = 720;
const char* const kNames[] = {"-", "Do", "Re", "Me", "Fa", "So", "La", "Ti"};
// The scale the knobs step through, by pitch index 1..7, as MIDI notes.
const int kScale[] = {0, 60, 62, 64, 65, 67, 69, 71};

// A pattern file's text, written as a person would: the format line, the settings and six
// lines of six pitch names.
std::string patternText(int circles, int rate, const std::map<int, int>& pitches) {
    std::string t = "gyrotone-pattern 1\ncircles " + std::to_string(circles) + "\nrate " +
                    std::to_string(rate) + "\n";
    for (int c = 0; c < 6; ++c) {
        for (int k = 0; k < 6; ++k) {
            const auto it = pitches.find(c * 6 + k);
            t += std::string(kNames[it == pitches.end() ? 0 : it->second]) + (k < 5 ? " " : "\n");
        }
    }
    return t;
}

// The pitches of a pattern file as the tests read it: the lines of six names, in order, with
// comments and the settings skipped.
std::vector<int> pitchesIn(const std::string& text) {
    std::vector<int> pitches;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<int> row;
        for (std::string w; words >> w;) {
            const auto name = std::find(std::begin(kNames), std::end(kNames), w);
            if (name == std::end(kNames)) {
                row.clear();
                break;
            }
            row.push_back(static_cast<int>(name - std::begin(kNames)));
        }
        if (row.size() == 6) pitches.insert(pitches.end(), row.begin(), row.end());
    }
    return pitches;
}

std::string setting(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string first, value;
        if (words >> first >> value && first == name) return value;
    }
    return "";
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void knobPixel(int circle, int knob, int* px, int* py) {
    double x = 0, y = 0;
    e2e::knobPosition(circle, knob, &x, &y);
    e2e::worldToPixel(x, y, kWidth, kHeight, px, py);
}

using e2e::whiteIn;

// White label pixels on knob k of circle c.
int labelAt(const e2e::Image& img, int circle, int knob) {
    int px = 0, py = 0;
    knobPixel(circle, knob, &px, &py);
    return whiteIn(img, px - 22, py - 22, px + 22, py + 22);
}

// Pixels that differ between two pictures in rows [y0, y1).
int changedRows(const e2e::Image& a, const e2e::Image& b, int y0, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min({a.height, b.height, y1}); ++y)
        for (int x = 0; x < std::min(a.width, b.width); ++x)
            n += !std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y));
    return n;
}

// Light pixels along the bottom edge, under the outermost ring (2.9% of the height above it).
int bottomLine(const e2e::Image& img) {
    int n = 0;
    for (int y = img.height - img.height * 26 / 1000; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            n += p[0] > 120 && p[1] > 120 && p[2] > 120;
        }
    return n;
}

// The first screenshot that shows the bottom line, taken again and again for up to 1.5 s after
// `since`: a message is printed when it is made and drawn by the next frame, which a busy
// machine may hold back. The last screenshot when none shows it.
e2e::Image withBottomLine(Gyrotone& g, int64_t since) {
    e2e::Image shot = g.screenshot();
    while (bottomLine(shot) <= 40 && e2e::nowNs() - since < 1'500'000'000) {
        e2e::sleepMs(20);
        shot = g.screenshot();
    }
    return shot;
}

// The line of standard output that names a file after what ("saved", "exported").
std::string namedAfter(const std::string& out, const std::string& what) {
    const size_t at = out.rfind(what + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + what.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

// The mono mix of a 16-bit stereo WAV file, as floats.
std::vector<float> monoOf(const wavread::Wav& w) {
    std::vector<float> m;
    for (size_t i = 0; i + 1 < w.samples.size(); i += 2)
        m.push_back((w.samples[i] + w.samples[i + 1]) / 65536.0f);
    return m;
}

class PatternFiles : public e2e::HeadlessSuite<PatternFiles> {
  protected:
    void SetUp() override {
        e2e::HeadlessSuite<PatternFiles>::SetUp();
        // A user's own home and settings: saves without a file go to its music folder.
        home_ = folder_ + "/home";
        fs::create_directories(home_ + "/.config");
    }

    e2e::EnvVars user(const std::string& sounds = e2e::soundsDir()) const {
        return {{"HOME", home_},
                {"XDG_CONFIG_HOME", home_ + "/.config"},
                {"GYROTONE_SOUND_DIR", sounds}};
    }
    std::vector<std::string> command(const std::string& pattern) const {
        return {e2e::binaryPath(), pattern};
    }
    e2e::EnvVars env(const std::string& sounds = e2e::soundsDir()) const {
        e2e::EnvVars e = headless_->env();
        for (const auto& [k, v] : user(sounds)) e[k] = v;
        return e;
    }
    // The command line's export of pattern into out; its exit code.
    int exportWav(const std::string& pattern, const std::string& out,
                  const std::string& sounds = e2e::soundsDir()) const {
        e2e::Process p;
        if (!p.spawn({e2e::binaryPath(), "--export-wav", out, pattern}, env(sounds),
                     folder_ + "/export.out", folder_ + "/export.err"))
            return -1;
        return e2e::exitCode(p.wait(60000));
    }

    const TempDir dir_{"gyrotone-patterns"};
    const std::string& folder_ = dir_.path();
    std::string home_;
};

// Clicks, Ctrl+S, quit, and a restart with the file: the same labels. The file is read back
// here line by line; its first save creates it, since it did not exist at the start.
TEST_F(PatternFiles, WhatCtrlSSavesARestartWithTheFileShowsAgain) {
    const std::string file = folder_ + "/song.gyro";
    const struct {
        int circle, knob, presses;
    } presses[] = {{1, 0, 1}, {3, 2, 3}, {6, 5, 7}, {2, 4, 5}};
    std::vector<int> expected(36, 0);
    for (const auto& p : presses) expected[(p.circle - 1) * 6 + p.knob] = p.presses;
    e2e::Image saved;
    {
        Gyrotone g(*headless_, command(file), env());
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        EXPECT_FALSE(fs::exists(file)) << "nothing written before a save";
        for (const auto& p : presses) g.pressKnob(p.circle, p.knob, p.presses);
        g.key("ctrl+s");
        ASSERT_TRUE(g.waitForOutput("saved " + file + "\n")) << g.out() << g.err();
        e2e::sleepMs(2500);  // the bottom line's message gone
        saved = g.screenshot();
        ASSERT_TRUE(saved.ok());
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
    }
    const std::string text = e2e::readFile(file);
    EXPECT_EQ(pitchesIn(text), expected) << text;
    EXPECT_EQ(setting(text, "circles"), "6");
    EXPECT_EQ(setting(text, "rate"), "20");

    Gyrotone g(*headless_, command(file), env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    const e2e::Image shown = g.screenshot();
    ASSERT_TRUE(shown.ok());
    for (int c = 1; c <= 6; ++c) {
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE("circle " + std::to_string(c) + " knob " + std::to_string(k));
            const int before = labelAt(saved, c, k);
            EXPECT_EQ(labelAt(shown, c, k), before);
            if (expected[(c - 1) * 6 + k] != 0) {
                EXPECT_GT(before, 15) << "a label";
            }
        }
    }
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
    EXPECT_EQ(e2e::readFile(file), text) << "a start reads the file and leaves it as it was";
}

// A pattern of its own tempo and circle count, as a file made elsewhere: the live program
// plays it as the export renders it, the same notes in the same order, one step every
// rate + 1 = 15 frames. Circles 1 and 3 of four sound, so every note starts out of silence two
// steps (30 frames, 0.5 s) after the one before; the defaults would be 21-frame steps over six
// circles.
TEST_F(PatternFiles, ALoadedPatternPlaysAsItsExportSounds) {
    const std::string file = folder_ + "/made.gyro";
    writeFile(file, patternText(4, 14, {{0, 1}, {12, 5}}));
    const std::string wav = folder_ + "/made.wav";
    ASSERT_EQ(exportWav(file, wav, e2e::testSoundsDir()), 0)
        << e2e::readFile(folder_ + "/export.err");
    const std::vector<float> rendered = monoOf(wavread::parse(e2e::readFile(wav)));

    Gyrotone g(*headless_, command(file), env(e2e::testSoundsDir()));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    e2e::Recorder rec(*headless_);
    g.key("s");
    e2e::sleepMs(2800);  // five notes and the first beat
    g.key("s");
    e2e::sleepMs(500);
    const std::vector<float> live = rec.stop();
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();

    const std::vector<int> notes = {kScale[1], kScale[5]};
    const struct {
        const char* what;
        const std::vector<float>& samples;
        size_t atLeast;
    } takes[] = {{"the export", rendered, 4}, {"the live program", live, 4}};
    for (const auto& take : takes) {
        SCOPED_TRACE(take.what);
        const auto segments =
            e2e::soundingSegments(e2e::noteSegments(take.samples, notes, 0.05, 0.002, 0.15));
        const std::vector<double> onsets = e2e::onsetsFromSilence(take.samples);
        std::string seen;
        for (const auto& seg : segments)
            seen += std::to_string(seg.note) + "@" + std::to_string(seg.startS) + " ";
        SCOPED_TRACE(seen);
        ASSERT_GE(segments.size(), take.atLeast);
        ASSERT_GE(onsets.size(), take.atLeast);
        for (size_t i = 0; i < take.atLeast; ++i)
            EXPECT_EQ(segments[i].note, notes[i % 2]) << "note " << i;
        for (size_t i = 1; i < take.atLeast; ++i)
            EXPECT_NEAR(onsets[i] - onsets[i - 1], 30.0 / 60, 0.005) << "note " << i;
    }
}

// The first second from the first onset out of silence (10 ms before it); empty without one.
std::vector<float> firstSecond(const std::vector<float>& s) {
    const std::vector<double> onsets = e2e::onsetsFromSilence(s);
    if (onsets.empty()) return {};
    const auto from = static_cast<std::size_t>(std::max(0.0, (onsets[0] - 0.01) * e2e::kRate));
    const std::size_t to = std::min(s.size(), from + static_cast<std::size_t>(e2e::kRate));
    return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(from),
                              s.begin() + static_cast<std::ptrdiff_t>(to));
}

// The live program strikes as the pattern says: a kick struck once rings near its peak as
// long as the export's kick struck once does, and struck on every frame much longer. Circle 1
// of six at rate 20: the recording holds one kick, 0.22 s after the start, and the stop comes
// long before the next one, 2.1 s later.
TEST_F(PatternFiles, AKitStruckOncePlaysOneAttackAStepLive) {
    std::map<std::string, measure::Envelope> live;
    for (const std::string strike : {"once", "every-frame"}) {
        SCOPED_TRACE(strike);
        const std::string file = folder_ + "/kick-" + strike + ".gyro";
        std::string text = patternText(6, 20, {{3, 1}});
        text.insert(text.find("rate 20\n") + 8, "strike " + strike + "\n");
        writeFile(file, text);
        Gyrotone g(*headless_, command(file), env());
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        e2e::Recorder rec(*headless_);
        e2e::sleepMs(300);
        g.key("s");
        e2e::sleepMs(1000);
        g.key("s");
        e2e::sleepMs(300);
        const std::vector<float> heard = rec.stop();
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
        ASSERT_EQ(e2e::onsetsFromSilence(heard).size(), 1u) << "one kick";
        live[strike] = measure::envelope(firstSecond(heard), e2e::kRate);
        if (strike == "once") {
            const std::string wav = folder_ + "/kick.wav";
            ASSERT_EQ(exportWav(file, wav), 0) << e2e::readFile(folder_ + "/export.err");
            const std::vector<float> rendered = monoOf(wavread::parse(e2e::readFile(wav)));
            EXPECT_NEAR(live[strike].ringsS,
                        measure::envelope(firstSecond(rendered), e2e::kRate).ringsS, 0.006);
        }
    }
    std::printf(
        "live kick struck once: %.1f dB, %.0f ms within 10 dB; on every frame: %.1f dB, "
        "%.0f ms\n",
        live["once"].peakDb, live["once"].ringsS * 1000, live["every-frame"].peakDb,
        live["every-frame"].ringsS * 1000);
    EXPECT_GT(live["every-frame"].ringsS, live["once"].ringsS * 1.5);
    EXPECT_GT(live["every-frame"].peakDb, live["once"].peakDb + 3.0);
}

// Ctrl+E renders what the window holds beside its file, byte for byte as the command line's
// export of the saved file does; the bottom line names the file for two seconds, clear of the
// labels, and then the picture is as it was.
TEST_F(PatternFiles, CtrlEWritesTheExportOfTheCommandLineAndTheBottomLineSaysSo) {
    const std::string file = folder_ + "/beat.gyro";
    writeFile(file, patternText(3, 11, {{0, 1}, {3, 2}, {8, 6}, {17, 7}}));
    Gyrotone g(*headless_, command(file), env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    const e2e::Image before = g.screenshot();
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(bottomLine(before), 0) << "the default picture has no bottom line";
    g.key("ctrl+e");
    const std::string wav = folder_ + "/beat.wav";
    ASSERT_TRUE(g.waitForOutput("exported " + wav + "\n")) << g.out() << g.err();
    const int64_t said = e2e::nowNs();
    const e2e::Image telling = withBottomLine(g, said);
    ASSERT_TRUE(telling.ok());
    EXPECT_GT(bottomLine(telling), 40) << "the file's name on the bottom line";
    // Above the bottom line, where the lowest labels stand, nothing changed.
    EXPECT_EQ(changedRows(before, telling, kHeight - 110, kHeight - 40), 0);
    e2e::sleepMs(2300);
    const e2e::Image after = g.screenshot();
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(bottomLine(after), 0) << "the message has gone after two seconds";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();

    const std::string offline = folder_ + "/offline.wav";
    ASSERT_EQ(exportWav(file, offline), 0) << e2e::readFile(folder_ + "/export.err");
    const std::string live = e2e::readFile(wav);
    const wavread::Wav w = wavread::parse(live);
    EXPECT_EQ(w.fault, "");
    EXPECT_GT(w.samples.size(), 44100u);
    EXPECT_TRUE(live == e2e::readFile(offline)) << "Ctrl+E's file differs from the export's";
    EXPECT_EQ(e2e::readFile(file), patternText(3, 11, {{0, 1}, {3, 2}, {8, 6}, {17, 7}}))
        << "a pattern file is only written by a save";
}

// Without a PATTERN, Ctrl+S writes a new file under Gyrotone/ in the music folder that the
// user's user-dirs.dirs names, never over one there, and later saves and Ctrl+E go beside it.
// Without a user-dirs.dirs, the music folder is ~/Music.
TEST_F(PatternFiles, WithoutAFileSavesGoToANewFileInTheMusicFolder) {
    const struct {
        const char* how;
        const char* userDirs;  // nullptr: none
        std::string folder;
    } homes[] = {{"a music folder of the user's own", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
                  home_ + "/Musik/Gyrotone"},
                 {"no user-dirs.dirs", nullptr, home_ + "/Music/Gyrotone"}};
    for (const auto& h : homes) {
        SCOPED_TRACE(h.how);
        fs::remove(home_ + "/.config/user-dirs.dirs");
        if (h.userDirs) writeFile(home_ + "/.config/user-dirs.dirs", h.userDirs);
        fs::create_directories(h.folder);
        const std::string earlier = patternText(1, 5, {{0, 7}});
        writeFile(h.folder + "/pattern-1.gyro", earlier);

        Gyrotone g(*headless_, {e2e::binaryPath()}, env());
        ASSERT_TRUE(g.waitForWindow()) << g.err();
        g.pressKnob(1, 1);
        g.key("ctrl+s");
        const std::string file = h.folder + "/pattern-2.gyro";
        ASSERT_TRUE(g.waitForOutput("saved " + file + "\n")) << g.out() << g.err();
        EXPECT_EQ(e2e::readFile(h.folder + "/pattern-1.gyro"), earlier) << "never overwritten";
        g.pressKnob(1, 1);
        g.key("ctrl+s");
        g.key("ctrl+e");
        ASSERT_TRUE(g.waitForOutput("exported " + h.folder + "/pattern-2.wav\n"))
            << g.out() << g.err();
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(h.folder))
            files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files,
                  (std::vector<std::string>{"pattern-1.gyro", "pattern-2.gyro", "pattern-2.wav"}));
        std::vector<int> twice(36, 0);
        twice[1] = 2;
        EXPECT_EQ(pitchesIn(e2e::readFile(file)), twice) << "the second save, to the same file";
        EXPECT_EQ(namedAfter(g.out(), "saved"), file);
    }
}

// A save that cannot be written says why, on standard error and on the bottom line, and the
// program goes on; once the folder is back, the next save succeeds.
TEST_F(PatternFiles, ASaveThatFailsSaysWhyAndTheProgramGoesOn) {
    const std::string stick = folder_ + "/stick";
    fs::create_directories(stick);
    const std::string file = stick + "/song.gyro";
    Gyrotone g(*headless_, command(file), env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    fs::remove_all(stick);  // a removable disk taken out
    g.key("ctrl+s");
    const int64_t end = e2e::nowNs() + 20'000'000'000;
    while (g.err().find("gyrotone: save failed: ") == std::string::npos && e2e::nowNs() < end)
        e2e::sleepMs(50);
    const std::string err = g.err();
    EXPECT_NE(err.find("gyrotone: save failed: cannot write " + file), std::string::npos) << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
    EXPECT_GT(bottomLine(withBottomLine(g, e2e::nowNs())), 40) << "the failure on the bottom line";
    EXPECT_EQ(g.out().find("saved"), std::string::npos);
    EXPECT_TRUE(g.running());
    fs::create_directories(stick);
    g.key("ctrl+s");
    EXPECT_TRUE(g.waitForOutput("saved " + file + "\n")) << g.out() << g.err();
    EXPECT_EQ(pitchesIn(e2e::readFile(file)), std::vector<int>(36, 0));
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}

// A pattern opened from a folder its user cannot write, as the installed examples are: Ctrl+S
// writes a new file of the same name under Gyrotone/ in the user's music folder (the next free
// name, as one is taken) and says where, the original stays as it was, and later saves and
// Ctrl+E go to the new file. Run as another user: root may write anywhere.
TEST_F(PatternFiles, APatternInAFolderTheUserCannotWriteIsSavedAsANewFileInTheMusicFolder) {
    if (!e2e::canSwitchUser()) GTEST_SKIP() << "needs root, to start the program as nobody";
    const std::string examples = headless_->dir() + "/examples";
    fs::create_directories(examples);
    fs::permissions(examples, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const std::string original = examples + "/beat.gyro";
    const std::string text = patternText(4, 12, {{3, 1}});
    writeFile(original, text);
    const std::string home = headless_->dir() + "/nobody's home";
    const std::string music = home + "/Music/Gyrotone";
    fs::create_directories(music);
    writeFile(music + "/beat.gyro", "taken\n");
    for (const std::string& d : {home, home + "/Music", music}) fs::permissions(d, fs::perms::all);
    fs::permissions(music + "/beat.gyro", fs::perms::all);

    e2e::AsUser g(*headless_, "nobody", "nogroup", {{"HOME", home}, {"XDG_CONFIG_HOME", ""}},
                  {original});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.pressKnob(1, 1);
    g.key("ctrl+s");
    const std::string copy = music + "/beat-2.gyro";
    ASSERT_TRUE(
        g.waitForOutput("saved " + copy + " (a new file: " + examples + " cannot be written)\n"))
        << g.out() << g.err();
    EXPECT_GT(bottomLine(withBottomLine(g, e2e::nowNs())), 40)
        << "where it went, on the bottom line";
    EXPECT_EQ(e2e::readFile(original), text) << "the original untouched";
    EXPECT_EQ(e2e::readFile(music + "/beat.gyro"), "taken\n") << "never overwritten";
    std::vector<int> pitches(36, 0);
    pitches[1] = 1;
    pitches[3] = 1;
    EXPECT_EQ(pitchesIn(e2e::readFile(copy)), pitches);

    g.pressKnob(1, 1);
    g.key("ctrl+s");
    EXPECT_TRUE(g.waitForOutput("saved " + copy + "\n")) << g.out() << g.err();
    g.key("ctrl+e");
    EXPECT_TRUE(g.waitForOutput("exported " + music + "/beat-2.wav\n")) << g.out() << g.err();
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
    pitches[1] = 2;
    EXPECT_EQ(pitchesIn(e2e::readFile(copy)), pitches) << "the second save, to the copy";
    EXPECT_EQ(e2e::readFile(original), text);
    EXPECT_FALSE(fs::exists(examples + "/beat.wav"));
}

// A file that is not a pattern: one line naming the file and its line, status 2, no window,
// and the file as it was.
TEST_F(PatternFiles, ABadFileIsNamedWithItsLineAndNoWindowOpens) {
    const struct {
        const char* what;
        std::string text;
        std::string said;
    } bad[] = {
        {"a pitch that is no name", "gyrotone-pattern 1\ncircles 6\nrate 20\nDo Re Mi - - -\n",
         ":4: "},
        {"a rate out of range", "gyrotone-pattern 1\ncircles 6\nrate 1\n", ":3: "},
        {"another format", "P6\n1024 720\n", ":1: "},
        {"larger than 64 kB", std::string(70000, '#'), ":1: "},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        const std::string file = folder_ + "/bad.gyro";
        writeFile(file, b.text);
        Gyrotone g(*headless_, command(file), env());
        EXPECT_EQ(g.waitExit(20000), 2);
        const std::string err = g.err();
        EXPECT_EQ(err.rfind("gyrotone: " + file + b.said, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(g.framesRun(), 0) << "no window";
        EXPECT_EQ(e2e::readFile(file), b.text);
    }
}

// F1 puts the help card over the middle of the scene, with the keys in white; F1 or Esc takes
// it away again.
TEST_F(PatternFiles, F1ShowsTheHelpCardAndF1OrEscHidesIt) {
    Gyrotone g(*headless_, {e2e::binaryPath()}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    auto middle = [&] {
        const e2e::Image img = g.screenshot();
        EXPECT_TRUE(img.ok());
        return whiteIn(img, kWidth / 2 - 250, kHeight / 2 - 150, kWidth / 2 + 250,
                       kHeight / 2 + 150);
    };
    const int plain = middle();
    for (const char* hide : {"F1", "Escape"}) {
        SCOPED_TRACE(hide);
        g.key("F1");
        e2e::sleepMs(200);
        EXPECT_GT(middle(), plain + 500) << "the card's text";
        g.key(hide);
        e2e::sleepMs(200);
        EXPECT_LT(middle(), plain + 100) << "the card gone";
    }
    // Esc without the card does nothing else: the program goes on.
    g.key("Escape");
    EXPECT_TRUE(g.running());
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}

// A tempo key shows the new tempo on the bottom line for two seconds.
TEST_F(PatternFiles, ATempoKeyShowsTheNewTempoOnTheBottomLine) {
    Gyrotone g(*headless_, {e2e::binaryPath()}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    const int64_t pressed = e2e::nowNs();
    g.key("greater");
    EXPECT_GT(bottomLine(withBottomLine(g, pressed)), 40);
    e2e::sleepMs(2300);
    EXPECT_EQ(bottomLine(g.screenshot()), 0);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}

// "o" strikes the pattern's knobs once a step and says so on the bottom line; Ctrl+E renders
// what the command line's export renders for the pattern with its strike line, and Ctrl+S
// keeps it. Pressed again, the pattern strikes on every frame and is saved without the line.
TEST_F(PatternFiles, TheStrikeKeyGoesIntoTheExportAndTheSavedPattern) {
    const std::string file = folder_ + "/kick.gyro";
    const std::string settings = "gyrotone-pattern 1\ncircles 2\nrate 20\n";
    const std::string pitches =
        "- - - Do - -\n- - - - - Me\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n";
    writeFile(file, settings + pitches);
    writeFile(folder_ + "/every.gyro", settings + pitches);
    writeFile(folder_ + "/once.gyro", settings + "strike once\n" + pitches);
    Gyrotone g(*headless_, command(file), env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    EXPECT_EQ(bottomLine(g.screenshot()), 0);
    const int64_t pressed = e2e::nowNs();
    g.key("o");
    EXPECT_GT(bottomLine(withBottomLine(g, pressed)), 40) << "\"strike: once\" on the bottom line";
    g.key("ctrl+e");
    ASSERT_TRUE(g.waitForOutput("exported " + folder_ + "/kick.wav\n")) << g.out() << g.err();
    g.key("ctrl+s");
    ASSERT_TRUE(g.waitForOutput("saved " + file + "\n")) << g.out() << g.err();
    EXPECT_NE(e2e::readFile(file).find("\nstrike once\n"), std::string::npos)
        << e2e::readFile(file);
    g.key("o");
    g.key("ctrl+s");
    const std::string saved = "saved " + file + "\n";
    const auto saves = [&] {
        const std::string out = g.out();
        int n = 0;
        for (std::size_t at = out.find(saved); at != std::string::npos;
             at = out.find(saved, at + 1))
            ++n;
        return n;
    };
    for (const int64_t until = e2e::nowNs() + 10'000'000'000; saves() < 2 && e2e::nowNs() < until;)
        e2e::sleepMs(50);
    ASSERT_EQ(saves(), 2) << g.out();
    EXPECT_EQ(e2e::readFile(file).find("strike"), std::string::npos)
        << "every frame, the default, is not written";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();

    const std::string live = e2e::readFile(folder_ + "/kick.wav");
    ASSERT_GT(live.size(), 44100u);
    ASSERT_EQ(exportWav(folder_ + "/once.gyro", folder_ + "/once.wav"), 0);
    ASSERT_EQ(exportWav(folder_ + "/every.gyro", folder_ + "/every.wav"), 0);
    EXPECT_TRUE(live == e2e::readFile(folder_ + "/once.wav"))
        << "Ctrl+E differs from the export of the pattern struck once";
    EXPECT_FALSE(live == e2e::readFile(folder_ + "/every.wav"))
        << "struck once, the export sounds as it does struck on every frame";
}

}  // namespace
