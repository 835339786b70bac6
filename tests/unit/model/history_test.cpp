// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern's history: a hundred changes kept, the oldest let go first, a new change drops
// what could be redone, and a change that changes nothing is none.
#include "app/model/history.h"

#include <gtest/gtest.h>

namespace {

// A single int stands in for the whole pattern, so a test can follow the history by number alone.
struct State {
    int value = 0;
    bool operator==(const State& o) const { return value == o.value; }
};

Change<State> change(int before, int after) {
    Change<State> c;
    c.before.value = before;
    c.after.value = after;
    c.what = std::to_string(before) + " to " + std::to_string(after);
    return c;
}

TEST(History, AHundredOfOneHundredAndFiftyChangesAreUndone) {
    History<State> h;
    // Change n leads from n - 1 to n, so each undo must hand back a change whose after is the
    // state reached so far.
    for (int n = 1; n <= 150; ++n) h.record(change(n - 1, n));
    int state = 150;
    int undone = 0;
    // Asks 150 times though only 100 changes are kept: the first undo gives 149 to 150, the
    // hundredth 50 to 51, and the last 50 calls return null and leave state at 50.
    for (int n = 0; n < 150; ++n) {
        if (const Change<State>* c = h.undo()) {
            EXPECT_EQ(c->after.value, state);
            state = c->before.value;
            ++undone;
        }
    }
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(state, 50) << "back to what it was after change 50";
    int redone = 0;
    // Redo runs the other way, from 50 to 51 up to 149 to 150, so state now follows after; null
    // ends the loop.
    while (const Change<State>* c = h.redo()) {
        EXPECT_EQ(c->before.value, state);
        state = c->after.value;
        ++redone;
    }
    EXPECT_EQ(redone, 100);
    EXPECT_EQ(state, 150);
}

TEST(History, ANewChangeAfterAnUndoDropsWhatCouldBeRedone) {
    History<State> h;
    h.record(change(0, 1));
    h.record(change(1, 2));
    ASSERT_NE(h.undo(), nullptr);
    EXPECT_EQ(h.redoable(), 1u);
    // Starts from 1, the state the undo left, so the undone 1 to 2 no longer follows from it.
    h.record(change(1, 5));
    EXPECT_EQ(h.redoable(), 0u);
    EXPECT_EQ(h.redo(), nullptr);
    const Change<State>* c = h.undo();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->what, "1 to 5");
    EXPECT_EQ(h.undo()->what, "0 to 1");
    EXPECT_EQ(h.undo(), nullptr);
}

TEST(History, AChangeOfNothingIsNoneButASessionTempoIsOne) {
    History<State> h;
    h.record(change(0, 1));
    ASSERT_NE(h.undo(), nullptr);
    h.record(change(3, 3));
    EXPECT_EQ(h.undoable(), 0u);
    EXPECT_EQ(h.redoable(), 1u) << "a key that changed nothing leaves the redo list";
    Change<State> tempo = change(3, 3);
    // Before and after are still both 3; the nudge alone makes this a change to record.
    tempo.sessionTempoNudge = -1;
    h.record(tempo);
    EXPECT_EQ(h.undoable(), 1u);
    EXPECT_EQ(h.undo()->sessionTempoNudge, -1);
}

TEST(History, AnOpenedPatternStartsAHistoryOfItsOwn) {
    History<State> h;
    h.record(change(0, 1));
    h.record(change(1, 2));
    // Leaves one change on each side, 0 to 1 to undo and 1 to 2 to redo, so clear has both to
    // empty.
    ASSERT_NE(h.undo(), nullptr);
    h.clear();
    EXPECT_EQ(h.undo(), nullptr);
    EXPECT_EQ(h.redo(), nullptr);
}

}  // namespace
