// SPDX-License-Identifier: GPL-3.0-or-later
// Record mode end to end: the stop square and the live, colour-changing waveform of the default
// input, the radar sweep, the sequencer held silent while recording, no sound server, and a mono
// input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"

namespace {

using e2e::Gyrotone;
using e2e::Headless;
using e2e::Image;

constexpr int kWidth = 1024;
constexpr int kHeight = 720;

// ---------------------------------------------------------------------------------------------
// Geometry and colours on the screen

// A pixel (x, y) of the window, origin top left, as the harness lists them.
using Pixel = std::pair<int, int>;

// Pixel of world point (x, y) on the plane z = 0 of the window.
Pixel screenPixel(double x, double y) {
    Pixel p;
    e2e::worldToPixel(x, y, kWidth, kHeight, &p.first, &p.second);
    return p;
}

using Rgb = std::tuple<int, int, int>;

Rgb rgbAt(const Image& img, Pixel p) {
    const uint8_t* v = img.at(p.first, p.second);
    return {v[0], v[1], v[2]};
}

std::string str(Rgb c) {
    std::ostringstream s;
    s << "(" << std::get<0>(c) << ", " << std::get<1>(c) << ", " << std::get<2>(c) << ")";
    return s.str();
}

int distance(Rgb a, Rgb b) {
    return std::abs(std::get<0>(a) - std::get<0>(b)) + std::abs(std::get<1>(a) - std::get<1>(b)) +
           std::abs(std::get<2>(a) - std::get<2>(b));
}

Rgb to8bit(double r, double g, double b) {
    return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
            static_cast<int>(std::lround(b * 255))};
}

const Rgb kRecordColour = to8bit(1.0, 0.08, 0.4);

bool isRecordColour(Rgb c) { return distance(c, kRecordColour) <= 9; }

// The stop square has a half side of 0.3 units, the pulsing button a radius of at most 0.32:
// points at (+-0.27, +-0.27) lie 0.38 from the centre, inside the square and clear of the disc.
const Pixel kSquareCorners[] = {screenPixel(0.27, 0.27), screenPixel(-0.27, 0.27),
                                screenPixel(-0.27, -0.27), screenPixel(0.27, -0.27)};
const Pixel kCentre = screenPixel(0, 0);

// What the middle of the window shows: the stop square, the record button, or neither.
enum class Centre { Square, Disc, Other };

Centre centreOf(const Image& img) {
    if (!img.ok()) return Centre::Other;
    int corners = 0;
    for (Pixel p : kSquareCorners) corners += isRecordColour(rgbAt(img, p));
    if (!isRecordColour(rgbAt(img, kCentre))) return Centre::Other;
    if (corners == 4) return Centre::Square;
    if (corners == 0) return Centre::Disc;
    return Centre::Other;
}

const char* name(Centre c) {
    switch (c) {
        case Centre::Square:
            return "stop square";
        case Centre::Disc:
            return "record button";
        case Centre::Other:
            return "neither square nor button";
    }
    return "";
}

// The commonest colour among the pixels: the waveform is drawn in one opaque colour.
Rgb commonestColour(const Image& img, const std::vector<Pixel>& pixels) {
    std::map<Rgb, int> count;
    for (Pixel p : pixels) ++count[rgbAt(img, p)];
    Rgb best{};
    int most = 0;
    for (const auto& [c, n] : count)
        if (n > most) std::tie(best, most) = std::tie(c, n);
    return best;
}

// The waveform's colour at phase c; the phase grows by 0.01 every frame.
Rgb waveColour(double c) {
    return to8bit((std::sin(c) + 1) / 2, (std::sin(2 * c) + 1) / 2, (std::sin(c + 0.5) + 1) / 2);
}

// The phase in [0, 2 pi) whose waveform colour is nearest to `colour` (red and blue fix it
// uniquely), and how far that colour is from it (largest channel difference).
struct Phase {
    double c;
    int error;
};

Phase phaseOf(Rgb colour) {
    Phase best{0, 1000};
    for (int i = 0; i < 62832; ++i) {
        const double c = i * 1e-4;
        const Rgb w = waveColour(c);
        const int e = std::max({std::abs(std::get<0>(w) - std::get<0>(colour)),
                                std::abs(std::get<1>(w) - std::get<1>(colour)),
                                std::abs(std::get<2>(w) - std::get<2>(colour))});
        if (e < best.error) best = {c, e};
    }
    return best;
}

// Screenshots until `done` holds for one or the deadline passes; the last shot.
template <typename Done>
Image shotUntil(Gyrotone& g, Done done, int timeoutMs = 10000) {
    const int64_t end = e2e::nowNs() + int64_t{timeoutMs} * 1000000;
    Image img = g.screenshot();
    while (!done(img) && e2e::nowNs() < end) {
        e2e::sleepMs(50);
        img = g.screenshot();
    }
    return img;
}

