// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern file: save and load give back the pattern, hand-written files are read as people
// write them, and every fault is named with its file and line.
#include "app/files/pattern.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Fills the grid from circle 1, ray 0, circle by circle. Cells past the end of the list keep the
// default, silent, so {1, 2, 3, 4, 5, 6} sets the innermost circle and leaves the other five as
// they were.
Pattern withPitches(uint32_t circles, int32_t rate, std::vector<int> pitches) {
    Pattern p;
    p.circles = circles;
    p.rate = rate;
    // Both bounds are needed: a short list must not be read past its end, and a long one must not
    // write past the 36 cells.
    for (std::size_t i = 0; i < pitches.size() && i < p.pitch.size(); ++i) p.pitch[i] = pitches[i];
    return p;
}

// Takes the pattern by value, so the table below can wrap withPitches() or everyPitch() in it, and
// a caller's own pattern stays as it was.
Pattern struckOnce(Pattern p) {
    p.strike = StrikeMode::once;
    return p;
}

Pattern everyPitch() {
    Pattern p;
    // Eight values run over rows of six, so the rows differ: circle 1 starts at 0, circle 2 at 6,
    // circle 3 at 4. A swap of rows or a shift by a column shows up in the comparison.
    for (std::size_t i = 0; i < p.pitch.size(); ++i) p.pitch[i] = static_cast<int>(i % 8);
    return p;
}

// One pattern to save and load again; what is printed when its row fails.
struct RoundTrip {
    const char* what;
    Pattern pattern;
};

// The rates include both ends of the accepted range, 2 and INT32_MAX - 1. The row with two circles
// shown fills all 36 cells, so a save that dropped the rows past the shown circles would fail
// there.
const RoundTrip kRoundTrips[] = {
    {"the start: six circles, rate 20, all silent", Pattern{}},
    {"one circle at the fastest rate", withPitches(1, 2, {1, 2, 3, 4, 5, 6})},
    {"every pitch in every place", everyPitch()},
    {"all Ti, slowest rate", withPitches(6, INT32_MAX - 1, std::vector<int>(36, 7))},
    {"hidden circles keep their pitches", withPitches(2, 7, std::vector<int>(36, 3))},
    {"rate 8, the first with a full beat window", withPitches(3, 8, {0, 0, 0, 0, 0, 1})},
    {"struck once", struckOnce(withPitches(4, 20, {0, 0, 0, 1, 3, 0}))},
    {"struck once, one circle at the fastest rate", struckOnce(withPitches(1, 2, {7}))},
    {"struck once, every pitch", struckOnce(everyPitch())},
};

// Opened in binary so that line ends compare byte for byte. A file that cannot be opened gives an
// empty string here, not an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the whole
// text is in the file before the caller loads it. What the file held before is replaced.
void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(PatternFile, SavedPatternsLoadBackUnchanged) {
    const TempDir dir("gyrotone-pattern");
    const std::string& folder = dir.path();
    // The rows share one path, so from the second row on the save goes over the file the row
    // before left. Nothing of that earlier pattern may survive in what is loaded.
    for (const RoundTrip& row : kRoundTrips) {
        const std::string path = folder + "/p.gyro";
        std::string error;
        ASSERT_TRUE(savePatternFile(path, row.pattern, &error)) << row.what << ": " << error;
        Pattern back;
        back.circles = 4;  // anything but what was saved
        ASSERT_EQ(loadPatternFile(path, &back, &error), PatternLoad::loaded)
            << row.what << ": " << error;
        EXPECT_EQ(back, row.pattern) << row.what;
        // Saving what was loaded writes the same bytes: a save of an unchanged pattern shows
        // no difference to a version control.
        const std::string first = readAll(path);
        // Goes over the file just loaded, whose bytes are already held in first.
        ASSERT_TRUE(savePatternFile(path, back, &error));
        EXPECT_EQ(readAll(path), first) << row.what;
    }
}

