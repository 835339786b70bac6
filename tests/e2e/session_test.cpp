// SPDX-License-Identifier: GPL-3.0-or-later
// Playing in a session end to end: the real binary with --sync, against real peers and servers.
// Link against Debian's LinkHut, on a private jackd -d dummy, in a private network of this test
// process (Link finds its peers by multicast on every interface that is up, the loopback too,
// so tests running at once never meet); a MIDI clock from a JACK client of the tests; JACK
// transport from jack_transport; and the bad inputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "comeback_pattern.h"
#include "harness.h"
#include "headless_suite.h"
#include "jack_fixture.h"
#include "link_hut.h"
#include "private_network.h"

namespace {

using e2e::Gyrotone;
using e2e::JackServer;
using e2e::LinkHut;
using e2e::LinkHutStatus;

// Before main and before any thread, so that everything the tests start shares it.
const std::string g_network = e2e::enterPrivateNetwork();

constexpr int kJoinMs = 10000;        // Link's discovery and measurement take a second or two
constexpr double kTolerance = 0.003;  // onsets within 3 ms of the session's beat
// Half a beat at 120 BPM: a stop pressed that long after a whole number of beats from the start
// falls between two beats, never on one.
constexpr int kOffTheBeatMs = 250;

// Four circles shown and Do on circle 1's first knob: with a step a sixteenth, it sounds on
// every beat of the session and is silent in between.
const char* const kOnTheBeat =
    "gyrotone-pattern 1\ncircles 4\nrate 20\n"
    "Do - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n";

std::string listMs(const std::vector<double>& seconds) {
    std::string s;
    char buffer[32];
    for (const double t : seconds) {
        std::snprintf(buffer, sizeof buffer, "%.2f ", t * 1000.0);
        s += buffer;
    }
    return s + "ms";
}

std::string listPorts(const std::vector<std::string>& ports) {
    std::string s;
    for (const std::string& p : ports) s += " " + p;
    return s;
}

// The cases' set-up, as a JACK user makes it: every case has a private JACK server of its own
// (started before it, as a user's runs before the program), and starts on it the program with
// --sync, the peers and the clients of the tests it needs. Each start asserts what it needs, so
// a case calls it under ASSERT_NO_FATAL_FAILURE; what a case started goes after it, the clients
// first and the server last.
class Session : public e2e::HeadlessSuite<Session> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(e2e::HeadlessSuite<Session>::SetUp());
        ASSERT_TRUE(g_network.empty()) << "no private network: " << g_network;
        jack_ = std::make_unique<JackServer>(headless_->dir());
        ASSERT_TRUE(jack_->ok()) << jack_->why();
    }
    static std::vector<std::string> argv(const std::vector<std::string>& args) {
        std::vector<std::string> v{e2e::binaryPath()};
        v.insert(v.end(), args.begin(), args.end());
        return v;
    }
    // The environment of a client of the server (with tones, the program's on the pure tones).
    e2e::EnvVars env(bool tones = false) const {
        e2e::EnvVars extra = jack_->env();
        if (tones) extra["GYROTONE_SOUND_DIR"] = e2e::testSoundsDir();
        return e2e::programEnv(*headless_, extra);
    }
    // A pattern file of text, for the program to load.
    static std::string pattern(const std::string& name, const char* text) {
        const std::string path = headless_->dir() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // The program with args on the server, its window up.
    void startProgram(const std::vector<std::string>& args, bool tones = false) {
        g_.reset();
        g_ = std::make_unique<Gyrotone>(*headless_, argv(args), env(tones));
        ASSERT_TRUE(g_->waitForWindow()) << g_->err();
    }
    // The program following source on the JACK output (with the options more), playing
    // kOnTheBeat on the pure tones.
    void startOnTheBeat(const std::string& source, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"--sync", source, "--audio", "jack"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(pattern("beat.gyro", kOnTheBeat));
        startProgram(args, true);
    }
    // LinkHut on the server, with Link on (it starts with Link off), and start/stop sync where
    // startStop.
    void startLinkHut(const std::string& log, bool startStop) {
        hut_.reset();
        hut_ = std::make_unique<LinkHut>(env(), headless_->dir() + "/" + log);
        hut_->press("a");
        if (startStop) hut_->press("s");
    }
    // Until the program prints what a session with LinkHut in it shows on its line.
    void waitForTheSession(const std::string& line = "(Link, 1 peer)") {
        ASSERT_TRUE(g_->waitForOutput(line, kJoinMs)) << g_->out() << g_->err();
    }
    // LinkHut and the program following it on the JACK output in one session, with start/stop
    // sync, and LinkHut's space starting them both.
    void playInLinkHutsSession(const std::string& log) {
        ASSERT_NO_FATAL_FAILURE(startLinkHut(log, true));
        ASSERT_NO_FATAL_FAILURE(startOnTheBeat("link"));
        ASSERT_NO_FATAL_FAILURE(waitForTheSession());
        hut_->press(" ");
        ASSERT_TRUE(hut_->waitFor([](const LinkHutStatus& s) { return s.playing; }, 5000).playing);
    }
    // The tests' MIDI clock into Gyrotone:midi_in, once the program has the port, and a tap with
    // room for seconds, its right input on right and its MIDI input on midi ("" for none).
    void startClockAndTap(int seconds, const std::string& right = "Gyrotone:out_L",
                          const std::string& midi = "") {
        tap_.reset();
        clock_.reset();
        clock_ = std::make_unique<e2e::JackClockSender>(jack_->name());
        tap_ = std::make_unique<e2e::JackTap>(jack_->name(), seconds);
        ASSERT_TRUE(clock_->ok() && tap_->ok());
        ASSERT_TRUE(tap_->waitForPort("Gyrotone:midi_in", 10000)) << g_->err();
        ASSERT_TRUE(clock_->connect("Gyrotone:midi_in"));
        ASSERT_TRUE(tap_->connect("", right, midi));
    }
    // A tap with room for seconds, once the program has out_L: out_L on its right input, left
    // on its left and midi on its MIDI input ("" for none).
    void startTap(const std::string& left = "", const std::string& midi = "", int seconds = 20) {
        tap_.reset();
        tap_ = std::make_unique<e2e::JackTap>(jack_->name(), seconds);
        ASSERT_TRUE(tap_->ok());
        ASSERT_TRUE(tap_->waitForPort("Gyrotone:out_L", 10000)) << g_->err();
        ASSERT_TRUE(tap_->connect(left, "Gyrotone:out_L", midi));
    }
    // The clock plays script, recorded by the tap from a moment before; during runs while it
    // plays. The recording stops a second after the script's end, or after limitMs.
    void playClock(const std::vector<e2e::MidiOut>& script, int limitMs,
                   const std::function<void()>& during = {}) {
        tap_->record();
        e2e::sleepMs(200);
        clock_->play(script);
        if (during) during();
        for (int waited = 0; !clock_->done() && waited < limitMs; waited += 100) e2e::sleepMs(100);
        e2e::sleepMs(1000);
        tap_->stop();
        ASSERT_TRUE(clock_->done());
    }
    // The server frames the clock's pulses of script fell on, as the script put them there.
    std::vector<int64_t> pulseFrames(const std::vector<e2e::MidiOut>& script) const {
        std::vector<int64_t> pulses;
        for (const e2e::MidiOut& m : script)
            if (m.bytes[0] == 0xf8) pulses.push_back(clock_->startFrame() + m.frame);
        return pulses;
    }
    // The tap's right input played before the server frame stop, and nothing is heard from it
    // on: a fiftieth of the notes' peak at most.
    void expectSilentFrom(int64_t stop) const {
        const std::vector<float> out = tap_->right();
        const int64_t at = stop - tap_->firstFrame();
        ASSERT_GT(at, 0);
        ASSERT_LT(static_cast<std::size_t>(at), out.size());
        float before = 0.0f, after = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i) {
            float& peak = static_cast<int64_t>(i) < at ? before : after;
            peak = std::max(peak, std::fabs(out[i]));
        }
        std::printf("peak %.4f before the stop, %.6f after\n", before, after);
        ASSERT_GT(before, 0.0f) << "it played before the stop";
        EXPECT_LT(after, before / 50.0f) << "a sound after the stop";
    }
    // `q` ends the program, with status 0.
    void quit() {
        g_->key("q");
        EXPECT_EQ(g_->waitExit(), 0) << g_->err();
    }

    // What a case started, in the order it started; they go in the other.
    std::unique_ptr<JackServer> jack_;
    std::unique_ptr<Gyrotone> g_;
    std::unique_ptr<LinkHut> hut_;
    std::unique_ptr<e2e::JackClockSender> clock_;
    std::unique_ptr<e2e::JackTap> tap_;
};

