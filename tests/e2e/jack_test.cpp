// SPDX-License-Identifier: GPL-3.0-or-later
// JACK end to end: the real binary on a private jackd with the dummy backend, heard and read by
// a JACK client of the tests: its ports and their connections, the knobs' audio at the steps'
// times, the MIDI notes, programs, Start, Stop and clock, a server that dies under it, and a
// machine without a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio_analysis.h"
#include "comeback_pattern.h"
#include "harness.h"
#include "headless_suite.h"
#include "jack_fixture.h"

namespace {

using e2e::Gyrotone;
using e2e::JackServer;
using e2e::JackTap;
using e2e::MidiIn;

// A step is (rate + 1) = 21 frames of 1/60 s at the start.
constexpr double kStepS = 21.0 / 60;
constexpr uint8_t kClock = 0xf8, kStart = 0xfa, kStop = 0xfc;

class Jack : public e2e::HeadlessSuite<Jack> {
  protected:
    // The program with args, on the server named server (and the built sounds, or the pure
    // tones when tones).
    static std::vector<std::string> argv(const std::vector<std::string>& args) {
        std::vector<std::string> v{e2e::binaryPath()};
        v.insert(v.end(), args.begin(), args.end());
        return v;
    }
    static e2e::EnvVars env(const std::string& server, bool tones) {
        e2e::EnvVars extra{{"JACK_DEFAULT_SERVER", server}};
        if (tones) extra["GYROTONE_SOUND_DIR"] = e2e::testSoundsDir();
        return e2e::programEnv(*headless_, extra);
    }

    // Where each restart case begins: the program with --audio jack --midi-out and the pure
    // tones on a server of its own, the pattern pressed, and a tap with room for 10 s on out_L,
    // out_R and midi_out.
    struct Playing {
        JackServer jack{headless_->dir()};
        Gyrotone g{*headless_, argv({"--audio", "jack", "--midi-out"}), env(jack.name(), true)};
        std::unique_ptr<JackTap> tap;
    };
    static void startPlaying(Playing& p) {
        ASSERT_TRUE(p.jack.ok()) << p.jack.why();
        ASSERT_TRUE(p.g.waitForWindow()) << p.g.err();
        p.tap = std::make_unique<JackTap>(p.jack.name(), 10);
        ASSERT_TRUE(p.tap->ok()) << p.tap->why() << "\n" << p.jack.logTail();
        ASSERT_TRUE(p.tap->waitForPort("Gyrotone:midi_out", 10000)) << p.g.err();
        ASSERT_TRUE(p.tap->connect("Gyrotone:out_L", "Gyrotone:out_R", "Gyrotone:midi_out"));
        e2e::pressPattern(p.g);
    }
};

std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

std::vector<MidiIn> only(const std::vector<MidiIn>& events, bool (*keep)(const MidiIn&)) {
    std::vector<MidiIn> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out), keep);
    return out;
}

