// SPDX-License-Identifier: GPL-3.0-or-later
// The export's timeline against the timing worked out by hand: a step is rate + 1 frames, the
// beat window its last seven frames before the count reaches the rate (from the step's first
// frame at a rate of 7 or less), a pitched knob strikes on every frame of its window (struck
// once, on its first frame alone), and the previous circle's knob is let go on the first frame
// of the next window.
#include "app/export/export_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_cases.h"

namespace {

// Compares exportTimeline, heldNotes and frameToSample with literal tables. Each row of cases()
// pairs a pattern and a pass count with the exact event list, put together from ons and operator+.
// simple cuts a Timeline down to the same Ev records, so one vector comparison checks frame, knob,
// direction and order together. Key, velocity, the clamping of passes and the joining of strikes
// into held notes have tests of their own further down.
struct Ev {
    int64_t frame;
    int knob;
    bool on;
    bool operator==(const Ev& o) const { return frame == o.frame && knob == o.knob && on == o.on; }
};

// GoogleTest finds this overload through Ev's namespace and prints a failed comparison with it, so
// a mismatch reads as knobs and frames instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << (e.on ? "on " : "off ") << "knob " << e.knob << " at " << e.frame;
}

// Both ends are included: ons(0, 13, 19) is seven strikes, one on each of frames 13 to 19.
std::vector<Ev> ons(int knob, int64_t from, int64_t to) {
    std::vector<Ev> v;
    for (int64_t f = from; f <= to; ++f) v.push_back({f, knob, true});
    return v;
}

// Appends without sorting, so the operands must stand in the order the export emits its events,
// also within one frame, where a release comes before the strike that follows it.
std::vector<Ev> operator+(std::vector<Ev> a, const std::vector<Ev>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* what;
    Pattern pattern;
    int passes;
    // Counts the 120 frames of release after the last step too: two steps of 21 frames give 42 +
    // 120.
    int64_t frames;  // the export's length in frames
    std::vector<Ev> events;
};

// Worked out by hand from the rule above.
const std::vector<Case>& cases() {
    // To derive a row, add the window's counts to the step's first frame. At rate 20 the window is
    // counts 20 - 7 = 13 to 19. The second step starts at frame 21, so knob 9 strikes on 34 to 40
    // and knob 0 is let go on 34. No window follows the last step, so its knob is let go on the
    // frame where the steps end, 42.
    static const std::vector<Case> rows = {
        {"rate 20, two circles: steps of 21 frames, windows at counts 13..19",
         pattern(2, 20, {{0, 1}, {9, 4}}), 1, 42 + 120,
         ons(0, 13, 19) + std::vector<Ev>{{34, 0, false}} + ons(9, 34, 40) +
             std::vector<Ev>{{42, 9, false}}},
        {"rate 8: the first full window, counts 1..7 of 9", pattern(2, 8, {{0, 1}}), 2, 36 + 120,
         ons(0, 1, 7) + std::vector<Ev>{{10, 0, false}} + ons(0, 19, 25) +
             std::vector<Ev>{{28, 0, false}}},
        {"rate 7: the window starts with the step, counts 0..6 of 8",
         pattern(3, 7, {{6, 2}, {12, 3}}), 1, 24 + 120,
         ons(6, 8, 14) + std::vector<Ev>{{16, 6, false}} + ons(12, 16, 22) +
             std::vector<Ev>{{24, 12, false}}},
        {"rate 2, one circle: it lets itself go and strikes again on each frame",
         pattern(1, 2, {{0, 7}}), 2, 6 + 120,
         std::vector<Ev>{{0, 0, true},
                         {1, 0, false},
                         {1, 0, true},
                         {3, 0, false},
                         {3, 0, true},
                         {4, 0, false},
                         {4, 0, true},
                         {6, 0, false}}},
        {"the wrap: circle 1's window lets the last circle go", pattern(2, 3, {{6, 1}}), 2,
         16 + 120,
         ons(6, 4, 6) + std::vector<Ev>{{8, 6, false}} + ons(6, 12, 14) +
             std::vector<Ev>{{16, 6, false}}},
        {"knob by knob: ray 0 let go and struck before ray 1",
         pattern(2, 2, {{0, 1}, {1, 1}, {6, 1}, {7, 1}}), 1, 6 + 120,
         std::vector<Ev>{{0, 0, true},
                         {0, 1, true},
                         {1, 0, true},
                         {1, 1, true},
                         {3, 0, false},
                         {3, 6, true},
                         {3, 1, false},
                         {3, 7, true},
                         {4, 6, true},
                         {4, 7, true},
                         {6, 6, false},
                         {6, 7, false}}},
        {"silent knobs send nothing", pattern(6, 20, {}), 64, 64 * 6 * 21 + 120, {}},
        {"struck once: one note-on a step, on the first frame of the window",
         struckOnce(pattern(2, 20, {{0, 1}, {9, 4}})), 1, 42 + 120,
         std::vector<Ev>{{13, 0, true}, {34, 0, false}, {34, 9, true}, {42, 9, false}}},
        {"struck once, one circle at rate 2: let go and struck again a step later",
         struckOnce(pattern(1, 2, {{0, 7}})), 2, 6 + 120,
         std::vector<Ev>{{0, 0, true}, {3, 0, false}, {3, 0, true}, {6, 0, false}}},
        {"struck once at rate 7, the wrap letting the last circle go",
         struckOnce(pattern(3, 7, {{6, 2}, {12, 3}})), 2, 48 + 120,
         std::vector<Ev>{{8, 6, true},
                         {16, 6, false},
                         {16, 12, true},
                         {24, 12, false},
                         {32, 6, true},
                         {40, 6, false},
                         {40, 12, true},
                         {48, 12, false}}},
    };
    return rows;
}

