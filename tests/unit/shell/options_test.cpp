// The program's own options off the command line: what each sets, that GLUT's stay for GLUT in
// their order, and that --help and wrong options end the program with their status.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pairs the parsed options with what remains in argv, so a test can check that an option was both
// applied and removed.
struct Parsed {
    Options options;
    std::vector<std::string> left;  // what GLUT gets, the program's name first
};

// The name goes in before any pointer is taken, because inserting moves the strings that argv
// points into. takeOptions lowers argc as it removes options, and the loop below copies only that
// many entries.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "gyrotone");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    Parsed p;
    p.options = takeOptions(argc, argv.data());
    for (int i = 0; i < argc; ++i) p.left.emplace_back(argv[static_cast<std::size_t>(i)]);
    // The shortened list must still end in a null pointer at its new count: the last row of kCases
    // starts with seven entries, keeps four, and so needs null at argv[4].
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
    return p;
}

struct Case {
    std::vector<std::string> args;
    AudioOut audio;
    bool midiOut;
    std::vector<std::string> left;
};

// Both spellings of a value are covered, separate and after an equals sign; a repeated --audio
// leaves the last value standing.
const Case kCases[] = {
    {{}, AudioOut::defaultOutput, false, {"gyrotone"}},
    {{"--audio", "jack"}, AudioOut::jack, false, {"gyrotone"}},
    {{"--audio=jack"}, AudioOut::jack, false, {"gyrotone"}},
    {{"--audio", "default"}, AudioOut::defaultOutput, false, {"gyrotone"}},
    {{"--audio", "jack", "--audio", "default"}, AudioOut::defaultOutput, false, {"gyrotone"}},
    {{"--midi-out"}, AudioOut::defaultOutput, true, {"gyrotone"}},
    {{"-display", ":1", "--midi-out", "--audio", "jack", "-gldebug"},
     AudioOut::jack,
     true,
     {"gyrotone", "-display", ":1", "-gldebug"}},
};

TEST(Options, EachSetsWhatItSaysAndGlutKeepsTheRest) {
    for (const Case& c : kCases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.options.audio, c.audio);
        EXPECT_EQ(p.options.midiOut, c.midiOut);
        EXPECT_EQ(p.left, c.left);
    }
}

TEST(Options, HelpListsEveryOptionAndQuits) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run.
    EXPECT_EXIT(parse({"--help"}), ::testing::ExitedWithCode(0), "");
    for (const char* option : {"--audio default", "--audio jack", "--midi-out", "--help"})
        EXPECT_NE(std::string(kOptionsUsage).find(option), std::string::npos) << option;
}

TEST(Options, AWrongOptionSaysSoAndEndsWithStatus2) {
    // A missing value, an unknown value in either spelling, and unknown double-dash names, where
    // "--midi" must not pass as short for "--midi-out".
    const std::vector<std::string> wrong[] = {
        {"--audio"}, {"--audio", "alsa"}, {"--audio=pulse"}, {"--midi"}, {"--frobnicate"}};
    for (const auto& args : wrong)
        EXPECT_EXIT(parse(args), ::testing::ExitedWithCode(2), "^gyrotone: ") << args[0];
}

}  // namespace