bool isNoteOn(const MidiIn& e) {
    return e.size == 3 && (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0;
}
bool isNoteOff(const MidiIn& e) {
    return e.size == 3 &&
           ((e.bytes[0] & 0xf0) == 0x80 || ((e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] == 0));
}
bool isClock(const MidiIn& e) { return e.size == 1 && e.bytes[0] == kClock; }
bool isProgram(const MidiIn& e) { return e.size == 2 && (e.bytes[0] & 0xf0) == 0xc0; }

int64_t frameOf(const std::vector<MidiIn>& events, uint8_t status) {
    for (const MidiIn& e : events)
        if (e.bytes[0] == status) return e.frame;
    return -1;
}

TEST_F(Jack, HelpListsTheOptions) {
    e2e::Process p;
    const std::string out = headless_->dir() + "/help.out";
    ASSERT_TRUE(p.spawn({e2e::binaryPath(), "--help"}, headless_->env(), out, out + ".err"));
    EXPECT_EQ(e2e::exitCode(p.wait(10000)), 0);
    const std::string text = e2e::readFile(out);
    for (const char* option : {"--audio OUTPUT", "default", "jack", "--midi-out", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option << " in\n" << text;
}

// The ports a user connects, and the system playback already connected, as a user expects of a
// JACK program; the knobs then play through JACK alone, not the desktop's server as well.
TEST_F(Jack, TheClientHasItsPortsConnectedToThePlayback) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok()) << jack.why();
    Gyrotone g(*headless_, argv({"--audio", "jack", "--midi-out"}), env(jack.name(), false));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    JackTap tap(jack.name(), 1);
    ASSERT_TRUE(tap.ok()) << tap.why();
    ASSERT_TRUE(tap.waitForPort("Gyrotone:midi_out", 10000)) << g.err();
    EXPECT_EQ(asSet(tap.ports("^Gyrotone:")),
              (std::set<std::string>{"Gyrotone:out_L", "Gyrotone:out_R", "Gyrotone:midi_out"}));
    EXPECT_EQ(asSet(tap.ports("^Gyrotone:", JackPortIsOutput)).size(), 3u);
    EXPECT_EQ(tap.portType("Gyrotone:out_L"), JACK_DEFAULT_AUDIO_TYPE);
    EXPECT_EQ(tap.portType("Gyrotone:out_R"), JACK_DEFAULT_AUDIO_TYPE);
    EXPECT_EQ(tap.portType("Gyrotone:midi_out"), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_EQ(tap.connections("Gyrotone:out_L"), std::vector<std::string>{"system:playback_1"});
    EXPECT_EQ(tap.connections("Gyrotone:out_R"), std::vector<std::string>{"system:playback_2"});
    EXPECT_EQ(e2e::knobStreams(*headless_), 0);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// A JACK server running is no reason to join it: without the options the program makes no
// client (its audio input neither) and plays through the desktop's server as before.
TEST_F(Jack, WithoutTheOptionsNoClientIsMade) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok()) << jack.why();
    Gyrotone g(*headless_, argv({}), env(jack.name(), false));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    e2e::sleepMs(500);
    JackTap tap(jack.name(), 1);
    ASSERT_TRUE(tap.ok()) << tap.why();
    for (const std::string& port : tap.ports(""))
        EXPECT_TRUE(port.rfind("system:", 0) == 0 || port.rfind("gyrotone-tap:", 0) == 0) << port;
    EXPECT_EQ(e2e::knobStreams(*headless_), 1);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// Knob 0 of the odd circles plays Do (the pure-tone set: 261.6 Hz), so each note starts out of
// silence two steps after the one before, on both outputs; the server runs at 48 kHz, not the
// sounds' 44.1 kHz, so a wrong rate shows as a wrong pitch. The MIDI notes of the same run sit
// on the steps within one JACK period, and on the frames where their sound begins.
TEST_F(Jack, TheNotesSoundAtTheStepsInAudioAndMidi) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok()) << jack.why();
    Gyrotone g(*headless_, argv({"--audio", "jack", "--midi-out"}), env(jack.name(), true));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    JackTap tap(jack.name(), 20);
    ASSERT_TRUE(tap.ok()) << tap.why();
    ASSERT_TRUE(tap.waitForPort("Gyrotone:midi_out", 10000)) << g.err();
    ASSERT_TRUE(tap.connect("Gyrotone:out_L", "Gyrotone:out_R", "Gyrotone:midi_out"));
    for (int c : {1, 3, 5}) g.pressKnob(c, 0, 1);
    tap.record();
    e2e::sleepMs(300);
    g.key("s");
    e2e::sleepMs(7600);  // three passes of six steps, and the first beat
    g.key("s");
    e2e::sleepMs(500);
    tap.stop();
    const double rate = tap.rate();
    const double period = tap.period() / rate;
    ASSERT_EQ(rate, JackServer::kRate);

    // Audio: the analysis counts seconds at 44.1 kHz; the recording's are at the server's rate.
    const std::vector<float> left = tap.left(), right = tap.right();
    std::vector<double> onsets = e2e::onsetsFromSilence(left);
    for (double& t : onsets) t = t * e2e::kRate / rate;
    ASSERT_GE(onsets.size(), 8u) << "three passes of three notes";
    std::string stepList;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double step = (onsets[i] - onsets[i - 1]) / 2;
        stepList += std::to_string(step * 1000).substr(0, 5) + " ";
        EXPECT_NEAR(step, kStepS, 0.005) << "steps " << 2 * i - 1 << " and " << 2 * i;
    }
    std::printf("audio steps: %sms\n", stepList.c_str());
    // The pitch: the strongest frequency of the first note's step. Struck again in each frame of
    // its beat, the tone's phase jumps, which widens its line but leaves it where it is; the
    // wrong rate would move it by 8.8 %, more than a semitone.
    auto peakHz = [&](const std::vector<float>& s) {
        const auto from = static_cast<size_t>(onsets[0] * rate);
        const auto length = static_cast<size_t>(0.3 * rate);
        double best = 0, bestPower = 0;
        for (double hz = 200; hz <= 330; hz += 0.5) {
            const double p = e2e::tonePower(s, from, length, hz * e2e::kRate / rate);
            if (p > bestPower) bestPower = p, best = hz;
        }
        return best;
    };
    const double doHz = e2e::noteHz(60);
    EXPECT_NEAR(peakHz(left), doHz, doHz * 0.02) << "Do at 261.6 Hz";
    EXPECT_NEAR(peakHz(right), doHz, doHz * 0.02) << "the right output plays it too";

    // MIDI: Do of ray 0 is key 60 on channel 1 (status 0x90).
    const std::vector<MidiIn> midi = tap.midi();
    const std::vector<MidiIn> ons = only(midi, isNoteOn);
    ASSERT_EQ(ons.size(), onsets.size()) << "a note-on per note heard";
    std::string offList;
    for (size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(ons[i].bytes[0], 0x90);
        EXPECT_EQ(ons[i].bytes[1], 60);
        const double t = static_cast<double>(ons[i].frame - ons[0].frame) / rate;
        EXPECT_NEAR(t, 2 * kStepS * static_cast<double>(i), period) << "note " << i;
        // Where the sound begins: the tone's first rise to half its peak follows its note-on by
        // less than a period.
        const double heard =
            onsets[i] - static_cast<double>(ons[i].frame - tap.firstFrame()) / rate;
        offList += std::to_string(heard * 1000).substr(0, 5) + " ";
        EXPECT_GE(heard, 0.0) << "note " << i;
        EXPECT_LT(heard, period) << "note " << i;
    }
    std::printf("sound after its note-on: %sms\n", offList.c_str());
    EXPECT_EQ(only(midi, isNoteOff).size(), ons.size()) << "every note released";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// Every ray's sound on its General MIDI channel and program, Start and Stop on "s", and the
