// SPDX-License-Identifier: GPL-3.0-or-later
// The rings and the radar sweep, read back through the GL recorder.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/view/scene.h"
#include "scene_fixture.h"

namespace {

using glrec::Primitive;

struct RingLook {
    float r, g, b;
};
// Eight rows, enough for the largest ring count any test here draws. Rows 6 and 7 are equal
// because rings past the sixth share one colour, which is not the sixth ring's own {0.4, 0, 0.6}.
const RingLook kRingColour[] = {{1, 0, 0}, {1, 0.5f, 0},    {1, 1, 0},    {0, 1, 0},
                                {0, 0, 1}, {0.4f, 0, 0.6f}, {0.6f, 0, 1}, {0.6f, 0, 1}};
// Steps of 0.6 from 0.9: ring 5 is 0.9 + 5 * 0.6 = 3.9, which is also the length of the radar's
// lines.
const float kRadius[] = {0.9f, 1.5f, 2.1f, 2.7f, 3.3f, 3.9f};
// Where each ring's first vertex lands: the angle runs on from ring to ring in float steps,
// so the rings after the first start slightly off the x axis.
const float kFirstY[] = {0.0f,           6.6995699e-06f, -3.3311819e-05f,
                         1.2878870e-07f, 2.6037221e-04f, 6.1523920e-04f};

class CirclesTest : public SceneTest {};

TEST_F(CirclesTest, SixRingsOf120VerticesAtTheirRadiiAndColours) {
    circleGenerateFunc(6, 1);
    const auto& prims = glrec::primitives();
    ASSERT_EQ(prims.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Primitive& p = prims[i];
        EXPECT_EQ(p.mode, static_cast<unsigned>(GL_LINE_LOOP));
        ASSERT_EQ(p.vertices.size(), 120u);
        for (const auto& v : p.vertices) {
            EXPECT_NEAR(distance(v), kRadius[i], 2e-5);
            EXPECT_EQ(v.z, 0.0f);
        }
        // The drift in kFirstY is too small to show in x: at ring 5 the angle is about 6.15e-4 /
        // 3.9 = 1.6e-4 radians, whose cosine rounds to 1 in a float.
        EXPECT_FLOAT_EQ(p.vertices[0].x, kRadius[i]);
        // The tolerance is far below the drift itself, so this pins the running float angle.
        // Restarting the angle at 0 for each ring would fail here for most of the rings.
        EXPECT_NEAR(p.vertices[0].y, kFirstY[i], 1e-9);
        // Consecutive vertices 3 degrees apart, anticlockwise.
        for (std::size_t k = 1; k < p.vertices.size(); ++k) {
            // angleDiff folds the jump where atan2 wraps: from 180 to -177 degrees the raw
            // difference is -357, which becomes 3. The 119 steps cover 357 degrees, and
            // GL_LINE_LOOP closes the last 3.
            const double turn =
                angleDiff(std::atan2(p.vertices[k].y, p.vertices[k].x) * kDegrees,
                          std::atan2(p.vertices[k - 1].y, p.vertices[k - 1].x) * kDegrees);
            EXPECT_NEAR(turn, 3.0, 1e-3);
        }
        EXPECT_FLOAT_EQ(p.color[0], kRingColour[i].r);
        EXPECT_FLOAT_EQ(p.color[1], kRingColour[i].g);
        EXPECT_FLOAT_EQ(p.color[2], kRingColour[i].b);
    }
}

TEST_F(CirclesTest, RingColourIsSetInsideTheLoop) {
    // The colour comes after the loop begins, so each ring begins in its predecessor's colour.
    circleGenerateFunc(6, 1);
    const auto& prims = glrec::primitives();
    ASSERT_EQ(prims.size(), 6u);
    for (int i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Exact equality holds because the state is carried over, not computed again. Ring 0 is
        // left out, as no ring of this call precedes it.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(prims[i].colorAtBegin[c], prims[i - 1].color[c]);
    }
}

TEST_F(CirclesTest, DrawsAsManyRingsAsAskedAndColoursBeyondSixByTheLastRow) {
    for (int circles : {0, 1, 3, 6, 8}) {
        SCOPED_TRACE(circles);
        // The recorder accumulates primitives, so without a reset the size check would also count
        // the rings of earlier passes.
        glrec::reset();
        circleGenerateFunc(circles, 1);
        const auto& prims = glrec::primitives();
        ASSERT_EQ(prims.size(), static_cast<std::size_t>(circles));
        for (int i = 0; i < circles; ++i) {
            EXPECT_FLOAT_EQ(prims[i].color[0], kRingColour[i].r);
            EXPECT_FLOAT_EQ(prims[i].color[1], kRingColour[i].g);
            EXPECT_FLOAT_EQ(prims[i].color[2], kRingColour[i].b);
        }
        // Checked for every count, including 0, while the fixture's TearDown looks only once,
        // after the last pass.
        EXPECT_EQ(glrec::depth(), 0);
    }
}

// Inputs for one draw and the ring expected to light. Inside the window litIndex is current - 1:
// at rate 20 the window is counts 16 to 19, so count 17 with current 3 lights index 2. A current
// of 0 or 7 matches none of the six rings.
struct HighlightCase {
    int rate;
    int count;
    int current;
    int litIndex;  // 0-based ring drawn highlighted, -1 for none
};

// The window is rate - 5 < count < rate, signed: at rates below 5 it already holds at count 0.
const HighlightCase kHighlight[] = {
    {20, 15, 1, -1}, {20, 16, 1, 0},  {20, 19, 1, 0},  {20, 20, 1, -1}, {20, 17, 3, 2},
    {20, 18, 6, 5},  {20, 0, 1, -1},  {4, -1, 1, -1},  {4, 0, 1, 0},    {4, 3, 2, 1},
    {4, 4, 2, -1},   {2, -3, 1, -1},  {2, -2, 1, 0},   {2, 0, 1, 0},    {2, 1, 4, 3},
    {2, 2, 1, -1},   {20, 18, 7, -1}, {20, 18, 0, -1},
};

TEST_F(CirclesTest, OnlyTheCurrentRingIsHighlightedInsideTheWindow) {
    for (const auto& c : kHighlight) {
        SCOPED_TRACE(::testing::Message()
                     << "rate " << c.rate << " count " << c.count << " current " << c.current);
        glrec::reset();
        // Both globals must be set before the draw, which reads them. The fixture restores them
        // after the test.
        g_sequenceRate = c.rate;
        g_count = c.count;
        circleGenerateFunc(6, c.current);
        const auto& prims = glrec::primitives();
        ASSERT_EQ(prims.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            const bool lit = i == c.litIndex;
            // Width and opacity change together, and the other five rings are checked too, so a
            // highlight spilling onto a neighbour fails.
            EXPECT_EQ(prims[i].lineWidth, lit ? 8.0f : 5.0f) << "ring " << i;
            EXPECT_FLOAT_EQ(prims[i].color[3], lit ? 1.0f : 0.4f) << "ring " << i;
        }
    }
}

// The leading line of the sweep, in degrees.
double leadAngle() {
    // Vertex 1 is the outer end of a line that starts at the centre, so its own direction is the
    // line's angle. Primitive 0 is the leader only if the recorder was reset before the radar
    // drew; rings drawn earlier would take its place.
    const auto& prims = glrec::primitives();
    return std::atan2(prims[0].vertices[1].y, prims[0].vertices[1].x) *
           (180.0 / 3.14159265358979323846);
}

// The sweep angle outlives a single call and is not among the globals the fixture resets, so tests
// that check angles first call radarFunc(false).
class RadarTest : public SceneTest {};

TEST_F(RadarTest, FiftyFadingLinesTrailingTheLeaderByOneDegreeEach) {
    radarFunc(false);  // the sweep starts at 0 after any frame with it off
    radarFunc(true);
    const auto& prims = glrec::primitives();
    ASSERT_EQ(prims.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const Primitive& p = prims[i];
        EXPECT_EQ(p.mode, static_cast<unsigned>(GL_LINE_STRIP));
        ASSERT_EQ(p.vertices.size(), 2u);
        EXPECT_NEAR(distance(p.vertices[0]), 0.0, 1e-6);
        EXPECT_NEAR(distance(p.vertices[1]), 3.9, 1e-5);
        EXPECT_EQ(p.vertices[1].z, 0.0f);
        // The leader is already at -1 degree on the first frame, and the last line, i = 49, is at
        // -50.
        EXPECT_NEAR(directionDeg(p.vertices[0], p.vertices[1]), -(i + 1.0), 1e-4);
        EXPECT_FLOAT_EQ(p.color[0], 0.1f);
        EXPECT_FLOAT_EQ(p.color[1], 1.0f);
        EXPECT_FLOAT_EQ(p.color[2], 0.1f);
        // Opacity drops by 0.02 a line, from 1.0 at the leader to 1 - 0.02 * 49 = 0.02, so even
        // the last line is not fully transparent.
        EXPECT_FLOAT_EQ(p.color[3], static_cast<float>(1.0 - 0.02 * i));
    }
    EXPECT_FLOAT_EQ(prims[49].color[3], 0.02f);
}

TEST_F(RadarTest, TurnsHalfADegreePerFrameOnAndRestartsAfterOneFrameOff) {
    radarFunc(false);
    std::vector<double> leads;
    for (int frame = 0; frame < 5; ++frame) {
        glrec::reset();
        radarFunc(true);
        leads.push_back(leadAngle());
    }
    // The first frame draws at the starting angle and the step shows from the next one: -1, -0.5,
    // 0, 0.5, 1.
    for (int frame = 0; frame < 5; ++frame) EXPECT_NEAR(leads[frame], -1.0 + 0.5 * frame, 1e-4);

    glrec::reset();
    radarFunc(false);
    EXPECT_TRUE(glrec::primitives().empty()) << "nothing is drawn while off";
    radarFunc(true);
    EXPECT_NEAR(leadAngle(), -1.0, 1e-4) << "one frame off resets the sweep";

    // Held at 0 over many frames off, not merely paused.
    for (int frame = 0; frame < 10; ++frame) radarFunc(false);
    glrec::reset();
    radarFunc(true);
    EXPECT_NEAR(leadAngle(), -1.0, 1e-4);
}

TEST_F(RadarTest, TakesTheLineWidthLeftByTheOutermostRing) {
    // Count 18 lies in the highlight window at the fixture's rate of 20; the rate field is not
    // applied here. The second case lights the innermost ring, which shows that the sweep follows
    // the ring drawn last and not whichever ring is lit.
    for (const auto& c : {HighlightCase{20, 18, 6, 5}, HighlightCase{20, 18, 1, 0}}) {
        glrec::reset();
        g_count = c.count;
        circleGenerateFunc(6, c.current);
        radarFunc(true);
        const auto& prims = glrec::primitives();
        // Six rings, then the sweep's 50 lines, so the sweep starts at index 6.
        ASSERT_EQ(prims.size(), 56u);
        const float outerWidth = c.litIndex == 5 ? 8.0f : 5.0f;
        for (std::size_t i = 6; i < prims.size(); ++i) EXPECT_EQ(prims[i].lineWidth, outerWidth);
    }
}

}  // namespace