TEST_F(Session, EachSeesTheOtherAsAPeer) {
    ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-peers.log", false));
    ASSERT_TRUE(hut_->waitFor([](const LinkHutStatus& s) { return s.enabled; }, 5000).enabled)
        << hut_->output();
    ASSERT_NO_FATAL_FAILURE(startProgram({"--sync", "link", "--audio", "jack"}));
    EXPECT_EQ(hut_->waitFor([](const LinkHutStatus& s) { return s.peers == 1; }, kJoinMs).peers, 1)
        << hut_->output();
    EXPECT_TRUE(g_->waitForOutput("(Link, 1 peer)", kJoinMs)) << g_->out() << g_->err();
    quit();
    // The peer that left is gone from LinkHut's count.
    EXPECT_EQ(hut_->waitFor([](const LinkHutStatus& s) { return s.peers == 0; }, kJoinMs).peers, 0);
}

// TEMPO-3 of Link's test plan, three times over: the program's own tempo (the pattern's 171
// steps a minute, 42.9 BPM) never wins over a session that runs at 130 BPM.
TEST_F(Session, JoiningLeavesTheSessionTempoAsItIs) {
    ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-tempo3.log", false));
    hut_->press("eeeeeeeeee");  // 120 to 130 BPM
    ASSERT_NEAR(hut_->waitFor([](const LinkHutStatus& s) { return s.tempo > 129.5; }, 5000).tempo,
                130.0, 0.01)
        << hut_->output();
    e2e::sleepMs(1000);  // the session is older than a newcomer's by more than Link's epsilon
    for (int run = 0; run < 3; ++run) {
        ASSERT_NO_FATAL_FAILURE(startProgram({"--sync", "link", "--audio", "jack"}));
        EXPECT_TRUE(g_->waitForOutput("tempo: 130 BPM (Link, 1 peer)", kJoinMs))
            << "run " << run << ":\n"
            << g_->out() << g_->err();
        e2e::sleepMs(1000);
        const LinkHutStatus s = hut_->status();
        EXPECT_EQ(s.peers, 1) << run;
        EXPECT_NEAR(s.tempo, 130.0, 0.01) << "run " << run << " reset the session's tempo";
        quit();
        hut_->waitFor([](const LinkHutStatus& st) { return st.peers == 0; }, kJoinMs);
    }
}

// TEMPO-1: a tempo change on LinkHut reaches the program.
TEST_F(Session, ATempoChangeOfAPeerReachesTheProgram) {
    ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-tempo1.log", false));
    ASSERT_NO_FATAL_FAILURE(startProgram({"--sync", "link", "--audio", "jack"}));
    ASSERT_NO_FATAL_FAILURE(waitForTheSession("tempo: 120 BPM (Link, 1 peer)"));
    hut_->press("eee");
    EXPECT_TRUE(g_->waitForOutput("tempo: 123 BPM (Link, 1 peer)", 5000)) << g_->out();
    hut_->press("wwwww");
    EXPECT_TRUE(g_->waitForOutput("tempo: 118 BPM (Link, 1 peer)", 5000)) << g_->out();
    quit();
}

// TEMPO-1 the other way, and STARTSTOPSTATE-2, on either output: the program's `s` starts
// LinkHut playing, its `>` and `<` reach LinkHut while both play (committed on the audio
// thread), and so do Ctrl+Z and Ctrl+Y of the last of them; `s` stops LinkHut again.
TEST_F(Session, TheProgramsTempoAndStartStopReachThePeer) {
    const std::vector<std::vector<std::string>> outputs = {{"--audio", "jack"}, {}};
    for (const std::vector<std::string>& output : outputs) {
        SCOPED_TRACE(output.empty() ? "default output" : "JACK");
        ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-both.log", true));
        ASSERT_TRUE(hut_->waitFor([](const LinkHutStatus& s) { return s.startStopSync; }, 5000)
                        .startStopSync);
        const std::string saved =
            headless_->dir() + "/saved" + std::to_string(output.size()) + ".gyro";
        std::vector<std::string> args{"--sync", "link"};
        args.insert(args.end(), output.begin(), output.end());
        args.push_back(saved);
        ASSERT_NO_FATAL_FAILURE(startProgram(args));
        ASSERT_NO_FATAL_FAILURE(waitForTheSession("tempo: 120 BPM (Link, 1 peer)"));
        EXPECT_FALSE(hut_->status().playing);
        g_->key("s");
        EXPECT_TRUE(hut_->waitFor([](const LinkHutStatus& s) { return s.playing; }, 5000).playing);
        // LinkHut's tempo once it is past 121.5 BPM, up or down.
        auto hutTempo = [&](bool up) {
            auto past = [up](const LinkHutStatus& s) {
                return up ? s.tempo > 121.5 : s.tempo < 121.5;
            };
            return hut_->waitFor(past, 5000).tempo;
        };
        g_->key("greater");
        g_->key("greater");
        EXPECT_NEAR(hutTempo(true), 122.0, 0.01);
        g_->key("less");
        EXPECT_NEAR(hutTempo(false), 121.0, 0.01);
        EXPECT_TRUE(g_->waitForOutput("tempo: 121 BPM (Link, 1 peer)", 5000)) << g_->out();
        // Undone, the session's tempo goes back for the peer too, as `>` would move it; redone,
        // it comes again.
        g_->key("ctrl+z");
        EXPECT_NEAR(hutTempo(true), 122.0, 0.01);
        g_->key("ctrl+y");
        EXPECT_NEAR(hutTempo(false), 121.0, 0.01);
        g_->key("s");
        EXPECT_FALSE(
            hut_->waitFor([](const LinkHutStatus& s) { return !s.playing; }, 5000).playing);
        // The pattern keeps its own rate: the session's tempo is not the pattern's.
        g_->key("ctrl+s");
        ASSERT_TRUE(g_->waitForOutput(saved, 5000)) << g_->out() << g_->err();
        EXPECT_NE(e2e::readFile(saved).find("\nrate 20 "), std::string::npos)
            << e2e::readFile(saved);
        quit();
    }
}