// A waveform of the tone (not a flat line) is on the screen: a line through the centre covers
// one direction from it, a waveform of a tone swings out to both sides of its centre line and
// covers many.
bool showsTone(const Image& base, const Image& img) {
    return img.ok() && e2e::directionsFromCentre(e2e::drawnOver(base, img), kWidth, kHeight) >= 20;
}

// Pixels drawn over base above the window's bottom line: there record mode's end tells of the
// take it kept, a line of text and no waveform. The line's capitals are 12 pixels high at the
// default size, and with its ascenders and descenders it stands in the lowest 4 % of the window.
std::vector<Pixel> drawnAboveBottomLine(const Image& base, const Image& img) {
    std::vector<Pixel> out;
    for (Pixel p : e2e::drawnOver(base, img))
        if (p.second < img.height - img.height * 40 / 1000) out.push_back(p);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Fixtures: one display and sound server per suite

class ServerSuite : public ::testing::Test {
  protected:
    static void startServer(const std::vector<std::vector<std::string>>& setup) {
        headless_ = new Headless();
        for (const auto& cmd : setup) {
            int st = 0;
            headless_->run(cmd, &st);
            if (st != 0) setupFailed_ = true;
        }
    }
    static void TearDownTestSuite() {
        delete headless_;
        headless_ = nullptr;
        setupFailed_ = false;
    }
    void SetUp() override {
        ASSERT_TRUE(headless_->ok()) << "no private display or sound server";
        ASSERT_FALSE(setupFailed_) << "the sound server refused a set-up command";
    }
    // The program on the pure sine-tone sounds, its window up.
    static void launch(Gyrotone& g) { ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err(); }
    static e2e::EnvVars toneSounds() { return {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}}; }

    static Headless* headless_;
    static bool setupFailed_;
};
Headless* ServerSuite::headless_ = nullptr;
bool ServerSuite::setupFailed_ = false;

// ---------------------------------------------------------------------------------------------
// Record mode with a 440 Hz tone on the default input

class Record : public ServerSuite {
  protected:
    static void SetUpTestSuite() {
        startServer({{"pactl", "load-module", "module-sine", "sink=mic", "frequency=440"}});
    }
};

TEST_F(Record, RKeyShowsTheStopSquareAndAWaveformWhoseColourChangesThenRBringsTheButtonBack) {
    Gyrotone g(*headless_, toneSounds());
    launch(g);
    const Image base = g.screenshot();
    ASSERT_TRUE(base.ok());
    ASSERT_EQ(centreOf(base), Centre::Disc) << name(centreOf(base));

    g.key("r");
    const Image first = shotUntil(g, [&](const Image& i) { return showsTone(base, i); });
    ASSERT_TRUE(showsTone(base, first))
        << "no waveform of the input tone in record mode: " << e2e::drawnOver(base, first).size()
        << " pixels over "
        << e2e::directionsFromCentre(e2e::drawnOver(base, first), kWidth, kHeight) << " directions";
    EXPECT_EQ(centreOf(first), Centre::Square) << name(centreOf(first));
    const Rgb c1 = commonestColour(first, e2e::drawnOver(base, first));
    const Phase p1 = phaseOf(c1);
    ASSERT_LE(p1.error, 3) << "waveform colour " << str(c1) << " is off the colour cycle";

    // The colour phase runs on by 0.01 a frame: wait for half a radian of it.
    auto advance = [&](const Image& i) {
        const Phase p = phaseOf(commonestColour(i, e2e::drawnOver(base, i)));
        return std::fmod(p.c - p1.c + 2 * M_PI, 2 * M_PI);
    };
    const Image second =
        shotUntil(g, [&](const Image& i) { return advance(i) >= 0.5 && advance(i) < M_PI; });
    const Rgb c2 = commonestColour(second, e2e::drawnOver(base, second));
    EXPECT_LE(phaseOf(c2).error, 3) << "waveform colour " << str(c2) << " is off the colour cycle";
    EXPECT_GE(advance(second), 0.5) << str(c1) << " then " << str(c2);
    EXPECT_LT(advance(second), M_PI) << str(c1) << " then " << str(c2);
    EXPECT_GE(distance(c1, c2), 30) << str(c1) << " then " << str(c2);
    EXPECT_TRUE(showsTone(base, second)) << e2e::drawnOver(base, second).size()
                                         << " waveform pixels; program running: " << g.running();
    EXPECT_EQ(centreOf(second), Centre::Square) << name(centreOf(second));

    g.key("r");
    const Image after = shotUntil(g, [](const Image& i) { return centreOf(i) == Centre::Disc; });
    EXPECT_EQ(centreOf(after), Centre::Disc) << name(centreOf(after));
    EXPECT_EQ(drawnAboveBottomLine(base, after).size(), 0u) << "the waveform is still drawn";
}

