// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's exports on the real binary, as on a machine reached over ssh: no display,
// no sound server, no runtime folder. The files are read back by the tests' own readers; the
// same command gives the same bytes; usage errors and files that cannot be written say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

namespace fs = std::filesystem;

// Three circles at rate 11: a step of 12 frames of 1/60 s, 735 samples each at 44.1 kHz.
const char* const kPattern =
    "gyrotone-pattern 1\n"
    "# made by hand\n"
    "circles 3\n"
    "rate 11\n"
    "Do - - Re - -\n"
    "- Me - - - -\n"
    "- - So - - Ti\n"
    "- - - - - -\n"
    "- - - - - -\n"
    "La - - - - -\n";
constexpr int kStepFrames = 12;
constexpr int kCircles = 3;
constexpr int kSamplesAFrame = 44100 / 60;
constexpr int kReleaseFrames = 2 * 60;

struct Result {
    int code;
    std::string out, err;
};

class Export : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder_ + "/home");
        pattern_ = folder_ + "/song.gyro";
        std::ofstream(pattern_) << kPattern;
    }

    // The binary with args, in an environment without a display or a sound server.
    Result launch(const std::vector<std::string>& args, const std::string& sounds = e2e::soundsDir()) {
        std::vector<std::string> argv = {e2e::binaryPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        const e2e::EnvVars env = {{"PATH", "/usr/bin:/bin"},
                                  {"HOME", folder_ + "/home"},
                                  {"LANG", "C.UTF-8"},
                                  {"GYROTONE_SOUND_DIR", sounds}};
        e2e::Process p;
        const std::string out = folder_ + "/run.out";
        const std::string err = folder_ + "/run.err";
        if (!p.spawn(argv, env, out, err)) return {-1, "", "not started"};
        const int code = e2e::exitCode(p.wait(120000));
        return {code, e2e::readFile(out), e2e::readFile(err)};
    }

    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const TempDir dir_{"gyrotone-export"};
    const std::string& folder_ = dir_.path();
    std::string pattern_;
};

uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}

uint16_t be16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(s.at(at)) << 8) |
                                 static_cast<unsigned char>(s.at(at + 1)));
}

TEST_F(Export, AWavFileWithoutADisplayOrASoundServerTheSameBytesEveryTime) {
    const struct {
        std::vector<std::string> passes;
        int count;
    } rows[] = {{{}, 2}, {{"--passes", "5"}, 5}, {{"--passes", "1"}, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.count) + " passes");
        const std::string out = folder_ + "/out.wav";
        std::vector<std::string> args = {"--export-wav", out};
        args.insert(args.end(), row.passes.begin(), row.passes.end());
        args.push_back(pattern_);
        const Result first = launch(args);
        ASSERT_EQ(first.code, 0) << first.err;
        EXPECT_EQ(first.out, "exported " + out + "\n");
        const std::string bytes = e2e::readFile(out);
        const wavread::Wav w = wavread::parse(bytes);
        EXPECT_EQ(w.fault, "");
        EXPECT_EQ(w.format, 1) << "PCM";
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.bits, 16);
        EXPECT_EQ(w.rate, 44100u);
        // The passes through the shown circles, then 2 s of release.
        const auto frames = static_cast<size_t>(row.count * kCircles * kStepFrames + kReleaseFrames);
        EXPECT_EQ(w.samples.size(), frames * kSamplesAFrame * 2);
        long loud = 0;
        for (int16_t s : w.samples) loud += s > 1000 || s < -1000;
        EXPECT_GT(loud, 1000) << "the notes are heard";

        const Result second = launch(args);
        ASSERT_EQ(second.code, 0) << second.err;
        EXPECT_TRUE(e2e::readFile(out) == bytes) << "a second export differs";
        fs::remove(out);
    }
}

