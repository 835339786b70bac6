// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's exports on the real binary, as on a machine reached over ssh: no display,
// no sound server, no runtime folder. The files are read back by the tests' own readers; the
// same command gives the same bytes; usage errors and files that cannot be written say why.
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio_measures.h"
#include "harness.h"
#include "knobs/knob_audio.h"
#include "state/ray_sounds.h"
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
    Result launch(const std::vector<std::string>& args,
                  const std::string& sounds = e2e::soundsDir()) {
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
        const auto frames =
            static_cast<size_t>(row.count * kCircles * kStepFrames + kReleaseFrames);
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
         {"usage: gyrotone [GLUT options] [--audio jack|default] [--midi-out] [--sync "
          "link|midi|jack] [PATTERN]\n",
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
    EXPECT_EQ(filesIn(folder_),
              (std::vector<std::string>{"home", "run.err", "run.out", "song.gyro"}));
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
        {"a missing folder",
         {"--export-wav", folder_ + "/none/o.wav", pattern_},
         e2e::soundsDir(),
         1,
         "gyrotone: cannot write " + folder_ + "/none/o.wav: "},
        {"a folder in the way",
         {"--export-wav", folder_ + "/taken.wav", pattern_},
         e2e::soundsDir(),
         1,
         "gyrotone: cannot write " + folder_ + "/taken.wav: "},
        {"a MIDI file into a missing folder",
         {"--export-midi", folder_ + "/none/o.mid", pattern_},
         e2e::soundsDir(),
         1,
         "gyrotone: cannot write " + folder_ + "/none/o.mid: "},
        {"no sounds",
         {"--export-wav", folder_ + "/o.wav", pattern_},
         folder_ + "/no-sounds",
         1,
         "gyrotone: the sounds in " + folder_ + "/no-sounds cannot be loaded"},
        {"no PATTERN file",
         {"--export-wav", folder_ + "/o.wav", folder_ + "/missing.gyro"},
         e2e::soundsDir(),
         2,
         "gyrotone: " + folder_ + "/missing.gyro"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Result r = launch(row.args, row.sounds);
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(filesIn(folder_),
                  (std::vector<std::string>{"home", "no-sounds", "run.err", "run.out", "song.gyro",
                                            "taken.wav"}));
        EXPECT_TRUE(filesIn(folder_ + "/taken.wav").empty());
    }
}

// [SECTION] The strike of a kit

// A kick drum (Do on the standard kit's ray, 3) in circle 1 of four at rate 20: one step of 21
// frames in four, so each kick rings 1.4 s before the next.
std::string kickPattern(const char* strike) {
    std::string p = "gyrotone-pattern 1\ncircles 4\nrate 20\n";
    if (strike) p += std::string("strike ") + strike + "\n";
    p += "- - - Do - -\n";
    for (int c = 2; c <= 6; ++c) p += "- - - - - -\n";
    return p;
}

constexpr double kRate = 44100.0;

// One kick struck alone, by FluidSynth itself on the kit's sound file: a synthesizer at the
// export's rate, the knobs' effects mixed in, the note at the velocity the knobs strike with, held
// for the step as the sequencer holds it.
std::vector<float> singleKick(const std::string& soundFont) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    for (const KnobEffect& effect : kKnobEffects)
        fluid_settings_setnum(settings, effect.setting, effect.value);
    fluid_synth_t* synth = new_fluid_synth(settings);
    std::vector<float> mono;
    const int font = fluid_synth_sfload(synth, soundFont.c_str(), 1);
    if (font != FLUID_FAILED) {
        fluid_synth_program_select(synth, 0, font, 0, 0);
        fluid_synth_noteon(synth, 0, 60, kNoteVelocity);
        const int held = 21 * 735;
        std::vector<float> l(static_cast<std::size_t>(kRate)), r(l.size());
        fluid_synth_write_float(synth, held, l.data(), 0, 1, r.data(), 0, 1);
        fluid_synth_noteoff(synth, 0, 60);
        fluid_synth_write_float(synth, static_cast<int>(l.size()) - held, l.data(), held, 1,
                                r.data(), held, 1);
        for (std::size_t i = 0; i < l.size(); ++i) mono.push_back((l[i] + r[i]) / 2.0f);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return mono;
}

// The first kick of an export, from its window's first frame (count 13) to the next step.
std::vector<float> firstKick(const wavread::Wav& w) {
    std::vector<float> mono;
    const std::size_t from = 13 * 735;
    const std::size_t to = 84 * 735;
    for (std::size_t f = from; f < to && 2 * f + 1 < w.samples.size(); ++f)
        mono.push_back((w.samples[2 * f] + w.samples[2 * f + 1]) / 2.0f / 32768.0f);
    return mono;
}

// Struck on every frame of its beat, a kick is seven strikes, louder and longer than one; struck
// once, it is one, as loud and as long as a kick struck alone. The default stays as it was.
TEST_F(Export, AKitStruckOnceSoundsOneAttackAStep) {
    const measure::Envelope alone =
        measure::envelope(singleKick(e2e::soundsDir() + "/" + kRaySounds[3].file), kRate);
    ASSERT_GT(alone.peakDb, -40.0) << "the kick is heard";
    ASSERT_GT(alone.ringsS, 0.010);
    std::map<std::string, measure::Envelope> kicks;
    for (const char* strike : {"once", "every-frame", static_cast<const char*>(nullptr)}) {
        const std::string name = strike ? strike : "none";
        std::ofstream(folder_ + "/kick.gyro") << kickPattern(strike);
        const std::string out = folder_ + "/kick-" + name + ".wav";
        const Result r = launch({"--export-wav", out, "--passes", "1", folder_ + "/kick.gyro"});
        ASSERT_EQ(r.code, 0) << r.err;
        const wavread::Wav w = wavread::parse(e2e::readFile(out));
        ASSERT_EQ(w.fault, "");
        kicks[name] = measure::envelope(firstKick(w), kRate);
    }
    const measure::Envelope& once = kicks["once"];
    EXPECT_NEAR(once.peakDb, alone.peakDb, 0.5);
    EXPECT_NEAR(once.ringsS, alone.ringsS, 0.004);
    const measure::Envelope& every = kicks["every-frame"];
    EXPECT_GT(every.peakDb, alone.peakDb + 3.0) << "seven strikes add up";
    EXPECT_GT(every.ringsS, alone.ringsS * 1.5);
    EXPECT_TRUE(e2e::readFile(folder_ + "/kick-none.wav") ==
                e2e::readFile(folder_ + "/kick-every-frame.wav"))
        << "a pattern without a strike line strikes on every frame";
    std::printf(
        "kick alone: peak %.1f dB, %.0f ms within 10 dB; once: %.1f dB, %.0f ms; every "
        "frame: %.1f dB, %.0f ms\n",
        alone.peakDb, alone.ringsS * 1000, once.peakDb, once.ringsS * 1000, every.peakDb,
        every.ringsS * 1000);
}

}  // namespace
