// SPDX-License-Identifier: GPL-3.0-or-later
// Takes end to end, on each sound server: a known signal played into the default input while
// record mode is on becomes a take file, read back by the test's own WAV reader; a knob given
// the take by a right click plays it from the sequencer, transposed by its pitch's step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio_measures.h"
#include "harness.h"
#include "wav_reader.h"

namespace {

using e2e::Gyrotone;
using e2e::Headless;
using e2e::SoundServer;

constexpr int kRate = 44100;
constexpr int kWidth = 1024;
constexpr int kHeight = 720;
// The level every take is normalised to: 1 dB under full scale, as the README says.
const double kTakePeak = std::pow(10.0, -1.0 / 20.0);

// [SECTION] Signals of the test's own

std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * kRate), 0.0f);
}

// A tone that starts at full amplitude on its first sample (a sharp onset) and stops dead.
std::vector<float> tone(double hz, double seconds, double amplitude) {
    std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * (i + 0.25) / kRate));
    return s;
}

void append(std::vector<float>* to, const std::vector<float>& more) {
    to->insert(to->end(), more.begin(), more.end());
}

void writeWav(const std::string& path, const std::vector<float>& s) {
    auto le = [](std::ofstream& o, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    std::ofstream o(path, std::ios::binary);
    const auto data = static_cast<uint32_t>(s.size() * 2);
    o << "RIFF";
    le(o, 36 + data, 4);
    o << "WAVEfmt ";
    le(o, 16, 4);
    le(o, 1, 2);
    le(o, 1, 2);
    le(o, kRate, 4);
    le(o, kRate * 2, 4);
    le(o, 2, 2);
    le(o, 16, 2);
    o << "data";
    le(o, data, 4);
    for (const float v : s)
        le(o, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))), 2);
}

// A WAV file read back as mono floats (the first channel), with its format.
struct Heard {
    wavread::Wav wav;
    std::vector<float> samples;
};

Heard readWav(const std::string& path) {
    Heard h;
    h.wav = wavread::parse(e2e::readFile(path));
    const std::size_t channels = std::max<std::size_t>(1, h.wav.channels);
    for (std::size_t i = 0; i < h.wav.samples.size(); i += channels)
        h.samples.push_back(h.wav.samples[i] / 32768.0f);
    return h;
}

double peakOf(const std::vector<float>& s) {
    double peak = 0.0;
    for (const float v : s) peak = std::max(peak, double{std::fabs(v)});
    return peak;
}

// First and one past the last sample whose magnitude reaches fraction of the peak.
std::pair<std::size_t, std::size_t> soundSpan(const std::vector<float>& s, double fraction) {
    const double level = peakOf(s) * fraction;
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) < level) continue;
        first = std::min(first, i);
        last = i + 1;
    }
    return {first, last};
}

// The path the line "take of ... in PATH: ..." names, from the n-th such line on.
std::string takePathIn(const std::string& out, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = out.find("take of ", at);
        if (at == std::string::npos) return "";
        at += 8;
    }
    const std::size_t in = out.find(" in ", at);
    const std::size_t colon = out.find(": ", in);
    if (in == std::string::npos || colon == std::string::npos) return "";
    return out.substr(in + 4, colon - in - 4);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// [SECTION] The fixture: a private display and server of each kind

class Takes : public testing::TestWithParam<SoundServer> {
  protected:
    void SetUp() override {
        headless_ = std::make_unique<Headless>(GetParam(), e2e::defaultSetup());
        ASSERT_TRUE(headless_->ok()) << "no private display or " << e2e::serverName(GetParam());
    }

    // Record mode on until the program's input stream is there, the signal played into the
    // default input ("mic"), record mode off; the line the program then prints.
    void record(Gyrotone& g, const std::vector<float>* signal, const std::string& line) {
        const int before = count(g.out(), line);
        g.key("r");
        const int64_t end = e2e::nowNs() + 20'000'000'000;
        while (headless_->sourceOutputsOf(g.pid()) == 0 && e2e::nowNs() < end) e2e::sleepMs(20);
        ASSERT_EQ(headless_->sourceOutputsOf(g.pid()), 1) << "no input stream in record mode";
        if (signal) {
            const std::string path = headless_->dir() + "/signal.wav";
            writeWav(path, *signal);
            int status = 0;
            const int playMs = static_cast<int>(signal->size() * 1000 / kRate);
            headless_->run({"paplay", "--device=mic", path}, &status, playMs + 20000);
            ASSERT_EQ(status, 0) << "paplay refused the signal";
        } else {
            // Half a second of frames in record mode hearing nothing.
            const int frames = g.framesRun();
            while (g.framesRun() < frames + 30 && e2e::nowNs() < end) e2e::sleepMs(10);
        }
        g.key("r");
        const int64_t said = e2e::nowNs() + 20'000'000'000;
        while (count(g.out(), line) == before && e2e::nowNs() < said) e2e::sleepMs(20);
        ASSERT_GT(count(g.out(), line), before) << "no \"" << line << "\": " << g.out() << g.err();
    }

