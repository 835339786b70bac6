// SPDX-License-Identifier: GPL-3.0-or-later
// Resting end to end: idle, the knobs' stream rests on the server, so that the server's sink can
// sleep; "s" wakes it, and the first note after a rest keeps its step at every tempo.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"

namespace {

using e2e::Command;
using e2e::Gyrotone;
using e2e::Headless;
using e2e::SoundServer;

// As a desktop's server has them: an output, a second sink whose monitor is the default input,
// and (PulseAudio's default set-up loads it; WirePlumber does the same by itself) a sink with
// nothing to play suspended after five seconds.
std::vector<Command> desktopSetup(SoundServer server) {
    std::vector<Command> setup = {
        {"pactl", "load-module", "module-null-sink", "sink_name=out", "rate=44100", "channels=2"},
        {"pactl", "load-module", "module-null-sink", "sink_name=mic", "rate=44100", "channels=2"},
        {"pactl", "set-default-sink", "out"},
        {"pactl", "set-default-source", "mic.monitor"}};
    if (server == SoundServer::PulseAudio)
        setup.push_back({"pactl", "load-module", "module-suspend-on-idle"});
    return setup;
}

// The "Corked:" line of the knobs' stream on the server: "yes", "no", or "" without the stream.
std::string knobStreamCorked(const Headless& h) {
    const std::string list = h.run({"pactl", "list", "sink-inputs"});
    for (size_t at = 0; (at = list.find("Sink Input #", at)) != std::string::npos; ++at) {
        const size_t end = list.find("Sink Input #", at + 1);
        const std::string block = list.substr(at, end == std::string::npos ? end : end - at);
        if (block.find(e2e::kKnobStreamApp) == std::string::npos) continue;
        const size_t corked = block.find("Corked: ");
        if (corked == std::string::npos) return "";
        return block.substr(corked + 8, block.find('\n', corked) - corked - 8);
    }
    return "";
}

// The state of sink name in `pactl list short sinks`: RUNNING, IDLE or SUSPENDED.
std::string sinkState(const Headless& h, const std::string& name) {
    const std::string list = h.run({"pactl", "list", "short", "sinks"});
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        if (line.find("\t" + name + "\t") == std::string::npos) continue;
        return line.substr(line.rfind('\t') + 1);
    }
    return "";
}

// Whether what() becomes want within seconds.
template <typename F>
bool becomes(F what, const std::string& want, int seconds) {
    const int64_t end = e2e::nowNs() + int64_t{seconds} * 1000000000;
    while (what() != want) {
        if (e2e::nowNs() > end) return false;
        e2e::sleepMs(100);
    }
    return true;
}

void press(Gyrotone& g, int circle, int knob) {
    double x = 0, y = 0;
    e2e::knobPosition(circle, knob, &x, &y);
    int px = 0, py = 0;
    e2e::worldToPixel(x, y, 1024, 720, &px, &py);
    g.click(px, py);
}

// The default tempo, the slowest rate whose beat window still starts with the step (the first
// note sounds in the frame of "s" itself), and the fastest.
const int kRates[] = {20, 7, 2};

class Rest : public testing::TestWithParam<SoundServer> {};

// A step is rate + 1 frames of 1/60 s. Only knob 0 of the odd circles is pitched, so every note
// starts out of silence two steps after the one before; a first note late by what the server
// takes to resume the stream would make the first of those spans short by as much. The bound
// is the other step tests' 5 ms.
TEST_P(Rest, TheStreamRestsWhenIdleAndTheFirstNoteAfterARestIsOnTime) {
    Headless h(GetParam(), desktopSetup(GetParam()));
    ASSERT_TRUE(h.ok()) << "no private display or sound server";
    Gyrotone g(h, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    for (int c : {1, 3, 5}) press(g, c, 0);
    // Record mode and the radar sweep sound nothing: the stream rests all the same.
    g.key("r");
    g.key("a");
    int rate = 20;
    for (const int want : kRates) {
        SCOPED_TRACE("rate " + std::to_string(want));
        for (; rate > want; --rate) g.key("greater");
        if (want == kRates[0]) {
            EXPECT_TRUE(becomes([&] { return knobStreamCorked(h); }, "yes", 10))
                << "in record mode with the sweep: " << knobStreamCorked(h);
            g.key("r");
            g.key("a");
        }
        ASSERT_TRUE(becomes([&] { return knobStreamCorked(h); }, "yes", 10))
            << "the stream does not rest: corked " << knobStreamCorked(h);
        // The server rests too: nothing plays into its output any more.
        EXPECT_TRUE(becomes([&] { return sinkState(h, "out"); }, "SUSPENDED", 15))
            << sinkState(h, "out");
        e2e::Recorder rec(h);
        g.key("s");
        const double stepS = (want + 1) / 60.0;
        e2e::sleepMs(static_cast<int>((8 * stepS + 0.3) * 1000));  // the first beat, four notes
        EXPECT_EQ(knobStreamCorked(h), "no") << "playing";
        g.key("s");
        const std::vector<double> onsets = e2e::onsetsFromSilence(rec.stop());
        ASSERT_GE(onsets.size(), 3u) << "the first notes after the rest";
        const double first = (onsets[1] - onsets[0]) / 2, next = (onsets[2] - onsets[1]) / 2;
        std::printf("rate %d: first step after a rest %.1f ms, the next %.1f ms, ideal %.1f ms\n",
                    want, first * 1000, next * 1000, stepS * 1000);
        EXPECT_NEAR(first, stepS, 0.005) << "the first note after the rest is off its time";
        EXPECT_NEAR(next, stepS, 0.005);
    }
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0);
}

std::string serverCase(const testing::TestParamInfo<SoundServer>& info) {
    return e2e::serverName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Servers, Rest, testing::ValuesIn(e2e::soundServers()), serverCase);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Rest);

}  // namespace
