// SPDX-License-Identifier: GPL-3.0-or-later
// The export run as the program: `gyrotone --export-wav` of every knob pitched at the fastest
// tempo, with the program's own sound set, under the leak checker where the build has one.
//
// An export makes 36 synthesizers with their SoundFonts and render threads and lets all of
// them go again; Ctrl+E takes the same way (export_command.h) in a window that runs for hours.
// In the address sanitizer build the child runs with LeakSanitizer on (the rest of the suite
// runs with it off), so a synthesizer, a settings object or a render buffer the export keeps
// fails here with LeakSanitizer's report. Every build checks that the file is the export it
// should be, read back by the tests' own WAV reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "wav_reader.h"

extern char** environ;

namespace {

constexpr int kCircles = 6;
constexpr int kRate = 2;               // the fastest tempo: a step of 3 frames
constexpr int kPasses = 2;             // the export's default
constexpr int kReleaseFrames = 120;    // the 2 s of release after the passes
constexpr int kSamplesPerFrame = 735;  // 44100 Hz / 60 frames a second

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ChildRun {
    int status = -1;  // exit status, -1 when killed by a signal
    std::string err;
};

// The binary with the environment of this test and extra, standard output and error to files.
ChildRun runGyrotone(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                     const std::string& folder) {
    std::vector<std::string> words = {GYROTONE_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars(extra);
    for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);  // extra comes first
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string errPath = folder + "/run.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = readAll(errPath);
    return run;
}

TEST(ExportLeaks, AWholeExportOfEveryKnobAtTheFastestTempoLeavesNothingBehind) {
    const TempDir dir("gyrotone-export-leak");
    const std::string& folder = dir.path();
    const char* const pitches[] = {"Do", "Re", "Me", "Fa", "So", "La", "Ti"};
    std::string pattern = "gyrotone-pattern 1\ncircles " + std::to_string(kCircles) + "\nrate " +
                          std::to_string(kRate) + "\n";
    for (int c = 0; c < kCircles; ++c)
        for (int k = 0; k < 6; ++k)
            pattern += std::string(pitches[(c + k) % 7]) + (k < 5 ? " " : "\n");
    std::ofstream(folder + "/all.gyro") << pattern;

    // detect_leaks=1 overrides the suite's detect_leaks=0; a build without the sanitizer
    // ignores the variables. The suppressions name a system library's types, kept until exit by
    // design (tests/lsan.supp); matching them needs whole stacks, which the fast unwinder does
    // not give through libraries built without frame pointers.
    const ChildRun run =
        runGyrotone({"--export-wav", folder + "/all.wav", folder + "/all.gyro"},
                    {"ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0",
                     std::string("LSAN_OPTIONS=suppressions=") + GYROTONE_LSAN_SUPPRESSIONS,
                     std::string("GYROTONE_SOUND_DIR=") + GYROTONE_SOUNDS_DIR},
                    folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Ringbuffer full"), std::string::npos) << run.err;

    const wavread::Wav wav = wavread::parse(readAll(folder + "/all.wav"));
    EXPECT_EQ(wav.fault, "");
    EXPECT_EQ(wav.channels, 2);
    const std::size_t frames =
        static_cast<std::size_t>(kPasses * kCircles * (kRate + 1) + kReleaseFrames) *
        kSamplesPerFrame;
    EXPECT_EQ(wav.samples.size(), frames * 2);
}

}  // namespace