// The text of a pattern that strikes on every frame, the default, is what the program wrote
// before there was a strike: such a file saves back to the byte, with no strike line, and one
// that names the default keeps its line as it stands.
TEST(PatternFile, APatternWithoutAStrikeReadsAsEveryFrameAndSavesAsItWas) {
    const std::string earlier =
        "gyrotone-pattern 1\n"
        "# Circles shown, 1 to 6.\n"
        "circles 4\n"
        "# A step lasts rate + 1 frames of 1/60 s; 2 is the fastest.\n"
        "rate 20  # 171 steps a minute\n"
        "# Pitches, circle by circle from the innermost, ray by ray counter-clockwise from the\n"
        "# right: Do Re Me Fa So La Ti, or - for silent.\n"
        "- - - Do - -\n"
        "- - - Re Me -\n"
        "- - - Me - -\n"
        "- - - So Do -\n"
        "- - - - - -\n"
        "- - - - - -\n";
    const TempDir dir("gyrotone-pattern");
    const std::string path = dir.path() + "/p.gyro";
    for (const std::string& text :
         {earlier, earlier.substr(0, 19) + "strike every-frame\n" + earlier.substr(19)}) {
        writeAll(path, text);
        // Starts as struck once, so the every-frame value checked below must have been set by the
        // load. With a default pattern, a loader that ignored a file without a strike line would
        // pass unseen.
        Pattern p = struckOnce(Pattern{});
        std::string error;
        ASSERT_EQ(loadPatternFile(path, &p, &error), PatternLoad::loaded) << error;
        EXPECT_EQ(p.strike, StrikeMode::everyFrame) << text;
        // p goes back unchanged over the file it came from, so one text must stay without a strike
        // line and the other must keep its own.
        ASSERT_TRUE(savePatternFile(path, p, &error)) << error;
        EXPECT_EQ(readAll(path), text);
    }
    // Struck once, the file gains its strike line after the tempo, and nothing else changes.
    Pattern p;
    std::string error;
    ASSERT_TRUE(parsePattern(earlier, "p.gyro", &p, &error)) << error;
    // formatPattern() makes the whole text from the pattern alone, with no earlier file whose
    // lines it could keep.
    const std::string once = formatPattern(struckOnce(p));
    EXPECT_NE(once.find("rate 20  # 171 steps a minute\n# "), std::string::npos) << once;
    EXPECT_NE(once.find("\nstrike once\n"), std::string::npos) << once;
    // Rebuilds the text without the strike line and the comment that explains it; what is left
    // must equal the text from before to the byte.
    std::string withoutIt;
    std::istringstream lines(once);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a test for a prefix: it matches at the start of the line or not
        // at all.
        const bool strikeLines = line == "strike once" || line.rfind("# A knob strikes", 0) == 0;
        // getline drops the line end, so it is put back here.
        if (!strikeLines) withoutIt += line + "\n";
    }
    EXPECT_EQ(withoutIt, earlier);
}

// The saved text as a person reads it: the pitch lines name knob k of circle c at column k of
// line c, so the file is checked against the grid by eye.
TEST(PatternFile, TheTextShowsCircleByCircleRayByRay) {
    // An empty list leaves the grid silent, so the cells set below are the ones with a name in the
    // text.
    Pattern p = withPitches(4, 11, {});
    p.pitch[0] = 1;          // circle 1, ray 0
    p.pitch[5] = 7;          // circle 1, ray 5
    // The index is (circle - 1) * 6 + ray, so circle 3, ray 3 is cell 15.
    p.pitch[2 * 6 + 3] = 4;  // circle 3, ray 3
    // Circle 6 is beyond the four shown, and its row must be written all the same.
    p.pitch[5 * 6 + 0] = 5;  // circle 6, ray 0
    const std::string text = formatPattern(p);
    std::istringstream lines(text);
    std::string first;
    // The header is taken off first, so that the lines counted below are settings and pitches.
    std::getline(lines, first);
    EXPECT_EQ(first, "gyrotone-pattern 1");
    std::vector<std::string> meaningful;
    for (std::string line; std::getline(lines, line);) {
        // Without a '#', find gives npos and substr keeps the whole line. The bare text serves to
        // decide; the line is stored with its comment.
        const std::string bare = line.substr(0, line.find('#'));
        if (bare.find_first_not_of(' ') != std::string::npos) meaningful.push_back(line);
    }
    // Two settings and six rows of pitches. The default strike adds no line, or there would be
    // nine.
    ASSERT_EQ(meaningful.size(), 8u) << text;
    EXPECT_EQ(meaningful[0], "circles 4");
    // The line still carries its comment with the steps a minute, so the first eight characters
    // alone are compared.
    EXPECT_EQ(meaningful[1].substr(0, 8), "rate 11 ");
    EXPECT_EQ(meaningful[2], "Do - - - - Ti");
    EXPECT_EQ(meaningful[3], "- - - - - -");
    EXPECT_EQ(meaningful[4], "- - - Fa - -");
    EXPECT_EQ(meaningful[7], "So - - - - -");
}