TEST_F(Export, AMidiFileOfTypeOneWithATrackPerRay) {
    const std::string out = folder_ + "/out.mid";
    const Result r = launch({"--export-midi", out, pattern_});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "exported " + out + "\n");
    const std::string bytes = e2e::readFile(out);
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    EXPECT_EQ(be32(bytes, 4), 6u);
    EXPECT_EQ(be16(bytes, 8), 1) << "type 1";
    EXPECT_EQ(be16(bytes, 10), 7) << "the conductor and six rays";
    // Ticks of 1/3000 s: 500000 microseconds a quarter over 1500 ticks a quarter.
    EXPECT_EQ(be16(bytes, 12), 1500);
    size_t at = 14;
    int tracks = 0;
    while (at + 8 <= bytes.size() && bytes.compare(at, 4, "MTrk") == 0) {
        at += 8 + be32(bytes, at + 4);
        ++tracks;
    }
    EXPECT_EQ(tracks, 7);
    EXPECT_EQ(at, bytes.size()) << "nothing after the last track";
    ASSERT_EQ(launch({"--export-midi", out, pattern_}).code, 0);
    EXPECT_TRUE(e2e::readFile(out) == bytes);
}

TEST_F(Export, HelpPrintsTheUsageOfEveryForm) {
    const Result r = launch({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* form :
         {"usage: gyrotone [GLUT options] [PATTERN]\n",
          "gyrotone --export-wav OUT.wav [--passes N] PATTERN\n",
          "gyrotone --export-midi OUT.mid [--passes N] PATTERN\n", "gyrotone --help\n"})
        EXPECT_NE(r.out.find(form), std::string::npos) << form;
}

// The version is the project's, as CMake states it once.
TEST_F(Export, VersionPrintsTheNameAndTheProjectsVersion) {
    const Result r = launch({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("gyrotone ") + GYROTONE_PROJECT_VERSION + "\n");
}

TEST_F(Export, UsageErrorsExitTwoWithTheUsage) {
    const std::vector<std::vector<std::string>> rows = {
        {"--frobnicate"},
        {"--export-wav"},
        {"--export-wav", folder_ + "/o.wav", "--passes", "0", pattern_},
        {"--export-wav", folder_ + "/o.wav", "--passes", "65", pattern_},
        {"--export-midi", folder_ + "/o.mid"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args[0] + (args.size() > 3 ? " " + args[3] : ""));
        const Result r = launch(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind("gyrotone: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: gyrotone"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(filesIn(folder_), (std::vector<std::string>{"home", "run.err", "run.out",
                                                           "song.gyro"}));
}

// A place that cannot be written exits 1 with the reason and leaves nothing behind; a PATTERN
// that cannot be loaded exits 2.
TEST_F(Export, FailuresSayWhyAndLeaveNoFile) {
    fs::create_directories(folder_ + "/taken.wav");  // a folder where the file would go
    fs::create_directories(folder_ + "/no-sounds");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string sounds;
        int code;
        std::string said;
    } rows[] = {
        {"a missing folder", {"--export-wav", folder_ + "/none/o.wav", pattern_},
         e2e::soundsDir(), 1, "gyrotone: cannot write " + folder_ + "/none/o.wav: "},
        {"a folder in the way", {"--export-wav", folder_ + "/taken.wav", pattern_},
         e2e::soundsDir(), 1, "gyrotone: cannot write " + folder_ + "/taken.wav: "},
        {"a MIDI file into a missing folder", {"--export-midi", folder_ + "/none/o.mid", pattern_},
         e2e::soundsDir(), 1, "gyrotone: cannot write " + folder_ + "/none/o.mid: "},
        {"no sounds", {"--export-wav", folder_ + "/o.wav", pattern_}, folder_ + "/no-sounds",
         1, "gyrotone: the sounds in " + folder_ + "/no-sounds cannot be loaded"},
        {"no PATTERN file", {"--export-wav", folder_ + "/o.wav", folder_ + "/missing.gyro"},
         e2e::soundsDir(), 2, "gyrotone: " + folder_ + "/missing.gyro"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Result r = launch(row.args, row.sounds);
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(filesIn(folder_), (std::vector<std::string>{"home", "no-sounds", "run.err",
                                                               "run.out", "song.gyro",
                                                               "taken.wav"}));
        EXPECT_TRUE(filesIn(folder_ + "/taken.wav").empty());
    }
}

}  // namespace