// Two programs showing the same circles in one session play in phase: LinkHut starts them
// both, and their notes on the same server come within 3 ms of each other, note for note. The
// one that hears of the start later may find LinkHut's first beat too near to sound on time:
// it lets that beat go and comes in on the next, never late.
TEST_F(Session, TwoProgramsPlayInPhase) {
    ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-two.log", true));
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("link"));
    // The second on a display of its own, as on a second machine: two windows on one display
    // without a window manager keep one of them from drawing, and today its frames with it.
    e2e::Headless elsewhere;
    ASSERT_TRUE(elsewhere.ok());
    e2e::EnvVars secondEnv = jack_->env();
    secondEnv["GYROTONE_SOUND_DIR"] = e2e::testSoundsDir();
    const std::string file = pattern("beat-elsewhere.gyro", kOnTheBeat);
    Gyrotone second(elsewhere, argv({"--sync", "link", "--audio", "jack", file}),
                    e2e::programEnv(elsewhere, secondEnv));
    ASSERT_TRUE(second.waitForWindow()) << second.err();
    ASSERT_TRUE(second.waitForOutput("(Link, 2 peers)", kJoinMs)) << second.out();
    e2e::JackTap tap(jack_->name(), 20);
    ASSERT_TRUE(tap.ok()) << tap.why();
    const std::vector<std::string> outs = tap.ports("^Gyrotone.*:out_L$");
    ASSERT_EQ(outs.size(), 2u);
    ASSERT_TRUE(tap.connect(outs[0], outs[1], ""));
    tap.record();
    hut_->press(" ");
    // Stopped between beats: a stop that falls on a beat may reach one program before it has
    // placed that beat's notes and the other after, as it would between any two peers.
    e2e::sleepMs(6000 + kOffTheBeatMs);
    hut_->press(" ");
    e2e::sleepMs(1000);
    tap.stop();
    const double rate = tap.rate();
    std::vector<double> a = e2e::firstSounds(tap.left(), rate);
    std::vector<double> b = e2e::firstSounds(tap.right(), rate);
    ASSERT_GE(a.size(), 8u) << g_->out() << g_->err();
    ASSERT_GE(b.size(), 8u) << second.out() << second.err();
    const std::string both = "the first: " + listMs(a) + "\nthe second: " + listMs(b);
    ASSERT_LE(std::max(a.size(), b.size()) - std::min(a.size(), b.size()), 1u) << both;
    // The beat one of them let go: the other's first note, a beat before the notes they share.
    std::vector<double>& longer = a.size() > b.size() ? a : b;
    if (a.size() != b.size()) {
        EXPECT_GT(longer[1] - longer[0], 0.4) << "the note let go is a beat early\n" << both;
        longer.erase(longer.begin());
    }
    std::vector<double> off;
    for (std::size_t i = 0; i < a.size(); ++i) off.push_back(b[i] - a[i]);
    std::printf("second program after the first: %s\n", listMs(off).c_str());
    for (const double o : off) EXPECT_LT(std::fabs(o), kTolerance) << both;
    quit();
}

// AUDIOENGINE-1 of Link's test plan, with start/stop sync: LinkHut plays, the program starts
// with it, and on the same JACK server its onsets fall within 3 ms of LinkHut's clicks, beat
// for beat; when LinkHut stops, the program stops (STARTSTOPSTATE-1).
TEST_F(Session, OnsetsFallOnLinkHutsClicks) {
    ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-onsets.log", true));
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("link", {"--midi-out"}));
    ASSERT_NO_FATAL_FAILURE(waitForTheSession());
    ASSERT_NO_FATAL_FAILURE(startTap("LinkHut:out_1", "Gyrotone:midi_out"));
    tap_->record();
    hut_->press(" ");
    ASSERT_TRUE(hut_->waitFor([](const LinkHutStatus& s) { return s.playing; }, 5000).playing);
    e2e::sleepMs(8000 + kOffTheBeatMs);  // stopped between beats, as in TwoProgramsPlayInPhase
    std::printf("LinkHut printed: %s\n", hut_->status().line.c_str());
    hut_->press(" ");
    e2e::sleepMs(1500);
    tap_->stop();
    const double rate = tap_->rate();
    const std::vector<double> clicks = e2e::firstSounds(tap_->left(), rate);
    const std::vector<double> notes = e2e::firstSounds(tap_->right(), rate);
    ASSERT_GE(clicks.size(), 12u) << "8 s at 120 BPM";
    // Every click from the second bar on has its note, and the last note is the last click's.
    std::vector<double> from;
    for (const double t : notes)
        if (t > clicks[0] + 2.0) from.push_back(t);
    ASSERT_GE(from.size(), 10u) << listMs(notes);
    const std::vector<double> off = e2e::offsetsFromNearest(from, clicks);
    std::printf("onset after LinkHut's click: %s\n", listMs(off).c_str());
    for (const double o : off) EXPECT_LT(std::fabs(o), kTolerance) << listMs(off);
    EXPECT_LT(std::fabs(notes.back() - clicks.back()), kTolerance) << "stopped with LinkHut";
    // MIDI out keeps the session's time: its note-ons on the clicks, its clock at 24 pulses a
    // beat of 120 BPM (20.833 ms apart).
    std::vector<double> noteOns, pulses;
    for (const e2e::MidiIn& m : tap_->midi()) {
        const double t = static_cast<double>(m.frame - tap_->firstFrame()) / rate;
        if (m.size == 3 && (m.bytes[0] & 0xf0) == 0x90 && m.bytes[2] > 0 && t > clicks[0] + 2.0)
            noteOns.push_back(t);
        if (m.size == 1 && m.bytes[0] == 0xf8) pulses.push_back(t);
    }
    ASSERT_GE(noteOns.size(), 10u);
    const double period = tap_->period() / rate;
    for (const double o : e2e::offsetsFromNearest(noteOns, clicks))
        EXPECT_LT(std::fabs(o), period) << "a note-on " << o * 1000 << " ms from its click";
    ASSERT_GE(pulses.size(), 200u);
    EXPECT_NEAR((pulses.back() - pulses[24]) / static_cast<double>(pulses.size() - 25), 0.5 / 24,
                0.0001);
    quit();
}