// A text and what must be read from it. The first and the last cell stand for the grid: if both
// are right, the rows were taken from the first circle to the sixth.
struct Written {
    const char* what;
    const char* text;
    uint32_t circles;
    int32_t rate;
    int firstPitch;  // circle 1, ray 0
    int lastPitch;   // circle 6, ray 5
    // Last and with a default, so rows whose text has no strike line can leave it out and still
    // expect every-frame.
    StrikeMode strike = StrikeMode::everyFrame;
};

// Holds five rows; kGood adds the sixth.
const char kSixSilent[] = "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n";

// The texts vary what a person may vary: the order of settings and pitches, spaces or tabs between
// words, comments before the header or behind a setting, "\r\n" line ends, a last line without an
// end, a byte order mark before the header. Names map to numbers from Do = 1 to Ti = 7, so "La" in
// the last cell is 6.
const Written kHandWritten[] = {
    {"settings after the pitches, comments and blank lines",
     "# my loop\n\ngyrotone-pattern 1\nDo - - - - -\n- - - - - -\n- - - - - -\n"
     "- - - - - -\n- - - - - -\n  - - - -   -  La # last\nrate 9\n\ncircles 2 # two\n",
     2, 9, 1, 6},
    {"tabs, Windows line ends, no line end at the end",
     "gyrotone-pattern 1\r\ncircles\t5\r\nrate\t30\r\nRe\tRe - - - -\r\n"
     "- - - - - -\r\n- - - - - -\r\n- - - - - -\r\n- - - - - -\r\n- - - - - Fa",
     5, 30, 2, 4},
    {"a byte order mark and UTF-8 in comments",
     "\xef\xbb\xbfgyrotone-pattern 1 # Gyrotone \xe2\x99\xab\ncircles 1\nrate 2\n"
     "Ti Ti Ti Ti Ti Ti\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - Me\n",
     1, 2, 7, 3},
    {"a strike between the settings",
     "gyrotone-pattern 1\ncircles 3\nstrike once # drums\nrate 8\n"
     "Do - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - La\n",
     3, 8, 1, 6, StrikeMode::once},
    {"a strike after the pitches",
     "gyrotone-pattern 1\ncircles 3\nrate 8\n"
     "Do - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - La\n"
     "strike\tevery-frame\n",
     3, 8, 1, 6, StrikeMode::everyFrame},
};

TEST(PatternFile, HandWrittenFilesAreReadAsWritten) {
    for (const Written& row : kHandWritten) {
        Pattern p;
        std::string error;
        // The text is parsed straight from memory. The name is there for messages; no such file is
        // made.
        ASSERT_TRUE(parsePattern(row.text, "my.gyro", &p, &error)) << row.what << ": " << error;
        EXPECT_EQ(p.circles, row.circles) << row.what;
        EXPECT_EQ(p.rate, row.rate) << row.what;
        EXPECT_EQ(p.pitch[0], row.firstPitch) << row.what;
        // Cell 35 is 5 * 6 + 5: circle 6, ray 5.
        EXPECT_EQ(p.pitch[35], row.lastPitch) << row.what;
        EXPECT_EQ(p.strike, row.strike) << row.what;
    }
}

// A text that must be refused and the message it must give, starting with the number of the line
// at fault.
struct Fault {
    const char* text;
    const char* message;  // what follows "f.gyro:"
};

const std::string kGood =
    std::string("gyrotone-pattern 1\ncircles 6\nrate 20\n") + kSixSilent + "- - - - - -\n";