// Keeps the events in their order, since the order within a frame is part of what the rows check,
// and drops key and velocity.
std::vector<Ev> simple(const Timeline& t) {
    std::vector<Ev> v;
    for (const TimelineEvent& e : t.events) v.push_back({e.frame, e.knob, e.on});
    return v;
}

}  // namespace

TEST(ExportTimeline, FollowsTheStepsWorkedOutByHand) {
    for (const Case& row : cases()) {
        const Timeline t = exportTimeline(row.pattern, row.passes);
        EXPECT_EQ(simple(t), row.events) << row.what;
        EXPECT_EQ(t.frames, row.frames) << row.what;
        // endFrame is where the steps end; at 60 frames a second the 120 frames after it make the
        // 2 s.
        EXPECT_EQ(t.endFrame + 120, t.frames) << row.what << ": 2 s of release";
    }
}

TEST(ExportTimeline, EveryEventCarriesItsKeyAndVelocity) {
    // Pitch 1..7 sound MIDI keys 60 62 64 65 67 69 71; strikes at velocity 90, releases at 0.
    const int keys[] = {60, 62, 64, 65, 67, 69, 71};
    Pattern p = pattern(2, 20, {});
    // Pitch n goes to knob n - 1. A circle has six knobs, so the seventh pitch falls on knob 6 in
    // the second circle, which is why the pattern needs two circles.
    for (int pitch = 1; pitch <= 7; ++pitch) p.pitch[static_cast<std::size_t>(pitch - 1)] = pitch;
    const Timeline t = exportTimeline(p, 1);
    // With no events the loop below would pass without checking anything.
    ASSERT_FALSE(t.events.empty());
    for (const TimelineEvent& e : t.events) {
        const int pitch = p.pitch[static_cast<std::size_t>(e.knob)];
        // Stops the test before a pitch of 0 could index keys at -1.
        ASSERT_GE(pitch, 1);
        EXPECT_EQ(e.key, keys[pitch - 1]);
        EXPECT_EQ(e.velocity, e.on ? 90 : 0);
    }
}

TEST(ExportTimeline, PassesAreClampedToTheirRange) {
    // Three circles make three steps a pass, so the step count shows the passes used: 0 counts as
    // 1 and gives 3, 65 counts as 64 and gives 192.
    const Pattern p = pattern(3, 20, {{0, 1}});
    EXPECT_EQ(exportTimeline(p, 0).steps, 3);
    EXPECT_EQ(exportTimeline(p, 1).steps, 3);
    EXPECT_EQ(exportTimeline(p, 64).steps, 3 * 64);
    EXPECT_EQ(exportTimeline(p, 65).steps, 3 * 64);
}