// A MIDI clock source of the tests on the same server: Start, 120 BPM, 150 BPM, Stop, Continue,
// a Song Position Pointer and Continue again. From the third beat on each note sounds within
// 3 ms of its pulse, nothing sounds after Stop, and the pointer sets the step.
TEST_F(Session, MidiClockOnsetsFallOnTheirPulses) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("midi"));
    ASSERT_NO_FATAL_FAILURE(startClockAndTap(30, "Gyrotone:out_L", "gyrotone-clock:midi_out"));
    const double rate = JackServer::kRate;
    std::vector<e2e::MidiOut> script;
    auto at = [&](int64_t frame, std::initializer_list<uint8_t> bytes) {
        e2e::MidiOut m{frame, static_cast<int>(bytes.size()), {0, 0, 0}};
        std::copy(bytes.begin(), bytes.end(), m.bytes);
        script.push_back(m);
    };
    at(0, {0xfa});  // Start
    int64_t f = e2e::JackClockSender::clockRun(script, 48, rate, 120.0, 12.0);
    f = e2e::JackClockSender::clockRun(script, f, rate, 150.0, 12.0);
    const int64_t stopAt = f;
    at(f, {0xfc});  // Stop, the clock going on as a stopped machine's does
    f = e2e::JackClockSender::clockRun(script, f + 48, rate, 150.0, 4.0);
    const int64_t continueAt = f;
    at(f, {0xfb});  // Continue
    f = e2e::JackClockSender::clockRun(script, f + 48, rate, 150.0, 6.0);
    at(f, {0xfc});
    const int64_t pointerAt = f + 4800;
    at(pointerAt, {0xf2, 2, 0});  // the third sixteenth of the song
    at(pointerAt + 48, {0xfb});
    f = e2e::JackClockSender::clockRun(script, pointerAt + 96, rate, 150.0, 6.0);
    at(f, {0xfc});
    ASSERT_NO_FATAL_FAILURE(playClock(script, 30000));
    const int64_t start = clock_->startFrame();
    // The pulses on the server's frames, as the clock's script put them there (the tap hears
    // them there too: checked below).
    const std::vector<int64_t> pulses = pulseFrames(script);
    ASSERT_EQ(pulses.size(), 24u * 40u);
    std::vector<int64_t> heard;
    for (const e2e::MidiIn& m : tap_->midi())
        if (m.size == 1 && m.bytes[0] == 0xf8) heard.push_back(m.frame);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), pulses.front());
    EXPECT_EQ(heard.back(), pulses.back());
    std::vector<double> notes = e2e::firstSounds(tap_->right(), rate);
    for (double& t : notes) t = t * rate + static_cast<double>(tap_->firstFrame());  // frames
    auto pulseFrame = [&](std::size_t i) { return static_cast<double>(pulses[i]); };
    // Played from Start: 24 beats, one note a beat on pulses 0, 24, 48, ...
    std::vector<double> played, expected;
    for (const double n : notes)
        if (n < static_cast<double>(start + stopAt)) played.push_back(n);
    for (std::size_t beat = 2; beat < 24; ++beat) expected.push_back(pulseFrame(beat * 24));
    std::vector<double> fromThird;
    for (const double n : played)
        if (n > pulseFrame(2 * 24) - rate * 0.05) fromThird.push_back(n);
    std::vector<double> off = e2e::offsetsFromNearest(fromThird, expected);
    for (double& o : off) o /= rate;
    std::printf("onset after its pulse: %s\n", listMs(off).c_str());
    EXPECT_EQ(fromThird.size(), expected.size()) << listMs(off);
    for (const double o : off) EXPECT_LT(std::fabs(o), kTolerance) << listMs(off);
    // Nothing between Stop and Continue.
    for (const double n : notes)
        EXPECT_FALSE(n > static_cast<double>(start + stopAt) + rate * 0.01 &&
                     n < static_cast<double>(start + continueAt))
            << "a note " << (n - static_cast<double>(start + stopAt)) / rate << " s after Stop";
    // Continue goes on at song position 24 beats, a note on its first pulse (pulse 24 * 28
    // of those sent: 24 while started, 4 beats stopped); the pointer to sixteenth 2 puts the
    // first note of circle 1 two sixteenths (12 pulses) after the pointer's first pulse.
    auto firstNoteAfter = [&](int64_t frame) {
        for (const double n : notes)
            if (n > static_cast<double>(start + frame)) return n;
        return -1.0;
    };
    // (Continue, like Start, comes a moment before its first pulse, too late for that step's
    // notes to be on time: they come late by the lead, less than half a step.)
    EXPECT_NEAR(firstNoteAfter(continueAt), pulseFrame(24 * 28), rate * 0.05);
    EXPECT_NEAR(firstNoteAfter(pointerAt), pulseFrame(24 * 34 + 12), rate * 0.05);
    quit();
}

// A clock whose Stop comes a few milliseconds before its next pulse, when the step foretold for
// that pulse is already on its way to the output: nothing sounds after the Stop, not even the
// start of that step's note.
TEST_F(Session, NothingSoundsAfterAStopJustBeforeAPulse) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("midi"));
    const double rate = JackServer::kRate;
    for (const double beforeMs : {2.0, 5.0, 10.0}) {
        SCOPED_TRACE(std::to_string(beforeMs) + " ms before the pulse");
        // A clock and a tap of their own for each run: each plays its script once.
        ASSERT_NO_FATAL_FAILURE(startClockAndTap(20));
        std::vector<e2e::MidiOut> script;
        script.push_back({0, 1, {0xfa, 0, 0}});
        // Four beats: the Stop comes just before the first pulse of the fifth, a beat of circle 1.
        const int64_t next = e2e::JackClockSender::clockRun(script, 48, rate, 120.0, 4.0);
        const int64_t stopAt = next - static_cast<int64_t>(beforeMs * rate / 1000.0);
        script.push_back({stopAt, 1, {0xfc, 0, 0}});
        ASSERT_NO_FATAL_FAILURE(playClock(script, 10000));
        expectSilentFrom(clock_->startFrame() + stopAt);
    }
    quit();
}

// [SECTION] The JACK server restarted under a synced program

bool hasPort(const std::vector<std::string>& v, const std::string& what) {
    return std::find(v.begin(), v.end(), what) != v.end();
}

