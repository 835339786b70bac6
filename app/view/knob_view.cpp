// SPDX-License-Identifier: GPL-3.0-or-later
// The knob's disc and label (see knob_view.h).
#include "app/view/knob_view.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>

#include "app/view/camera.h"
#include "app/view/scene.h"
#include "knobs/sound_control_nobs.h"
#include "state/layout.h"

namespace {

constexpr int kFanVertices = 20;
constexpr double kFanStep = kTwoPi / kFanVertices;
constexpr float kDiscZ = 0.01f;
constexpr float kLabelSize = 0.3f;
constexpr float kLabelLineWidth = 2.0f;
// The label's baseline starts here from the knob's centre, in front of the disc.
constexpr float kLabelX = -0.15f;
constexpr float kLabelY = -0.1f;
constexpr float kLabelZ = 0.02f;
// The focus ring lies just outside a lit disc (0.3), and clear of a resting knob of the next
// circle (0.6 away, 0.25 wide); in front of the discs (0.01) and the labels (0.02).
constexpr double kFocusRingRadius = 0.34;
constexpr float kFocusRingWidth = 3.0f;
constexpr float kFocusRingZ = 0.03f;
constexpr int kFocusRingVertices = 48;
// The take's mark: a ring on the rim of a resting disc (0.25), inside the focus ring, in front
// of the disc and behind the label; wide enough to be seen on every circle at the default size.
constexpr double kTakeMarkRadius = 0.27;
constexpr float kTakeMarkWidth = 3.0f;
constexpr float kTakeMarkZ = 0.015f;

void drawRing(double radius, float width, float z) {
    glLineWidth(lineWidth(width));
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < kFocusRingVertices; ++k) {
        const double a = kTwoPi * k / kFocusRingVertices;
        glVertex3f(static_cast<float>(radius * std::cos(a)),
                   static_cast<float>(radius * std::sin(a)), z);
    }
    glEnd();
}

}  // namespace

void render(const SoundControlNobs& knob) {
    glPushMatrix();
    glTranslatef(knob.position.x, knob.position.y, knob.position.z);
    // The label goes first but sits at z 0.02, in front of the disc at 0.01 under the depth test.
    if (const char* label = pitchLabel(knob.pitch)) {
        textGenerateFunc(GLUT_STROKE_ROMAN, label, kLabelSize, kLabelLineWidth);
    }
    glColor4f(knob.color.x, knob.color.y, knob.color.z, knob.alpha);
    glBegin(GL_TRIANGLE_FAN);
    float a = 0.0f;
    for (int k = 0; k < kFanVertices; ++k) {
        const double ad = a;
        glVertex3f(static_cast<float>(knob.radius * std::cos(ad)),
                   static_cast<float>(knob.radius * std::sin(ad)), kDiscZ);
        a = static_cast<float>(a + kFanStep);
    }
    glEnd();
    if (knob.playsTake) {
        glColor4f(kTakeMarkColour.r, kTakeMarkColour.g, kTakeMarkColour.b, 1.0f);
        drawRing(kTakeMarkRadius, kTakeMarkWidth, kTakeMarkZ);
    }
    glPopMatrix();
}

void renderFocusRing(const SoundControlNobs& knob) {
    glPushMatrix();
    glTranslatef(knob.position.x, knob.position.y, knob.position.z);
    glColor4f(kFocusColour.r, kFocusColour.g, kFocusColour.b, 1.0f);
    drawRing(kFocusRingRadius, kFocusRingWidth, kFocusRingZ);
    glPopMatrix();
}

void textGenerateFunc(void* font, const char* text, float size, float lineWidth) {
    glPushMatrix();
    glTranslatef(kLabelX, kLabelY, kLabelZ);
    glColor3f(1.0f, 1.0f, 1.0f);
    strokeText(font, text, size, lineWidth);
    glPopMatrix();
}

void strokeText(void* font, const char* text, float size, float lineWidth) {
    glPushMatrix();
    glLineWidth(::lineWidth(lineWidth));
    const float k = static_cast<float>(size / kStrokeFontHeight);
    glScalef(k, k, k);
    for (const char* c = text; *c != '\0'; ++c)
        glutStrokeCharacter(font, static_cast<unsigned char>(*c));
    glPopMatrix();
}

bool knobReaches(const SoundControlNobs& knob, const CentreSquare& square) {
    const double x = knob.position.x, y = knob.position.y;
    const double r = knob.playsTake ? std::max<double>(knob.radius, kTakeMarkRadius) : knob.radius;
    // The fan's vertices lie on the disc's circle; a pixel more for rounding, and the take's
    // ring's half width beyond it.
    const double slack = knob.playsTake ? kTakeMarkWidth / 2.0 + 1.0 : 1.0;
    if (boxReaches(square, x - r, y - r, x + r, y + r, slack)) return true;
    const char* label = pitchLabel(knob.pitch);
    return label != nullptr &&
           strokeTextReaches(square, knob.position.x + kLabelX, knob.position.y + kLabelY,
                             GLUT_STROKE_ROMAN, label, kLabelSize, kLabelLineWidth);
}

bool focusRingReaches(const SoundControlNobs& knob, const CentreSquare& square) {
    const double x = knob.position.x, y = knob.position.y, r = kFocusRingRadius;
    return boxReaches(square, x - r, y - r, x + r, y + r,
                      kFocusRingWidth * square.lineScale / 2.0 + 1.0);
}

bool strokeTextReaches(const CentreSquare& square, float x, float y, void* font, const char* text,
                       float size, float lineWidth) {
    // The font's strokes run from its descent below the baseline to its ascent above it, and
    // across the characters' advance; a tenth of the line's height more on every side, in case
    // a glyph's stroke passes its advance, and the line's half width and a pixel for rounding.
    const double k = size / kStrokeFontHeight;
    const double length = glutStrokeLength(font, reinterpret_cast<const unsigned char*>(text)) * k;
    const double slack = size / 10.0;
    return boxReaches(square, x - slack, y - kStrokeFontDescent * k - slack, x + length + slack,
                      y + kStrokeFontAscent * k + slack, lineWidth * square.lineScale / 2.0 + 1.0);
}
