// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up end to end: the banner, the window, the six labels on screen, and "q".
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "headless_suite.h"

namespace {

using e2e::Gyrotone;
using e2e::Headless;

// Red and green must both exceed 170 while blue stays under 90: (255, 255, 0) passes, and white
// (255, 255, 255) fails on blue alone.
bool yellow(const uint8_t* p) { return p[0] > 170 && p[1] > 170 && p[2] < 90; }

// Counts over a half-open box, x1 and y1 excluded. The box is clipped to the image first, so one
// that hangs over an edge counts just its visible part and one wholly outside gives 0.
int yellowIn(const e2e::Image& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) n += yellow(img.at(x, y));
    return n;
}

class Startup : public e2e::HeadlessSuite<Startup> {};

TEST_F(Startup, PrintsTheBannerThenTheLatencyLine) {
    Gyrotone g(*headless_);
    // The latency text is expected after the banner, so waiting for it first means the output read
    // below already holds the whole banner.
    ASSERT_TRUE(g.waitForOutput("stream latency: "));
    const std::string rule(52, '-');
    const std::string banner = rule + "\n" +
                               "PROGRAM-NAME:Gyrotone (v1.0)\n"
                               "AUTHOR: Gyrotone developers\n"
                               "https://gyrotone.invalid/\n" +
                               rule + "\n" +
                               "Click on each circle button to choose pitch\n"
                               "'q' - quit Gyrotone\n"
                               "'s' - start/stop sequecner\n"
                               "'r' - record your sound to play along with sequencer\n"
                               "(shift)'+' - increase number of sequence\n"
                               "(shift)'_' - decrease number of sequence\n"
                               "(shift)'>' - speed up the sequence tempo\n"
                               "(shift)'<' - slow down the sequence tempo\n" +
                               rule + "\n";
    const std::string out = g.out();
    // substr shortens itself when the output is shorter than the banner, so missing text shows up
    // as a mismatch and not as an exception.
    ASSERT_EQ(out.substr(0, banner.size()), banner);
    // The search starts where the banner ends, which proves the order of the two as well as the
    // presence of the line.
    EXPECT_NE(out.find("stream latency: ", banner.size()), std::string::npos);
    EXPECT_NE(out.find(" frames\n", banner.size()), std::string::npos);
}

TEST_F(Startup, OpensTheOrbilantWindowAt1024x720AndQuitsWithStatus0) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    const std::string geometry = headless_->run({"xdotool", "getwindowgeometry", g.window()});
    EXPECT_NE(geometry.find("Geometry: 1024x720"), std::string::npos) << geometry;
    EXPECT_EQ(headless_->run({"xdotool", "getwindowname", g.window()}), "Orbilant\n");
    g.key("q");
    EXPECT_EQ(g.waitExit(10000), 0) << g.err();
}

TEST_F(Startup, DrawsTheSixInstrumentLabelsInYellow) {
    Gyrotone g(*headless_);
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    const e2e::Image img = g.screenshot();
    ASSERT_TRUE(img.ok());
    // The label boxes below are fixed pixel offsets, so they fit the text at this image size only.
    ASSERT_EQ(img.width, 1024);
    ASSERT_EQ(img.height, 720);
    // 60 degrees in radians, with cosine 0.5 and sine about 0.866. The second "-GUITAR" therefore
    // starts at x = 4.4 * 0.5 = 2.2 and y = 4 * 0.866 = 3.46.
    const double a = 1.0471975511965967;
    struct Label {
        const char* text;
        double x, y;
    };
    const Label labels[] = {
        {"-GUITAR", 4.2, -0.1},
        {"-GUITAR", 4.4 * std::cos(a), 4 * std::sin(a)},
        {"BASS-", -6.6 * std::cos(a), 4 * std::sin(a)},
        {"DRUM-", -5.4, -0.1},
        {"DRUM-", -6.9 * std::cos(a), -4.1 * std::sin(a)},
        {"-SYNTH", 4.5 * std::cos(a), -4.1 * std::sin(a)},
    };
    for (const Label& l : labels) {
        int px = 0, py = 0;
        e2e::worldToPixel(l.x, l.y, img.width, img.height, &px, &py);
        // A line of text 0.4 units high (about 35 pixels) stands on its baseline at (px, py).
        EXPECT_GT(yellowIn(img, px, py - 40, px + 90, py + 4), 40)
            << l.text << " at pixel " << px << "," << py;
    }
    // Between the labels, away from the rings, nothing is yellow.
    int px = 0, py = 0;
    // Guards the label checks above: a window filled with yellow would satisfy all of them, but
    // not this 40 by 40 pixel box.
    e2e::worldToPixel(-4.9, 2.0, img.width, img.height, &px, &py);
    EXPECT_EQ(yellowIn(img, px - 20, py - 20, px + 20, py + 20), 0);
    g.key("q");
    EXPECT_EQ(g.waitExit(10000), 0);
}

}  // namespace