// One held note per pitched knob per step: from the first frame of the window to the release
// of the step's last strike, also where a single circle strikes itself again.
TEST(ExportTimeline, HeldNotesSpanTheStepFromItsWindow) {
    // Notes are listed as knob, key, velocity, start frame, end frame. In the last row the notes
    // start 21 frames apart, at 13, 34 and 55; the third ends at 63, where the three steps end,
    // not at the next window's 76.
    const struct {
        const char* what;
        Pattern pattern;
        int passes;
        std::vector<HeldNote> notes;
    } rows[] = {
        {"two circles at rate 20",
         pattern(2, 20, {{0, 1}, {9, 4}}),
         1,
         {{0, 60, 90, 13, 34}, {9, 65, 90, 34, 42}}},
        {"one circle at rate 2",
         pattern(1, 2, {{0, 7}}),
         2,
         {{0, 71, 90, 0, 3}, {0, 71, 90, 3, 6}}},
        {"one circle at rate 20",
         pattern(1, 20, {{5, 5}}),
         3,
         {{5, 67, 90, 13, 34}, {5, 67, 90, 34, 55}, {5, 67, 90, 55, 63}}},
    };
    for (const auto& row : rows) {
        // At rate 2 the single circle is let go and struck again on frame 1, inside its own
        // window; heldNotes must join both strikes into one note from 0 to 3.
        const std::vector<HeldNote> got = heldNotes(exportTimeline(row.pattern, row.passes));
        ASSERT_EQ(got.size(), row.notes.size()) << row.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].knob, row.notes[i].knob) << row.what << " note " << i;
            EXPECT_EQ(got[i].key, row.notes[i].key) << row.what << " note " << i;
            EXPECT_EQ(got[i].velocity, row.notes[i].velocity) << row.what << " note " << i;
            EXPECT_EQ(got[i].startFrame, row.notes[i].startFrame) << row.what << " note " << i;
            EXPECT_EQ(got[i].endFrame, row.notes[i].endFrame) << row.what << " note " << i;
        }
    }
}

// The MIDI export holds a note through its step whichever the strike: struck once, each step
// has the held notes of the same pattern struck on every frame.
TEST(ExportTimeline, HeldNotesAreTheSameStruckOnceOrOnEveryFrame) {
    // The single-circle patterns matter most here: struck on every frame, they release themselves
    // inside the window, which must not split the held note.
    const Pattern rows[] = {
        pattern(2, 20, {{0, 1}, {9, 4}}),
        pattern(1, 2, {{0, 7}, {3, 1}}),
        pattern(1, 20, {{5, 5}}),
        pattern(6, 7, {{0, 1}, {7, 2}, {14, 3}, {21, 4}, {28, 5}, {35, 6}}),
        pattern(3, 200, {{3, 1}, {4, 2}, {10, 3}, {17, 7}}),
    };
    for (const Pattern& p : rows) {
        SCOPED_TRACE(std::to_string(p.circles) + " circles at rate " + std::to_string(p.rate));
        // Three passes take each pattern through the wrap from its last circle back to the first.
        const std::vector<HeldNote> every = heldNotes(exportTimeline(p, 3));
        const std::vector<HeldNote> once = heldNotes(exportTimeline(struckOnce(p), 3));
        ASSERT_FALSE(every.empty());
        ASSERT_EQ(once.size(), every.size());
        for (std::size_t i = 0; i < once.size(); ++i) {
            EXPECT_EQ(once[i].knob, every[i].knob) << i;
            EXPECT_EQ(once[i].key, every[i].key) << i;
            EXPECT_EQ(once[i].startFrame, every[i].startFrame) << i;
            EXPECT_EQ(once[i].endFrame, every[i].endFrame) << i;
        }
    }
}

TEST(ExportTimeline, AFrameIsSevenHundredAndThirtyFiveSamples) {
    EXPECT_EQ(frameToSample(0, 44100), 0);
    EXPECT_EQ(frameToSample(1, 44100), 735);
    EXPECT_EQ(frameToSample(60, 44100), 44100);
    // The product is far beyond 32 bits, so the frame count and the sample position both need
    // 64-bit arithmetic; the LL suffix gives the expected value the same width.
    EXPECT_EQ(frameToSample(64LL * 6 * 2147483647, 44100), 64LL * 6 * 2147483647 * 735);
}