// The server killed and started again under the same name, with the clock's client back on it
// too: within five seconds Gyrotone:midi_in is there again, connected to the clock as the user
// had connected it before, and the clock's Start and pulses make the notes sound on out_L on
// their pulses, within 3 ms from the third beat on.
TEST_F(Session, MidiClockIsFollowedAgainWhenTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("midi"));
    ASSERT_NO_FATAL_FAILURE(startClockAndTap(20, ""));
    e2e::sleepMs(500);  // the program hears of the connection

    const int64_t back = jack_->restart(1500, [this] {
        clock_.reset();
        tap_.reset();
    });
    ASSERT_GT(back, 0) << jack_->why();
    clock_ = std::make_unique<e2e::JackClockSender>(jack_->name());
    tap_ = std::make_unique<e2e::JackTap>(jack_->name(), 20);
    ASSERT_TRUE(clock_->ok() && tap_->ok());
    const int64_t rejoined = e2e::backAt(back, [&] {
        return hasPort(tap_->ports("^Gyrotone:"), "Gyrotone:midi_in") &&
               hasPort(tap_->connections("Gyrotone:midi_in"), "gyrotone-clock:midi_out");
    });
    ASSERT_GT(rejoined, 0) << "ports:" << listPorts(tap_->ports("^Gyrotone:")) << "; midi_in from"
                           << listPorts(tap_->connections("Gyrotone:midi_in")) << "\n"
                           << g_->err();
    std::printf("midi_in back and connected to the clock %lld ms after the server\n",
                static_cast<long long>((rejoined - back) / e2e::kMs));
    ASSERT_TRUE(tap_->connect("", "Gyrotone:out_L", ""));

    const double rate = JackServer::kRate;
    std::vector<e2e::MidiOut> script;
    script.push_back({0, 1, {0xfa, 0, 0}});  // Start
    const int64_t f = e2e::JackClockSender::clockRun(script, 48, rate, 120.0, 8.0);
    script.push_back({f, 1, {0xfc, 0, 0}});
    ASSERT_NO_FATAL_FAILURE(playClock(script, 10000));
    const int64_t start = clock_->startFrame();
    const std::vector<int64_t> pulses = pulseFrames(script);
    ASSERT_EQ(pulses.size(), 24u * 8u);
    // Circle 1 sounds on every beat: pulses 0, 24, 48, ...; timed from the third beat on.
    std::vector<double> expected;
    for (std::size_t beat = 2; beat < 8; ++beat)
        expected.push_back(static_cast<double>(pulses[beat * 24]));
    std::vector<double> notes = e2e::firstSounds(tap_->right(), rate);
    ASSERT_FALSE(notes.empty()) << "out_L is silent after the restart\n" << g_->err();
    for (double& t : notes) t = t * rate + static_cast<double>(tap_->firstFrame());  // frames
    EXPECT_GE(notes.front(), static_cast<double>(start)) << "a note before the Start";
    // (The note of the beat the Stop falls on is under way when it comes, as in the case above.)
    std::vector<double> fromThird;
    for (const double n : notes)
        if (n > expected.front() - rate * 0.05 && n < static_cast<double>(start + f))
            fromThird.push_back(n);
    std::vector<double> off = e2e::offsetsFromNearest(fromThird, expected);
    for (double& o : off) o /= rate;
    std::printf("onset after its pulse, after the restart: %s\n", listMs(off).c_str());
    EXPECT_EQ(fromThird.size(), expected.size()) << listMs(off);
    for (const double o : off) EXPECT_LT(std::fabs(o), kTolerance) << listMs(off);
    const std::string err = g_->err();
    EXPECT_NE(err.find("gyrotone: the JACK server is back"), std::string::npos) << err;
    quit();
}

// Link on the JACK output through a server restart: LinkHut and the program play in one session,
// the server is killed and started again, and LinkHut with it (its client went with the old
// server). From five seconds after the server's return on, every onset is within 3 ms of
// LinkHut's click again.
TEST_F(Session, LinkIsFollowedAgainWhenTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(playInLinkHutsSession("linkhut-restart.log"));
    e2e::sleepMs(2000);

    const int64_t back = jack_->restart(1500, [this] { hut_.reset(); });
    ASSERT_GT(back, 0) << jack_->why();
    // LinkHut started again joins the session the program kept, playing.
    ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-restart-back.log", true));
    ASSERT_EQ(hut_->waitFor([](const LinkHutStatus& s) { return s.peers == 1; }, kJoinMs).peers, 1)
        << hut_->output();
    if (!hut_->status().playing) hut_->press(" ");
    ASSERT_TRUE(hut_->waitFor([](const LinkHutStatus& s) { return s.playing; }, 5000).playing);
    e2e::JackTap tap(jack_->name(), 20);
    ASSERT_TRUE(tap.ok()) << tap.why();
    ASSERT_TRUE(tap.waitForPort("Gyrotone:out_L", static_cast<int>(e2e::kBackWithinNs / e2e::kMs)))
        << g_->err();
    ASSERT_TRUE(tap.waitForPort("LinkHut:out_1", 5000));
    ASSERT_TRUE(tap.connectWithin("LinkHut:out_1", "Gyrotone:out_L", "", 5000)) << g_->err();
    tap.record();
    const int64_t recorded = e2e::nowNs();
    e2e::sleepMs(static_cast<int>((back + e2e::kBackWithinNs - recorded) / e2e::kMs) + 4000);
    tap.stop();
    const double rate = tap.rate();
    // From five seconds after the server's return: the recording began that much earlier.
    const double fromS = static_cast<double>(back + e2e::kBackWithinNs - tap.firstFrameNs()) / 1e9;
    std::vector<double> clicks, notes;
    for (const double t : e2e::firstSounds(tap.left(), rate))
        if (t > fromS) clicks.push_back(t);
    for (const double t : e2e::firstSounds(tap.right(), rate))
        if (t > fromS) notes.push_back(t);
    ASSERT_GE(clicks.size(), 6u) << "LinkHut plays: " << hut_->output().substr(0, 400);
    ASSERT_GE(notes.size(), 6u) << "the program plays after the restart\n" << g_->err();
    const std::vector<double> off = e2e::offsetsFromNearest(notes, clicks);
    std::printf("onset after LinkHut's click, after the restart: %s\n", listMs(off).c_str());
    for (const double o : off) EXPECT_LT(std::fabs(o), kTolerance) << listMs(off);
    EXPECT_NE(g_->err().find("gyrotone: the JACK server is back"), std::string::npos) << g_->err();
    quit();
}

// The quiet after a run: no note left hanging, a second after the last note began.
bool silentAtTheEnd(const std::vector<float>& s, double rate) {
    const auto tail = static_cast<std::size_t>(0.3 * rate);
    return s.size() > tail && e2e::rms(s, s.size() - tail, tail) < 1e-4;
}