    void rightClickKnob(Gyrotone& g, int circle, int knob) {
        double x = 0, y = 0;
        int px = 0, py = 0;
        e2e::knobPosition(circle, knob, &x, &y);
        e2e::worldToPixel(x, y, kWidth, kHeight, &px, &py);
        g.click(px, py, 3);
    }

    // The user's home, where the music folder is: the private folder's.
    e2e::EnvVars user() const {
        return {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()},
                {"HOME", headless_->dir() + "/home"},
                {"XDG_CONFIG_HOME", headless_->dir() + "/home/.config"}};
    }

    std::unique_ptr<Headless> headless_;
};

// [SECTION] Record mode keeps what it hears

TEST_P(Takes, RecordModeKeepsWhatItHeardCutToItsSoundAndNormalised) {
    Gyrotone g(*headless_, user());
    ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err();

    std::vector<float> toneSignal = silence(0.4);
    append(&toneSignal, tone(440.0, 0.5, 0.3));
    append(&toneSignal, silence(0.6));

    const std::string wordFile = headless_->dir() + "/word.wav";
    int status = 0;
    headless_->run({"espeak-ng", "-w", wordFile, "gyrotone"}, &status);
    ASSERT_EQ(status, 0) << "espeak-ng made no word";
    const Heard word = readWav(wordFile);
    ASSERT_TRUE(word.wav.fault.empty()) << word.wav.fault;
    ASSERT_EQ(word.wav.rate, 22050u) << "espeak-ng's own rate: the signal below assumes it";
    // At the input's rate, each sample twice, amid silence.
    std::vector<float> wordSignal = silence(0.4);
    for (const float v : word.samples) wordSignal.insert(wordSignal.end(), 2, v);
    append(&wordSignal, silence(0.6));
    const auto [wordFirst, wordLast] = soundSpan(wordSignal, 0.01);
    const double wordSeconds = static_cast<double>(wordLast - wordFirst) / kRate;

    struct Case {
        const char* what;
        const std::vector<float>* signal;
        double shortest, longest;  // seconds the take may last: the sound and what the cut keeps
    } cases[] = {
        {"a 0.5 s tone with a sharp onset", &toneSignal, 0.5, 0.6},
        {"a spoken word", &wordSignal, wordSeconds * 0.8, wordSeconds + 0.1},
    };
    int takes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record(g, c.signal, "take of ");
        const std::string path = takePathIn(g.out(), takes++);
        ASSERT_EQ(path.rfind(headless_->dir() + "/home/Music/Gyrotone/takes/take-", 0), 0u) << path;
        const Heard take = readWav(path);
        ASSERT_TRUE(take.wav.fault.empty()) << path << ": " << take.wav.fault;
        EXPECT_EQ(take.wav.channels, 1) << "mono";
        EXPECT_EQ(take.wav.rate, static_cast<uint32_t>(kRate));
        const double seconds = static_cast<double>(take.samples.size()) / kRate;
        EXPECT_GE(seconds, c.shortest);
        EXPECT_LE(seconds, c.longest);
        // The onset: where the sound first reaches a tenth of its peak.
        EXPECT_LE(soundSpan(take.samples, 0.1).first, static_cast<std::size_t>(0.010 * kRate));
        EXPECT_NEAR(peakOf(take.samples), kTakePeak, 0.002);
        // Faded in and out: neither end starts or stops on a step.
        EXPECT_LT(std::fabs(take.samples.front()), 0.01);
        EXPECT_LT(std::fabs(take.samples.back()), 0.01);
    }

    record(g, nullptr, "nothing heard: no take kept");
    EXPECT_EQ(count(g.out(), "take of "), 2) << "silence kept as a take";
}

