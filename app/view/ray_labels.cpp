// SPDX-License-Identifier: GPL-3.0-or-later
// The ray labels' table and drawing (see ray_labels.h).
#include "app/view/ray_labels.h"

#include <GL/freeglut.h>

#include <cmath>

#include "app/view/knob_view.h"
#include "app/view/scene.h"
#include "state/layout.h"

namespace {

// A sixth of the turn, as the grid spaces its rays.
constexpr double kSixth = kTwoPi / 6.0;

struct Label {
    float x;
    float y;
    const char* text;
};

constexpr float kRayLabelSize = 0.4f;
constexpr float kRayLabelLineWidth = 2.0f;

// One label beside the outer end of each ray, in ray order; those right of the centre begin
// with the hyphen, those left of it end with it.
const Label kLabels[] = {
    {4.2f, -0.1f, "-GUITAR"},
    {static_cast<float>(4.4 * std::cos(kSixth)), static_cast<float>(4.0 * std::sin(kSixth)),
     "-GUITAR"},
    {static_cast<float>(-6.6 * std::cos(kSixth)), static_cast<float>(4.0 * std::sin(kSixth)),
     "BASS-"},
    {-5.4f, -0.1f, "DRUM-"},
    {static_cast<float>(-6.9 * std::cos(kSixth)), static_cast<float>(-4.1 * std::sin(kSixth)),
     "DRUM-"},
    {static_cast<float>(4.5 * std::cos(kSixth)), static_cast<float>(-4.1 * std::sin(kSixth)),
     "-SYNTH"},
};

}  // namespace

void textGenerateFunc(float x, float y, void* font, const char* text, float size, float lineWidth) {
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glColor3f(1.0f, 1.0f, 0.0f);
    strokeText(font, text, size, lineWidth);
    glPopMatrix();
}

void labelsGenerateFunc() {
    for (const Label& label : kLabels) {
        textGenerateFunc(label.x, label.y, GLUT_STROKE_ROMAN, label.text, kRayLabelSize,
                         kRayLabelLineWidth);
    }
}

bool labelsReach(const CentreSquare& square) {
    for (const Label& label : kLabels) {
        if (strokeTextReaches(square, label.x, label.y, GLUT_STROKE_ROMAN, label.text,
                              kRayLabelSize, kRayLabelLineWidth))
            return true;
    }
    return false;
}
