// SPDX-License-Identifier: GPL-3.0-or-later
// The knobs from the keyboard alone, on the real window with X's own keys: the arrow keys show
// a focus ring and move it ray by ray and circle by circle, Return and space step the focused
// knob, Backspace and Delete silence it, Esc and a click hide the ring, and Ctrl+S saves what
// the keys made. Where the ring should be comes from the camera (worldToPixel) and the knobs'
// places on their circles (knobPosition), not from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "headless_suite.h"
#include "temp_dir.h"

namespace {

using e2e::Gyrotone;

constexpr int kWidth = 1024;
constexpr int kHeight = 720;
const char* const kNames[] = {"-", "Do", "Re", "Me", "Fa", "So", "La", "Ti"};

// Where the ring is in a screenshot: its magenta pixels (no knob, ring or label is magenta).
struct Ring {
    int pixels = 0;
    double x = 0.0, y = 0.0;  // their centroid
    double nearest = 0.0;     // their distance from the centroid, least and most
    double farthest = 0.0;
};

bool magenta(const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; }

Ring ringIn(const e2e::Image& img) {
    Ring r;
    std::vector<std::pair<int, int>> found;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (magenta(img.at(x, y))) found.emplace_back(x, y);
    r.pixels = static_cast<int>(found.size());
    if (found.empty()) return r;
    for (const auto& [x, y] : found) {
        r.x += x;
        r.y += y;
    }
    r.x /= r.pixels;
    r.y /= r.pixels;
    r.nearest = 1e9;
    for (const auto& [x, y] : found) {
        const double d = std::hypot(x - r.x, y - r.y);
        r.nearest = std::min(r.nearest, d);
        r.farthest = std::max(r.farthest, d);
    }
    return r;
}

// The drawn centre of knob k of circle c.
void knobPixel(int circle, int knob, double* px, double* py) {
    double x = 0, y = 0;
    e2e::knobPosition(circle, knob, &x, &y);
    int ix = 0, iy = 0;
    e2e::worldToPixel(x, y, kWidth, kHeight, &ix, &iy);
    *px = ix;
    *py = iy;
}

bool ringOn(const Ring& r, int circle, int knob) {
    double x = 0, y = 0;
    knobPixel(circle, knob, &x, &y);
    return r.pixels > 0 && std::hypot(r.x - x, r.y - y) < 2.5;
}

// The pitches of a pattern file: its lines of six names, in order.
std::vector<int> pitchesIn(const std::string& text) {
    std::vector<int> pitches;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<int> row;
        for (std::string w; words >> w;) {
            const auto name = std::find(std::begin(kNames), std::end(kNames), w);
            if (name == std::end(kNames)) break;
            row.push_back(static_cast<int>(name - std::begin(kNames)));
        }
        if (row.size() == 6) pitches.insert(pitches.end(), row.begin(), row.end());
    }
    return pitches;
}

class KeyboardOnly : public e2e::HeadlessSuite<KeyboardOnly> {
  protected:
    e2e::EnvVars env() const {
        e2e::EnvVars e = headless_->env();
        e["HOME"] = folder_;
        e["GYROTONE_SOUND_DIR"] = e2e::soundsDir();
        return e;
    }

    // The ring once the program has drawn the frame after the last key: the screenshot is
    // taken again until it shows the ring on knob k of circle c (c 0: no ring), for at most
    // two seconds, and the last one is the answer.
    static Ring ringOnceDrawn(Gyrotone& g, int circle, int knob) {
        const int64_t until = e2e::nowNs() + 2'000'000'000;
        Ring r;
        do {
            r = ringIn(g.screenshot());
            if (circle == 0 ? r.pixels == 0 : ringOn(r, circle, knob)) break;
        } while (e2e::nowNs() < until);
        return r;
    }

    static void expectRingOn(Gyrotone& g, int circle, int knob) {
        SCOPED_TRACE("ring on knob " + std::to_string(knob) + " of circle " +
                     std::to_string(circle));
        const Ring r = ringOnceDrawn(g, circle, knob);
        double x = 0, y = 0;
        knobPixel(circle, knob, &x, &y);
        ASSERT_GT(r.pixels, 100) << "no ring drawn";
        EXPECT_NEAR(r.x, x, 2.5);
        EXPECT_NEAR(r.y, y, 2.5);
        // A ring around the disc: a lit knob is 0.3 world units wide, the ring just outside.
        const double disc = 0.3 * e2e::pixelsPerUnit(kHeight);
        EXPECT_GT(r.nearest, disc - 1.0);
        EXPECT_LT(r.farthest, disc + 6.0);
    }

