// SPDX-License-Identifier: GPL-3.0-or-later
// Takes against the frame (see take_bench.h).
#include "take_bench.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_memory.h"
#include "harness.h"

namespace bench {

namespace {

using e2e::Gyrotone;
using e2e::Headless;

constexpr int kRate = 44100;
constexpr int kSignalSeconds = 21;  // a second more than a take keeps

// Bursts of 0.5 s of 440 Hz every second, as a mono 16-bit WAV file.
void writeSignal(const std::string& path) {
    auto le = [](std::ofstream& o, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const uint32_t frames = kSignalSeconds * kRate;
    std::ofstream o(path, std::ios::binary);
    o << "RIFF";
    le(o, 36 + frames * 2, 4);
    o << "WAVEfmt ";
    for (const auto& [v, n] : std::vector<std::pair<uint32_t, int>>{
             {16, 4}, {1, 2}, {1, 2}, {kRate, 4}, {kRate * 2, 4}, {2, 2}, {16, 2}})
        le(o, v, n);
    o << "data";
    le(o, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const bool on = i % kRate < kRate / 2;
        const double v = on ? 0.3 * std::sin(2.0 * M_PI * 440.0 * i / kRate) : 0.0;
        le(o, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))), 2);
    }
}

// The first moment, polled each half millisecond, that done() holds; -1 after limitNs.
template <typename Done>
int64_t when(Done done, int64_t limitNs) {
    const int64_t end = e2e::nowNs() + limitNs;
    while (e2e::nowNs() < end) {
        if (done()) return e2e::nowNs();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
}

bool anyFileIn(const std::string& folder) {
    std::error_code error;
    return std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error);
}

}  // namespace

void takeRun(const std::string& toneDir, std::map<std::string, double>& f) {
    Headless h;
    const std::string home = h.dir() + "/home";
    Gyrotone g(
        h,
        {{"GYROTONE_SOUND_DIR", toneDir}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}});
    if (!g.waitForWindow()) return;
    const std::string signal = h.dir() + "/bursts.wav";
    writeSignal(signal);

    // Plain frames first, over as long a stretch as the take's own will take at most.
    constexpr int kPlainMs = 3000;
    const int64_t plainFrom = e2e::nowNs();
    e2e::sleepMs(kPlainMs);
    const int64_t plainTo = e2e::nowNs();
    const double anonBefore = anonMb(g.pid());

    g.key("r");
    if (when([&] { return h.sourceOutputsOf(g.pid()) > 0; }, 20'000'000'000) < 0) return;
    h.run({"paplay", "--device=mic", signal}, nullptr, (kSignalSeconds + 20) * 1000);
    // From the moment the key is sent: xdotool's own few milliseconds are counted too, since the
    // program may answer before the command that sent the key has returned.
    const int64_t from = e2e::nowNs();
    g.key("r");
    const std::string takes = home + "/Music/Gyrotone/takes";
    const int64_t written = when([&] { return anyFileIn(takes); }, 20'000'000'000);
    if (written < 0 || !g.waitForOutput("take of ", 20000)) return;
    f["take_write_ms"] = (written - from) / 1e6;

    double x = 0, y = 0;
    int px = 0, py = 0;
    e2e::knobPosition(1, 0, &x, &y);
    e2e::worldToPixel(x, y, 1024, 720, &px, &py);
    // The pointer is over the knob before the time starts: only the click is counted.
    h.run({"xdotool", "mousemove", "--window", g.window(), std::to_string(px), std::to_string(py)});
    const int64_t clicked = e2e::nowNs();
    h.run({"xdotool", "click", "3"});
    const int64_t plays =
        when([&] { return g.out().find("plays the take") != std::string::npos; }, 20'000'000'000);
    if (plays < 0) return;
    f["take_give_ms"] = (plays - clicked) / 1e6;
    const int64_t to = e2e::nowNs();
    f["take_memory_mb"] = anonMb(g.pid()) - anonBefore;
    // What the two times above owe to the command that sends the input: one xdotool run.
    const int64_t sending = e2e::nowNs();
    h.run({"xdotool", "mousemove", "--window", g.window(), "0", "0"});
    f["take_xdotool_ms"] = (e2e::nowNs() - sending) / 1e6;

    e2e::sleepMs(1100);  // the trace is flushed once a second
    const std::vector<e2e::TracedFrame> frames = g.frames();
    f["take_latest_ms"] = e2e::summarize(frames, from, to).latestNs / 1e6;
    f["take_plain_latest_ms"] = e2e::summarize(frames, plainFrom, plainTo).latestNs / 1e6;
    g.key("q");
    g.waitExit();
}

}  // namespace bench