// The ring keeps the last 20 s: bursts of 330 Hz for 40 s, then of 550 Hz for 20 s.
TEST_P(Takes, ATakeKeepsTheLastTwentySecondsOfALongerRecording) {
    Gyrotone g(*headless_, user());
    ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err();
    std::vector<float> signal;
    for (int second = 0; second < 60; ++second) {
        append(&signal, tone(second < 40 ? 330.0 : 550.0, 0.2, 0.3));
        append(&signal, silence(0.8));
    }
    record(g, &signal, "take of ");
    const Heard take = readWav(takePathIn(g.out(), 0));
    ASSERT_TRUE(take.wav.fault.empty()) << take.wav.fault;
    const double seconds = static_cast<double>(take.samples.size()) / kRate;
    EXPECT_LE(seconds, 20.0);
    EXPECT_GE(seconds, 18.5);
    const std::vector<double> onsets = measure::onsetsFromSilence(take.samples, kRate);
    ASSERT_GE(onsets.size(), 18u);
    for (const double at : onsets) {
        const auto from = static_cast<std::size_t>((at + 0.02) * kRate);
        const auto to =
            std::min(take.samples.size(), from + static_cast<std::size_t>(0.15 * kRate));
        if (to <= from + kRate / 20) continue;  // a burst the ring's start cut short
        EXPECT_NEAR(measure::crossingHz(take.samples, from, to, kRate), 550.0, 2.0) << "at " << at;
    }
}

// [SECTION] A knob plays the take

// Five circles at rate 59 (steps of one second): the first knob of circles 1 to 3 on Do, Re and
// So, which are given the take, the second knob of circle 4 on Do, which keeps its ray's sine,
// and circle 5 silent, so that every note starts out of silence.
const char* const kPattern =
    "gyrotone-pattern 1\n"
    "circles 5\n"
    "rate 59\n"
    "Do - - - - -\n"
    "Re - - - - -\n"
    "So - - - - -\n"
    "- Do - - - -\n"
    "- - - - - -\n"
    "- - - - - -\n";

double cents(double hz, double expected) { return 1200.0 * std::log2(hz / expected); }

TEST_P(Takes, ARightClickedKnobPlaysTheTakeAtItsPitchsStepAndAgainItsRay) {
    const std::string pattern = headless_->dir() + "/song.gyro";
    std::ofstream(pattern) << kPattern;
    Gyrotone g(*headless_, std::vector<std::string>{e2e::binaryPath(), pattern},
               e2e::programEnv(*headless_, user()));
    ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err();
    std::vector<float> signal = silence(0.3);
    append(&signal, tone(440.0, 0.5, 0.3));
    append(&signal, silence(0.3));
    record(g, &signal, "take of ");

    for (int circle = 1; circle <= 3; ++circle) rightClickKnob(g, circle, 0);
    ASSERT_TRUE(g.waitForOutput("the knob of circle 3, ray 1 plays the take", 20000)) << g.out();
    ASSERT_TRUE(g.waitForOutput("the knob of circle 1, ray 1 plays the take", 1000)) << g.out();

    g.key("s");
    e2e::Recorder rec(*headless_);
    e2e::sleepMs(9000);
    const std::vector<float> heard = rec.stop();
    g.key("s");

    // Circle 1's note found from silence; each later circle's a step (60 frames, 1 s) after it,
    // every one measured over its steady middle: past the beat window's last strike, 7 frames
    // (117 ms) after its first, which starts the take anew over the last one's 10 ms release,
    // and before the 0.5 s take played 7 semitones up (a third of a second) ends.
    const double expected[] = {440.0, 440.0 * std::pow(2.0, 2.0 / 12),
                               440.0 * std::pow(2.0, 7.0 / 12), measure::noteHz(60)};
    auto pitchAt = [&](double at) {
        const auto from = static_cast<std::size_t>((at + 0.15) * kRate);
        const auto to = from + static_cast<std::size_t>(0.2 * kRate);
        return to <= heard.size() ? measure::crossingHz(heard, from, to, kRate) : 0.0;
    };
    double circle1 = -1.0;
    std::string heardHz;
    for (const double at : measure::onsetsFromSilence(heard, kRate)) {
        heardHz += std::to_string(at) + " s: " + std::to_string(pitchAt(at)) + " Hz; ";
        if (std::fabs(cents(pitchAt(at), 440.0)) < 20.0 && pitchAt(at + 3.0) > 0.0) {
            circle1 = at;
            break;
        }
    }
    ASSERT_GE(circle1, 0.0) << "no pass of the four circles from circle 1 on: " << heardHz;
    for (int step = 0; step < 4; ++step)
        EXPECT_NEAR(cents(pitchAt(circle1 + step), expected[step]), 0.0, 5.0)
            << "circle " << step + 1 << ": " << pitchAt(circle1 + step) << " Hz";

    // The same right click gives it its ray again.
    rightClickKnob(g, 1, 0);
    ASSERT_TRUE(g.waitForOutput("the knob of circle 1, ray 1 plays its ray again", 5000));

    // A silent knob given the take is marked, and the mark goes with the take.
    double x = 0, y = 0;
    int px = 0, py = 0;
    e2e::knobPosition(5, 3, &x, &y);
    e2e::worldToPixel(x, y, kWidth, kHeight, &px, &py);
    const int reach = static_cast<int>(0.3 * e2e::pixelsPerUnit(kHeight)) + 3;
    auto marked = [&](const e2e::Image& i) {
        return e2e::whiteIn(i, px - reach, py - reach, px + reach, py + reach);
    };
    const int before = marked(g.screenshot());
    rightClickKnob(g, 5, 3);
    ASSERT_TRUE(g.waitForOutput("the knob of circle 5, ray 4 plays the take", 20000));
    int withTake = 0;
    for (int shot = 0; shot < 50 && withTake < before + 200; ++shot)
        withTake = marked(g.screenshot());
    EXPECT_GE(withTake, before + 200) << "no ring around the silent knob that plays the take";
    rightClickKnob(g, 5, 3);
    ASSERT_TRUE(g.waitForOutput("the knob of circle 5, ray 4 plays its ray again", 5000));
    int without = withTake;
    for (int shot = 0; shot < 50 && without > before + 20; ++shot) without = marked(g.screenshot());
    EXPECT_LE(without, before + 20) << "the ring stays after the take is given back";
}