    static void expectNoRing(Gyrotone& g) {
        EXPECT_EQ(ringOnceDrawn(g, 0, 0).pixels, 0) << "the ring is still drawn";
    }

    const TempDir dir_{"gyrotone-keyboard"};
    const std::string& folder_ = dir_.path();
};

}  // namespace

// A pattern made with the keys alone: the ring walks in ray order (counter-clockwise from the
// right) and circle order, the pitch keys step and silence the knob under it, and Ctrl+S saves
// the pitches they set.
TEST_F(KeyboardOnly, ArrowsReturnBackspaceAndEscMakeAPatternCtrlSSaves) {
    const std::string file = folder_ + "/keys.gyro";
    Gyrotone g(*headless_, {e2e::binaryPath(), file}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    expectNoRing(g);

    g.key("Right");  // the first arrow shows the ring without moving it
    expectRingOn(g, 1, 0);
    const struct {
        const char* key;
        int circle, knob;
    } walk[] = {
        {"Right", 1, 1}, {"Right", 1, 2}, {"Left", 1, 1}, {"Left", 1, 0},
        {"Left", 1, 5},  {"Right", 1, 0}, {"Up", 2, 0},   {"Up", 3, 0},
        {"Right", 3, 1}, {"Down", 2, 1},  {"Down", 1, 1}, {"Down", 1, 1},
    };
    for (const auto& step : walk) {
        g.key(step.key);
        expectRingOn(g, step.circle, step.knob);
    }

    // Circle 1, knob 1: Return twice, Re.
    g.key("Return");
    g.key("Return");
    // Circle 2, knob 1: space three times, Me.
    g.key("Up");
    g.key("space");
    g.key("space");
    g.key("space");
    // Circle 6, knob 5: seven steps, Ti, then Backspace: silent again.
    for (const char* key : {"Up", "Up", "Up", "Up", "Left", "Left"}) g.key(key);
    expectRingOn(g, 6, 5);
    for (int i = 0; i < 7; ++i) g.key("Return");
    g.key("BackSpace");
    // Circle 5, knob 5: Fa, then Delete; circle 4, knob 5: So, kept.
    g.key("Down");
    for (int i = 0; i < 4; ++i) g.key("Return");
    g.key("Delete");
    g.key("Down");
    for (int i = 0; i < 5; ++i) g.key("space");
    expectRingOn(g, 4, 5);

    g.key("Escape");
    expectNoRing(g);
    g.key("Return");  // no knob is focused: nothing changes
    g.key("ctrl+s");
    ASSERT_TRUE(g.waitForOutput("saved " + file + "\n")) << g.out() << g.err();
    std::vector<int> expected(36, 0);
    expected[0 * 6 + 1] = 2;
    expected[1 * 6 + 1] = 3;
    expected[3 * 6 + 5] = 5;
    const std::string text = e2e::readFile(file);
    EXPECT_EQ(pitchesIn(text), expected) << text;
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}

// Esc takes away the help card first and the ring with a second press; a click hides the ring
// too; the next arrow shows it where it was. Fewer circles bring it in from a hidden one.
TEST_F(KeyboardOnly, EscAndAClickHideTheRing) {
    Gyrotone g(*headless_, {e2e::binaryPath()}, env());
    ASSERT_TRUE(g.waitForWindow()) << g.err();
    for (const char* key : {"Up", "Up", "Left"}) g.key(key);
    expectRingOn(g, 2, 5);
    g.key("F1");
    e2e::sleepMs(200);
    g.key("Escape");
    expectRingOn(g, 2, 5);
    g.key("Escape");
    expectNoRing(g);
    g.key("Down");
    expectRingOn(g, 2, 5);
    g.click(20, kHeight - 20);  // a corner of the window, no knob there
    expectNoRing(g);
    g.key("Right");
    expectRingOn(g, 2, 5);

    for (int i = 0; i < 4; ++i) g.key("Up");
    expectRingOn(g, 6, 5);
    g.key("underscore");  // Shift+_: five circles shown
    expectRingOn(g, 5, 5);
    g.key("Up");
    expectRingOn(g, 5, 5);
    g.key("q");
    EXPECT_EQ(g.waitExit(), 0) << g.err();
}
