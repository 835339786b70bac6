// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: every form of the usage, GLUT's options handed on, and the usage errors.
#include "app/shell/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// One command line without the program's name, and what parseOptions must make of it. An empty
// string stands for an option or a PATTERN that was not given.
struct Accepted {
    Args args;
    std::string pattern, wav, midi;
    // 0 means that --passes was not given; it cannot be confused with a value from the command
    // line, because 0 itself is refused there.
    int passes;
    bool help;
    // What is handed on to GLUT, in the order given and with the values that belong to it.
    Args glut;
};

TEST(Options, EachFormOfTheUsageIsTaken) {
    // Values are taken in both spellings, "--passes 1" and "--passes=64", and the PATTERN may
    // stand before or after the options. Of GLUT's options, -geometry and -display take the next
    // argument with them while -sync takes none, so the song.gyro after -sync is still the
    // PATTERN.
    const Accepted cases[] = {
        {{}, "", "", "", 0, false, {}},
        {{"song.gyro"}, "song.gyro", "", "", 0, false, {}},
        {{"-geometry", "800x600+0+0", "-sync", "song.gyro"},
         "song.gyro",
         "",
         "",
         0,
         false,
         {"-geometry", "800x600+0+0", "-sync"}},
        {{"-display", ":3"}, "", "", "", 0, false, {"-display", ":3"}},
        {{"--export-wav", "out.wav", "p.gyro"}, "p.gyro", "out.wav", "", 0, false, {}},
        {{"p.gyro", "--export-wav=out.wav", "--passes=64"}, "p.gyro", "out.wav", "", 64, false, {}},
        {{"--export-midi", "o.mid", "--passes", "1", "p.gyro"},
         "p.gyro",
         "",
         "o.mid",
         1,
         false,
         {}},
        {{"--export-midi", "o.mid", "--export-wav", "o.wav", "p.gyro"},
         "p.gyro",
         "o.wav",
         "o.mid",
         0,
         false,
         {}},
        {{"--help"}, "", "", "", 0, true, {}},
        // A file whose name starts with a hyphen, after "--".
        {{"--", "-odd.gyro"}, "-odd.gyro", "", "", 0, false, {}},
    };
    for (const Accepted& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        // A new Options for each row, so nothing set by an earlier command line can make a later
        // one pass.
        Options o;
        std::string error;
        ASSERT_TRUE(parseOptions(c.args, &o, &error)) << joined << ": " << error;
        EXPECT_EQ(o.pattern, c.pattern) << joined;
        EXPECT_EQ(o.wavOut, c.wav) << joined;
        EXPECT_EQ(o.midiOut, c.midi) << joined;
        EXPECT_EQ(o.passes, c.passes) << joined;
        EXPECT_EQ(o.help, c.help) << joined;
        EXPECT_EQ(o.glutArgs, c.glut) << joined;
        // exports() has to follow from the two output names alone: either one is enough.
        EXPECT_EQ(o.exports(), !c.wav.empty() || !c.midi.empty()) << joined;
    }
}

TEST(Options, UsageErrorsSayWhatIsWrong) {
    struct Refused {
        // Must not be empty, since the check below prints args[0] when it fails.
        Args args;
        const char* said;
    };
    // The edges of each rule: 0 and 65 lie just outside the range for --passes, "2x" starts like a
    // number, and the value of twenty nines is too large even for 64 bits. "--help --bogus" shows
    // that --help does not end the parsing early, and "--export-wav=" that an empty value counts
    // as a missing one.
    const Refused cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--help", "--bogus"}, "unknown option --bogus"},
        {{"--export-wav"}, "--export-wav needs OUT.wav"},
        {{"--export-wav="}, "--export-wav needs OUT.wav"},
        {{"--export-midi"}, "--export-midi needs OUT.mid"},
        {{"--export-wav", "o.wav"}, "an export needs a PATTERN file"},
        {{"--export-wav", "o.wav", "--passes", "0", "p.gyro"}, "1 to 64, not '0'"},
        {{"--export-wav", "o.wav", "--passes", "65", "p.gyro"}, "1 to 64, not '65'"},
        {{"--export-wav", "o.wav", "--passes", "2x", "p.gyro"}, "not '2x'"},
        {{"--export-wav", "o.wav", "--passes", "99999999999999999999", "p.gyro"}, "1 to 64"},
        {{"--export-wav", "o.wav", "p.gyro", "--passes"}, "--passes needs N"},
        {{"--passes", "3", "p.gyro"}, "--passes goes with --export-wav or --export-midi"},
        {{"a.gyro", "b.gyro"}, "one PATTERN at most"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--version=1"}, "--version takes no value"},
        {{"-geometry"}, "-geometry needs a value"},
        {{"--audio"}, "--audio needs OUTPUT"},
        {{"--audio", "alsa"}, "--audio takes jack or default, not 'alsa'"},
        {{"--audio="}, "--audio needs OUTPUT"},
        {{"--midi-out=yes"}, "--midi-out takes no value"},
        {{"--sync"}, "--sync needs SOURCE"},
        {{"--sync", "ableton"}, "--sync takes link, midi or jack, not 'ableton'"},
        {{"--sync", "link", "--sync=midi"}, "one --sync at a time"},
        {{"--sync", "jack", "--export-wav", "o.wav", "p.gyro"},
         "--sync plays along in the window, not in an export"},
    };
    for (const Refused& c : cases) {
        Options o;
        // A marker that must survive: several rows hold a good PATTERN next to the fault, and a
        // refused command line must not pass on even that part.
        o.pattern = "untouched";
        std::string error;
        EXPECT_FALSE(parseOptions(c.args, &o, &error)) << c.args[0];
        // Looks for a part of the message, so the words around it may change without breaking the
        // test.
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(o.pattern, "untouched");
    }
}