// clock: six pulses a step, from the first step's beat, at a period of a sixth of 350 ms.
TEST_F(Jack, MidiOutCarriesTheRaysChannelsStartStopAndClock) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok()) << jack.why();
    Gyrotone g(*headless_, argv({"--midi-out"}), env(jack.name(), true));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    JackTap tap(jack.name(), 1);
    ASSERT_TRUE(tap.ok()) << tap.why();
    ASSERT_TRUE(tap.waitForPort("Gyrotone:midi_out", 10000)) << g.err();
    ASSERT_TRUE(tap.connect("", "", "Gyrotone:midi_out"));
    tap.record();
    // Circle c plays Do on ray c - 1.
    for (int c = 1; c <= 6; ++c) g.pressKnob(c, c - 1, 1);
    e2e::sleepMs(300);
    g.key("s");
    e2e::sleepMs(4700);  // two passes of six steps
    g.key("s");
    e2e::sleepMs(500);
    tap.stop();
    const std::vector<MidiIn> midi = tap.midi();
    const double rate = tap.rate();
    const double period = tap.period() / rate;

    // The rays' table: instrument, channel (1..16 as players count), General MIDI program, and
    // the key that sounds Do (the bass two octaves down; the kits' bass drum, 36).
    struct Ray {
        int channel, program, key;
    };
    const Ray kRays[] = {{1, 29, 60}, {2, 27, 60},  {3, 38, 36},
                         {10, 0, 36}, {10, 24, 36}, {6, 81, 60}};
    std::multiset<std::pair<int, int>> programs, expected;
    for (const MidiIn& e : only(midi, isProgram)) programs.insert({e.bytes[0] & 0x0f, e.bytes[1]});
    for (const Ray& r : kRays) expected.insert({r.channel - 1, r.program});
    EXPECT_EQ(programs, expected) << "once, with Start";
    for (const MidiIn& e : only(midi, isProgram)) EXPECT_LE(e.frame, frameOf(midi, kStart));

    const int64_t start = frameOf(midi, kStart), stop = frameOf(midi, kStop);
    ASSERT_GE(start, 0) << "Start on s";
    ASSERT_GT(stop, start) << "Stop on the second s";
    const std::vector<MidiIn> ons = only(midi, isNoteOn);
    ASSERT_GE(ons.size(), 12u) << "two passes of six notes";
    for (size_t i = 0; i < ons.size(); ++i) {
        const Ray& r = kRays[i % 6];
        EXPECT_EQ(ons[i].bytes[0], 0x90 | (r.channel - 1)) << "note " << i;
        EXPECT_EQ(ons[i].bytes[1], r.key) << "note " << i;
        EXPECT_GT(ons[i].frame, start);
        EXPECT_LT(ons[i].frame, stop);
        const double t = static_cast<double>(ons[i].frame - ons[0].frame) / rate;
        EXPECT_NEAR(t, kStepS * static_cast<double>(i), period) << "note " << i;
    }
    EXPECT_EQ(only(midi, isNoteOff).size(), ons.size()) << "every note released";

    const std::vector<MidiIn> pulses = only(midi, isClock);
    ASSERT_GE(pulses.size(), 6 * (ons.size() - 1));
    EXPECT_GE(pulses.front().frame, start);
    EXPECT_EQ(pulses.front().frame, ons.front().frame) << "the clock starts on the first beat";
    EXPECT_LE(pulses.back().frame, stop) << "no clock after Stop";
    for (size_t i = 1; i < ons.size(); ++i) {
        const auto between = std::count_if(pulses.begin(), pulses.end(), [&](const MidiIn& p) {
            return p.frame >= ons[i - 1].frame && p.frame < ons[i].frame;
        });
        EXPECT_EQ(between, 6) << "pulses in step " << i;
    }
    const double pulseS = kStepS / 6;
    for (size_t i = 1; i < pulses.size(); ++i)
        EXPECT_NEAR(static_cast<double>(pulses[i].frame - pulses[i - 1].frame) / rate, pulseS,
                    period)
            << "pulse " << i;
    const double mean = static_cast<double>(pulses.back().frame - pulses.front().frame) / rate /
                        static_cast<double>(pulses.size() - 1);
    std::printf("clock: %zu pulses, mean period %.4f ms (tempo's %.4f ms)\n", pulses.size(),
                mean * 1000, pulseS * 1000);
    EXPECT_NEAR(mean, pulseS, pulseS * 0.001) << "within 0.1 % of the tempo";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// The server dies with the sequencer playing: the program says so once, goes on drawing, and