// jack_transport, jackd2's example client, on a server: its commands come on standard input,
// as typed. The tests hold the pipe open for writing first, so that its opening for reading
// does not wait.
class TransportMaster {
  public:
    TransportMaster(const e2e::EnvVars& env, const std::string& dir, const std::string& name) {
        const std::string fifo = dir + "/" + name + ".in";
        if (mkfifo(fifo.c_str(), 0600) != 0) return;
        commands_ = open(fifo.c_str(), O_RDWR);
        const std::string log = dir + "/" + name + ".out";
        ok_ = commands_ >= 0 && process_.spawn({"jack_transport"}, env, log, log + ".err", fifo);
    }
    ~TransportMaster() {
        if (ok_) type("quit");
        if (commands_ >= 0) close(commands_);
        if (ok_ && process_.wait(5000) == -1) process_.kill();
    }
    TransportMaster(const TransportMaster&) = delete;
    TransportMaster& operator=(const TransportMaster&) = delete;
    bool ok() const { return ok_; }
    void type(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(commands_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The timebase master at 120 BPM, stopped at frame 0, and half a second for the clients on
    // the server to read it.
    void lead() {
        type("master");
        type("tempo 120");
        type("locate 0");
        e2e::sleepMs(500);
    }

  private:
    int commands_ = -1;
    e2e::Process process_;
    bool ok_ = false;
};

// The onsets on the tap's right input against the beats of the timebase master, as the tap read
// the transport each period, in seconds after the nearest beat; a note while the transport
// stood fails the test.
std::vector<double> offsetsFromTheTransportsBeats(const e2e::JackTap& tap) {
    const double rate = tap.rate();
    const std::vector<e2e::JackTap::TransportAt> periods = tap.transport();
    EXPECT_FALSE(periods.empty());
    // The master's beat at a server frame, between the beats it gave the periods around it,
    // or -1 where the transport stood. (jack_transport counts whole ticks a period, so its
    // beats run 2.4 % slower than its tempo says; the master's beats are the session's.)
    auto beatAt = [&](int64_t frame) {
        auto p = std::upper_bound(
            periods.begin(), periods.end(), frame,
            [](int64_t f, const e2e::JackTap::TransportAt& t) { return f < t.frame; });
        if (p == periods.begin() || p == periods.end()) return -1.0;
        const auto& before = *(p - 1);
        if (!before.rolling || !p->rolling || before.beat < 0.0) return -1.0;
        const double along = static_cast<double>(frame - before.frame) /
                             static_cast<double>(p->frame - before.frame);
        return before.beat + along * (p->beat - before.beat);
    };
    std::vector<double> off;
    for (const double t : e2e::firstSounds(tap.right(), rate)) {
        const auto frame = tap.firstFrame() + static_cast<int64_t>(std::llround(t * rate));
        const double beat = beatAt(frame);
        EXPECT_GE(beat, 0.0) << "a note at " << t << " s, while the transport stood";
        off.push_back((beat - std::round(beat)) * 0.5);
    }
    return off;
}

// From the first frame of each roll of the transport to the first note after it began (a note
// up to kTolerance before it included), in seconds: a roll that begins on a beat sounds that beat.
std::vector<double> fromEachRollToItsFirstNote(const e2e::JackTap& tap) {
    const double rate = tap.rate();
    const std::vector<e2e::JackTap::TransportAt> periods = tap.transport();
    std::vector<double> notes;
    for (const double t : e2e::firstSounds(tap.right(), rate))
        notes.push_back(static_cast<double>(tap.firstFrame()) + t * rate);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < periods.size(); ++i) {
        if (!periods[i].rolling || periods[i - 1].rolling) continue;
        const auto start = static_cast<double>(periods[i].frame);
        const auto note = std::lower_bound(notes.begin(), notes.end(), start - kTolerance * rate);
        gaps.push_back(note == notes.end() ? 1e9 : (*note - start) / rate);
    }
    return gaps;
}

// jack_transport as the timebase master at 120 BPM: it plays, stops, locates to bar 3 and plays
// again. Each roll sounds its first beat, the program's notes fall on the transport's beats
// within 3 ms, and none sounds while it stands.
TEST_F(Session, TheProgramFollowsJackTransport) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("jack"));
    ASSERT_NO_FATAL_FAILURE(startTap());
    {
        TransportMaster transport(env(), headless_->dir(), "transport");
        ASSERT_TRUE(transport.ok());
        transport.lead();
        tap_->record();
        transport.type("play");
        e2e::sleepMs(5000);
        transport.type("stop");
        e2e::sleepMs(1500);
        transport.type("locate 192000");  // 4 s at 48 kHz: bar 3 at 120 BPM
        e2e::sleepMs(300);
        transport.type("play");
        e2e::sleepMs(3000);
        transport.type("stop");
        e2e::sleepMs(1000);
        tap_->stop();
    }
    const std::vector<double> off = offsetsFromTheTransportsBeats(*tap_);
    ASSERT_GE(off.size(), 12u) << "about 8 s of beats";
    std::printf("onset after the transport's beat: %s\n", listMs(off).c_str());
    for (const double o : off) EXPECT_LT(std::fabs(o), kTolerance) << listMs(off);
    // Both rolls begin on a beat (frame 0, and bar 3): neither loses it, nor plays it late.
    const std::vector<double> firsts = fromEachRollToItsFirstNote(*tap_);
    std::printf("first note after each roll began: %s\n", listMs(firsts).c_str());
    ASSERT_EQ(firsts.size(), 2u);
    for (const double gap : firsts) EXPECT_LT(std::fabs(gap), kTolerance) << listMs(firsts);
    quit();
}

// The transport stopped by a client on an exact period, a few milliseconds before a beat whose
// step the program has already sent on its way to the output: nothing sounds after the stop,
// not even the start of that step's note. Each run rolls the transport afresh from frame 0.
TEST_F(Session, NothingSoundsAfterTheTransportStopsJustBeforeABeat) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("jack"));
    const double rate = JackServer::kRate;
    TransportMaster master(env(), headless_->dir(), "transport-stop");
    ASSERT_TRUE(master.ok());
    for (const double beforeMs : {1.0, 6.0}) {
        SCOPED_TRACE("standing at least " + std::to_string(beforeMs) + " ms before the beat");
        ASSERT_NO_FATAL_FAILURE(startTap("", "", 10));
        e2e::JackTransportStopper stopper(jack_->name());
        ASSERT_TRUE(stopper.ok());
        master.lead();
        stopper.arm(3.0, static_cast<int64_t>(beforeMs * rate / 1000.0));
        tap_->record();
        master.type("play");
        for (int waited = 0; stopper.stoppedAt() < 0 && waited < 6000; waited += 100)
            e2e::sleepMs(100);
        e2e::sleepMs(1000);
        tap_->stop();
        ASSERT_GE(stopper.stoppedAt(), 0) << "the transport never stopped";
        ASSERT_LT(stopper.stoppedAt(), stopper.beatFrame()) << "the stop came after the beat";
        std::printf("stopped %.2f ms before the beat\n",
                    static_cast<double>(stopper.beatFrame() - stopper.stoppedAt()) * 1000.0 / rate);
        expectSilentFrom(stopper.stoppedAt());
    }
    quit();
}