const Fault kFaults[] = {
    {"", "1: empty, not a Gyrotone pattern"},
    {"# only a comment\n\n", "1: empty, not a Gyrotone pattern"},
    {"circles 6\n", "1: not a Gyrotone pattern (its first line must be \"gyrotone-pattern 1\")"},
    {"gyrotone-pattern 2\n",
     "1: format version 2 is not known here (this program reads version 1)"},
    {"gyrotone-pattern x\n", "1: format version \"x\" is not a number"},
    {"gyrotone-pattern 1\ncircles 0\n", "2: circles \"0\" is out of range 1 to 6"},
    {"gyrotone-pattern 1\ncircles 7\n", "2: circles \"7\" is out of range 1 to 6"},
    {"gyrotone-pattern 1\ncircles -1\n", "2: circles \"-1\" is out of range 1 to 6"},
    {"gyrotone-pattern 1\ncircles 6 6\n", "2: circles takes one number"},
    {"gyrotone-pattern 1\ncircles 6\ncircles 5\n", "3: circles is given twice"},
    {"gyrotone-pattern 1\nrate 1\n", "2: rate \"1\" is out of range 2 to 2147483646"},
    {"gyrotone-pattern 1\nrate 2147483647\n",
     "2: rate \"2147483647\" is out of range 2 to 2147483646"},
    {"gyrotone-pattern 1\nrate 99999999999999999999\n",
     "2: rate \"99999999999999999999\" is out of range 2 to 2147483646"},
    {"gyrotone-pattern 1\nrate 2.5\n", "2: rate \"2.5\" is out of range 2 to 2147483646"},
    {"gyrotone-pattern 1\ntempo 20\n",
     "2: unknown line \"tempo\" (expected circles, rate, strike, take or six pitch names)"},
    {"gyrotone-pattern 1\nDo Re Me\n", "2: a line of pitches has 6 names, this one 3"},
    {"gyrotone-pattern 1\ncircles 6\nstrike twice\n",
     "3: strike \"twice\" is not one of once or every-frame"},
    {"gyrotone-pattern 1\nstrike Once\n", "2: strike \"Once\" is not one of once or every-frame"},
    {"gyrotone-pattern 1\nstrike every_frame\n",
     "2: strike \"every_frame\" is not one of once or every-frame"},
    {"gyrotone-pattern 1\n\nstrike\n", "3: strike takes once or every-frame"},
    {"gyrotone-pattern 1\nstrike once once\n", "2: strike takes once or every-frame"},
    {"gyrotone-pattern 1\nstrike once\nrate 4\nstrike every-frame\n", "4: strike is given twice"},
    {"gyrotone-pattern 1\nDo Re Me Fa So do\n",
     "2: pitch \"do\" is not one of Do Re Me Fa So La Ti -"},
    {"gyrotone-pattern 1\ncircles 6\nrate 20\n- - - - - -\n",
     "4: only 1 lines of pitches; a pattern has 6, one per circle"},
    {"gyrotone-pattern 1\nrate 20\n- - - - - -\n", "3: no circles line"},
    {"gyrotone-pattern 1\ncircles 3\n- - - - - -\n", "3: no rate line"},
    {"gyrotone-pattern 1\ncircles 3\nrate 4\n\xff\n", "4: not UTF-8 text"},
    {"gyrotone-pattern 1\n# \xc0\xaf overlong\n", "2: not UTF-8 text"},
    {"gyrotone-pattern 1\n# \xed\xa0\x80 surrogate\n", "2: not UTF-8 text"},
    {"gyrotone-pattern 1\n# cut \xe2\x99\n", "2: not UTF-8 text"},
};

TEST(PatternFile, EveryFaultIsNamedWithItsLine) {
    for (const Fault& row : kFaults) {
        // Not the default pattern, so a parser that reset its output before finding the fault
        // would be caught as well.
        Pattern p = everyPitch();
        const Pattern before = p;
        std::string error;
        EXPECT_FALSE(parsePattern(row.text, "f.gyro", &p, &error)) << row.text;
        EXPECT_EQ(error, std::string("f.gyro:") + row.message) << row.text;
        EXPECT_EQ(p, before) << "a refused file changed the pattern: " << row.text;
    }
    // Faults that need the good file around them: a seventh pitch line, and a NUL byte.
    Pattern p;
    std::string error;
    ASSERT_TRUE(parsePattern(kGood, "f.gyro", &p, &error)) << error;
    // Six rows are complete, so the seventh is at fault by its number, not by its words.
    EXPECT_FALSE(parsePattern(kGood + "- - - - - -\n", "f.gyro", &p, &error));
    EXPECT_EQ(error, "f.gyro:10: more than 6 lines of pitches");
    // The length is passed because a string made from the bare literal would end at the NUL and
    // hold just "#". A NUL gets the same message as broken UTF-8.
    EXPECT_FALSE(parsePattern(kGood + std::string("#\0\n", 3), "f.gyro", &p, &error));
    EXPECT_EQ(error, "f.gyro:10: not UTF-8 text");
}

