// SPDX-License-Identifier: GPL-3.0-or-later
// The soak: the program on the headless display and sound server for ten minutes (or as many
// seconds as the first argument says) at the fastest tempo with all 36 knobs pitched, while the
// circle count and the tempo change, "i" clears the knobs now and then and record mode comes and
// goes. Reports memory, voices, dropped-event warnings, underruns and the silence after the
// stop, and exits with 1 when one of them is out of bounds. Run by hand:
//   cmake --build build --target gyrotone-soak && build/tests/e2e/gyrotone-soak [SECONDS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"
#include "reliability_fixture.h"

namespace {

using e2e::Headless;

constexpr int kDefaultSeconds = 600;
constexpr int kActionEveryMs = 4000;
constexpr int kRssEveryMs = 10000;
constexpr int kWarmUpS = 60;  // memory is measured from here on (or a quarter of a short run)
constexpr int kFastest = 18;  // ">" presses from the starting rate of 20 down to 2
// Bounds: resident memory may grow this much after the warm-up; each synthesizer plays at most
// its polyphony; after the stop the output falls to this level within 2 s; the server may report
// this many underruns a minute.
constexpr double kRssGrowthKb = 8 * 1024;
constexpr int kKnobs = 36;
constexpr int kPolyphony = 32;
constexpr double kSilentRms = 1e-4;
constexpr double kUnderrunsPerMinute = 1.0;

const char* const kDroppedWarnings[] = {"Ringbuffer full",
                                        "Failed to allocate a synthesis process"};

// Click every knob of the shown circles to a random pitch 1..7 (it starts from 0).
void pitchShown(e2e::Gyrotone& g, int circles, std::mt19937& rng) {
    for (int c = 1; c <= circles; ++c)
        for (int k = 0; k < 6; ++k)
            g.pressKnob(c, k, std::uniform_int_distribution<int>(1, 7)(rng));
}

struct Voices {
    int largest = 0;
    int largestFirstThird = 0;
    int largestLastThird = 0;
    int samples = 0;
};

Voices readVoices(const std::string& path) {
    std::vector<int> counts;
    std::istringstream in(e2e::readFile(path));
    long long frame = 0;
    int voices = 0;
    while (in >> frame >> voices) counts.push_back(voices);
    Voices v;
    v.samples = static_cast<int>(counts.size());
    const size_t third = counts.size() / 3;
    for (size_t i = 0; i < counts.size(); ++i) {
        v.largest = std::max(v.largest, counts[i]);
        if (i < third) v.largestFirstThird = std::max(v.largestFirstThird, counts[i]);
        if (i >= counts.size() - third)
            v.largestLastThird = std::max(v.largestLastThird, counts[i]);
    }
    return v;
}

// The first n lines of text that hold word, indented, to show where they come from.
void printFirstLines(const std::string& text, const std::string& word, int n) {
    std::istringstream in(text);
    for (std::string line; n > 0 && std::getline(in, line);) {
        if (line.find(word) == std::string::npos) continue;
        std::printf("    %s\n", line.c_str());
        --n;
    }
}

bool check(bool ok, const char* what) {
    std::printf("%-64s %s\n", what, ok ? "ok" : "OUT OF BOUNDS");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(30, std::atoi(argv[1])) : kDefaultSeconds;
    const int warmUpS = std::min(kWarmUpS, seconds / 4);
    Headless h;
    if (!h.ok()) {
        std::fprintf(stderr, "soak: no private display or sound server\n");
        return 2;
    }
    // The server's debug log carries its underrun reports.
    h.stopPulse();
    h.setVerboseServerLog(true);
    if (!h.startPulse()) {
        std::fprintf(stderr, "soak: the sound server did not come back\n");
        return 2;
    }
    const std::string voiceTrace = h.dir() + "/voices";
    e2e::Gyrotone g(h, {{"GYROTONE_VOICE_TRACE", voiceTrace}});
    if (!g.waitForWindow()) {
        std::fprintf(stderr, "soak: no window\n%s", g.err().c_str());
        return 2;
    }
    std::mt19937 rng(7);
    pitchShown(g, 6, rng);
    e2e::typeKeys(h, g.window(), std::vector<std::string>(kFastest, "greater"));
    e2e::typeKeys(h, g.window(), {"s"});
    std::printf("soak: %d s at rate 2, all 36 knobs pitched, pid %d\n", seconds, g.pid());

    // The actions, one every few seconds in turn; the rate always returns to 2.
    int circles = 6;
    int actions = 0, resets = 0, recordings = 0;
    long rssWarm = -1, rssEnd = -1, rssMax = 0;
    const int64_t start = e2e::nowNs();
    int64_t nextRss = start;
    auto elapsedMs = [&] { return static_cast<int>((e2e::nowNs() - start) / 1000000); };
    while (elapsedMs() < seconds * 1000 && g.running()) {
        switch (actions++ % 6) {
            case 0:  // fewer circles, then as many as before: the hidden ones keep their pitches
                e2e::typeKeys(h, g.window(), {"underscore", "underscore"});
                circles = std::max(1, circles - 2);
                break;
            case 1:
                e2e::typeKeys(h, g.window(), {"plus", "plus", "plus"});
                circles = std::min(6, circles + 3);
                break;
            case 2:  // slower for a moment, then back to the fastest
                e2e::typeKeys(h, g.window(), {"less", "less", "less", "less"});
                e2e::sleepMs(1000);
                e2e::typeKeys(h, g.window(), {"greater", "greater", "greater", "greater"});
                break;
            case 3:  // every shown knob to silence, then pitched again
                e2e::typeKeys(h, g.window(), {"i"});
                pitchShown(g, circles, rng);
                ++resets;
                break;
            case 4:  // record mode holds the sequencer; it starts again afterwards
                e2e::typeKeys(h, g.window(), {"r"});
                e2e::sleepMs(2000);
                e2e::typeKeys(h, g.window(), {"r", "s"});
                ++recordings;
                break;
            default:
                break;  // just play
        }
        e2e::sleepMs(kActionEveryMs);
        if (e2e::nowNs() >= nextRss) {
            const long rss = proc::rssKb(g.pid());
            rssMax = std::max(rssMax, rss);
            if (rssWarm < 0 && elapsedMs() >= warmUpS * 1000) rssWarm = rss;
            rssEnd = rss;
            std::printf("  %4d s  rss %ld kB  circles %d\n", elapsedMs() / 1000, rss, circles);
            std::fflush(stdout);
            nextRss += int64_t{kRssEveryMs} * 1000000;
        }
    }
    if (!g.running()) {
        std::printf("soak: the program ended during the soak\n%s", g.err().c_str());
        return 1;
    }

    // All circles shown and playing, then the stop: within 2 s every note has died away.
    e2e::typeKeys(h, g.window(), {"plus", "plus", "plus", "plus", "plus"});
    e2e::sleepMs(2000);
    e2e::Recorder rec(h);
    e2e::typeKeys(h, g.window(), {"s"});
    e2e::sleepMs(4000);
    const std::vector<float> after = rec.stop();
    const size_t from = static_cast<size_t>(2.2 * e2e::kRate);  // 2 s after the key, and the key
    const double tailRms = after.size() > from ? e2e::rms(after, from, after.size() - from) : 1.0;
    // The recording's first second, before the key has reached the program, still plays.
    const double playingRms = after.size() > from ? e2e::rms(after, 0, size_t(e2e::kRate)) : 0.0;
    // The server's log is read before the quit: the streams torn down at the end run dry once
    // each as they go, which is no underrun of the playing.
    const std::string serverLog = e2e::readFile(h.dir() + "/pulse.log");
    e2e::typeKeys(h, g.window(), {"q"});
    const int status = g.waitExit(10000);

    const std::string err = g.err();
    const Voices voices = readVoices(voiceTrace);
    // One line per underrun of a stream, whether the client said so or the server noticed.
    const int underruns = e2e::occurrences(serverLog, "Implicit underrun of") +
                          e2e::occurrences(serverLog, "Underrun on");
    const double minutes = seconds / 60.0;
    std::printf("\nsoak report after %d s (%d actions: %d resets, %d record spells)\n", seconds,
                actions, resets, recordings);
    std::printf(
        "  resident memory: %ld kB after %d s, %ld kB at the end, growth %+ld kB, "
        "largest %ld kB\n",
        rssWarm, kWarmUpS, rssEnd, rssEnd - rssWarm, rssMax);
    std::printf("  active voices: largest %d (first third %d, last third %d) over %d seconds\n",
                voices.largest, voices.largestFirstThird, voices.largestLastThird, voices.samples);
    std::printf("  output before the stop: rms %.2e; from 2 s after it: rms %.2e over %.1f s\n",
                playingRms, tailRms,
                after.size() > from ? (after.size() - from) / e2e::kRate : 0.0);
    std::printf("  underrun reports of the server: %d (%.2f a minute)\n", underruns,
                underruns / minutes);
    printFirstLines(serverLog, "nderrun", 4);
    int dropped = 0;
    for (const char* w : kDroppedWarnings) {
        const int n = e2e::occurrences(err, w);
        std::printf("  \"%s\": %d\n", w, n);
        dropped += n;
    }
    std::printf("  exit status after q: %d\n\n", status);

    bool ok = true;
    ok &= check(rssWarm > 0 && rssEnd - rssWarm < kRssGrowthKb,
                "resident memory flat after the warm-up (under 8 MB growth)");
    ok &= check(voices.samples > seconds / 2 && voices.largest <= kKnobs * kPolyphony &&
                    voices.largestLastThird <= voices.largestFirstThird + kPolyphony,
                "voices within the polyphony and not creeping up");
    ok &= check(playingRms > 100 * kSilentRms && tailRms < kSilentRms,
                "silence 2 s after the sequencer stops");
    ok &= check(dropped == 0, "no dropped event or voice");
    ok &= check(underruns <= kUnderrunsPerMinute * minutes, "no underrun storm");
    ok &= check(status == 0, "q ends the program with status 0");
    return ok ? 0 : 1;
}