// quits as ever.
TEST_F(Jack, AServerThatGoesAwayIsReportedOnceAndTheProgramDrawsOn) {
    auto jack = std::make_unique<JackServer>(headless_->dir());
    ASSERT_TRUE(jack->ok());
    Gyrotone g(*headless_, argv({"--audio", "jack", "--midi-out"}), env(jack->name(), true));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    g.pressKnob(1, 0, 1);
    g.key("s");
    e2e::sleepMs(1000);
    jack->kill();
    e2e::sleepMs(1500);
    const int before = g.framesRun();
    e2e::sleepMs(1500);
    EXPECT_GT(g.framesRun(), before + 60) << "frames go on at 60 a second";
    ASSERT_TRUE(g.running());
    EXPECT_EQ(count(g.err(), "gyrotone: the JACK server has gone away"), 1) << g.err();
    EXPECT_EQ(count(g.err(), "dropped"), 0) << "no events offered to a server that is gone";
    g.key("s");
    e2e::sleepMs(300);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// [SECTION] The server restarted under the playing program

// Note-ons that no note-off of their channel and key follows.
int unreleased(const std::vector<MidiIn>& events) {
    int n = 0;
    for (auto on = events.begin(); on != events.end(); ++on) {
        if (!isNoteOn(*on)) continue;
        n += std::none_of(on + 1, events.end(), [&](const MidiIn& e) {
            return isNoteOff(e) && (e.bytes[0] & 0x0f) == (on->bytes[0] & 0x0f) &&
                   e.bytes[1] == on->bytes[1];
        });
    }
    return n;
}

// The ports of the client "Gyrotone" on the server tap is a client of, and each one's
// connections; empty where a port is missing.
struct ClientPorts {
    std::set<std::string> ports;
    std::vector<std::string> left, right, midi;
};
ClientPorts clientPorts(const JackTap& tap) {
    return {asSet(tap.ports("^Gyrotone:")), tap.connections("Gyrotone:out_L"),
            tap.connections("Gyrotone:out_R"), tap.connections("Gyrotone:midi_out")};
}
const std::set<std::string> kGyrotonePorts = {"Gyrotone:out_L", "Gyrotone:out_R",
                                              "Gyrotone:midi_out"};

bool has(const std::vector<std::string>& v, const std::string& what) {
    return std::find(v.begin(), v.end(), what) != v.end();
}

std::string describe(const ClientPorts& c) {
    std::string s = "ports:";
    for (const std::string& p : c.ports) s += " " + p;
    for (const auto& [name, to] : {std::pair{"out_L", &c.left}, std::pair{"out_R", &c.right},
                                   std::pair{"midi_out", &c.midi}}) {
        s += std::string("; ") + name + " to";
        for (const std::string& p : *to) s += " " + p;
    }
    return s;
}

// Whether the client is back with its ports, connected to the playback and to the tap again
// (the connections made by hand before the restart).
bool backWithConnections(const ClientPorts& c) {
    return c.ports == kGyrotonePorts && has(c.left, "system:playback_1") &&
           has(c.left, "gyrotone-tap:in_L") && has(c.right, "system:playback_2") &&
           has(c.right, "gyrotone-tap:in_R") && has(c.midi, "gyrotone-tap:midi_in");
}

// The server killed under the program and started again goneMs later at rate and period, the
// tap gone with the old server and a new one on the new: whether the client is back on it
// within five seconds with its ports and connections; when each was back, in *back.
testing::AssertionResult restartUnder(JackServer& jack, std::unique_ptr<JackTap>& tap, int goneMs,
                                      e2e::Restarted* back = nullptr, int rate = JackServer::kRate,
                                      int period = JackServer::kPeriod) {
    const auto letGo = [&] { tap.reset(); };
    const int64_t serverNs = jack.restart(goneMs, letGo, rate, period);
    if (serverNs < 0)
        return testing::AssertionFailure() << "the server did not start again: " << jack.why();
    tap = std::make_unique<JackTap>(jack.name(), 10);
    if (!tap->ok())
        return testing::AssertionFailure() << "no tap on the new server: " << tap->why() << "\n"
                                           << jack.logTail();
    const int64_t clientNs =
        e2e::backAt(serverNs, [&] { return backWithConnections(clientPorts(*tap)); });
    if (back) *back = {serverNs, clientNs};
    if (clientNs < 0)
        return testing::AssertionFailure() << describe(clientPorts(*tap)) << "\n" << jack.logTail();
    return testing::AssertionSuccess();
}

// The server killed and started again under the same name: within five seconds the client is
// back with its ports, connected to the playback as at start and to the tap as the user had
// connected it (the tap is a client that is back too), and out_L plays the sequence on its grid:
// it went on through the restart.
TEST_F(Jack, TheClientComesBackWithItsPortsAndConnectionsWhenTheServerRestarts) {
    Playing playing;
    ASSERT_NO_FATAL_FAILURE(startPlaying(playing));
    JackServer& jack = playing.jack;
    Gyrotone& g = playing.g;
    std::unique_ptr<JackTap>& tap = playing.tap;
    tap->record();
    g.key("s");
    e2e::sleepMs(2800);
    tap->stop();
    const double rate = tap->rate();
    const std::vector<e2e::HeardNote> before =
        e2e::notesFromSilence(tap->left(), rate, tap->firstFrameNs(), e2e::kPatternNotes);
    ASSERT_GE(before.size(), 3u) << "the sequence plays before the restart";
    const int64_t origin = e2e::gridOrigin(before);
    SCOPED_TRACE("before: " + e2e::describe(before, origin));

    e2e::Restarted restarted;
    ASSERT_TRUE(restartUnder(jack, tap, 1500, &restarted)) << g.err() << proc::threadWaits(g.pid());
    const int64_t back = restarted.serverNs;
    tap->record();
    e2e::sleepMs(3000);
    tap->stop();
    const std::vector<e2e::HeardNote> after =
        e2e::notesFromSilence(tap->left(), rate, tap->firstFrameNs(), e2e::kPatternNotes);
    SCOPED_TRACE("after: " + e2e::describe(after, origin));
    ASSERT_GE(after.size(), 2u) << "out_L carries no notes after the restart\n" << g.err();
    std::printf(
        "JACK back: Gyrotone joined and connected after %lld ms, the first note heard "
        "after %lld ms (recorded from %lld ms on)\n",
        static_cast<long long>((restarted.programNs - back) / e2e::kMs),
        static_cast<long long>((after[0].atNs - back) / e2e::kMs),
        static_cast<long long>((tap->firstFrameNs() - back) / e2e::kMs));
    EXPECT_LT(after[0].atNs - back, e2e::kBackWithinNs);
    const std::vector<e2e::HeardNote> timed = e2e::timedNotes(after, tap->firstFrameNs());
    ASSERT_GE(timed.size(), 2u) << "too few notes to time after the restart";
    e2e::expectOnTheGrid(timed, origin);
    const std::string err = g.err();
    EXPECT_EQ(count(err, "gyrotone: the JACK server has gone away"), 1) << err;
    EXPECT_EQ(count(err, "gyrotone: the JACK server is back"), 1) << err;
    EXPECT_LT(count(err, "\n"), 10) << "a burst of messages:\n" << err.substr(0, 2000);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << err;
}

// The fundamental of the tone that starts at atNs in a recording at rate whose first sample
// sounded at firstNs: the median length of its cycles, from rising zero crossings placed
// between their samples, from 150 to 300 ms into its step of 350 ms, past the frames that
// strike it again (each of which restarts its sound).
double fundamentalHz(const std::vector<float>& s, double rate, int64_t firstNs, int64_t atNs) {
    const auto from = static_cast<std::size_t>(
        std::max<double>(0.0, static_cast<double>(atNs - firstNs) * rate / 1e9 + 0.15 * rate));
    const std::size_t to = std::min(s.size(), from + static_cast<std::size_t>(0.15 * rate));
    std::vector<double> crossings, cycles;
    for (std::size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    for (std::size_t i = 1; i < crossings.size(); ++i)
        cycles.push_back(crossings[i] - crossings[i - 1]);
    if (cycles.empty()) return 0.0;
    std::nth_element(cycles.begin(), cycles.begin() + cycles.size() / 2, cycles.end());
    return rate / cycles[cycles.size() / 2];
}

// The fundamental of each heard note, by its pitch.
std::map<int, double> fundamentals(const std::vector<e2e::HeardNote>& heard, const JackTap& tap) {
    std::map<int, double> hz;
    for (const e2e::HeardNote& n : heard)
        hz[n.note] = fundamentalHz(tap.left(), tap.rate(), tap.firstFrameNs(), n.atNs);
    return hz;
}

// The server killed and started again at another rate (44.1 kHz after 48 kHz) or period (128
// frames after 256): the knobs' notes keep the pitch they had within a cent, the sequence its
// grid, and MIDI out its time on the new server's frames: each note-on a moment before its
// sound.
TEST_F(Jack, AServerBackAtAnotherRateOrPeriodKeepsThePitchAndTheGrid) {
    struct Case {
        int rate;
        int period;
    };
    for (const Case c : {Case{44100, 256}, Case{48000, 128}}) {
        SCOPED_TRACE("back at " + std::to_string(c.rate) + " Hz, " + std::to_string(c.period) +
                     " frames");
        Playing playing;
        ASSERT_NO_FATAL_FAILURE(startPlaying(playing));
        JackServer& jack = playing.jack;
        Gyrotone& g = playing.g;
        std::unique_ptr<JackTap>& tap = playing.tap;
        tap->record();
        g.key("s");
        e2e::sleepMs(2800);
        tap->stop();
        const std::vector<e2e::HeardNote> before = e2e::notesFromSilence(
            tap->left(), tap->rate(), tap->firstFrameNs(), e2e::kPatternNotes);
        ASSERT_GE(before.size(), 3u) << "the sequence plays before the restart";
        const int64_t origin = e2e::gridOrigin(before);
        SCOPED_TRACE("before: " + e2e::describe(before, origin));
        const std::map<int, double> pitch = fundamentals(before, *tap);

        ASSERT_TRUE(restartUnder(jack, tap, 1500, nullptr, c.rate, c.period))
            << g.err() << proc::threadWaits(g.pid());
        ASSERT_EQ(tap->rate(), c.rate);
        ASSERT_EQ(tap->period(), c.period);
        tap->record();
        e2e::sleepMs(3000);
        tap->stop();
        const double rate = tap->rate();
        const std::vector<e2e::HeardNote> after =
            e2e::notesFromSilence(tap->left(), rate, tap->firstFrameNs(), e2e::kPatternNotes);
        SCOPED_TRACE("after: " + e2e::describe(after, origin));
        const std::vector<e2e::HeardNote> timed = e2e::timedNotes(after, tap->firstFrameNs());
        ASSERT_GE(timed.size(), 3u) << "too few notes after the restart\n" << g.err();
        e2e::expectOnTheGrid(timed, origin);
        for (const auto& [note, hz] : fundamentals(timed, *tap)) {
            ASSERT_EQ(pitch.count(note), 1u) << note;
            const double cents = 1200.0 * std::log2(hz / pitch.at(note));
            std::printf("note %d: %.3f Hz before, %.3f Hz after (%+.2f cents)\n", note,
                        pitch.at(note), hz, cents);
            EXPECT_LT(std::fabs(cents), 1.0) << "note " << note;
        }
        // MIDI out on the new server's frames: every note-on the same time before its sound.
        const std::vector<MidiIn> ons = only(tap->midi(), isNoteOn);
        std::vector<double> leads;
        for (const e2e::HeardNote& n : timed) {
            const double heard = static_cast<double>(n.atNs - tap->firstFrameNs()) / 1e9;
            double nearest = 1e9;
            for (const MidiIn& on : ons) {
                const double t = static_cast<double>(on.frame - tap->firstFrame()) / rate;
                if (std::fabs(heard - t) < std::fabs(heard - nearest)) nearest = t;
            }
            leads.push_back(heard - nearest);
        }
        const auto [least, most] = std::minmax_element(leads.begin(), leads.end());
        std::printf("sound after its note-on: %.2f to %.2f ms\n", *least * 1000, *most * 1000);
        // Each sound follows its note-on by a few milliseconds: the knobs' output keeps a margin
        // for its renderer that MIDI out does not need, and MIDI out takes each period's time
        // as JACK's clock gives it, which jitters by a millisecond or two on short periods.
        EXPECT_GE(*least, -0.001) << "a note sounds before its note-on";
        EXPECT_LT(*most, 0.010) << "a note-on far from its sound";
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
    }
}

// Ten restarts in a row while playing: the client is back after each, no thread or memory is
// left behind, every MIDI note on the last server is released, nothing sounds on after "s",
// and "q" ends the program.
TEST_F(Jack, TenRestartsInARowLeaveNoNoteHangingAndNothingBehind) {
    Playing playing;
    ASSERT_NO_FATAL_FAILURE(startPlaying(playing));
    JackServer& jack = playing.jack;
    Gyrotone& g = playing.g;
    std::unique_ptr<JackTap>& tap = playing.tap;
    g.key("s");
    e2e::sleepMs(1000);
    constexpr int kRestarts = 10;
    const auto restartOnce = [&](int goneMs) {
        ASSERT_TRUE(restartUnder(jack, tap, goneMs)) << g.err() << proc::threadWaits(g.pid());
    };
    ASSERT_NO_FATAL_FAILURE(e2e::expectRestartsLeaveNothingBehind(g, kRestarts, restartOnce));

    tap->record();
    e2e::sleepMs(1500);
    g.key("s");
    e2e::sleepMs(2000);
    tap->stop();
    const std::vector<float> left = tap->left();
    ASSERT_GT(left.size(), static_cast<std::size_t>(tap->rate()));
    EXPECT_FALSE(e2e::notesFromSilence(left, tap->rate(), 0, e2e::kPatternNotes).empty())
        << "not heard after the last restart";
    const auto second = static_cast<std::size_t>(tap->rate());
    EXPECT_LT(e2e::rms(left, left.size() - second, second), 0.003) << "a note hangs";
    const std::vector<MidiIn> midi = tap->midi();
    EXPECT_GT(only(midi, isNoteOn).size(), 0u);
    EXPECT_EQ(unreleased(midi), 0) << "MIDI notes without a release";
    const std::string err = g.err();
    EXPECT_EQ(count(err, "gyrotone: the JACK server has gone away"), kRestarts) << err;
    EXPECT_EQ(count(err, "gyrotone: the JACK server is back"), kRestarts) << err;
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << err;
}

// A server that stalls takes no events: once the queue to its callback is full, each event is
// dropped and counted, and said on standard error at most once a second. One circle of six
// knobs at the fastest tempo posts 13 events a 50 ms step, so the queue of 1024 fills in about
// four seconds.
TEST_F(Jack, EventsAStalledServerCannotTakeAreDroppedAndCountedOnceASecond) {
    JackServer jack(headless_->dir());
    ASSERT_TRUE(jack.ok()) << jack.why();
    Gyrotone g(*headless_, argv({"--midi-out"}), env(jack.name(), true));
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    for (int i = 0; i < 5; ++i) g.key("underscore");
    for (int i = 0; i < 18; ++i) g.key("greater");
    for (int k = 0; k < 6; ++k) g.pressKnob(1, k, 1);
    jack.pause();
    g.key("s");
    const int64_t t0 = e2e::nowNs();
    e2e::sleepMs(9000);
    const std::string err = g.err();
    const double seconds = (e2e::nowNs() - t0) / 1e9;
    jack.resume();
    const int lines = count(err, "MIDI events dropped");
    EXPECT_GE(lines, 2) << err;
    EXPECT_LE(lines, static_cast<int>(seconds) + 1) << err;
    // Each line counts all dropped so far: the numbers grow.
    long last = 0;
    for (size_t at = 0; (at = err.find("gyrotone: ", at)) != std::string::npos; ++at) {
        const long n = std::atol(err.c_str() + at + 10);
        if (n == 0) continue;
        EXPECT_GT(n, last) << err;
        last = n;
    }
    EXPECT_GT(last, 0) << err;
    std::printf("%d reports in %.1f s, %ld events dropped\n", lines, seconds, last);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

// No server: the program says so, plays through the desktop's server, and starts no JACK
// server of its own, even where libjack would be allowed to.
TEST_F(Jack, WithoutAServerItSaysSoAndPlaysThroughTheDefaultOutput) {
    const std::string name = JackServer::unusedName();
    e2e::EnvVars e = env(name, false);
    e.erase("JACK_NO_START_SERVER");
    Gyrotone g(*headless_, argv({"--audio", "jack", "--midi-out"}), e);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    EXPECT_EQ(
        count(g.err(), "gyrotone: no JACK server is running: playing through the default output"),
        1)
        << g.err();
    EXPECT_EQ(e2e::knobStreams(*headless_), 1);
    EXPECT_FALSE(JackServer::answers(name)) << "a server was started";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

}  // namespace
