// SPDX-License-Identifier: GPL-3.0-or-later
// The concentric circles the knobs sit on, with the sequencer's current circle highlighted,
// and the radar sweep that turns over the whole scene.
#include <GL/gl.h>

#include <cmath>
#include <cstdint>

#include "app/view/camera.h"
#include "app/view/scene.h"
#include "state/globals.h"
#include "state/layout.h"

namespace {

constexpr int kCircleVertices = 120;
constexpr double kCircleStep = 2 * kPi / kCircleVertices;  // radians between ring vertices

// The highlight shows in the last four frames before the step's count reaches the rate,
// a narrower window than the seven frames in which the circle sounds.
constexpr int kHighlightFrames = 5;
constexpr float kLitWidth = 8.0f;
constexpr float kLitAlpha = 1.0f;
constexpr float kRestWidth = 5.0f;
constexpr float kRestAlpha = 0.4f;

constexpr int kSweepLines = 50;
constexpr double kSweepLength = 3.9;    // reaches the sixth circle
constexpr float kSweepSpacing = -1.0f;  // degrees between lines, trailing the leader
constexpr double kSweepFade = 0.02;     // alpha lost per trailing line
constexpr double kSweepSpeed = 0.5;     // degrees per frame

float sweepAngle = 0.0f;  // leading line's angle in degrees; never wrapped at 360

// Signed on purpose: with a rate below 5 the lower bound is negative and a stopped sequencer,
// resting at count 0, keeps circle 1 highlighted.
bool inHighlightWindow(int32_t count, int32_t rate) {
    return count < rate && count > rate - kHighlightFrames;
}

int ringLitAt(int circles, int current, int32_t count, int32_t rate) {
    const int ring = current - 1;
    return ring >= 0 && ring < circles && inHighlightWindow(count, rate) ? ring : -1;
}

}  // namespace

int highlightedRing(int circles, int current) {
    return ringLitAt(circles, current, g_count, g_sequenceRate);
}

int highlightedRing(const Model& model) {
    return ringLitAt(static_cast<int>(model.settings.circles), model.transport.circle,
                     model.transport.count, model.settings.rate);
}

bool boxReaches(const CentreSquare& square, double x0, double y0, double x1, double y1,
                double pixels) {
    const double grow = pixels * square.unitsPerPixel;
    return x0 - grow < square.half && x1 + grow > -square.half && y0 - grow < square.half &&
           y1 + grow > -square.half;
}

bool circlesReach(int circles, const CentreSquare& square) {
    if (circles <= 0) return false;
    // The innermost ring is nearest: its polygon's edges come no nearer the centre than
    // cos(half a step) of its radius, and a lit ring's line spreads half its width beyond them,
    // a pixel more for rounding. The square's corners are its farthest points.
    const double inner = kFirstRingRadius * std::cos(kCircleStep / 2.0) -
                         (kLitWidth * square.lineScale / 2.0 + 1.0) * square.unitsPerPixel;
    return inner < square.half * std::sqrt(2.0);
}

void circleGenerateFunc(int circles, int current) {
    const int litRing = highlightedRing(circles, current);
    glPushMatrix();
    float radius = kFirstRingRadius;
    // The angle runs on from one circle into the next; each ring still closes as a loop.
    float angle = 0.0f;
    for (int i = 0; i < circles; ++i) {
        const bool lit = i == litRing;
        glLineWidth(lineWidth(lit ? kLitWidth : kRestWidth));
        glBegin(GL_LINE_LOOP);
        const Rgb& colour = clampedRow(kRingColours, i);
        glColor4f(colour.r, colour.g, colour.b, lit ? kLitAlpha : kRestAlpha);
        for (int v = 0; v < kCircleVertices; ++v) {
            glVertex3f(static_cast<float>(radius * std::cos(static_cast<double>(angle))),
                       static_cast<float>(radius * std::sin(static_cast<double>(angle))), 0.0f);
            angle = static_cast<float>(angle + kCircleStep);
        }
        glEnd();
        radius = static_cast<float>(radius + kRingRadiusStep);
    }
    glPopMatrix();
}

RadarPicture radarStep(bool on) {
    // Held at 0 while hidden, so every showing starts again just below the x axis.
    if (!on) {
        sweepAngle = 0.0f;
        return {};
    }
    const RadarPicture picture{true, sweepAngle};
    sweepAngle = static_cast<float>(sweepAngle + kSweepSpeed);
    return picture;
}

void drawRadar(const RadarPicture& picture) {
    if (!picture.shown) return;
    glPushMatrix();
    glRotatef(picture.angle, 0.0f, 0.0f, 1.0f);
    glPushMatrix();
    // The rotations accumulate: line i lies i + 1 degrees behind the leader. The sweep sets no
    // line width and takes whatever the scene drawn before it left.
    for (int i = 0; i < kSweepLines; ++i) {
        glRotatef(kSweepSpacing, 0.0f, 0.0f, 1.0f);
        glColor4d(0.1, 1.0, 0.1, 1.0 - kSweepFade * i);
        glBegin(GL_LINE_STRIP);
        glVertex2d(0.0, 0.0);
        glVertex2d(kSweepLength, 0.0);
        glEnd();
    }
    glPopMatrix();
    glPopMatrix();
}

void radarFunc(bool on) { drawRadar(radarStep(on)); }