TEST_F(Record, TheRKeyAndAPressOnTheCentrePixelAreOneToggle) {
    Gyrotone g(*headless_, toneSounds());
    launch(g);
    const Image base = g.screenshot();
    ASSERT_EQ(centreOf(base), Centre::Disc) << name(centreOf(base));
    struct Step {
        bool byKey;
        Centre expected;
    };
    const Step steps[] = {
        {false, Centre::Square}, {false, Centre::Disc},   {true, Centre::Square},
        {false, Centre::Disc},   {false, Centre::Square}, {true, Centre::Disc},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(++n) +
                     (s.byKey ? ", the r key" : ", a press on the centre"));
        if (s.byKey)
            g.key("r");
        else
            g.click(kCentre.first, kCentre.second);
        const bool recording = s.expected == Centre::Square;
        const Image img = shotUntil(g, [&](const Image& i) {
            return centreOf(i) == s.expected && showsTone(base, i) == recording;
        });
        EXPECT_EQ(centreOf(img), s.expected) << name(centreOf(img));
        if (recording)
            EXPECT_TRUE(showsTone(base, img)) << "no waveform in record mode";
        else
            EXPECT_EQ(drawnAboveBottomLine(base, img).size(), 0u)
                << "a waveform outside record mode";
    }
}

// Sweep pixels: the sweep's green, (0.1, 1.0, 0.1), at fading opacity over the background.
bool isSweepGreen(Rgb c) {
    const auto [r, g, b] = c;
    return g - std::max(r, b) >= 40 && std::abs(r - b) <= 4;
}

std::vector<Pixel> sweepPixels(const Image& base, const Image& img) {
    std::vector<Pixel> out;
    for (Pixel p : e2e::drawnOver(base, img))
        if (isSweepGreen(rgbAt(img, p))) out.push_back(p);
    return out;
}

TEST_F(Record, AKeyShowsTheGreenSweepOutToTheOuterCircleAndAAgainRemovesIt) {
    Gyrotone g(*headless_, toneSounds());
    launch(g);
    const Image base = g.screenshot();
    ASSERT_TRUE(base.ok());

    g.key("a");
    const Image on =
        shotUntil(g, [&](const Image& i) { return sweepPixels(base, i).size() > 500; });
    const std::vector<Pixel> sweep = sweepPixels(base, on);
    ASSERT_GT(sweep.size(), 500u) << "no sweep after \"a\"";
    const double outer = 3.9 * e2e::pixelsPerUnit(kHeight);
    double farthest = 0;
    std::set<int> directions;  // 2 degree bins over the full turn
    int brightest = 0;
    for (Pixel p : sweep) {
        const double dx = p.first - kCentre.first, dy = kCentre.second - p.second;
        farthest = std::max(farthest, std::hypot(dx, dy));
        double a = std::atan2(dy, dx) * 180.0 / M_PI;
        if (a < 0) a += 360.0;
        directions.insert(static_cast<int>(a / 2.0) % 180);
        brightest = std::max(brightest, std::get<1>(rgbAt(on, p)));
    }
    EXPECT_LE(farthest, outer + 3) << "the sweep reaches past the outer circle";
    EXPECT_GE(farthest, outer - 0.3 * e2e::pixelsPerUnit(kHeight))
        << "the sweep stops short of the outer circle";
    // 50 lines one degree apart: a wedge of about 50 degrees, not a full turn.
    EXPECT_LE(directions.size(), 30u);
    EXPECT_GE(directions.size(), 15u);
    EXPECT_GE(brightest, 240) << "no fully opaque leading line";

    g.key("a");
    const Image off = shotUntil(g, [&](const Image& i) { return sweepPixels(base, i).empty(); });
    EXPECT_EQ(sweepPixels(base, off).size(), 0u)
        << "the sweep is still drawn after the second \"a\"";
}

double seconds(int64_t ns) { return static_cast<double>(ns) / 1e9; }

