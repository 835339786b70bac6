// SPDX-License-Identifier: GPL-3.0-or-later
// The knob's disc and label (see knob_view.h).
#include "app/view/knob_view.h"

#include <GL/freeglut.h>

#include <cmath>

#include "knobs/sound_control_nobs.h"
#include "state/layout.h"

namespace {

constexpr int kFanVertices = 20;
constexpr double kFanStep = kTwoPi / kFanVertices;
constexpr float kDiscZ = 0.01f;
constexpr float kLabelSize = 0.3f;
constexpr float kLabelLineWidth = 2.0f;
// The focus ring lies just outside a lit disc (0.3), and clear of a resting knob of the next
// circle (0.6 away, 0.25 wide); in front of the discs (0.01) and the labels (0.02).
constexpr double kFocusRingRadius = 0.34;
constexpr float kFocusRingWidth = 3.0f;
constexpr float kFocusRingZ = 0.03f;
constexpr int kFocusRingVertices = 48;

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
    glPopMatrix();
}

void renderFocusRing(const SoundControlNobs& knob) {
    glPushMatrix();
    glTranslatef(knob.position.x, knob.position.y, knob.position.z);
    glLineWidth(kFocusRingWidth);
    glColor4f(kFocusColour.r, kFocusColour.g, kFocusColour.b, 1.0f);
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < kFocusRingVertices; ++k) {
        const double a = kTwoPi * k / kFocusRingVertices;
        glVertex3f(static_cast<float>(kFocusRingRadius * std::cos(a)),
                   static_cast<float>(kFocusRingRadius * std::sin(a)), kFocusRingZ);
    }
    glEnd();
    glPopMatrix();
}

void textGenerateFunc(void* font, const char* text, float size, float lineWidth) {
    glPushMatrix();
    glTranslatef(-0.15f, -0.1f, 0.02f);
    glColor3f(1.0f, 1.0f, 1.0f);
    strokeText(font, text, size, lineWidth);
    glPopMatrix();
}

void strokeText(void* font, const char* text, float size, float lineWidth) {
    glPushMatrix();
    glLineWidth(lineWidth);
    const float k = static_cast<float>(size / kStrokeFontHeight);
    glScalef(k, k, k);
    for (const char* c = text; *c != '\0'; ++c)
        glutStrokeCharacter(font, static_cast<unsigned char>(*c));
    glPopMatrix();
}