// [SECTION] The take travels with the pattern

// Two circles at rate 59: the first knob of circle 1 on Do, given the take; the second knob of
// circle 2 on Do, on its ray's sine.
const char* const kTwoCircles =
    "gyrotone-pattern 1\n"
    "circles 2\n"
    "rate 59\n"
    "Do - - - - -\n"
    "- Do - - - -\n"
    "- - - - - -\n"
    "- - - - - -\n"
    "- - - - - -\n"
    "- - - - - -\n";

// The pitch heard in each 0.2 s of s that is not silent, every 0.1 s: a stretch of one steady
// tone gives its pitch, one across two notes a pitch of neither.
std::vector<double> notePitches(const std::vector<float>& s) {
    std::vector<double> hz;
    const std::size_t length = kRate / 5, hop = kRate / 10;
    for (std::size_t from = 0; from + length <= s.size(); from += hop)
        if (measure::rms(s, from, from + length) > 1e-3)
            hz.push_back(measure::crossingHz(s, from, from + length, kRate));
    return hz;
}

bool hasPitch(const std::vector<double>& hz, double expected) {
    return std::any_of(hz.begin(), hz.end(),
                       [&](double f) { return std::fabs(cents(f, expected)) < 5.0; });
}

TEST_P(Takes, ASavedPatternTakesItsTakeAlongAndPlaysItWhereverItsFolderGoes) {
    namespace fs = std::filesystem;
    const std::string song = headless_->dir() + "/song";
    fs::create_directories(song);
    std::ofstream(song + "/song.gyro") << kTwoCircles;
    std::string name;  // the take's file name
    {
        Gyrotone g(*headless_, std::vector<std::string>{e2e::binaryPath(), song + "/song.gyro"},
                   e2e::programEnv(*headless_, user()));
        ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err();
        std::vector<float> signal = silence(0.3);
        append(&signal, tone(440.0, 0.5, 0.3));
        append(&signal, silence(0.3));
        record(g, &signal, "take of ");
        name = fs::path(takePathIn(g.out(), 0)).filename();
        // The focus ring shows on knob 0 of circle 1; 't' gives it the take.
        g.key("Right");
        g.key("t");
        ASSERT_TRUE(g.waitForOutput("the knob of circle 1, ray 1 plays the take", 20000));
        g.key("ctrl+s");
        ASSERT_TRUE(g.waitForOutput("saved " + song + "/song.gyro", 20000)) << g.out();
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0);
    }
    const std::string saved = e2e::readFile(song + "/song.gyro");
    EXPECT_NE(saved.find("\ntake 1 1 takes/" + name + "\n"), std::string::npos) << saved;
    ASSERT_TRUE(fs::exists(song + "/takes/" + name)) << "no copy beside the pattern";

    // The folder moved elsewhere: the pattern opened again plays the take, live and exported.
    const std::string moved = headless_->dir() + "/elsewhere/song";
    fs::create_directories(fs::path(moved).parent_path());
    fs::rename(song, moved);
    {
        Gyrotone g(*headless_, std::vector<std::string>{e2e::binaryPath(), moved + "/song.gyro"},
                   e2e::programEnv(*headless_, user()));
        ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err();
        ASSERT_TRUE(g.waitForOutput("the knob of circle 1, ray 1 plays the take", 20000))
            << g.out() << g.err();
        g.key("s");
        e2e::Recorder rec(*headless_);
        e2e::sleepMs(4500);
        const std::vector<double> hz = notePitches(rec.stop());
        EXPECT_TRUE(hasPitch(hz, 440.0)) << "the take is not heard";
        EXPECT_TRUE(hasPitch(hz, measure::noteHz(60))) << "the other knob's sine is not heard";
    }
    auto exportedFrom = [&](const std::string& pattern, const std::string& out, std::string* err) {
        e2e::Process p;
        const std::string log = headless_->dir() + "/export";
        EXPECT_TRUE(p.spawn({e2e::binaryPath(), "--export-wav", out, "--passes", "2", pattern},
                            {{"PATH", "/usr/bin:/bin"},
                             {"HOME", headless_->dir() + "/home"},
                             {"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}},
                            log + ".out", log + ".err"));
        EXPECT_EQ(e2e::exitCode(p.wait(120000)), 0);
        *err = e2e::readFile(log + ".err");
        return notePitches(readWav(out).samples);
    };
    auto exported = [&](const std::string& out, std::string* err) {
        return exportedFrom(moved + "/song.gyro", out, err);
    };
    std::string err;
    const std::vector<double> withTake = exported(headless_->dir() + "/with.wav", &err);
    EXPECT_TRUE(hasPitch(withTake, 440.0)) << "the export does not play the take";
    EXPECT_TRUE(hasPitch(withTake, measure::noteHz(60)));
    EXPECT_EQ(err, "");

    // A take on a silent knob changes nothing: the export is byte for byte the one without it.
    std::ofstream(moved + "/plain.gyro") << kTwoCircles;
    std::ofstream(moved + "/silent.gyro") << kTwoCircles << "take 3 1 takes/" << name << "\n";
    exportedFrom(moved + "/plain.gyro", headless_->dir() + "/plain.wav", &err);
    exportedFrom(moved + "/silent.gyro", headless_->dir() + "/silent.wav", &err);
    EXPECT_EQ(e2e::readFile(headless_->dir() + "/plain.wav"),
              e2e::readFile(headless_->dir() + "/silent.wav"))
        << "a silent knob's take changed the export";

    // The take's file gone: one line names it, and the knob plays its ray's sine.
    fs::remove(moved + "/takes/" + name);
    const std::vector<double> withoutTake = exported(headless_->dir() + "/without.wav", &err);
    EXPECT_FALSE(hasPitch(withoutTake, 440.0));
    EXPECT_EQ(count(err, "\n"), 1) << err;
    EXPECT_NE(err.find("gyrotone: take " + moved + "/takes/" + name + ": no such file"),
              std::string::npos)
        << err;
    {
        Gyrotone g(*headless_, std::vector<std::string>{e2e::binaryPath(), moved + "/song.gyro"},
                   e2e::programEnv(*headless_, user()));
        ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err();
        const int64_t end = e2e::nowNs() + 20'000'000'000;
        while (count(g.err(), "no such file") == 0 && e2e::nowNs() < end) e2e::sleepMs(20);
        EXPECT_EQ(count(g.err(), "\n"), 1) << g.err();
        EXPECT_NE(g.err().find("gyrotone: take " + moved + "/takes/" + name +
                               ": no such file; the knob of circle 1, ray 1 plays its ray"),
                  std::string::npos)
            << g.err();
    }
}

std::string serverCase(const testing::TestParamInfo<SoundServer>& info) {
    return e2e::serverName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Servers, Takes, testing::ValuesIn(e2e::soundServers()), serverCase);

}  // namespace
