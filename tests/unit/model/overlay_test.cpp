// SPDX-License-Identifier: GPL-3.0-or-later
// The bottom line and the help card: what the keys put there, how long a message stays, and
// where the drawing puts the text in the window.
#include "app/view/overlay.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/shell/controls.h"
#include "app/shell/notices.h"
#include "gl_recorder.h"
#include "grid_fixture.h"
#include "state/clock.h"
#include "state/globals.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

class Overlay : public GridTest {
  protected:
    void TearDown() override {
        hideHelpCard();
        overlayStep(monotonicNow() + 10 * kSecond);  // no message left for the next test
    }
};

// Steps a minute are 60 frames a second over rate + 1 frames a step, rounded down.
TEST_F(Overlay, TempoAndCircleKeysShowTheNewValueForTwoSeconds) {
    const struct {
        unsigned char key;
        int32_t rate;
        uint32_t circles;
        const char* shown;
    } rows[] = {
        {'>', 20, 6, "tempo: 180 steps a minute"},  // rate 19: 20 frames a step
        {'<', 20, 6, "tempo: 163 steps a minute"},  // rate 21: 22 frames, 163.6
        {'>', 2, 6, "tempo: 1200 steps a minute"},  // already the fastest: 3 frames
        {'_', 20, 4, "circles: 3"},
        {'+', 20, 6, "circles: 6"},  // already all six
    };
    glrec::setModifiers(GLUT_ACTIVE_SHIFT);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        g_sequenceRate = row.rate;
        g_numberOfCircles = row.circles;
        const int64_t before = monotonicNow();
        keyboardFunc(row.key, 0, 0);
        EXPECT_EQ(overlayStep(before).message, row.shown);
        EXPECT_EQ(overlayStep(before + 19 * kSecond / 10).message, row.shown);
        EXPECT_EQ(overlayStep(monotonicNow() + 2 * kSecond).message, "");
        EXPECT_EQ(overlayStep(before).message, "") << "gone for good";
    }
}

// The bottom line keeps a legible size: its capitals stand at least 12 pixels at the default
// 1024 x 720, twice that in a window twice as large, and as much as at the default in a smaller
// one. From the default size up it lies under everything else: its text stops below the
// outermost ring, whose lowest point is 3.9 world units below the centre, seen from 10 units
// away in a field of view of 45 degrees. A message longer than the window loses its middle to
// an ellipsis and keeps its size.
TEST_F(Overlay, TheMessageRunsAlongTheBottomEdgeUnderTheRings) {
    constexpr double kAscent = 119.05;  // of GLUT's stroke Roman, in font units
    constexpr double kCap = 100.0;      // its capitals' height
    const std::string shortText = "saved /home/me/Music/Gyrotone/pattern-1.gyro";
    const std::string longText = "saved /" + std::string(400, 'x') + "/y.gyro";
    const struct {
        int width, height;
        double timesDefault;  // the capitals' height against the default window's
        bool underRings;
    } sizes[] = {
        {1024, 720, 1.0, true}, {2048, 1440, 2.0, true}, {1920, 1080, 1.5, true},
        {640, 360, 1.0, false}, {300, 900, 1.0, false},
    };
    double defaultCap = 0.0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        g_width = size.width;
        g_height = size.height;
        const double ringBottom =
            size.height / 2.0 * (1 - 3.9 / (10 * std::tan(22.5 * M_PI / 180)));
        double scale = 0.0;
        for (const std::string& text : {shortText, longText}) {
            glrec::reset();
            drawOverlay({text, false}, {});
            ASSERT_EQ(glrec::texts().size(), 1u);
            const glrec::Text& t = glrec::texts()[0];
            if (text == shortText) {
                scale = t.scale;
                if (defaultCap == 0.0) defaultCap = t.scale * kCap;
                EXPECT_GE(defaultCap, 12.0 - 1e-3);
                EXPECT_NEAR(t.scale * kCap, defaultCap * size.timesDefault, 1e-3);
            }
            EXPECT_FLOAT_EQ(t.scale, scale) << "never shrunk to fit";
            if (t.chars != text) {
                // The start and the end of the text, as evenly long as can be, around "...".
                const std::size_t cut = t.chars.find("...");
                ASSERT_NE(cut, std::string::npos) << t.chars;
                const std::size_t tail = t.chars.size() - cut - 3;
                EXPECT_EQ(t.chars.substr(0, cut), text.substr(0, cut));
                EXPECT_EQ(t.chars.substr(cut + 3), text.substr(text.size() - tail));
                EXPECT_LE(cut - tail, 1u);
            }
            EXPECT_GT(t.origin.x, 0.0f);
            EXPECT_GT(t.origin.y, 0.0f);
            if (size.underRings) {
                EXPECT_LT(t.origin.y + t.scale * kAscent, ringBottom);
            }
            EXPECT_LE(t.end.x, size.width) << "all of it seen";
            EXPECT_EQ(glrec::depth(), 0);
        }
    }
}

TEST_F(Overlay, F1ShowsTheHelpCardAndF1OrEscHidesIt) {
    EXPECT_FALSE(overlayStep(monotonicNow()).helpCard) << "absent from the default picture";
    specialFunc(GLUT_KEY_F1, 0, 0);
    EXPECT_TRUE(overlayStep(monotonicNow()).helpCard);
    specialFunc(GLUT_KEY_F1, 0, 0);
    EXPECT_FALSE(overlayStep(monotonicNow()).helpCard);
    specialFunc(GLUT_KEY_F1, 0, 0);
    keyboardFunc(27, 0, 0);
    EXPECT_FALSE(overlayStep(monotonicNow()).helpCard);
    specialFunc(GLUT_KEY_F2, 0, 0);
    EXPECT_FALSE(overlayStep(monotonicNow()).helpCard) << "F1 only";

    const std::vector<std::string> lines = keyHelpLines();
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // Every key the README's table lists, the sweep and the reset among them.
    for (const char* key : {"Click on each circle button to choose pitch\n",
                            "'q' - quit Gyrotone\n",
                            "'s' - start/stop sequencer\n",
                            "'r' - ",
                            "'a' - ",
                            "'i' - ",
                            "(shift)'+' - ",
                            "(shift)'_' - ",
                            "(shift)'>' - ",
                            "(shift)'<' - slow down the sequence tempo\n",
                            "Ctrl+S",
                            "Ctrl+E",
                            "Ctrl+Z - ",
                            "Ctrl+Shift+Z or Ctrl+Y - ",
                            "F1",
                            "Esc",
                            "'o' - ",
                            "Right/Left - ",
                            "Up/Down - ",
                            "Return or space - ",
                            "Backspace or Delete - "})
        EXPECT_NE(all.find(key), std::string::npos) << key;
    EXPECT_EQ(all.find("sequecner"), std::string::npos) << "the banner's misspelling stays there";
    // Every line of the card is drawn over the scene.
    glrec::reset();
    drawOverlay({"", true}, lines);
    EXPECT_EQ(glrec::texts().size(), lines.size());
}

}  // namespace
