// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer tick frame by frame: which circle is current, the count, which knobs are struck
// and released (read back from their synthesizers' voices), which are lit, and what is drawn.
#include "app/model/sequencer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/model/sequencer_listener.h"
#include "app/model/session_source.h"
#include "app/model/synced_steps.h"
#include "app/shell/controls.h"
#include "app/shell/shell.h"
#include "app/view/instrument.h"
#include "gl_recorder.h"
#include "grid_fixture.h"
#include "state/globals.h"

namespace {

// One stretch of frames in which the tick does the same thing. Frames are counted from 1.
struct Row {
    int from, to;
    int circle;    // current circle before the tick
    int count;     // g_count before the tick at `from`; it grows by one per running frame
    int struck;    // circle whose knobs get a note-on in every frame of the row; 0 none
    int released;  // circle whose notes end in the row's first frame; 0 none
    int sounding;  // circle holding notes after each frame; 0 none
    int lit;       // circle drawn lit after each frame; 0 none
};

// Something done between two frames, as the controls would do it.
struct Change {
    int beforeFrame;
    std::function<void()> apply;
};

struct Scenario {
    std::string name;
    int32_t rate;
    uint32_t circles;
    bool recording;
    bool running;  // at the first frame
    std::vector<Change> changes;
    std::vector<Row> rows;
};

void stop() { g_sequenceStatus = false; }
void start() { g_sequenceStatus = true; }
void strikeOnceKey() { keyboardFunc('o', 0, 0); }

// Every knob in grid order, six to a circle, 'x' where the circle is `circle`.
std::string circlePattern(int circle) {
    std::string s;
    for (int c = 1; c <= 6; ++c) {
        if (c > 1) s += ' ';
        s += std::string(6, c == circle ? 'x' : '.');
    }
    return s;
}

std::string knobPattern(const std::function<bool(std::size_t)>& marked) {
    std::string s;
    for (std::size_t i = 0; i < 36; ++i) {
        if (i > 0 && i % 6 == 0) s += ' ';
        s += marked(i) ? 'x' : '.';
    }
    return s;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::vector<Scenario> scenarios() {
    return {
        // Two full passes at the default tempo: steps of 21 frames, windows at counts 13 to 19.
        {"DefaultTempoTwoPasses",
         20,
         6,
         false,
         true,
         {},
         {
             {1, 13, 1, 0, 0, 0, 0, 0},     {14, 20, 1, 13, 1, 0, 1, 1},
             {21, 21, 1, 20, 0, 0, 1, 0},   {22, 34, 2, 0, 0, 0, 1, 0},
             {35, 41, 2, 13, 2, 1, 2, 2},   {42, 42, 2, 20, 0, 0, 2, 0},
             {43, 55, 3, 0, 0, 0, 2, 0},    {56, 62, 3, 13, 3, 2, 3, 3},
             {63, 63, 3, 20, 0, 0, 3, 0},   {64, 76, 4, 0, 0, 0, 3, 0},
             {77, 83, 4, 13, 4, 3, 4, 4},   {84, 84, 4, 20, 0, 0, 4, 0},
             {85, 97, 5, 0, 0, 0, 4, 0},    {98, 104, 5, 13, 5, 4, 5, 5},
             {105, 105, 5, 20, 0, 0, 5, 0}, {106, 118, 6, 0, 0, 0, 5, 0},
             {119, 125, 6, 13, 6, 5, 6, 6}, {126, 126, 6, 20, 0, 0, 6, 0},
             {127, 139, 1, 0, 0, 0, 6, 0},  {140, 146, 1, 13, 1, 6, 1, 1},
             {147, 147, 1, 20, 0, 0, 1, 0}, {148, 160, 2, 0, 0, 0, 1, 0},
             {161, 167, 2, 13, 2, 1, 2, 2}, {168, 168, 2, 20, 0, 0, 2, 0},
             {169, 181, 3, 0, 0, 0, 2, 0},  {182, 188, 3, 13, 3, 2, 3, 3},
             {189, 189, 3, 20, 0, 0, 3, 0}, {190, 202, 4, 0, 0, 0, 3, 0},
             {203, 209, 4, 13, 4, 3, 4, 4}, {210, 210, 4, 20, 0, 0, 4, 0},
             {211, 223, 5, 0, 0, 0, 4, 0},  {224, 230, 5, 13, 5, 4, 5, 5},
             {231, 231, 5, 20, 0, 0, 5, 0}, {232, 244, 6, 0, 0, 0, 5, 0},
             {245, 251, 6, 13, 6, 5, 6, 6}, {252, 252, 6, 20, 0, 0, 6, 0},
             {253, 265, 1, 0, 0, 0, 6, 0},
         }},
        // Three-frame steps: counts 0 and 1 sound, count 2 moves on.
        {"Rate2",
         2,
         2,
         false,
         true,
         {},
         {
             {1, 2, 1, 0, 1, 0, 1, 1},
             {3, 3, 1, 2, 0, 0, 1, 0},
             {4, 5, 2, 0, 2, 1, 2, 2},
             {6, 6, 2, 2, 0, 0, 2, 0},
             {7, 8, 1, 0, 1, 2, 1, 1},
             {9, 9, 1, 2, 0, 0, 1, 0},
             {10, 11, 2, 0, 2, 1, 2, 2},
             {12, 12, 2, 2, 0, 0, 2, 0},
         }},
        // The window is cut at 0: every frame of the eight-frame step but the last.
        {"Rate7",
         7,
         2,
         false,
         true,
         {},
         {
             {1, 7, 1, 0, 1, 0, 1, 1},
             {8, 8, 1, 7, 0, 0, 1, 0},
             {9, 15, 2, 0, 2, 1, 2, 2},
             {16, 16, 2, 7, 0, 0, 2, 0},
             {17, 23, 1, 0, 1, 2, 1, 1},
             {24, 24, 1, 7, 0, 0, 1, 0},
             {25, 31, 2, 0, 2, 1, 2, 2},
             {32, 32, 2, 7, 0, 0, 2, 0},
         }},
        // Counts 1 to 7: the first and the last frame of each step are at rest.
        {"Rate8",
         8,
         2,
         false,
         true,
         {},
         {
             {1, 1, 1, 0, 0, 0, 0, 0},
             {2, 8, 1, 1, 1, 0, 1, 1},
             {9, 9, 1, 8, 0, 0, 1, 0},
             {10, 10, 2, 0, 0, 0, 1, 0},
             {11, 17, 2, 1, 2, 1, 2, 2},
             {18, 18, 2, 8, 0, 0, 2, 0},
             {19, 19, 1, 0, 0, 0, 2, 0},
             {20, 26, 1, 1, 1, 2, 1, 1},
             {27, 27, 1, 8, 0, 0, 1, 0},
             {28, 28, 2, 0, 0, 0, 1, 0},
             {29, 35, 2, 1, 2, 1, 2, 2},
             {36, 36, 2, 8, 0, 0, 2, 0},
         }},
        // Every step is circle 1: its notes carry on through the rest of the step and it is
        // struck again in each window.
        {"OneCircle",
         20,
         1,
         false,
         true,
         {},
         {
             {1, 13, 1, 0, 0, 0, 0, 0},
             {14, 20, 1, 13, 1, 0, 1, 1},
             {21, 21, 1, 20, 0, 0, 1, 0},
             {22, 34, 1, 0, 0, 0, 1, 0},
             {35, 41, 1, 13, 1, 0, 1, 1},
             {42, 42, 1, 20, 0, 0, 1, 0},
         }},
        // A third circle shown during circle 2's window: the sequence goes on into it.
        {"MoreCirclesMidStep",
         2,
         2,
         false,
         true,
         {{5, [] { g_numberOfCircles = 3; }}},
         {
             {1, 2, 1, 0, 1, 0, 1, 1},
             {3, 3, 1, 2, 0, 0, 1, 0},
             {4, 5, 2, 0, 2, 1, 2, 2},
             {6, 6, 2, 2, 0, 0, 2, 0},
             {7, 8, 3, 0, 3, 2, 3, 3},
             {9, 9, 3, 2, 0, 0, 3, 0},
             {10, 11, 1, 0, 1, 3, 1, 1},
             {12, 12, 1, 2, 0, 0, 1, 0},
         }},
        // Circle 3 hidden in its own window finishes its step sounded and lit, then the
        // sequence wraps; circle 1's first beat lets the hidden circle go.
        {"FewerCirclesWrapReleasesHidden",
         2,
         3,
         false,
         true,
         {{8, [] { g_numberOfCircles = 2; }}},
         {
             {1, 2, 1, 0, 1, 0, 1, 1},
             {3, 3, 1, 2, 0, 0, 1, 0},
             {4, 5, 2, 0, 2, 1, 2, 2},
             {6, 6, 2, 2, 0, 0, 2, 0},
             {7, 8, 3, 0, 3, 2, 3, 3},
             {9, 9, 3, 2, 0, 0, 3, 0},
             {10, 11, 1, 0, 1, 3, 1, 1},
             {12, 12, 1, 2, 0, 0, 1, 0},
             {13, 14, 2, 0, 2, 1, 2, 2},
             {15, 15, 2, 2, 0, 0, 2, 0},
             {16, 17, 1, 0, 1, 2, 1, 1},
         }},
        // The same hidden circle, stopped before the wrap: the stop releases it too.
        {"FewerCirclesStopReleasesHidden",
         2,
         3,
         false,
         true,
         {{8, [] { g_numberOfCircles = 2; }}, {9, stop}},
         {
             {1, 2, 1, 0, 1, 0, 1, 1},
             {3, 3, 1, 2, 0, 0, 1, 0},
             {4, 5, 2, 0, 2, 1, 2, 2},
             {6, 6, 2, 2, 0, 0, 2, 0},
             {7, 8, 3, 0, 3, 2, 3, 3},
             {9, 9, 3, 2, 0, 3, 0, 0},
             {10, 12, 1, 0, 0, 0, 0, 0},
         }},
        // A slower tempo set early in the step lengthens it: 26 frames, window at 18 to 24.
        {"SlowerMidStep",
         20,
         6,
         false,
         true,
         {{10, [] { g_sequenceRate = 25; }}},
         {
             {1, 18, 1, 0, 0, 0, 0, 0},
             {19, 25, 1, 18, 1, 0, 1, 1},
             {26, 26, 1, 25, 0, 0, 1, 0},
             {27, 44, 2, 0, 0, 0, 1, 0},
             {45, 51, 2, 18, 2, 1, 2, 2},
             {52, 52, 2, 25, 0, 0, 2, 0},
         }},
        // A rate below the count, set inside the window, ends the step at the next tick.
        {"FasterBelowCountMidWindow",
         20,
         6,
         false,
         true,
         {{17, [] { g_sequenceRate = 10; }}},
         {
             {1, 13, 1, 0, 0, 0, 0, 0},
             {14, 16, 1, 13, 1, 0, 1, 1},
             {17, 17, 1, 16, 0, 0, 1, 0},
             {18, 20, 2, 0, 0, 0, 1, 0},
             {21, 27, 2, 3, 2, 1, 2, 2},
             {28, 28, 2, 10, 0, 0, 2, 0},
             {29, 31, 3, 0, 0, 0, 2, 0},
         }},
        // Stopped in circle 2's window: back at rest and silent in the next frame, resting on
        // circle 1; a new start begins a fresh step whose first notes come in its 14th frame.
        {"StopInsideWindowThenStart",
         20,
         6,
         false,
         true,
         {{38, stop}, {46, start}},
         {
             {1, 13, 1, 0, 0, 0, 0, 0},
             {14, 20, 1, 13, 1, 0, 1, 1},
             {21, 21, 1, 20, 0, 0, 1, 0},
             {22, 34, 2, 0, 0, 0, 1, 0},
             {35, 37, 2, 13, 2, 1, 2, 2},
             {38, 38, 2, 16, 0, 2, 0, 0},
             {39, 45, 1, 0, 0, 0, 0, 0},
             {46, 58, 1, 0, 0, 0, 0, 0},
             {59, 65, 1, 13, 1, 0, 1, 1},
         }},
        // "s" in record mode: one running tick, then the record view stops the sequencer again.
        {"StartDuringRecordRunsOneTick",
         2,
         6,
         true,
         false,
         {{2, [] { keyboardFunc('s', 0, 0); }}},
         {
             {1, 1, 1, 0, 0, 0, 0, 0},
             {2, 2, 1, 0, 1, 0, 1, 1},
             {3, 3, 1, 1, 0, 1, 0, 0},
             {4, 6, 1, 0, 0, 0, 0, 0},
         }},
        // "o" before the first frame: each circle is struck on the first frame of its window
        // alone, lit through the whole window, and let go where the next window begins.
        {"StrikeOnce",
         20,
         2,
         false,
         true,
         {{1, strikeOnceKey}},
         {
             {1, 13, 1, 0, 0, 0, 0, 0},
             {14, 14, 1, 13, 1, 0, 1, 1},
             {15, 20, 1, 14, 0, 0, 1, 1},
             {21, 21, 1, 20, 0, 0, 1, 0},
             {22, 34, 2, 0, 0, 0, 1, 0},
             {35, 35, 2, 13, 2, 1, 2, 2},
             {36, 41, 2, 14, 0, 0, 2, 2},
             {42, 42, 2, 20, 0, 0, 2, 0},
             {43, 55, 1, 0, 0, 0, 2, 0},
             {56, 56, 1, 13, 1, 2, 1, 1},
             {57, 62, 1, 14, 0, 0, 1, 1},
         }},
        // One circle struck once: it strikes again once a step (its release in the same frame
        // leaves the same key held, as in OneCircle).
        {"StrikeOnceOneCircle",
         2,
         1,
         false,
         true,
         {{1, strikeOnceKey}},
         {
             {1, 1, 1, 0, 1, 0, 1, 1},
             {2, 2, 1, 1, 0, 0, 1, 1},
             {3, 3, 1, 2, 0, 0, 1, 0},
             {4, 4, 1, 0, 1, 0, 1, 1},
             {5, 5, 1, 1, 0, 0, 1, 1},
             {6, 6, 1, 2, 0, 0, 1, 0},
         }},
        // A faster tempo set on the frame before the window would open at the old rate: at rate
        // 19 the window began a count earlier, at 12, and the step is already past it. The
        // circle is still struck once, on the first frame of its window the step reaches.
        {"StrikeOnceFasterJustBeforeTheWindow",
         20,
         2,
         false,
         true,
         {{1, strikeOnceKey}, {14, [] { g_sequenceRate = 19; }}},
         {
             {1, 13, 1, 0, 0, 0, 0, 0},
             {14, 14, 1, 13, 1, 0, 1, 1},
             {15, 19, 1, 14, 0, 0, 1, 1},
             {20, 20, 1, 19, 0, 0, 1, 0},
             {21, 32, 2, 0, 0, 0, 1, 0},
             {33, 33, 2, 12, 2, 1, 2, 2},
             {34, 39, 2, 13, 0, 0, 2, 2},
             {40, 40, 2, 19, 0, 0, 2, 0},
         }},
    };
}

class SequencerTimeline : public GridTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SequencerTimeline, FrameByFrame) {
    const Scenario& s = GetParam();
    // Every knob has a pitch, each ray a different one, so that every knob of a struck circle
    // is heard.
    for (std::size_t i = 0; i < 36; ++i) knob(i).pitch = static_cast<int>(i % 6) + 1;
    g_sequenceRate = s.rate;
    g_numberOfCircles = s.circles;
    g_recordStatus = s.recording;
    g_sequenceStatus = s.running;