// 64 kB is the most a pattern may be: one byte more is refused however good the text.
TEST(PatternFile, SixtyFourKilobytesIsTheLimit) {
    const TempDir dir("gyrotone-pattern");
    const std::string& folder = dir.path();
    const std::string path = folder + "/big.gyro";
    std::string atLimit = kGood;
    // The 2 leaves room for the '#' and the line end. kGood is 109 bytes, so 65425 times 'x'
    // brings the text to exactly 65536.
    atLimit += "#" + std::string(kPatternMaxBytes - atLimit.size() - 2, 'x') + "\n";
    ASSERT_EQ(atLimit.size(), 65536u);
    // The second text is one empty line longer, 65537 bytes. Empty lines are allowed in a pattern,
    // so the size alone can be the reason to refuse it.
    for (const std::string& text : {atLimit, atLimit + "\n"}) {
        writeAll(path, text);
        Pattern p;
        std::string error;
        const PatternLoad got = loadPatternFile(path, &p, &error);
        if (text.size() <= 65536) {
            EXPECT_EQ(got, PatternLoad::loaded) << error;
        } else {
            EXPECT_EQ(got, PatternLoad::failed);
            EXPECT_EQ(error, path + ":1: larger than 64 kB, not a Gyrotone pattern");
        }
    }
}

TEST(PatternFile, FilesThatCannotBeReadAreNamedAndLeftAlone) {
    const TempDir dir("gyrotone-pattern");
    const std::string& folder = dir.path();
    Pattern p;
    std::string error;
    // A file that is not there has a result of its own, apart from failed, so a caller can tell a
    // first start from a file it cannot use. The pattern stays as it was.
    EXPECT_EQ(loadPatternFile(folder + "/none.gyro", &p, &error), PatternLoad::missing);
    EXPECT_EQ(p, Pattern{});

    EXPECT_EQ(loadPatternFile(folder, &p, &error), PatternLoad::failed);
    EXPECT_EQ(error, folder + ":1: cannot be read: it is a folder");

    const std::string fifo = folder + "/pipe.gyro";
    // A plain open of a pipe for reading waits until someone writes to it, and nobody does here. A
    // loader that opened it that way would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(loadPatternFile(fifo, &p, &error), PatternLoad::failed);
    EXPECT_EQ(error, fifo + ":1: cannot be read: it is not a regular file");

    // The path leads through a regular file as if it were a folder. The system reports that
    // differently from an absent file, so the result is failed, not missing.
    const std::string notFolder = folder + "/file/inside.gyro";
    writeAll(folder + "/file", "x");
    EXPECT_EQ(loadPatternFile(notFolder, &p, &error), PatternLoad::failed);
    EXPECT_EQ(error, notFolder + ":1: cannot be read: Not a directory");

    // A refused file keeps its bytes and its time: the parser only ever reads.
    const std::string bad = folder + "/bad.gyro";
    const std::string badText = "gyrotone-pattern 1\ncircles 9\n";
    writeAll(bad, badText);
    // Taken after the file is written and before it is loaded, so a change of time can come from
    // the load alone.
    struct stat before = {};
    ASSERT_EQ(stat(bad.c_str(), &before), 0);
    EXPECT_EQ(loadPatternFile(bad, &p, &error), PatternLoad::failed);
    EXPECT_EQ(error, bad + ":2: circles \"9\" is out of range 1 to 6");
    struct stat after = {};
    ASSERT_EQ(stat(bad.c_str(), &after), 0);
    EXPECT_EQ(readAll(bad), badText);
    // The nanoseconds matter: a rewrite within the same second would leave tv_sec equal.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(PatternFile, TheTempoCommentCountsStepsAMinute) {
    // 3600 frames a minute over rate + 1 frames a step, whole steps.
    const struct {
        int32_t rate;
        int64_t steps;
    } rows[] = {{2, 1200}, {20, 171}, {59, 60}, {3599, 1}, {3600, 0}};
    // Integer division drops the rest: 3600 / 21 is 171.4 and gives 171, and rate 3600 gives 3600
    // / 3601, which is 0.
    for (const auto& row : rows) EXPECT_EQ(stepsPerMinute(row.rate), row.steps) << row.rate;
}