// The server killed and started again under the same name: the program reads the new server's
// transport. Its "s" rolls it, with jack_transport as the timebase master at 120 BPM, the notes
// fall on the master's beats within 3 ms, and the master's stop stops them.
TEST_F(Session, JackTransportIsFollowedAgainWhenTheServerRestarts) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("jack"));
    {
        e2e::JackTap first(jack_->name(), 1);
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(first.waitForPort("Gyrotone:out_L", 10000)) << g_->err();
    }
    ASSERT_GT(jack_->restart(1500), 0) << jack_->why();
    e2e::JackTap tap(jack_->name(), 20);
    ASSERT_TRUE(tap.ok()) << tap.why();
    ASSERT_TRUE(tap.waitForPort("Gyrotone:out_L", static_cast<int>(e2e::kBackWithinNs / e2e::kMs)))
        << g_->err();
    ASSERT_TRUE(tap.connectWithin("", "Gyrotone:out_L", "", 5000)) << g_->err();
    {
        TransportMaster transport(env(), headless_->dir(), "transport-back");
        ASSERT_TRUE(transport.ok());
        transport.lead();
        tap.record();
        g_->key("s");
        e2e::sleepMs(4000);
        transport.type("stop");
        e2e::sleepMs(1500);
        tap.stop();
    }
    const std::vector<e2e::JackTap::TransportAt> periods = tap.transport();
    EXPECT_TRUE(std::any_of(periods.begin(), periods.end(),
                            [](const e2e::JackTap::TransportAt& t) { return t.rolling; }))
        << "\"s\" did not roll the new server's transport\n"
        << g_->err();
    const std::vector<double> off = offsetsFromTheTransportsBeats(tap);
    ASSERT_GE(off.size(), 6u) << "about 4 s of beats\n" << g_->err();
    std::printf("onset after the transport's beat, after the restart: %s\n", listMs(off).c_str());
    for (const double o : off) EXPECT_LT(std::fabs(o), kTolerance) << listMs(off);
    EXPECT_TRUE(silentAtTheEnd(tap.right(), tap.rate())) << "a note after the stop";
    quit();
}

// A clock that jumps between 30 and 300 BPM every few pulses, pulses before any Start, and a
// Start in the middle of a step: the program goes on drawing, plays, and after the Stop
// nothing is left sounding.
TEST_F(Session, AWildMidiClockLeavesNothingHanging) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat("midi"));
    ASSERT_NO_FATAL_FAILURE(startClockAndTap(30));
    const double rate = JackServer::kRate;
    std::vector<e2e::MidiOut> script;
    int64_t f = e2e::JackClockSender::clockRun(script, 0, rate, 120.0, 4.0);  // no Start yet
    // Start half a pulse after the last one: in the middle of a step.
    script.push_back({f - static_cast<int64_t>(rate * 60.0 / 120.0 / 24.0 / 2.0), 1, {0xfa, 0, 0}});
    unsigned seed = 7;
    for (int run = 0; run < 60; ++run) {
        seed = seed * 1103515245u + 12345u;
        const double bpm = 30.0 + (seed >> 8) % 271;
        f = e2e::JackClockSender::clockRun(script, f, rate, bpm, (1 + (seed >> 4) % 12) / 24.0);
    }
    script.push_back({f, 1, {0xfc, 0, 0}});
    tap_->record();
    const int framesBefore = g_->framesRun();
    clock_->play(script);
    for (int waited = 0; !clock_->done() && waited < 30000; waited += 100) e2e::sleepMs(100);
    e2e::sleepMs(1500);
    tap_->stop();
    ASSERT_TRUE(clock_->done());
    EXPECT_TRUE(g_->running());
    EXPECT_GT(g_->framesRun(), framesBefore + 60) << "the frames go on";
    EXPECT_FALSE(e2e::firstSounds(tap_->right(), rate).empty()) << "it played";
    EXPECT_TRUE(silentAtTheEnd(tap_->right(), rate)) << "a note hangs after the Stop";
    quit();
}

// A peer that leaves in the middle of a bar while the session plays: the program plays on
// alone, and stops cleanly when asked.
TEST_F(Session, APeerLeavingMidBarLeavesThePlayGoingOn) {
    ASSERT_NO_FATAL_FAILURE(playInLinkHutsSession("linkhut-leave.log"));
    hut_->waitFor([](const LinkHutStatus& s) { return std::fmod(s.beats, 4.0) > 1.5; }, 5000);
    hut_.reset();  // LinkHut quits at beat 2 of its bar
    EXPECT_TRUE(g_->waitForOutput("(Link, 0 peers)", kJoinMs)) << g_->out();
    ASSERT_NO_FATAL_FAILURE(startTap("", "", 10));
    tap_->record();
    e2e::sleepMs(2500);
    g_->key("s");  // alone, the program stops the session
    e2e::sleepMs(1500);
    tap_->stop();
    const std::vector<double> notes = e2e::firstSounds(tap_->right(), JackServer::kRate);
    EXPECT_GE(notes.size(), 3u) << "it plays on alone";
    EXPECT_TRUE(silentAtTheEnd(tap_->right(), JackServer::kRate)) << "a note hangs after the stop";
    quit();
}

// A MIDI clock or a transport comes through JACK: without a server the program says so in one
// line and ends with status 2 before a window opens; a source it does not know is a usage error.
TEST_F(Session, BadInputEndsWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--sync", "midi"}, "gyrotone: --sync midi needs a running JACK server\n"},
        {{"--sync", "jack", "--audio", "jack"},
         "gyrotone: --sync jack needs a running JACK server\n"},
    };
    const e2e::EnvVars noServer =
        e2e::programEnv(*headless_, {{"JACK_DEFAULT_SERVER", JackServer::unusedName()}});
    for (const Case& c : cases) {
        e2e::Process p;
        const std::string out = headless_->dir() + "/nosrv.out";
        ASSERT_TRUE(p.spawn(argv(c.args), noServer, out, out + ".err"));
        EXPECT_EQ(e2e::exitCode(p.wait(10000)), 2) << c.said;
        EXPECT_EQ(e2e::readFile(out + ".err"), c.said);
        EXPECT_EQ(e2e::readFile(out), "") << "no banner: no window was opened";
    }
    e2e::Process p;
    const std::string out = headless_->dir() + "/bogus.out";
    ASSERT_TRUE(p.spawn(argv({"--sync", "ableton"}), noServer, out, out + ".err"));
    EXPECT_EQ(e2e::exitCode(p.wait(10000)), 2);
    EXPECT_EQ(e2e::readFile(out + ".err").rfind("gyrotone: --sync takes link, midi or jack", 0),
              0u);
}

// [SECTION] Every source followed whatever else is on the server

// What drives the session, and what else a JACK user has on the server meanwhile.
enum class Source { midi, transport, link };
enum class Other { alone, linkHut, metronome, connecting };

struct StudioRow {
    Source source;
    Other other;
};

std::string rowName(const ::testing::TestParamInfo<StudioRow>& info) {
    static const char* const sources[] = {"MidiClock", "JackTransport", "Link"};
    static const char* const others[] = {"Alone", "WithLinkHut", "WithJackMetro",
                                         "WithAClientConnectingMidRun"};
    return std::string(sources[static_cast<int>(info.param.source)]) +
           others[static_cast<int>(info.param.other)];
}

class Studio : public Session, public ::testing::WithParamInterface<StudioRow> {
  protected:
    // The seconds a row plays, and when in it the other client connects and lets go.
    static constexpr int kPlayMs = 6000;
    static constexpr int kConnectAtMs = 2000;
    static constexpr int kDisconnectAtMs = 4000;