    int next = 1;
    for (const Row& row : s.rows) {
        ASSERT_EQ(row.from, next) << "rows cover every frame";
        next = row.to + 1;
        for (int f = row.from; f <= row.to; ++f) {
            for (const Change& c : s.changes) {
                if (c.beforeFrame == f) c.apply();
            }
            SCOPED_TRACE("frame " + std::to_string(f));
            const bool running = g_sequenceStatus;
            EXPECT_EQ(g_circleGlow, row.circle);
            EXPECT_EQ(g_count, row.count + (running ? f - row.from : 0));

            std::vector<Held> before;
            for (std::size_t i = 0; i < 36; ++i) before.push_back(held(knob(i)));
            sequenceControlFunc(g_sequenceStatus);
            renderAll();
            std::vector<Held> after;
            for (std::size_t i = 0; i < 36; ++i) after.push_back(held(knob(i)));

            const std::string struck = knobPattern([&](std::size_t i) {
                for (unsigned id : after[i].ids) {
                    if (before[i].ids.count(id) == 0) return true;
                }
                return false;
            });
            const std::string released = knobPattern([&](std::size_t i) {
                for (int key : before[i].keys) {
                    if (after[i].keys.count(key) == 0) return true;
                }
                return false;
            });
            const std::string sounding =
                knobPattern([&](std::size_t i) { return !after[i].keys.empty(); });
            const std::string lit = knobPattern(
                [&](std::size_t i) { return knob(i).alpha == 1.0f && knob(i).radius == 0.3f; });
            const std::string atRest = knobPattern(
                [&](std::size_t i) { return knob(i).alpha == 0.6f && knob(i).radius == 0.25f; });
            EXPECT_EQ(struck, circlePattern(row.struck)) << "note-ons";
            EXPECT_EQ(released, circlePattern(f == row.from ? row.released : 0)) << "note-offs";
            EXPECT_EQ(sounding, circlePattern(row.sounding)) << "held notes";
            EXPECT_EQ(lit, circlePattern(row.lit)) << "lit knobs";
            EXPECT_EQ(atRest, knobPattern([&](std::size_t i) { return circleOf(i) != row.lit; }))
                << "knobs at rest";
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SequencerTimeline, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return info.param.name;
                         });

using SequencerTick = GridTest;

// With one circle the window's release and strike fall in the same frame; a knob clicked in
// between shows that the old note really is let go before the new one is struck.
TEST_F(SequencerTick, OneCircleReleasesTheOldNoteBeforeStrikingAgain) {
    for (int k = 0; k < 6; ++k) knob(1, k).pitch = 1;  // MIDI note 60
    g_numberOfCircles = 1;
    g_sequenceStatus = true;
    for (int f = 1; f <= 21; ++f) sequenceControlFunc(true);
    renderAll();
    ASSERT_EQ(held(knob(1, 0)).keys, (std::set<int>{60}));

    knob(1, 0).clicked();  // pitch 2, MIDI note 62; the sounding note is left alone
    sequenceControlFunc(true);
    renderAll();
    EXPECT_EQ(held(knob(1, 0)).keys, (std::set<int>{60}));

    for (int f = 23; f <= 35; ++f) sequenceControlFunc(true);  // frame 35 opens the window
    renderAll();
    EXPECT_EQ(held(knob(1, 0)).keys, (std::set<int>{62}));
    for (int k = 1; k < 6; ++k) EXPECT_EQ(held(knob(1, k)).keys, (std::set<int>{60})) << k;
}

// A model of its own: the step works on its settings, transport and grid alone, and leaves the
// program's globals and grid as they were.
TEST_F(SequencerTick, AModelOfItsOwnStepsWithoutTouchingTheProgramsState) {
    OwnModel own;
    own.grid.build(6, 6, GridAudio::offline);
    ASSERT_EQ(own.grid.size(), 36u);
    ASSERT_EQ(soundControlNobs.size(), 36u) << "the program's grid keeps its own knobs";
    own.settings.circles = 2;
    own.settings.rate = 2;
    for (int k = 0; k < 6; ++k) own.grid[static_cast<std::size_t>(6 + k)].pitch = 3;  // circle 2
    // At rate 2 a step is 3 frames and its window is count 0..1: circle 1 rests, circle 2
    // sounds in frames 4 and 5.
    for (int f = 1; f <= 4; ++f) sequencerStep(own.model, true, nullptr);
    EXPECT_EQ(own.transport.circle, 2);
    EXPECT_EQ(own.transport.count, 1);
    EXPECT_TRUE(own.grid[6].sounding());
    EXPECT_FLOAT_EQ(own.grid[6].radius, 0.3f) << "lit";
    EXPECT_FALSE(own.grid[0].sounding());

    EXPECT_EQ(g_circleGlow, 1);
    EXPECT_EQ(g_count, 0);
    EXPECT_EQ(g_numberOfCircles, 6u);
    for (std::size_t i = 0; i < 36; ++i) {
        EXPECT_FALSE(knob(i).sounding()) << i;
        EXPECT_FLOAT_EQ(knob(i).radius, 0.25f) << i;
    }
    sequencerStep(own.model, false, nullptr);
    EXPECT_FALSE(own.grid[6].sounding()) << "a stop lets its knobs go";
    EXPECT_EQ(own.transport.circle, 1);
}

// Each stopped frame lets every knob go, shown or hidden, and rests on circle 1.
TEST_F(SequencerTick, StoppedFrameReleasesEveryKnob) {
    g_numberOfCircles = 3;
    g_circleGlow = 3;
    g_count = 5;
    for (std::size_t i = 0; i < 36; ++i) {
        knob(i).pitch = 3;
        knob(i).play();
    }
    renderAll();
    for (std::size_t i = 0; i < 36; ++i) ASSERT_EQ(held(knob(i)).keys, (std::set<int>{64})) << i;

    sequenceControlFunc(false);
    renderAll();
    for (std::size_t i = 0; i < 36; ++i) {
        EXPECT_TRUE(held(knob(i)).keys.empty()) << i;
        EXPECT_FALSE(knob(i).sounding()) << i;
    }
    EXPECT_EQ(g_circleGlow, 1);
    EXPECT_EQ(g_count, 0);

    // And again on the next stopped frame, for a note struck in between.
    knob(2, 4).play();
    sequenceControlFunc(false);
    renderAll();
    EXPECT_TRUE(held(knob(2, 4)).keys.empty());
}

// Index of the first primitive drawn in colour rgb, or -1.
int firstInColour(const std::vector<glrec::Primitive>& prims, float r, float g, float b) {
    for (std::size_t i = 0; i < prims.size(); ++i) {
        const float* c = prims[i].color;
        if (c[0] == r && c[1] == g && c[2] == b) return static_cast<int>(i);
    }
    return -1;
}

// The centre of a disc: its rim vertices are spread evenly around it.
glrec::Vertex centroid(const glrec::Primitive& p) {
    glrec::Vertex c{0, 0, 0};
    for (const glrec::Vertex& v : p.vertices) {
        c.x += v.x / static_cast<float>(p.vertices.size());
        c.y += v.y / static_cast<float>(p.vertices.size());
    }
    return c;
}

class SequencerDrawing : public GridTest, public ::testing::WithParamInterface<bool> {};

// Rings first, then the record control, then the knobs of the shown circles in grid order,
// lying over both.
TEST_P(SequencerDrawing, RingsThenRecordControlThenShownKnobs) {
    g_recordStatus = GetParam();
    g_numberOfCircles = 3;
    sequenceControlFunc(false);
    const std::vector<glrec::Primitive>& prims = glrec::primitives();

    std::vector<int> rings;
    std::vector<int> discs;
    for (std::size_t i = 0; i < prims.size(); ++i) {
        if (prims[i].mode == GL_LINE_LOOP) rings.push_back(static_cast<int>(i));
        if (prims[i].mode == GL_TRIANGLE_FAN && prims[i].color[3] == 0.6f)
            discs.push_back(static_cast<int>(i));
    }
    const int control = firstInColour(prims, 1.0f, 0.08f, 0.4f);
    ASSERT_EQ(rings.size(), 3u);
    ASSERT_EQ(discs.size(), 18u) << "only the knobs of the shown circles";
    ASSERT_GE(control, 0);
    EXPECT_LT(rings.back(), control);
    EXPECT_LT(control, discs.front());
    for (std::size_t k = 0; k < discs.size(); ++k) {
        const glrec::Vertex c = centroid(prims[static_cast<std::size_t>(discs[k])]);
        EXPECT_NEAR(c.x, knob(k).position.x, 1e-4) << k;
        EXPECT_NEAR(c.y, knob(k).position.y, 1e-4) << k;
    }
    EXPECT_EQ(glrec::depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(RecordOffAndOn, SequencerDrawing, ::testing::Bool());

// The rings are drawn with the circle and count as the tick leaves them: at rate 2 the frame of
// a step change already highlights the new circle's ring.
TEST_F(SequencerTick, RingsSeeTheStateAfterTheTick) {
    g_sequenceRate = 2;
    g_sequenceStatus = true;
    for (int f = 1; f <= 3; ++f) {
        glrec::reset();
        sequenceControlFunc(true);
    }
    ASSERT_EQ(g_circleGlow, 2);
    std::vector<float> widths;
    for (const glrec::Primitive& p : glrec::primitives()) {
        if (p.mode == GL_LINE_LOOP) widths.push_back(p.lineWidth);
    }
    ASSERT_EQ(widths.size(), 6u);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i == 1) continue;
        EXPECT_GT(widths[1], widths[i]) << "ring " << i + 1;
    }
}

}  // namespace

// The knobs are drawn with the look the tick gave them in the same frame: at rate 2 the first
// frame opens circle 1's beat window, so its discs are drawn lit, the others at rest.
TEST_F(SequencerTick, KnobsSeeTheLookTheTickGaveThem) {
    g_sequenceRate = 2;
    g_sequenceStatus = true;
    glrec::reset();
    sequenceControlFunc(true);
    std::vector<const glrec::Primitive*> discs;
    for (const glrec::Primitive& p : glrec::primitives()) {
        if (p.mode == GL_TRIANGLE_FAN && p.vertices.size() == 20) discs.push_back(&p);
    }
    ASSERT_EQ(discs.size(), 36u);
    for (std::size_t i = 0; i < discs.size(); ++i) {
        SCOPED_TRACE(i);
        const bool lit = circleOf(i) == 1;
        const glrec::Vertex c = centroid(*discs[i]);
        const glrec::Vertex& rim = discs[i]->vertices.front();
        EXPECT_NEAR(std::hypot(rim.x - c.x, rim.y - c.y), lit ? 0.3 : 0.25, 1e-3);
        EXPECT_EQ(discs[i]->colorAtBegin[3], lit ? 1.0f : 0.6f);
    }
}

// Drawing the instrument only reads: drawn twice over, it draws the same picture and leaves the
// sequencer, the record control and every knob as the state steps left them.
TEST_P(SequencerDrawing, DrawingTheInstrumentChangesNothing) {
    g_recordStatus = GetParam();
    g_sequenceRate = 2;
    g_sequenceStatus = true;
    for (std::size_t i = 0; i < 36; ++i) knob(i).pitch = 1;
    sequencerStep(programModel(), true, nullptr);
    const RecordPicture record = recordControlStep(g_recordStatus);
    const bool running = g_sequenceStatus;
    const int32_t count = g_count, circle = g_circleGlow;
    renderAll();
    std::vector<std::set<int>> keys;
    for (std::size_t i = 0; i < 36; ++i) keys.push_back(held(knob(i)).keys);

    std::vector<std::vector<glrec::Vertex>> pictures[2];
    for (auto& picture : pictures) {
        glrec::reset();
        drawInstrument(programModel(), record);
        for (const glrec::Primitive& p : glrec::primitives()) picture.push_back(p.vertices);
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (std::size_t i = 0; i < pictures[0].size(); ++i) {
        ASSERT_EQ(pictures[0][i].size(), pictures[1][i].size()) << i;
        for (std::size_t v = 0; v < pictures[0][i].size(); ++v) {
            EXPECT_EQ(pictures[0][i][v].x, pictures[1][i][v].x) << i;
            EXPECT_EQ(pictures[0][i][v].y, pictures[1][i][v].y) << i;
        }
    }
    EXPECT_EQ(g_sequenceStatus, running);
    EXPECT_EQ(g_count, count);
    EXPECT_EQ(g_circleGlow, circle);
    renderAll();
    for (std::size_t i = 0; i < 36; ++i) {
        EXPECT_EQ(held(knob(i)).keys, keys[i]) << i;
        EXPECT_EQ(knob(i).alpha, circleOf(i) == 1 ? 1.0f : 0.6f) << i;
    }
}

// [SECTION] In a session

// A session that plays sixteenths at 120 BPM from t0: step n leaves the output at t0 + n x 125
// ms, the tempo's own arithmetic.
class Metronome final : public SessionSource {
  public:
    static constexpr int64_t kT0 = 5'000'000'000;
    static constexpr int64_t kStepNs = 125'000'000;
    void poll(int64_t) override {}
    bool playing(int64_t) const override { return true; }
    bool next(int64_t fromNs, SessionStep* out) const override {
        const int64_t due = fromNs <= kT0 ? 0 : (fromNs - kT0 + kStepNs - 1) / kStepNs;
        out->index = std::max(taken_ + 1, due);
        out->atNs = kT0 + out->index * kStepNs;
        return true;
    }
    void take(int64_t index) override { taken_ = index; }
    double tempoBpm() const override { return 120.0; }
    std::string name() const override { return "metronome"; }
    std::string startStop() override { return ""; }
    bool nudgeTempo(int) override { return false; }

  private:
    int64_t taken_ = -1;
};

// The steps a synced sequencer told its listener of (MIDI out's clock hears them).
class SessionBeats final : public SequencerListener {
  public:
    void running(bool) override {}
    void beat(int32_t) override {}
    void sessionBeat(int64_t) override { ++steps; }
    void note(const SoundControlNobs&, int, int) override {}
    void frameDone() override {}
    int steps = 0;
};

// A synced step honours the strike as the frame counter's does: struck once, one note-on a
// step for the one pitched knob of its circle; on every frame, again in each frame after its
// onset within the step (a 125 ms sixteenth holds 7 frames of 16.7 ms). The session's beat
// reaches MIDI out's clock either way, and a step that begins owes its strike again.
TEST_F(SequencerTick, ASyncedStepStrikesOnceOrOnEveryFrameAsTheStrikeSays) {
    struct Case {
        StrikeMode strike;
        int strikesAStep;
    };
    for (const Case c : {Case{StrikeMode::once, 1}, Case{StrikeMode::everyFrame, 7}}) {
        SCOPED_TRACE(c.strike == StrikeMode::once ? "once" : "every frame");
        OwnModel own;
        own.grid.build(6, 6, GridAudio::offline);
        own.settings.circles = 2;
        own.settings.strike = c.strike;
        own.grid[0].pitch = 3;  // one pitched knob on each circle
        own.grid[6].pitch = 5;
        Metronome source;
        SyncedSteps steps;
        SessionBeats beats;
        // Strikes are read from the synthesizers: each one starts a voice of a new id.
        std::set<std::pair<std::size_t, unsigned>> voices;
        std::vector<int> strikesPerStep;
        constexpr int64_t kFrameNs = 1'000'000'000 / 60;
        for (int64_t frame = Metronome::kT0 - 3 * kFrameNs; frame < Metronome::kT0 + 2'000'000'000;
             frame += kFrameNs) {
            const int stepsBefore = beats.steps;
            sequencerSessionStep(own.model, source, steps, frame, 0, &beats);
            if (beats.steps != stepsBefore) strikesPerStep.push_back(0);
            for (const std::size_t k : {std::size_t{0}, std::size_t{6}}) {
                for (const unsigned id : held(own.grid[k]).ids) {
                    if (!voices.insert({k, id}).second) continue;
                    ASSERT_FALSE(strikesPerStep.empty()) << "a strike before the first step";
                    ++strikesPerStep.back();
                }
                // Between frames the synthesizers render, as an output would, and free voices.
                float left[64], right[64];
                fluid_synth_write_float(own.grid[k].synth, 64, left, 0, 1, right, 0, 1);
            }
        }
        ASSERT_GE(strikesPerStep.size(), 16u);
        // The last step begun may not have had all its frames yet.
        for (std::size_t n = 0; n + 1 < strikesPerStep.size(); ++n)
            EXPECT_EQ(strikesPerStep[n], c.strikesAStep) << "step " << n;
        EXPECT_TRUE(own.transport.struck);
    }
}
