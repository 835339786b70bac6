// SPDX-License-Identifier: GPL-3.0-or-later
// The picture a frame's drawing shows, gathered from the real grid and the sequencer's state.
#include <gtest/gtest.h>

#include "app/model/sequencer.h"
#include "app/view/picture.h"
#include "app/view/scene.h"
#include "grid_fixture.h"
#include "state/globals.h"

namespace {

using PictureState = GridTest;

// The highlight and the shown knobs as the drawing finds them, and the record button's radius
// only where the button is drawn.
TEST_F(PictureState, ReadsTheKnobsOfTheShownCirclesAndTheHighlight) {
    g_numberOfCircles = 4;
    g_circleGlow = 3;
    g_count = g_sequenceRate - 1;  // inside the highlight window
    knob(1, 2).pitch = 5;
    knob(6, 0).pitch = 7;  // hidden
    RecordPicture record;
    record.buttonRadius = 0.29f;
    const Picture p = currentPicture(programModel(), record, RadarPicture{}, OverlayPicture{});
    EXPECT_EQ(p.circles, 4u);
    EXPECT_EQ(p.knobCount, 24u);
    EXPECT_EQ(p.litRing, 2);
    EXPECT_EQ(p.knobs[2].pitch, 5);
    EXPECT_EQ(p.knobs[30].pitch, 0) << "a hidden knob is not part of the picture";
    EXPECT_EQ(p.buttonRadius, 0.29f);
    EXPECT_FALSE(p.recording);
    EXPECT_FALSE(p.radar);
    EXPECT_TRUE(p.message.empty());

    // What the overlay's step leaves is part of it too.
    const Picture withCard =
        currentPicture(programModel(), record, RadarPicture{}, OverlayPicture{"saved", true});
    EXPECT_EQ(withCard.message, "saved");
    EXPECT_TRUE(withCard.helpCard);

    g_count = 0;  // a step's start: no ring lit
    EXPECT_EQ(currentPicture(programModel(), record, RadarPicture{}, OverlayPicture{}).litRing, -1);
}

// A running sequencer changes the picture on the frames where its circle lights up or goes dark,
// and on none between: a step of 21 frames draws whole on the frames where the knobs' light or
// the ring's highlight turns, four times a step.
TEST_F(PictureState, ARunningStepRedrawsOnlyWhereItsLightTurns) {
    Picture shown =
        currentPicture(programModel(), RecordPicture{}, RadarPicture{}, OverlayPicture{});
    int whole = 0;
    for (int frame = 0; frame < 21 * 6; ++frame) {
        sequencerStep(programModel(), true, nullptr);
        const Picture next =
            currentPicture(programModel(), RecordPicture{}, RadarPicture{}, OverlayPicture{});
        if (redrawFor(shown, next) == Redraw::whole) ++whole;
        shown = next;
    }
    sequencerStep(programModel(), false, nullptr);
    EXPECT_EQ(whole, 4 * 6);
}

}  // namespace