TEST_F(Record, RecordModeStopsTheRunningSequencerAndKeepsItSilent) {
    Gyrotone g(*headless_, toneSounds());
    launch(g);
    g.pressKnob(1, 0, 1);                             // pitch 1: C4, MIDI 60
    g.pressKnob(2, 3, 3);                             // pitch 3: E4, MIDI 64
    for (int i = 0; i < 4; ++i) g.key("underscore");  // two circles: one of them always sounds
    e2e::Recorder rec(*headless_);
    g.key("s");
    e2e::sleepMs(1500);
    const int64_t recordKey = e2e::nowNs();
    g.key("r");
    e2e::sleepMs(1000);
    g.key("s");  // in record mode this runs the sequencer for one frame at most
    e2e::sleepMs(800);
    g.key("r");  // and leaving record mode does not restart it
    e2e::sleepMs(800);
    const int64_t end = e2e::nowNs();
    const std::vector<float> samples = rec.stop();

    // The recording ends when it is stopped; count back from there to the record key.
    const auto afterKey = static_cast<size_t>(seconds(end - recordKey) * e2e::kRate);
    ASSERT_GT(samples.size(), afterKey + static_cast<size_t>(0.5 * e2e::kRate))
        << "recording too short";
    const size_t keyAt = samples.size() - afterKey;
    const std::vector<float> before(samples.begin(), samples.begin() + static_cast<long>(keyAt));
    std::set<int> heard;
    for (const e2e::Segment& s : e2e::soundingSegments(e2e::noteSegments(before, {60, 64})))
        if (s.endS - s.startS > 0.1) heard.insert(s.note);
    EXPECT_EQ(heard, (std::set<int>{60, 64})) << "the sequencer did not play both knobs";

    // Silent from half a second after the key on: the synthesizers' release and the server's
    // buffering have passed by then.
    const size_t quietFrom = keyAt + static_cast<size_t>(0.5 * e2e::kRate);
    const size_t window = static_cast<size_t>(0.05 * e2e::kRate);
    double loudest = 0;
    double loudestAt = 0;
    for (size_t at = quietFrom; at + window <= samples.size(); at += window) {
        const double level = e2e::rms(samples, at, window);
        if (level > loudest) std::tie(loudest, loudestAt) = std::tie(level, at);
    }
    EXPECT_LT(loudest, 0.003) << "sound " << (loudestAt - keyAt) / e2e::kRate
                              << " s after the record key";
}

// ---------------------------------------------------------------------------------------------
// Without any sound server

class RecordWithoutServer : public ::testing::Test {};

// With a sound card ALSA would offer a device of its own.
bool hasSoundCard() {
    const std::string cards = e2e::readFile("/proc/asound/cards");
    return !cards.empty() && cards.find("no soundcards") == std::string::npos;
}

TEST_F(RecordWithoutServer, PrintsNoAudioDevicesFoundAndExitsWithStatus1) {
    if (hasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
    // A display but no sound server: the program's PULSE_SERVER names a socket nobody serves,
    // and JACK is not started on demand.
    Headless h(false);
    ASSERT_TRUE(h.ok()) << "no private display";
    Gyrotone g(h, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()},
                   {"PULSE_SERVER", "unix:" + h.dir() + "/no-such-server.sock"}});
    const int status = g.waitExit(60000);
    const std::string out = g.out();
    const std::string bannerEnd = std::string(52, '-') + "\n";
    const size_t afterBanner = out.rfind(bannerEnd);
    ASSERT_NE(afterBanner, std::string::npos) << out;
    EXPECT_EQ(out.substr(afterBanner + bannerEnd.size()), "no audio devices found!\n");
    EXPECT_EQ(status, 1) << out;
    // The knobs' output found no device either, and said so once.
    const std::string err = g.err();
    const std::string mute = "gyrotone: cannot open the alsa audio device \"default\"";
    const size_t first = err.find(mute);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(mute, first + 1), std::string::npos) << err;
}

// ---------------------------------------------------------------------------------------------
// A mono default input

// A mono input (a webcam's microphone, say) as the default, the stereo output as it was: the
// monitor of a mono null sink that a tone plays into.
class RecordMonoInput : public ServerSuite {
  protected:
    static void SetUpTestSuite() {
        startServer({{"pactl", "load-module", "module-null-sink", "sink_name=mono", "channels=1",
                      "rate=44100"},
                     {"pactl", "set-default-source", "mono.monitor"},
                     {"pactl", "load-module", "module-sine", "sink=mono", "frequency=440"}});
    }
};

TEST_F(RecordMonoInput, RunsAndDrawsTheToneInRecordMode) {
    Gyrotone g(*headless_, toneSounds());
    launch(g);
    EXPECT_TRUE(g.waitForOutput("stream latency: ")) << g.out();
    const Image base = g.screenshot();
    g.key("r");
    const Image img = shotUntil(g, [&](const Image& i) { return showsTone(base, i); });
    EXPECT_EQ(centreOf(img), Centre::Square) << name(centreOf(img));
    EXPECT_TRUE(showsTone(base, img)) << "no waveform of the mono input's tone";
    // The one sample of each frame fills both slots: a silent slot would pull every other point
    // of the line back to the centre line and fill the band between.
    EXPECT_LT(e2e::solidPixels(e2e::drawnOver(base, img)), 50) << "a filled band, not a line";
    EXPECT_TRUE(g.running());
}

}  // namespace