// Where the knobs play, whether MIDI goes out and whose session the sequencer follows: with the
// window, alongside GLUT's options (GLUT's -sync is not --sync) and a PATTERN, in either spelling.
TEST(Options, TheJackAndSessionOptionsAreTaken) {
    struct Jack {
        Args args;
        AudioOut audio;
        bool midiPort;
        std::string pattern;
        // The default lets the rows without --sync leave this field out.
        SyncSource sync = SyncSource::none;
    };
    // A repeated --audio is settled by the last one, while --sync may be repeated only with the
    // same source: "jack" twice is taken here, and "link" then "midi" is among the refused cases
    // above.
    const Jack cases[] = {
        {{}, AudioOut::defaultOutput, false, ""},
        {{"--audio", "jack"}, AudioOut::jack, false, ""},
        {{"--audio=jack", "song.gyro"}, AudioOut::jack, false, "song.gyro"},
        {{"--audio", "jack", "--audio", "default"}, AudioOut::defaultOutput, false, ""},
        {{"--midi-out"}, AudioOut::defaultOutput, true, ""},
        {{"-sync", "--midi-out", "--audio", "jack", "p.gyro"}, AudioOut::jack, true, "p.gyro"},
        {{"--sync", "link"}, AudioOut::defaultOutput, false, "", SyncSource::link},
        {{"--sync=midi", "--audio", "jack"}, AudioOut::jack, false, "", SyncSource::midi},
        {{"-sync", "--sync", "jack", "--sync", "jack", "p.gyro"},
         AudioOut::defaultOutput,
         false,
         "p.gyro",
         SyncSource::jack},
    };
    for (const Jack& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        Options o;
        std::string error;
        ASSERT_TRUE(parseOptions(c.args, &o, &error)) << joined << ": " << error;
        EXPECT_EQ(o.audio, c.audio) << joined;
        EXPECT_EQ(o.midiPort, c.midiPort) << joined;
        EXPECT_EQ(o.pattern, c.pattern) << joined;
        EXPECT_EQ(o.sync, c.sync) << joined;
    }
}

TEST(Options, VersionIsAnOptionOfItsOwn) {
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions({"--version"}, &o, &error)) << error;
    EXPECT_TRUE(o.version);
    EXPECT_FALSE(o.help);
    // The same Options is used again on purpose: version must go back to false, so a successful
    // parse has to replace the earlier result and not merely add to it.
    ASSERT_TRUE(parseOptions({"song.gyro"}, &o, &error)) << error;
    EXPECT_FALSE(o.version);
}

TEST(Options, TheUsageShowsEveryForm) {
    const std::string u = usage();
    // The first form is split over two literals that the compiler joins, since no comma stands
    // between them; a comma there would turn it into two separate entries.
    for (const char* form : {"gyrotone [GLUT options] [--audio jack|default] [--midi-out] [--sync "
                             "link|midi|jack] [PATTERN]",
                             "gyrotone --export-wav OUT.wav [--passes N] PATTERN",
                             "gyrotone --export-midi OUT.mid [--passes N] PATTERN",
                             "gyrotone --help", "gyrotone --version", "-geometry", "--audio OUTPUT",
                             "jack", "--midi-out", "--sync SOURCE", "link", "midi"})
        EXPECT_NE(u.find(form), std::string::npos) << form;
}

// Whether text has word as a word of its own: --export-wav does not name --export.
bool namesWord(const std::string& text, const std::string& word) {
    // A hyphen counts as part of a word, because option names contain it. The cast is needed
    // because isalnum is undefined for a negative char, which a byte above 127 can be.
    const auto inWord = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    };
    // Looks at every occurrence, as an early one may be part of a longer word while a later one
    // stands alone. In "[--sync link" the neighbours are "[" and a space, so --sync is found. The
    // comparisons with 0 and text.size() come first and keep the index inside the text.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !inWord(text[at - 1])) && (end == text.size() || !inWord(text[end])))
            return true;
    }
    return false;
}

// The synopsis, the lines before the first blank one, names every option the list below it
// explains: the list's rows are the lines of two spaces and "--".
TEST(Options, TheSynopsisNamesEveryOption) {
    const std::string u = usage();
    const std::size_t blank = u.find("\n\n");
    ASSERT_NE(blank, std::string::npos) << u;
    // Cut off before the search, since in the whole text each name would be found in its own row
    // of the list.
    const std::string synopsis = u.substr(0, blank);
    std::istringstream lines(u.substr(blank));
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) continue;
        // The name runs from column 2 to the next space: in "  --audio OUTPUT" that space is at 9,
        // which gives 7 characters, "--audio". With no space after the name the count becomes huge
        // and substr stops at the line's end.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        ++options;
        EXPECT_TRUE(namesWord(synopsis, name)) << name << " in\n" << synopsis;
    }
    // Without this count the test would pass with nothing checked if the list's layout changed and
    // no line matched.
    EXPECT_GE(options, 6) << u;
}

}  // namespace
