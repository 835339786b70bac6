// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's focus through the real key tables: the first arrow key shows it on knob 0 of
// circle 1, Right and Left walk the rays, Up and Down the shown circles; Return and space step
// the focused knob as a click does, Backspace and Delete silence it; Esc and a click hide it.
// The ring is drawn around the focused knob, and a frame with a moved focus draws anew.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/shell/controls.h"
#include "app/shell/notices.h"
#include "app/view/instrument.h"
#include "app/view/picture.h"
#include "gl_recorder.h"
#include "grid_fixture.h"
#include "state/globals.h"
#include "state/layout.h"

namespace {

// One input as the window delivers it.
struct Press {
    enum Kind { special, key, click } kind;
    int code = 0;
    int modifiers = 0;
};

const Press kRight{Press::special, GLUT_KEY_RIGHT};
const Press kLeft{Press::special, GLUT_KEY_LEFT};
const Press kUp{Press::special, GLUT_KEY_UP};
const Press kDown{Press::special, GLUT_KEY_DOWN};
const Press kF1{Press::special, GLUT_KEY_F1};
const Press kReturn{Press::key, 13};
const Press kSpace{Press::key, ' '};
const Press kBackspace{Press::key, 8};
const Press kDelete{Press::key, 127};
const Press kEsc{Press::key, 27};
const Press kFewer{Press::key, '_', GLUT_ACTIVE_SHIFT};
const Press kShiftRight{Press::special, GLUT_KEY_RIGHT, GLUT_ACTIVE_SHIFT};
const Press kClickCorner{Press::click};  // the window's top-left pixel: no knob there

void press(const Press& p) {
    glrec::setModifiers(p.modifiers);
    switch (p.kind) {
        case Press::special:
            specialFunc(p.code, 0, 0);
            break;
        case Press::key:
            keyboardFunc(static_cast<unsigned char>(p.code), 0, 0);
            break;
        case Press::click:
            mouseFunc(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
            mouseFunc(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
            break;
    }
    glrec::setModifiers(0);
}

std::vector<Press> times(int n, const Press& p) { return std::vector<Press>(n, p); }

std::vector<Press> operator+(std::vector<Press> a, const std::vector<Press>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FocusRow {
    const char* what;
    uint32_t circles;
    std::vector<Press> presses;
    bool shown;
    int circle;
    int ray;
};

const FocusRow kFocusRows[] = {
    {"no arrow yet: no focus", 6, {}, false, 1, 0},
    {"the first Right shows knob 0 of circle 1 without moving", 6, {kRight}, true, 1, 0},
    {"the first Left too", 6, {kLeft}, true, 1, 0},
    {"the first Up too", 6, {kUp}, true, 1, 0},
    {"the first Down too", 6, {kDown}, true, 1, 0},
    {"Right then walks the rays in order", 6, times(4, kRight), true, 1, 3},
    {"Right after ray 5 comes back to ray 0", 6, times(7, kRight), true, 1, 0},
    {"Left before ray 0 is ray 5", 6, {kRight, kLeft}, true, 1, 5},
    {"Left walks back", 6, times(5, kRight) + times(2, kLeft), true, 1, 2},
    {"Up goes out a circle a press", 6, times(4, kUp), true, 4, 0},
    {"Up stops at the outermost circle", 6, times(9, kUp), true, 6, 0},
    {"Up stops at the outermost shown circle", 3, times(9, kUp), true, 3, 0},
    {"Down goes in and stops at circle 1", 6, times(4, kUp) + times(5, kDown), true, 1, 0},
    {"rays and circles together", 6, {kUp, kUp, kUp, kRight, kRight, kDown}, true, 2, 2},
    {"the arrows work under Shift as well", 6, times(3, kShiftRight), true, 1, 2},
    {"Esc hides the ring where it stands", 6, {kUp, kUp, kRight, kEsc}, false, 2, 1},
    {"the next arrow shows it there again", 6, {kUp, kUp, kRight, kEsc, kLeft}, true, 2, 1},
    {"Esc takes the help card away first", 6, {kUp, kF1, kEsc}, true, 1, 0},
    {"and the ring with the second", 6, {kUp, kF1, kEsc, kEsc}, false, 1, 0},
    {"a click hides the ring", 6, {kUp, kUp, kClickCorner}, false, 2, 0},
    {"fewer circles bring the focus onto the outermost shown one", 6,
     times(6, kUp) + times(3, kRight) + times(2, kFewer), true, 4, 3},
    {"fewer circles leave a focus inside them where it is", 6, {kUp, kUp, kFewer}, true, 2, 0},
};

class KeyboardFocus : public GridTest {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        hideHelpCard();
    }
    void TearDown() override { hideHelpCard(); }
};

}  // namespace

TEST_F(KeyboardFocus, ArrowsMoveItRayByRayAndCircleByCircle) {
    for (const FocusRow& row : kFocusRows) {
        SetUp();
        g_numberOfCircles = row.circles;
        for (const Press& p : row.presses) press(p);
        EXPECT_EQ(g_focus.shown, row.shown) << row.what;
        EXPECT_EQ(g_focus.circle, row.circle) << row.what;
        EXPECT_EQ(g_focus.ray, row.ray) << row.what;
        EXPECT_FALSE(overlayStep(0).helpCard) << row.what;
        for (std::size_t i = 0; i < 36; ++i)
            EXPECT_EQ(knob(i).pitch, 0) << row.what << " knob " << i;
    }
}

// The pitch steps as the README's table has a click step it: silent, Do .. Ti, silent.
TEST_F(KeyboardFocus, ReturnAndSpaceStepThePitchBackspaceAndDeleteSilenceIt) {
    const struct {
        const char* what;
        std::vector<Press> presses;
        int pitch;  // of knob 2 (ray 2) of circle 2 afterwards
    } rows[] = {
        {"Return once: Do", {kReturn}, 1},
        {"space once: Do", {kSpace}, 1},
        {"Return and space: Re", {kReturn, kSpace}, 2},
        {"seven: Ti", times(7, kReturn), 7},
        {"eight: silent again", times(8, kSpace), 0},
        {"nine: Do", times(9, kReturn), 1},
        {"Backspace: silent", times(5, kReturn) + std::vector<Press>{kBackspace}, 0},
        {"Delete: silent", times(3, kSpace) + std::vector<Press>{kDelete}, 0},
        {"a silent knob stays silent", {kDelete}, 0},
        {"after Esc they act on no knob", {kReturn, kEsc, kReturn, kSpace}, 1},
    };
    for (const auto& row : rows) {
        SetUp();
        knob(3, 0).pitch = 4;  // a pitched knob elsewhere stays as it is
        for (const Press& p : {kUp, kUp, kUp, kRight, kRight, kDown}) press(p);
        ASSERT_TRUE(g_focus.shown);
        for (const Press& p : row.presses) press(p);
        EXPECT_EQ(knob(2, 2).pitch, row.pitch) << row.what;
        for (std::size_t i = 0; i < 36; ++i) {
            if (i == 8 || i == 12) continue;
            EXPECT_EQ(knob(i).pitch, 0) << row.what << " knob " << i;
        }
        EXPECT_EQ(knob(3, 0).pitch, 4) << row.what;
    }
    // No focus, no knob: the keys change nothing before the first arrow.
    SetUp();
    for (const Press& p : {kReturn, kSpace}) press(p);
    for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(knob(i).pitch, 0) << i;
}

// Drawn last, in a colour of its own, centred on the knob and clear of a lit disc (0.3).
TEST_F(KeyboardFocus, TheRingIsDrawnAroundTheFocusedKnob) {
    const auto rings = [] {
        glrec::reset();
        drawInstrument(programModel(), RecordPicture{});
        std::vector<glrec::Primitive> found;
        for (const glrec::Primitive& p : glrec::primitives()) {
            if (p.color[0] == kFocusColour.r && p.color[1] == kFocusColour.g &&
                p.color[2] == kFocusColour.b)
                found.push_back(p);
        }
        return found;
    };
    EXPECT_TRUE(rings().empty()) << "no ring before the first arrow";
    for (const Press& p : {kRight, kUp, kUp, kLeft}) press(p);  // knob 5 of circle 3
    const std::vector<glrec::Primitive> found = rings();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].mode, static_cast<unsigned>(GL_LINE_LOOP));
    EXPECT_EQ(found[0].color[3], 1.0f) << "opaque";
    const SoundControlNobs& focused = knob(3, 5);
    ASSERT_FALSE(found[0].vertices.empty());
    for (const glrec::Vertex& v : found[0].vertices) {
        const double r = std::hypot(v.x - focused.position.x, v.y - focused.position.y);
        EXPECT_GT(r, 0.3);
        EXPECT_LT(r, 0.35);
        EXPECT_GT(v.z, 0.02f) << "in front of the discs and labels";
    }
    EXPECT_EQ(glrec::primitives().back().color[0], kFocusColour.r) << "drawn after the knobs";
    press(kEsc);
    EXPECT_TRUE(rings().empty()) << "hidden by Esc";
}

// A frame whose focus moved, appeared or went draws the whole window again.
TEST_F(KeyboardFocus, AMovedFocusIsANewPicture) {
    const auto picture = [] {
        return currentPicture(programModel(), RecordPicture{}, RadarPicture{}, OverlayPicture{});
    };
    Picture shown = picture();
    EXPECT_EQ(shown.focusKnob, -1);
    for (const Press& p : {kRight, kRight, kUp, kEsc}) {
        press(p);
        const Picture next = picture();
        EXPECT_EQ(redrawFor(shown, next), Redraw::whole) << next.focusKnob;
        EXPECT_EQ(redrawFor(next, next), Redraw::none);
        shown = next;
    }
    press(kRight);
    EXPECT_EQ(picture().focusKnob, 7) << "knob 1 of circle 2";
}
