// SPDX-License-Identifier: GPL-3.0-or-later
// What a frame must draw again, told from the state its drawing reads: each change a frame can
// make, and whether it changes the picture on screen.
#include "app/view/picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The picture of a stopped six-circle instrument at the window's start size.
Picture restingPicture() {
    Picture p;
    p.width = 1024;
    p.height = 720;
    p.circles = 6;
    p.buttonRadius = 0.3f;
    p.knobCount = 36;
    for (KnobLook& k : p.knobs) k = {0, 0.6f, 0.25f};
    return p;
}

struct Change {
    const char* what;
    std::function<void(Picture&)> apply;
    Redraw expected;
};

const Change kChanges[] = {
    {"nothing", [](Picture&) {}, Redraw::none},
    {"the pulse", [](Picture& p) { p.buttonRadius = 0.31f; }, Redraw::button},
    {"a knob's pitch", [](Picture& p) { p.knobs[7].pitch = 1; }, Redraw::whole},
    {"a knob's light", [](Picture& p) { p.knobs[0].alpha = 1.0f; }, Redraw::whole},
    {"a knob's size", [](Picture& p) { p.knobs[35].radius = 0.3f; }, Redraw::whole},
    {"the ring highlight", [](Picture& p) { p.litRing = 0; }, Redraw::whole},
    {"the circle count", [](Picture& p) { p.circles = 5; }, Redraw::whole},
    {"the knobs shown", [](Picture& p) { p.knobCount = 30; }, Redraw::whole},
    {"the window width", [](Picture& p) { p.width = 800; }, Redraw::whole},
    {"the window height", [](Picture& p) { p.height = 600; }, Redraw::whole},
    {"record mode on", [](Picture& p) { p.recording = true; }, Redraw::whole},
    {"the sweep on", [](Picture& p) { p.radar = true; }, Redraw::whole},
    {"a message on the bottom line", [](Picture& p) { p.message = "saved"; }, Redraw::whole},
    {"the help card", [](Picture& p) { p.helpCard = true; }, Redraw::whole},
    {"the pulse and a knob",
     [](Picture& p) {
         p.buttonRadius = 0.29f;
         p.knobs[3].pitch = 2;
     },
     Redraw::whole},
};

const char* name(Redraw r) {
    switch (r) {
        case Redraw::none:
            return "none";
        case Redraw::button:
            return "button";
        case Redraw::whole:
            return "whole";
    }
    return "?";
}

TEST(Picture, EachChangeRedrawsWhatItShows) {
    for (const Change& c : kChanges) {
        Picture next = restingPicture();
        c.apply(next);
        EXPECT_STREQ(name(redrawFor(restingPicture(), next)), name(c.expected)) << c.what;
    }
}

// A knob of a hidden circle is not drawn: its pitch, changed by a press, shows nothing yet.
TEST(Picture, AHiddenKnobChangesNothingOnScreen) {
    Picture shown = restingPicture();
    shown.circles = 5;
    shown.knobCount = 30;
    Picture next = shown;
    next.knobs[31].pitch = 3;
    EXPECT_EQ(redrawFor(shown, next), Redraw::none);
}

// Record mode and the sweep move every frame: the same state drawn again is drawn whole.
TEST(Picture, RecordModeAndTheSweepDrawEveryFrameWhole) {
    for (const bool recording : {false, true}) {
        Picture p = restingPicture();
        p.recording = recording;
        p.radar = !recording;
        EXPECT_EQ(redrawFor(p, p), Redraw::whole) << (recording ? "record mode" : "sweep");
    }
}

}  // namespace