// [SECTION] Saving over a file written by hand

// A pattern as a person writes it, with comments of their own, blank lines, a tab, columns
// lined up and the settings after the pitches.
const char kByHand[] =
    "# My loop: kick on the beat.\n"
    "gyrotone-pattern 1\n"
    "\n"
    "Do  -  -  Do -  -   # the kits\n"
    "-   Me -  -  So -\n"
    "- - - - - -\n"
    "- - - - - -\n"
    "\t- - - - - -\n"
    "- - - - - -\n"
    "\n"
    "circles 4   # four shown\n"
    "rate 20\n";

// Only what changed is written, in the line that holds it, by hand as the line would be.
struct Update {
    // The file holds text, change edits the pattern loaded from it, and after the save the file
    // must equal expected to the byte.
    const char* what;
    const char* text;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
    // the pattern they are given.
    void (*change)(Pattern&);
    const char* expected;
};

// A changed word is replaced and the spaces around it stay, so "Do  -  -" becomes "Do  Re  -" and
// the columns after it move by one. A new strike line goes after the settings that stand before
// it, a new take line after the pitches, each under the program's comment. Take lines count from
// 1: cell 7 is circle 2, ray 2. A text that cannot be parsed has no lines worth keeping and is
// written afresh.
const Update kUpdates[] = {
    {"one pitch: its word alone", kByHand, [](Pattern& p) { p.pitch[1] = 2; },
     "# My loop: kick on the beat.\n"
     "gyrotone-pattern 1\n"
     "\n"
     "Do  Re  -  Do -  -   # the kits\n"
     "-   Me -  -  So -\n"
     "- - - - - -\n"
     "- - - - - -\n"
     "\t- - - - - -\n"
     "- - - - - -\n"
     "\n"
     "circles 4   # four shown\n"
     "rate 20\n"},
    {"a silenced knob and the circles, the user's comment kept", kByHand,
     [](Pattern& p) {
         // Cell 10 is circle 2, ray 4, the "So" of the second row.
         p.pitch[6 + 4] = 0;
         p.circles = 5;
     },
     "# My loop: kick on the beat.\n"
     "gyrotone-pattern 1\n"
     "\n"
     "Do  -  -  Do -  -   # the kits\n"
     "-   Me -  -  - -\n"
     "- - - - - -\n"
     "- - - - - -\n"
     "\t- - - - - -\n"
     "- - - - - -\n"
     "\n"
     "circles 5   # four shown\n"
     "rate 20\n"},
    {"struck once: the strike comes after the settings before it", kByHand,
     [](Pattern& p) { p.strike = StrikeMode::once; },
     "# My loop: kick on the beat.\n"
     "gyrotone-pattern 1\n"
     "\n"
     "Do  -  -  Do -  -   # the kits\n"
     "-   Me -  -  So -\n"
     "- - - - - -\n"
     "- - - - - -\n"
     "\t- - - - - -\n"
     "- - - - - -\n"
     "\n"
     "circles 4   # four shown\n"
     "rate 20\n"
     "# A knob strikes once a step, or on every frame of its beat (every-frame).\n"
     "strike once\n"},
    {"the tempo: the program's own count of steps follows it, the user's comment stays",
     "gyrotone-pattern 1\ncircles 6\nrate 20  # 171 steps a minute\nstrike once  # drums\n"
     "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n",
     [](Pattern& p) {
         // 3600 / 12 is 300, so the program's count in the comment changes along with the rate.
         p.rate = 11;
         // This strike line has a user's comment behind it, so it stays and names the default. In
         // the next row the strike line has none and stands under the program's own comment, and
         // both lines go.
         p.strike = StrikeMode::everyFrame;
     },
     "gyrotone-pattern 1\ncircles 6\nrate 11  # 300 steps a minute\n"
     "strike every-frame  # drums\n"
     "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n"},
    {"struck on every frame again: the program's strike line goes with its comment",
     "gyrotone-pattern 1\ncircles 6\nrate 20\n"
     "# A knob strikes once a step, or on every frame of its beat (every-frame).\n"
     "strike once\n# mine\n"
     "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n",
     [](Pattern& p) { p.strike = StrikeMode::everyFrame; },
     "gyrotone-pattern 1\ncircles 6\nrate 20\n# mine\n"
     "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n"},
    {"Windows line ends and no line end at the end",
     "gyrotone-pattern 1\r\ncircles 2\r\nrate 9\r\n- - - - - -\r\n- - - - - -\r\n"
     "- - - - - -\r\n- - - - - -\r\n- - - - - -\r\n- - - - - Fa",
     [](Pattern& p) {
         // The last line has no line end and must not gain one, while the two lines put in for the
         // strike must end in "\r\n" like their neighbours.
         p.pitch[35] = 7;
         p.strike = StrikeMode::once;
     },
     "gyrotone-pattern 1\r\ncircles 2\r\nrate 9\r\n"
     "# A knob strikes once a step, or on every frame of its beat (every-frame).\r\n"
     "strike once\r\n- - - - - -\r\n- - - - - -\r\n"
     "- - - - - -\r\n- - - - - -\r\n- - - - - -\r\n- - - - - Ti"},
    // A save names each take from the pattern's folder (the program copies them there first).
    {"a take given: its line after the pitches", kByHand,
     [](Pattern& p) { p.take[7] = "takes/clap.wav"; },
     "# My loop: kick on the beat.\n"
     "gyrotone-pattern 1\n"
     "\n"
     "Do  -  -  Do -  -   # the kits\n"
     "-   Me -  -  So -\n"
     "- - - - - -\n"
     "- - - - - -\n"
     "\t- - - - - -\n"
     "- - - - - -\n"
     "# Knobs that play a take: circle, ray (1 to 6) and its file from here.\n"
     "take 2 2 takes/clap.wav\n"
     "\n"
     "circles 4   # four shown\n"
     "rate 20\n"},
    {"a take taken back: its line goes, the others and the comments stay",
     "gyrotone-pattern 1\ncircles 6\nrate 20\n"
     "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n"
     "# my voice, then a clap\ntake 1 1 takes/la.wav  # sung\ntake 1 2 takes/clap.wav\n",
     [](Pattern& p) {
         p.take[0] = "";
         // The load turned this name into a whole path. A save expects it as seen from the
         // pattern's folder, so it is set back, and its line then counts as unchanged.
         p.take[1] = "takes/clap.wav";
     },
     "gyrotone-pattern 1\ncircles 6\nrate 20\n"
     "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n"
     "# my voice, then a clap\ntake 1 2 takes/clap.wav\n"},
    {"a text that is not a pattern: written as new", "not a pattern\n",
     [](Pattern& p) { p.pitch[0] = 1; },
     "gyrotone-pattern 1\n"
     "# Circles shown, 1 to 6.\n"
     "circles 6\n"
     "# A step lasts rate + 1 frames of 1/60 s; 2 is the fastest.\n"
     "rate 20  # 171 steps a minute\n"
     "# Pitches, circle by circle from the innermost, ray by ray counter-clockwise from the\n"
     "# right: Do Re Me Fa So La Ti, or - for silent.\n"
     "Do - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n"},
};

