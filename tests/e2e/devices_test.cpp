// SPDX-License-Identifier: GPL-3.0-or-later
// Sound devices end to end: one table of server set-ups as desktops have them, each run on every
// sound server the machine has. In each the window shows, the sequencer is heard at its steps
// with the pressed notes, and in record mode a tone on the default input draws the waveform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"
#include "temp_dir.h"

namespace {

using e2e::Command;
using e2e::Gyrotone;
using e2e::Headless;
using e2e::SoundServer;

// Where the default input comes from.
enum class Input {
    Device,          // a capture device of its own (a pipe source fed like a card)
    OtherMonitor,    // the monitor of a second output, set as the default
    DefaultMonitor,  // the monitor of the default output, set as the default
    ServerChooses,   // only monitors, none set: the server picks the default itself
};

struct Row {
    const char* name;
    unsigned int rate;         // Hz, of every device
    unsigned int outChannels;  // of the default output
    Input input;
    unsigned int inChannels;  // of the capture device (Input::Device)
    const char* description;  // shared by output and input as one card's, or nullptr
};

// A built-in card names its output and its input alike.
constexpr const char* kCard = "Built-in Audio Analog Stereo";

const Row kRows[] = {
    {"SharedDescriptionStereo", 44100, 2, Input::Device, 2, kCard},
    {"UsbMonoMicrophone", 44100, 2, Input::Device, 1, nullptr},
    {"FourChannelInterface", 44100, 2, Input::Device, 4,
     nullptr},  // its analog-surround-40 profile
    {"HeadsetMonoOutMonoIn", 44100, 1, Input::Device, 1, nullptr},
    {"Surround51At48k", 48000, 6, Input::Device, 2, nullptr},
    // Six channels come as a monitor of a 5.1 output: PulseAudio's pipe source stops the server
    // on frames of 24 bytes, which its reads of a pipe's 4096 end inside.
    {"SixChannelMonitorInputAt48k", 48000, 2, Input::OtherMonitor, 6, nullptr},
    {"MonoInSharedDescriptionAt48k", 48000, 2, Input::Device, 1, kCard},
    {"MonoOutAt48kStereoIn", 48000, 1, Input::Device, 2, nullptr},
    {"OnlyMonitorsServerChooses", 44100, 2, Input::ServerChooses, 0, nullptr},
    {"MonitorOfTheDefaultOutputAt48k", 48000, 2, Input::DefaultMonitor, 0, nullptr},
    {"MonitorOfASecondOutput", 44100, 2, Input::OtherMonitor, 2, nullptr},
};

std::string channelMap(unsigned int channels) {
    switch (channels) {
        case 1:
            return "mono";
        case 4:
            return "surround-40";
        case 6:
            return "surround-51";
        default:
            return "";
    }
}

// A module argument giving the device the description a card would.
std::string described(const char* kind, const char* description) {
    return std::string(kind) + "_properties=\"device.description='" + description + "'\"";
}

Command withoutEmpty(Command cmd) {
    cmd.erase(std::remove(cmd.begin(), cmd.end(), std::string()), cmd.end());
    return cmd;
}

// The row's devices; a capture device reads its samples from fifo.
std::vector<Command> setupOf(const Row& row, const std::string& fifo) {
    const std::string rate = "rate=" + std::to_string(row.rate);
    const std::string map = channelMap(row.outChannels);
    std::vector<Command> cmds = {withoutEmpty(
        {"pactl", "load-module", "module-null-sink", "sink_name=out", rate,
         "channels=" + std::to_string(row.outChannels), map.empty() ? "" : "channel_map=" + map,
         row.description != nullptr ? described("sink", row.description) : ""})};
    switch (row.input) {
        case Input::Device: {
            // Every card names its devices; only the shared rows give both one name.
            const std::string inMap = channelMap(row.inChannels);
            cmds.push_back(withoutEmpty(
                {"pactl", "load-module", "module-pipe-source", "source_name=mic", "file=" + fifo,
                 "format=float32le", rate, "channels=" + std::to_string(row.inChannels),
                 inMap.empty() ? "" : "channel_map=" + inMap,
                 described("source",
                           row.description != nullptr ? row.description : "USB Audio Device")}));
            cmds.push_back({"pactl", "set-default-source", "mic"});
            break;
        }
        case Input::OtherMonitor: {
            const std::string micMap = channelMap(row.inChannels);
            cmds.push_back(
                withoutEmpty({"pactl", "load-module", "module-null-sink", "sink_name=mic", rate,
                              "channels=" + std::to_string(row.inChannels),
                              micMap.empty() ? "" : "channel_map=" + micMap}));
            cmds.push_back({"pactl", "set-default-source", "mic.monitor"});
            break;
        }
        case Input::DefaultMonitor:
            cmds.push_back(
                {"pactl", "load-module", "module-null-sink", "sink_name=hdmi", rate, "channels=2"});
            cmds.push_back({"pactl", "set-default-source", "out.monitor"});
            break;
        case Input::ServerChooses:
            break;
    }
    cmds.push_back({"pactl", "set-default-sink", "out"});
    return cmds;
}

// The sink the tone is played into when the default input is a monitor.
const char* toneSink(const Row& row) { return row.input == Input::OtherMonitor ? "mic" : "out"; }

std::string expectedSource(const Row& row) {
    switch (row.input) {
        case Input::Device:
            return "mic";
        case Input::OtherMonitor:
            return "mic.monitor";
        default:
            return "out.monitor";
    }
}

struct Case {
    SoundServer server;
    Row row;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << e2e::serverName(c.server) << ", " << c.row.name;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::string(e2e::serverName(info.param.server)) + "_" + info.param.row.name;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (SoundServer s : e2e::soundServers())
        for (const Row& r : kRows) out.push_back({s, r});
    return out;
}

// The scale the knobs step through, by pitch index 1..7, and the pressed knobs: circle c on
// ray c - 1 gets pitch index kPitches[c - 1].
const int kScale[] = {0, 60, 62, 64, 65, 67, 69, 71};
const int kPitches[] = {1, 3, 5};

// The first moment from fromS on at which note's power in a 20 ms window passes half of its
// peak in [fromS, toS): its onset after silence or another note.
double onset(const std::vector<float>& s, int note, double fromS, double toS) {
    const auto win = static_cast<std::size_t>(0.02 * e2e::kRate);
    const auto hop = static_cast<std::size_t>(0.001 * e2e::kRate);
    const auto from = static_cast<std::size_t>(std::max(0.0, fromS) * e2e::kRate);
    const auto to = std::min(s.size() - win, static_cast<std::size_t>(toS * e2e::kRate));
    double peak = 0;
    for (std::size_t at = from; at < to; at += hop)
        peak = std::max(peak, e2e::tonePower(s, at, win, e2e::noteHz(note)));
    for (std::size_t at = from; at < to; at += hop)
        if (e2e::tonePower(s, at, win, e2e::noteHz(note)) > peak / 2)
            return (static_cast<double>(at) + win / 2.0) / e2e::kRate;
    return -1;
}

// Whether the program's capture streams on the server come to number n within five seconds (the
// program lets go of the device on its next frame, the server tells a moment later).
bool sourceOutputsBecome(const Headless& h, pid_t pid, int n) {
    const int64_t end = e2e::nowNs() + 5000000000;
    while (h.sourceOutputsOf(pid) != n) {
        if (e2e::nowNs() > end) return false;
        e2e::sleepMs(50);
    }
    return true;
}

class Devices : public testing::TestWithParam<Case> {};

TEST_P(Devices, ShowsPlaysAndRecordsOnTheDefaults) {
    const Row& row = GetParam().row;
    // Declared first, so that it goes last, after the writers and the player of its fifo.
    const TempDir folder("gyrotone-fifo");
    const std::string fifo = folder.file("mic.fifo");
    // A capture device delivers samples from the start, as a card does.
    std::unique_ptr<e2e::ToneWriter> micTone;
    if (row.input == Input::Device)
        micTone = std::make_unique<e2e::ToneWriter>(fifo, row.rate, row.inChannels);
    Headless h(GetParam().server, setupOf(row, fifo));
    ASSERT_TRUE(h.ok()) << "no private display or " << e2e::serverName(GetParam().server);

    // The defaults as set, or as the server chose them (PipeWire's session manager applies
    // them a moment later).
    std::string sink, source;
    for (int i = 0; i < 100; ++i) {
        sink = h.run({"pactl", "get-default-sink"});
        source = h.run({"pactl", "get-default-source"});
        if (sink == "out\n" && source == expectedSource(row) + "\n") break;
        e2e::sleepMs(100);
    }
    ASSERT_EQ(sink, "out\n");
    ASSERT_EQ(source, expectedSource(row) + "\n");

    Gyrotone g(h, {{"GYROTONE_SOUND_DIR", e2e::testSoundsDir()}});
    ASSERT_TRUE(g.waitForWindow()) << g.out() << g.err();
    EXPECT_TRUE(g.waitForOutput("stream latency: ")) << g.out() << g.err();
    // Both the input and the knobs' output opened: neither says otherwise.
    EXPECT_EQ(g.err().find("gyrotone: no audio input"), std::string::npos) << g.err();
    EXPECT_EQ(g.err().find("gyrotone: cannot open"), std::string::npos) << g.err();

    // Heard: two passes of the six circles, three of them pitched, one step every 350 ms.
    for (int c = 1; c <= 3; ++c) g.pressKnob(c, c - 1, kPitches[c - 1]);
    {
        e2e::Recorder rec(h, "out.monitor");
        g.key("s");
        e2e::sleepMs(4800);
        g.key("s");
        e2e::sleepMs(400);
        const std::vector<float> samples = rec.stop();
        const std::vector<int> notes = {kScale[1], kScale[3], kScale[5]};
        const auto segments =
            e2e::soundingSegments(e2e::noteSegments(samples, notes, 0.05, 0.002, 0.15));
        std::string seen;
        for (const auto& seg : segments)
            seen += std::to_string(seg.note) + "@" + std::to_string(seg.startS) + " ";
        SCOPED_TRACE("heard " + seen);
        ASSERT_GE(segments.size(), 6u) << "two passes of three notes";
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(segments[i].note, notes[i % 3]) << "note " << i;
        std::vector<double> at;
        for (std::size_t i = 0; i < 6; ++i)
            at.push_back(onset(samples, segments[i].note, segments[i].startS - 0.15,
                               segments[i].startS + 0.15));
        // The steps of the second pass: in the first the server may still be settling the
        // new streams' buffering (PipeWire moved a note by 40 ms there on a busy machine).
        for (std::size_t k = 4; k < 6; ++k)
            EXPECT_NEAR(at[k] - at[k - 1], 0.350, 0.03)
                << "step " << k - 3 << " of the second pass";
        // Six steps of 350 ms from one strike of the first circle to the next.
        EXPECT_NEAR(at[3] - at[0], 2.100, 0.03);
        std::printf("heard %s| steps %.1f %.1f ms | six steps %.1f ms\n", seen.c_str(),
                    1000 * (at[4] - at[3]), 1000 * (at[5] - at[4]), 1000 * (at[3] - at[0]));
    }

    // Drawn: the tone on the default input as the waveform.
    std::unique_ptr<e2e::ToneWriter> playedTone;
    std::unique_ptr<e2e::Process> player;
    if (row.input != Input::Device) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        playedTone = std::make_unique<e2e::ToneWriter>(fifo, 44100, 1);
        player = std::make_unique<e2e::Process>();
        ASSERT_TRUE(player->spawn({"pacat", "--playback", "--device=" + std::string(toneSink(row)),
                                   "--raw", "--format=float32le", "--rate=44100", "--channels=1"},
                                  h.env(), h.dir() + "/pacat.out", h.dir() + "/pacat.err", fifo));
    }
    // The input device is held only in record mode.
    EXPECT_EQ(h.sourceOutputsOf(g.pid()), 0) << "capturing outside record mode";
    const e2e::Image base = g.screenshot();
    ASSERT_TRUE(base.ok());
    g.key("r");
    e2e::Image img = g.screenshot();
    const int64_t end = e2e::nowNs() + 10000000000;
    while (e2e::directionsFromCentre(e2e::drawnOver(base, img), img.width, img.height) < 20 &&
           e2e::nowNs() < end) {
        e2e::sleepMs(50);
        img = g.screenshot();
    }
    const auto wave = e2e::drawnOver(base, img);
    EXPECT_GE(e2e::directionsFromCentre(wave, img.width, img.height), 20)
        << "no waveform of the input tone: " << wave.size() << " pixels";
    // Both slots of each frame carry the tone: a slot left silent would pull every other point
    // of the line back to the centre line, filling the band between.
    EXPECT_LT(e2e::solidPixels(wave), 50) << "a filled band instead of a line";
    std::printf("drawn %zu pixels in %d directions from the centre, %d solid\n", wave.size(),
                e2e::directionsFromCentre(wave, img.width, img.height), e2e::solidPixels(wave));
    EXPECT_EQ(h.sourceOutputsOf(g.pid()), 1) << "not one capture stream in record mode";
    g.key("r");
    EXPECT_TRUE(sourceOutputsBecome(h, g.pid(), 0)) << "still capturing after record mode";
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
    player.reset();
    playedTone.reset();
    micTone.reset();
    e2e::sleepMs(0);
}

INSTANTIATE_TEST_SUITE_P(Servers, Devices, testing::ValuesIn(cases()), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Devices);

}  // namespace