    // The onsets on the tap's right input against the source's beats, in seconds.
    struct Heard {
        std::vector<double> off;
        std::size_t beats = 0;  // beats of the source in the timed stretch
    };

    // Sleep through a row's play, the client of the mid-run column connecting to the program's
    // outputs and its input and letting go of them again.
    void playThrough() {
        if (GetParam().other != Other::connecting) {
            e2e::sleepMs(kPlayMs);
            return;
        }
        e2e::sleepMs(kConnectAtMs);
        {
            e2e::JackTap patchbay(jack_->name(), 4);
            ASSERT_TRUE(patchbay.ok());
            const bool midiIn = GetParam().source == Source::midi;
            ASSERT_TRUE(patchbay.connect("Gyrotone:out_L", "Gyrotone:out_R", ""));
            e2e::JackClockSender other(jack_->name());
            if (midiIn) {
                ASSERT_TRUE(other.connect("Gyrotone:midi_in"));
            }
            e2e::sleepMs(kDisconnectAtMs - kConnectAtMs);
        }
        e2e::sleepMs(kPlayMs - kDisconnectAtMs);
    }

    void midiClock(Heard& h) {
        ASSERT_NO_FATAL_FAILURE(startClockAndTap(20));
        const double rate = JackServer::kRate;
        const double beats = kPlayMs / 500.0;  // 120 BPM
        std::vector<e2e::MidiOut> script;
        script.push_back({0, 1, {0xfa, 0, 0}});
        const int64_t f = e2e::JackClockSender::clockRun(script, 48, rate, 120.0, beats);
        script.push_back({f, 1, {0xfc, 0, 0}});
        ASSERT_NO_FATAL_FAILURE(playClock(script, 10000, [this] { playThrough(); }));
        // The beats on the server's frames as the clock's script put them, from the third on
        // (the first two set the tempo), the last beat's pulse included.
        const std::vector<int64_t> pulses = pulseFrames(script);
        std::vector<double> expected;
        for (std::size_t pulse = 48; pulse < pulses.size(); pulse += 24)
            expected.push_back(static_cast<double>(pulses[pulse]));
        std::vector<double> notes;
        for (const double t : e2e::firstSounds(tap_->right(), rate)) {
            const double frame = t * rate + static_cast<double>(tap_->firstFrame());
            if (frame > expected.front() - rate * 0.05) notes.push_back(frame);
        }
        h = {e2e::offsetsFromNearest(notes, expected), expected.size()};
        for (double& o : h.off) o /= rate;
    }

    void transport(Heard& h) {
        ASSERT_NO_FATAL_FAILURE(startTap());
        // A pipe of its own for each row: the last row's is still there.
        static int rows = 0;
        TransportMaster master(env(), headless_->dir(),
                               "transport-studio-" + std::to_string(++rows));
        ASSERT_TRUE(master.ok());
        master.lead();
        tap_->record();
        master.type("play");
        playThrough();
        master.type("stop");
        e2e::sleepMs(1000);
        tap_->stop();
        h = {offsetsFromTheTransportsBeats(*tap_), static_cast<std::size_t>(kPlayMs / 500)};
    }

    void link(Heard& h) {
        ASSERT_NO_FATAL_FAILURE(waitForTheSession());
        ASSERT_NO_FATAL_FAILURE(startTap("LinkHut:out_1"));
        tap_->record();
        hut_->press(" ");
        EXPECT_TRUE(hut_->waitFor([](const LinkHutStatus& s) { return s.playing; }, 5000).playing);
        playThrough();
        e2e::sleepMs(kOffTheBeatMs);
        hut_->press(" ");
        e2e::sleepMs(1000);
        tap_->stop();
        const double rate = tap_->rate();
        const std::vector<double> clicks = e2e::firstSounds(tap_->left(), rate);
        // From the second bar on: the first bar is Link's join of the new session.
        std::vector<double> notes, timed;
        for (const double t : e2e::firstSounds(tap_->right(), rate))
            if (!clicks.empty() && t > clicks[0] + 2.0) notes.push_back(t);
        for (const double c : clicks)
            if (c > clicks[0] + 2.0 - kTolerance) timed.push_back(c);
        h = {e2e::offsetsFromNearest(notes, clicks), timed.size()};
    }

    // Each source by its --sync name, and how its beats are played and heard.
    struct Follow {
        const char* sync;
        void (Studio::*hear)(Heard&);
    };
    static const Follow& following(Source source) {
        static const Follow follows[] = {
            {"midi", &Studio::midiClock}, {"jack", &Studio::transport}, {"link", &Studio::link}};
        return follows[static_cast<int>(source)];
    }
};

// Each source on a private server, with another client there as a JACK user has one: each of
// the source's beats from the third on sounds within 3 ms of it, and no more notes than beats.
TEST_P(Studio, OnsetsFallOnTheSourcesBeats) {
    const StudioRow row = GetParam();
    // LinkHut is the peer of a Link row; in the LinkHut column of such a row a second one, its
    // Link off, is only another JACK client.
    if (row.source == Source::link) {
        ASSERT_NO_FATAL_FAILURE(startLinkHut("linkhut-studio-peer.log", true));
    }
    std::unique_ptr<LinkHut> other;
    if (row.other == Other::linkHut) {
        other = std::make_unique<LinkHut>(env(), headless_->dir() + "/linkhut-studio.log");
        if (row.source != Source::link) other->press("a");
        ASSERT_TRUE(other->waitFor([](const LinkHutStatus&) { return true; }, 5000).valid);
    }
    e2e::Process metronome;
    if (row.other == Other::metronome) {
        const std::string log = headless_->dir() + "/jack_metro.log";
        ASSERT_TRUE(metronome.spawn({"jack_metro", "--bpm", "100"}, env(), log, log));
    }
    const Follow& follow = following(row.source);
    ASSERT_NO_FATAL_FAILURE(startOnTheBeat(follow.sync));
    Heard heard;
    ASSERT_NO_FATAL_FAILURE((this->*follow.hear)(heard));
    std::printf("onset after the source's beat: %s\n", listMs(heard.off).c_str());
    EXPECT_GE(heard.off.size() + 1, heard.beats) << listMs(heard.off) << "\n" << g_->err();
    EXPECT_LE(heard.off.size(), heard.beats + 1) << listMs(heard.off);
    for (const double o : heard.off) EXPECT_LT(std::fabs(o), kTolerance) << listMs(heard.off);
    if (metronome.running()) metronome.kill();
    quit();
}

std::vector<StudioRow> studioRows() {
    std::vector<StudioRow> rows;
    for (const Source s : {Source::midi, Source::transport, Source::link})
        for (const Other o : {Other::alone, Other::linkHut, Other::metronome, Other::connecting})
            rows.push_back({s, o});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, Studio, ::testing::ValuesIn(studioRows()), rowName);

}  // namespace
