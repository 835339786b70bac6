// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo through the key tables on the real grid: each change a key makes is undone by
// Ctrl+Z and redone by Ctrl+Shift+Z and by Ctrl+Y, the bottom line names it, and no undo or redo
// touches the sequencer's running, record mode, the sweep or the focus ring.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>

#include "app/shell/controls.h"
#include "app/shell/notices.h"
#include "app/shell/pattern_history.h"
#include "app/shell/pattern_session.h"
#include "app/shell/takes.h"
#include "gl_recorder.h"
#include "grid_fixture.h"
#include "state/clock.h"
#include "state/globals.h"

namespace {

constexpr unsigned char kCtrlY = 25;
constexpr unsigned char kCtrlZ = 26;

struct ChangeRow {
    const char* what;
    int modifiers;
    unsigned char key;
    const char* named;         // what the bottom line says after "undone: " and "redone: "
    bool focusedTake = false;  // the focused knob plays a take file first
};

const ChangeRow kChanges[] = {
    {"a knob stepped by Return", 0, 13, "knob 0 of circle 1, Ti to silent"},
    {"a knob silenced by Backspace", 0, 8, "knob 0 of circle 1, Ti to silent"},
    {"the shown circles reset", 0, 'i', "reset of 4 circles"},
    {"one circle more", GLUT_ACTIVE_SHIFT, '+', "circles 4 to 5"},
    {"one circle fewer", GLUT_ACTIVE_SHIFT, '_', "circles 4 to 3"},
    {"slower", GLUT_ACTIVE_SHIFT, '<', "tempo 171 to 163 steps a minute"},
    {"faster", GLUT_ACTIVE_SHIFT, '>', "tempo 171 to 180 steps a minute"},
    {"struck once", 0, 'o', "strike every frame to once"},
    {"a take given back by t", 0, 't', "take off knob 0 of circle 1", true},
};

class UndoKeys : public GridTest {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        forgetPatternChanges();
        g_numberOfCircles = 4;
        for (std::size_t i = 0; i < 36; ++i) knob(i).pitch = 7 - static_cast<int>(i % 8);
        g_focus = {true, 1, 0};
    }
    static void press(int modifiers, unsigned char key) {
        glrec::setModifiers(modifiers);
        keyboardFunc(key, 0, 0);
    }
    static std::string said() { return overlayStep(monotonicNow()).message; }
};

// What undo must leave alone, set to what no start value is.
struct Untouched {
    Settings settings;
    Focus focus;
};

Untouched untouched() { return {g_settings, g_focus}; }

void expectUntouched(const Untouched& was) {
    EXPECT_EQ(g_sequenceStatus, was.settings.sequencing);
    EXPECT_EQ(g_recordStatus, was.settings.recording);
    EXPECT_EQ(g_radarStatus, was.settings.radar);
    EXPECT_EQ(g_focus.shown, was.focus.shown);
    EXPECT_EQ(g_focus.circle, was.focus.circle);
    EXPECT_EQ(g_focus.ray, was.focus.ray);
}

TEST_F(UndoKeys, EveryChangeIsUndoneAndRedoneAndNamed) {
    for (const ChangeRow& row : kChanges) {
        SetUp();
        SCOPED_TRACE(row.what);
        // Undo gives the knob the same file again; the pattern names it at once, whenever the
        // takes' worker has read it.
        if (row.focusedTake) giveTakeFile(0, "/nowhere/takes/la.wav");
        const Pattern before = currentPattern();
        press(row.modifiers, row.key);
        const Pattern after = currentPattern();
        ASSERT_NE(after, before);
        // Playing, recording and sweeping, with the focus on knob 3 of circle 2.
        g_sequenceStatus = g_recordStatus = g_radarStatus = true;
        g_focus = {true, 2, 3};
        const Untouched was = untouched();

        press(GLUT_ACTIVE_CTRL, kCtrlZ);
        EXPECT_EQ(currentPattern(), before);
        EXPECT_EQ(said(), std::string("undone: ") + row.named);
        expectUntouched(was);

        press(GLUT_ACTIVE_CTRL | GLUT_ACTIVE_SHIFT, kCtrlZ);
        EXPECT_EQ(currentPattern(), after);
        EXPECT_EQ(said(), std::string("redone: ") + row.named);
        expectUntouched(was);

        press(GLUT_ACTIVE_CTRL, kCtrlZ);
        press(GLUT_ACTIVE_CTRL, kCtrlY);
        EXPECT_EQ(currentPattern(), after);
        EXPECT_EQ(said(), std::string("redone: ") + row.named);
        expectUntouched(was);
    }
}

TEST_F(UndoKeys, NothingToUndoOrRedoIsSaidAndChangesNothing) {
    const Pattern start = currentPattern();
    press(GLUT_ACTIVE_CTRL, kCtrlZ);
    EXPECT_EQ(said(), "nothing to undo");
    press(GLUT_ACTIVE_CTRL, kCtrlY);
    EXPECT_EQ(said(), "nothing to redo");
    // A key that changes nothing (one circle more than six) is no change to undo.
    g_numberOfCircles = 6;
    press(GLUT_ACTIVE_SHIFT, '+');
    press(GLUT_ACTIVE_CTRL, kCtrlZ);
    EXPECT_EQ(said(), "nothing to undo");
    g_numberOfCircles = 4;
    EXPECT_EQ(currentPattern(), start);
    // An undone change is redone by its own keys only.
    press(0, 'i');
    press(GLUT_ACTIVE_CTRL, kCtrlZ);
    EXPECT_EQ(currentPattern(), start);
    press(GLUT_ACTIVE_SHIFT, 'Z');
    EXPECT_EQ(currentPattern(), start) << "Shift+Z alone is no redo";
}

// Undoing "one circle fewer" shows the circle again; undoing "one circle more" with the focus
// out on the new circle moves the focus in, as `_` does, and leaves it shown.
TEST_F(UndoKeys, TheFocusStaysOnAShownCircle) {
    press(GLUT_ACTIVE_SHIFT, '+');
    g_focus = {true, 5, 2};
    press(GLUT_ACTIVE_CTRL, kCtrlZ);
    EXPECT_EQ(g_numberOfCircles, 4u);
    EXPECT_TRUE(g_focus.shown);
    EXPECT_EQ(g_focus.circle, 4);
    EXPECT_EQ(g_focus.ray, 2);
}

}  // namespace
