// SPDX-License-Identifier: GPL-3.0-or-later
// How the view draws a knob, read back through the GL recorder: the disc, its colour and size,
// and the pitch label in front of it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/view/knob_view.h"
#include "gl_recorder.h"
#include "knobs/sound_control_nobs.h"

namespace {

// Off the origin and with unlike x and y, so a missing offset or swapped axes would move the
// points the tests check.
constexpr float kX = 1.5f, kY = -0.75f, kZ = 0.0f;
// About 0.00197: a stretch of 152.38 font units comes out 0.3 world units long.
constexpr double kLabelScale = 0.3 / 152.38;  // world units per stroke-font unit

struct LookRow {
    const char* name;
    float alpha;
    float radius;
};

// Tests also pick these by index: 0 is at rest, 1 is lit.
const LookRow kLooks[] = {{"at rest", 0.6f, 0.25f}, {"lit", 1.0f, 0.3f}};

// Labels are recorded apart, in glrec::texts(), so one primitive is expected with or without a
// label. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
const glrec::Primitive& drawnDisc() {
    const auto& prims = glrec::primitives();
    EXPECT_EQ(prims.size(), 1u);
    return prims.front();
}

// Fills in the caller's knob and returns that same object, so the call can stand inside render().
// Pitch 0 means no label.
SoundControlNobs& placedKnob(SoundControlNobs& knob, int pitch, const LookRow& look) {
    knob.position.set(kX, kY, kZ);
    knob.color.set(0.0f, 1.0f, 1.0f);
    knob.pitch = pitch;
    knob.alpha = look.alpha;
    knob.radius = look.radius;
    return knob;
}

TEST(KnobRender, DiscIsTwentyRimPointsInTheKnobsColour) {
    for (const LookRow& look : kLooks) {
        SCOPED_TRACE(look.name);
        SoundControlNobs knob;
        glrec::reset();
        render(placedKnob(knob, 0, look));
        const glrec::Primitive& disc = drawnDisc();
        EXPECT_EQ(disc.mode, static_cast<unsigned>(GL_TRIANGLE_FAN));
        EXPECT_FLOAT_EQ(disc.colorAtBegin[0], 0.0f);
        EXPECT_FLOAT_EQ(disc.colorAtBegin[1], 1.0f);
        EXPECT_FLOAT_EQ(disc.colorAtBegin[2], 1.0f);
        EXPECT_FLOAT_EQ(disc.colorAtBegin[3], look.alpha);
        ASSERT_EQ(disc.vertices.size(), 20u);
        for (std::size_t k = 0; k < disc.vertices.size(); ++k) {
            SCOPED_TRACE(k);
            // A twentieth of a turn, 18 degrees, per point. The fan starts on the rim, with no
            // centre vertex: k = 0 is at kX + radius, and k = 5, a quarter turn on, is at y =
            // -0.75 + 0.25 = -0.5 for the knob at rest.
            const double a = 0.314159265358979 * static_cast<double>(k);
            const glrec::Vertex& v = disc.vertices[k];
            EXPECT_NEAR(v.x, kX + look.radius * std::cos(a), 1e-5);
            EXPECT_NEAR(v.y, kY + look.radius * std::sin(a), 1e-5);
            EXPECT_NEAR(v.z, kZ + 0.01, 1e-6);
        }
        EXPECT_EQ(glrec::depth(), 0);
    }
}

TEST(KnobRender, SilentKnobHasNoLabel) {
    SoundControlNobs knob;
    glrec::reset();
    render(placedKnob(knob, 0, kLooks[0]));
    EXPECT_TRUE(glrec::texts().empty());
    // Drawing a label sets the width to 2, so a width still at GL's default of 1 shows that no
    // label code ran.
    EXPECT_FLOAT_EQ(drawnDisc().lineWidth, 1.0f);  // nothing touched the line width either
}

TEST(KnobRender, PitchLabelStandsInFrontOfTheDisc) {
    const char* labels[] = {"Do", "Re", "Me", "Fa", "So", "La", "Ti"};
    for (const LookRow& look : kLooks) {
        for (int pitch = 1; pitch <= 7; ++pitch) {
            SCOPED_TRACE(std::string(look.name) + " pitch " + std::to_string(pitch));
            SoundControlNobs knob;
            glrec::reset();
            render(placedKnob(knob, pitch, look));
            ASSERT_EQ(glrec::texts().size(), 1u);
            const glrec::Text& label = glrec::texts().front();
            // Pitches count from 1, hence the shift: pitch 1 is "Do" and pitch 7 is "Ti".
            EXPECT_EQ(label.chars, labels[pitch - 1]);
            // White and fully opaque in both looks: the label does not take on the resting knob's
            // 0.6 alpha.
            for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(label.color[c], 1.0f);
            EXPECT_FLOAT_EQ(label.lineWidth, 2.0f);
            // Same place and size whatever the disc's radius.
            EXPECT_NEAR(label.origin.x, kX - 0.15, 1e-6);
            EXPECT_NEAR(label.origin.y, kY - 0.1, 1e-6);
            EXPECT_NEAR(label.origin.z, kZ + 0.02, 1e-6);
            EXPECT_NEAR(label.scale, kLabelScale, 1e-4 * kLabelScale);  // recorder keeps floats
            // The label goes first: the disc begins under the line width the label set, and
            // still in its own colour.
            const glrec::Primitive& disc = drawnDisc();
            EXPECT_FLOAT_EQ(disc.lineWidth, 2.0f);
            // Red tells the two colours apart, 0 for the knob against 1 for the label. Alpha does
            // so only at rest, since a lit knob's is 1 as well.
            EXPECT_FLOAT_EQ(disc.colorAtBegin[0], 0.0f);
            EXPECT_FLOAT_EQ(disc.colorAtBegin[3], look.alpha);
            EXPECT_EQ(glrec::depth(), 0);
        }
    }
}

TEST(KnobRender, KnobOffThePlaneKeepsDiscAndLabelAheadOfIt) {
    SoundControlNobs knob;
    placedKnob(knob, 3, kLooks[1]);
    // Set after placedKnob, which would put z back to kZ.
    knob.position.z = 0.5f;
    glrec::reset();
    render(knob);
    ASSERT_EQ(glrec::texts().size(), 1u);
    // Both offsets add to the knob's own z, 0.5 + 0.02 here and 0.5 + 0.01 for the disc, so the
    // label stays 0.01 ahead of the disc.
    EXPECT_NEAR(glrec::texts().front().origin.z, 0.52, 1e-6);
    EXPECT_NEAR(drawnDisc().vertices.front().z, 0.51, 1e-6);
}

}  // namespace
