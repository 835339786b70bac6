// SPDX-License-Identifier: GPL-3.0-or-later
// The ray labels, read back through the GL recorder: six yellow names beside the rays' outer
// ends, and the squares around the centre they can draw in.
#include "app/view/ray_labels.h"

#include <gtest/gtest.h>

#include "app/view/scene.h"
#include "gl_recorder.h"

namespace {

TEST(Labels, SixYellowLabelsBesideTheRays) {
    glrec::reset();
    labelsGenerateFunc();
    const auto& texts = glrec::texts();
    ASSERT_EQ(texts.size(), 6u);
    struct Row {
        const char* text;
        float x, y;
    };
    const Row rows[] = {{"-GUITAR", 4.2f, -0.1f},       {"-GUITAR", 2.2f, 3.4641016f},
                        {"BASS-", -3.3f, 3.4641016f},   {"DRUM-", -5.4f, -0.1f},
                        {"DRUM-", -3.45f, -3.5507042f}, {"-SYNTH", 2.25f, -3.5507042f}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texts[i].chars, rows[i].text);
        EXPECT_NEAR(texts[i].origin.x, rows[i].x, 1e-5);
        EXPECT_NEAR(texts[i].origin.y, rows[i].y, 1e-5);
        EXPECT_FLOAT_EQ(texts[i].color[0], 1.0f);
        EXPECT_FLOAT_EQ(texts[i].color[1], 1.0f);
        EXPECT_FLOAT_EQ(texts[i].color[2], 0.0f);
        EXPECT_FLOAT_EQ(texts[i].lineWidth, 2.0f);
        // The size is the height of a line of text: 0.4 world units over the font's 152.38.
        EXPECT_NEAR(texts[i].scale, 0.4 / 152.38, 1e-7);
    }
    EXPECT_EQ(glrec::depth(), 0) << "every push is popped";
}

// The labels nearest the centre are the four off the horizontal: the upper ones stand on
// y = 3.46, the lower ones' line of text, 0.4 high, stands on y = -3.55 and so tops out near
// -3.15. A square of half 3 is clear of them at a fine pixel, not when a pixel spans 0.3 units
// (a tiny window), and a square of half 3.6 takes in the upper ones' baseline.
TEST(Labels, ReachASquareAroundTheCentreOnlyWhereTheirTextIs) {
    struct Row {
        const char* name;
        CentreSquare square;
        bool reaches;
    };
    const Row rows[] = {
        {"the record button's square", {0.5, 0.001, 1.0}, false},
        {"half 3 at a fine pixel", {3.0, 0.001, 1.0}, false},
        {"half 3 where a pixel spans 0.3 units", {3.0, 0.3, 1.0}, true},
        {"half 3.6", {3.6, 0.001, 1.0}, true},
        {"the whole scene", {8.0, 0.001, 1.0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(labelsReach(row.square), row.reaches);
    }
}

}  // namespace
