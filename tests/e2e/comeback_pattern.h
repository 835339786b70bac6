// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern the server-restart tests play, and what they check of it: each note heard after a
// restart on its own step of the grid of the steps before, so that a sequence that went on is
// told from one that started over. And the restarts themselves, on any server: the wait for
// the program to be back, and restarts in a row that leave nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "harness.h"
#include "proc_stat.h"

namespace e2e {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
// A step at the start is 21 frames of 1/60 s.
constexpr int64_t kStepNs = 21 * kSecond / 60;
// The program's stream, its ports and its notes are back within this after the server is.
constexpr int64_t kBackWithinNs = 5 * kSecond;
// A note on the grid of the steps before the restart, as two recordings on two servers time it:
// each recording's start is known to a few milliseconds, and the buffering is the same on both.
// A sequence started afresh at the return would be off by up to half a step.
constexpr int64_t kOnGridNs = 40 * kMs;

//! Do on circle 1, Me on circle 3, So on circle 5, all on ray 0: each note starts out of silence
//! on steps 0, 2 and 4 of six, and tells by its pitch which step it is.
struct PatternNote {
    int circle, presses, note, step;
};
constexpr PatternNote kPattern[] = {{1, 1, 60, 0}, {3, 3, 64, 2}, {5, 5, 67, 4}};
inline const std::vector<int> kPatternNotes = {60, 64, 67};

//! The step of six that plays note, or -1.
inline int stepOf(int note) {
    for (const PatternNote& p : kPattern)
        if (p.note == note) return p.step;
    return -1;
}

inline void pressPattern(Gyrotone& g) {
    for (const PatternNote& p : kPattern) g.pressKnob(p.circle, 0, p.presses);
}

//! Step 0 of the six, from the first note heard.
inline int64_t gridOrigin(const std::vector<HeardNote>& heard) {
    return heard[0].atNs - stepOf(heard[0].note) * kStepNs;
}

//! The notes with their steps on the grid, for a failure's message.
inline std::string describe(const std::vector<HeardNote>& heard, int64_t originNs) {
    std::string s;
    for (const HeardNote& n : heard) {
        const GridPlace p = gridPlace(originNs, kStepNs, n.atNs);
        s += std::to_string(n.note) + " at step " + std::to_string(p.step) + " " +
             std::to_string(p.offNs / kMs) + " ms; ";
    }
    return s;
}

//! The notes heard after a recording's first moments, which are not timed to the millisecond:
//! a new null sink of PulseAudio hands its monitor its first block late and in one piece, with
//! a piece of a note out of its place in it.
constexpr int64_t kUntimedNs = 200 * kMs;
inline std::vector<HeardNote> timedNotes(const std::vector<HeardNote>& heard,
                                         int64_t recordedFromNs) {
    std::vector<HeardNote> timed;
    for (const HeardNote& n : heard)
        if (n.atNs >= recordedFromNs + kUntimedNs) timed.push_back(n);
    return timed;
}

//! Each note on its own step of the grid, and from the first on, every one of the pattern.
inline void expectOnTheGrid(const std::vector<HeardNote>& heard, int64_t originNs) {
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const GridPlace p = gridPlace(originNs, kStepNs, heard[i].atNs);
        EXPECT_EQ(p.step % 6, stepOf(heard[i].note)) << "note " << i << " is off its step";
        EXPECT_LT(std::llabs(p.offNs), kOnGridNs) << "note " << i << " is off the grid";
        if (i > 0) {
            EXPECT_EQ(p.step - gridPlace(originNs, kStepNs, heard[i - 1].atNs).step, 2)
                << "a note missing before note " << i;
        }
    }
}

//! When back() first holds, polled every 20 ms from fromNs on; -1 if not within kBackWithinNs.
template <typename Back>
int64_t backAt(int64_t fromNs, Back back) {
    while (nowNs() - fromNs < kBackWithinNs) {
        if (back()) return nowNs();
        sleepMs(20);
    }
    return -1;
}

//! A restart under the program: when the server took clients again, and when the program was
//! back on it.
struct Restarted {
    int64_t serverNs = -1;
    int64_t programNs = -1;
};

//! Restarts of the server in a row under the playing program g (ten: the memory check below
//! counts on as many), each gone a little longer than the one before: restart(goneMs) stops the
//! server, starts it again goneMs later and asserts that the program is back on it. The program
//! runs on after each, and the restarts leave no thread and no memory behind.
template <typename Restart>
void expectRestartsLeaveNothingBehind(Gyrotone& g, int restarts, Restart restart) {
    std::size_t threads = 0;
    std::vector<long> rss;  // kB after each restart
    for (int i = 1; i <= restarts; ++i) {
        SCOPED_TRACE("restart " + std::to_string(i));
        restart(300 + 100 * i);  // gone for a while, each time a little longer
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(g.running()) << g.err();
        sleepMs(700);  // a note of the pattern on the new server
        if (i == 1) threads = proc::threadCpu(g.pid()).size();
        rss.push_back(proc::rssKb(g.pid()));
        std::printf("restart %d: %zu threads, %ld kB\n", i, proc::threadCpu(g.pid()).size(),
                    rss.back());
    }
    EXPECT_EQ(proc::threadCpu(g.pid()).size(), threads) << "threads left behind by the restarts";
    // What a restart leaves behind adds up restart after restart; the heap's own ups and downs
    // (a MB either way on a steady run) do not, nor do the pools the libraries fill in the first
    // restarts (libjack's took 3.6 MB over two). The lowest readings of restarts 3 to 5 and of
    // the last three stand five restarts apart: some 400 kB left behind by each restart (a
    // stream's or a client's buffers) come to 2 MB.
    const long early = *std::min_element(rss.begin() + 2, rss.begin() + 5);
    const long late = *std::min_element(rss.end() - 3, rss.end());
    EXPECT_LT(late - early, 2048) << "memory left behind by the restarts";
}

//! How many times what occurs in text.
inline int occurrencesOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

}  // namespace e2e
