// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server restarts under the playing program, on every kind of server the machine has:
// the knobs' stream comes back on the new server and its notes are heard again on the
// sequencer's grid (the sequence went on, it did not start over), ten restarts in a row leave
// no note hanging and no thread or memory behind, and record mode opens the input on the server
// that is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "comeback_pattern.h"
#include "harness.h"

namespace {

using e2e::Gyrotone;
using e2e::Headless;
using e2e::HeardNote;
using e2e::SoundServer;

using e2e::kBackWithinNs;
using e2e::kMs;

// The notes heard from h's default output for ms milliseconds from now.
std::vector<HeardNote> listen(Headless& h, int ms) {
    e2e::Recorder rec(h);
    e2e::sleepMs(ms);
    const std::vector<float> samples = rec.stop();
    return e2e::notesFromSilence(samples, e2e::kRate, rec.firstSampleNs(), e2e::kPatternNotes);
}

// h's server stopped under the program and started again goneMs later, and the knobs' stream
// back on it within five seconds; when each was back, in *back.
testing::AssertionResult restartUnder(Headless& h, int goneMs, e2e::Restarted* back = nullptr) {
    h.stopPulse();
    e2e::sleepMs(goneMs);
    if (!h.startPulse()) return testing::AssertionFailure() << "the server did not start again";
    const int64_t serverNs = e2e::nowNs();
    const int64_t streamNs = e2e::backAt(serverNs, [&] { return e2e::knobStreams(h) == 1; });
    if (back) *back = {serverNs, streamNs};
    if (streamNs < 0)
        return testing::AssertionFailure() << "no stream of the knobs on the new server";
    return testing::AssertionSuccess();
}

class Comeback : public testing::TestWithParam<SoundServer> {
  protected:
    void SetUp() override {
        headless_ = std::make_unique<Headless>(GetParam(), e2e::defaultSetup());
        ASSERT_TRUE(headless_->ok()) << "no private display or " << e2e::serverName(GetParam());
    }
    std::unique_ptr<Headless> headless_;
};

TEST_P(Comeback, TheNotesComeBackOnTheSequencersGridWhenTheServerRestarts) {
    Headless& h = *headless_;
    Gyrotone g(h, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    e2e::pressPattern(g);
    g.key("s");
    const std::vector<HeardNote> before = listen(h, 2800);
    ASSERT_GE(before.size(), 3u) << "the sequence plays before the restart";
    const int64_t origin = e2e::gridOrigin(before);
    SCOPED_TRACE("before: " + e2e::describe(before, origin));

    e2e::Restarted restarted;
    ASSERT_TRUE(restartUnder(h, 1500, &restarted)) << g.err();
    const int64_t back = restarted.serverNs;
    e2e::Recorder rec(h);
    e2e::sleepMs(static_cast<int>((back + 4500 * kMs - e2e::nowNs()) / kMs));
    const std::vector<HeardNote> after =
        e2e::notesFromSilence(rec.stop(), e2e::kRate, rec.firstSampleNs(), e2e::kPatternNotes);
    SCOPED_TRACE("after: " + e2e::describe(after, origin));
    ASSERT_GE(after.size(), 2u) << "no notes heard after the server came back\n" << g.err();
    EXPECT_LT(after[0].atNs - back, kBackWithinNs);
    // The recording's own start bounds the first note heard: a new null sink of PulseAudio
    // hands its monitor nothing until its first long block of silence is through.
    std::printf(
        "%s back: the knobs' stream on it after %lld ms, the first note heard after %lld "
        "ms (recorded from %lld ms on)\n",
        e2e::serverName(GetParam()), static_cast<long long>((restarted.programNs - back) / kMs),
        static_cast<long long>((after[0].atNs - back) / kMs),
        static_cast<long long>((rec.firstSampleNs() - back) / kMs));

    const std::vector<e2e::HeardNote> timed = e2e::timedNotes(after, rec.firstSampleNs());
    ASSERT_GE(timed.size(), 2u) << "too few notes to time after the restart";
    e2e::expectOnTheGrid(timed, origin);
    const std::string err = g.err();
    EXPECT_EQ(e2e::occurrencesOf(err, "gyrotone: the knobs' audio output stopped: "), 1) << err;
    EXPECT_EQ(e2e::occurrencesOf(err, "gyrotone: the knobs' audio output is back\n"), 1) << err;
    EXPECT_LT(e2e::occurrencesOf(err, "\n"), 6) << "a burst of messages:\n" << err.substr(0, 2000);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << err;
}

TEST_P(Comeback, TenRestartsInARowLeaveNoNoteHangingAndNothingBehind) {
    Headless& h = *headless_;
    Gyrotone g(h, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    e2e::pressPattern(g);
    g.key("s");
    e2e::sleepMs(1000);
    constexpr int kRestarts = 10;
    const auto restartOnce = [&](int goneMs) { ASSERT_TRUE(restartUnder(h, goneMs)) << g.err(); };
    ASSERT_NO_FATAL_FAILURE(e2e::expectRestartsLeaveNothingBehind(g, kRestarts, restartOnce));

    // Playing on the last server, then stopped: nothing sounds on after the stop.
    EXPECT_FALSE(listen(h, 1500).empty()) << "not heard after the last restart\n" << g.err();
    g.key("s");
    e2e::Recorder rec(h);
    e2e::sleepMs(2000);
    const std::vector<float> samples = rec.stop();
    ASSERT_GT(samples.size(), 44100u);
    EXPECT_LT(e2e::rms(samples, samples.size() - 44100, 44100), 0.003) << "a note hangs";
    const std::string err = g.err();
    EXPECT_EQ(e2e::occurrencesOf(err, "gyrotone: the knobs' audio output stopped: "), kRestarts)
        << err;
    EXPECT_EQ(e2e::occurrencesOf(err, "gyrotone: the knobs' audio output is back\n"), kRestarts)
        << err;
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << err;
}

// Record mode draws the tone played into the default input: a waveform in many directions.
bool drawsTheTone(Gyrotone& g, const e2e::Image& base) {
    const int64_t end = e2e::nowNs() + kBackWithinNs;
    for (;;) {
        const e2e::Image img = g.screenshot();
        if (e2e::directionsFromCentre(e2e::drawnOver(base, img), img.width, img.height) >= 20)
            return true;
        if (e2e::nowNs() > end) return false;
        e2e::sleepMs(50);
    }
}

// Whether the program's capture streams on the server come to number n within five seconds.
bool captureStreamsBecome(Headless& h, pid_t pid, int n) {
    const int64_t end = e2e::nowNs() + kBackWithinNs;
    while (h.sourceOutputsOf(pid) != n) {
        if (e2e::nowNs() > end) return false;
        e2e::sleepMs(50);
    }
    return true;
}

// Record mode switched on while the server is gone finds no input, and says so; switched on
// again once the server is back, it opens the input there. So does record mode that was on
// when the server went away, switched off and on again, on a server that comes back with other
// devices (the one of the input at start-up is not there).
TEST_P(Comeback, RecordModeOpensTheInputOnTheServerThatIsThere) {
    Headless& h = *headless_;
    Gyrotone g(h, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    const e2e::Image base = g.screenshot();
    ASSERT_TRUE(base.ok());
    const std::string fifo = h.dir() + "/tone.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    e2e::ToneWriter tone(fifo, 44100, 1);
    // The tone into the sink whose monitor is the default input, on the server that runs.
    auto playTone = [&](e2e::Process& player, const std::string& sink) {
        return player.spawn({"pacat", "--playback", "--device=" + sink, "--raw",
                             "--format=float32le", "--rate=44100", "--channels=1"},
                            h.env(), h.dir() + "/pacat.out", h.dir() + "/pacat.err", fifo);
    };

    h.stopPulse();
    g.key("r");
    e2e::sleepMs(500);
    g.key("r");
    EXPECT_EQ(e2e::occurrencesOf(g.err(), "gyrotone: no audio input"), 1) << g.err();
    ASSERT_TRUE(h.startPulse());
    {
        e2e::Process player;
        ASSERT_TRUE(playTone(player, "mic"));
        g.key("r");
        EXPECT_TRUE(captureStreamsBecome(h, g.pid(), 1)) << g.err();
        EXPECT_TRUE(drawsTheTone(g, base)) << "no waveform of the tone on the new server";
        // Gone under record mode, back, and record mode off and on again.
        h.stopPulse();
        e2e::sleepMs(1000);
    }
    ASSERT_TRUE(h.startPulse(
        {{"pactl", "load-module", "module-null-sink", "sink_name=out", "rate=44100", "channels=2"},
         {"pactl", "load-module", "module-null-sink", "sink_name=usb", "rate=48000", "channels=1"},
         {"pactl", "set-default-sink", "out"},
         {"pactl", "set-default-source", "usb.monitor"}}));
    e2e::Process player;
    ASSERT_TRUE(playTone(player, "usb"));
    g.key("r");
    e2e::sleepMs(300);
    g.key("r");
    EXPECT_TRUE(captureStreamsBecome(h, g.pid(), 1)) << g.err();
    EXPECT_TRUE(drawsTheTone(g, base)) << "no waveform after the second return";
    g.key("r");
    EXPECT_TRUE(captureStreamsBecome(h, g.pid(), 0)) << "still capturing after record mode";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}

std::string serverCase(const testing::TestParamInfo<SoundServer>& info) {
    return e2e::serverName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Servers, Comeback, testing::ValuesIn(e2e::soundServers()), serverCase);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Comeback);

}  // namespace