TEST(PatternFile, ASaveOverAFileWrittenByHandChangesOnlyWhatChanged) {
    const TempDir dir("gyrotone-pattern");
    const std::string path = dir.path() + "/mine.gyro";
    for (const Update& row : kUpdates) {
        writeAll(path, row.text);
        Pattern p;
        std::string error;
        // The last row's text is refused, and its change is then made to a default pattern.
        if (loadPatternFile(path, &p, &error) != PatternLoad::loaded) p = Pattern{};
        // Edits what was loaded, so whatever the row does not touch still agrees with the file,
        // and the save must leave those lines alone.
        row.change(p);
        ASSERT_TRUE(savePatternFile(path, p, &error)) << row.what << ": " << error;
        EXPECT_EQ(readAll(path), row.expected) << row.what;
        Pattern back;
        // The bytes were right; now the edited text must also still parse and mean the same
        // pattern.
        ASSERT_EQ(loadPatternFile(path, &back, &error), PatternLoad::loaded) << row.what;
        // Loaded, a take is named by its whole path, found from the pattern's folder.
        for (std::string& take : p.take)
            if (!take.empty()) take = dir.path() + "/" + take;
        // p holds take names from the pattern's folder, back holds whole paths, so the two can be
        // equal only after the loop above has put the folder in front.
        EXPECT_EQ(back, p) << row.what;
    }
}
