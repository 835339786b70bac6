// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay (see overlay.h): drawn last, in window pixels, with the program's stroke font.
#include "app/view/overlay.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <vector>

#include "state/globals.h"
#include "state/layout.h"

namespace {

// The bottom line's text stands this part of the window's height high, this far from its left
// and bottom edges: under the outermost ring, whose lowest point lies 2.9% of the height above
// the bottom, and the lowest labels, whose baselines lie at 7%.
constexpr float kMessageHeight = 0.02f;
constexpr float kMessageMargin = 0.005f;
constexpr float kLineWidth = 1.5f;
constexpr float kCardTextHeight = 15.0f;
constexpr float kCardLineSpacing = 26.0f;
constexpr float kCardPadding = 20.0f;

float strokeWidth(const char* text) {
    return static_cast<float>(
        glutStrokeLength(GLUT_STROKE_ROMAN, reinterpret_cast<const unsigned char*>(text)));
}

// Stroke text whose baseline starts at (x, y) pixels, height pixels high for capitals.
void strokeText(float x, float y, float height, const char* text) {
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    const float k = static_cast<float>(height / kStrokeFontHeight);
    glScalef(k, k, k);
    for (const char* c = text; *c != '\0'; ++c)
        glutStrokeCharacter(GLUT_STROKE_ROMAN, static_cast<unsigned char>(*c));
    glPopMatrix();
}

void drawMessage(const std::string& text, float width, float windowHeight) {
    const float margin = kMessageMargin * windowHeight;
    const float tall = kMessageHeight * windowHeight;
    // A message too long for the window is drawn smaller, so that all of it is seen.
    const float room = width - 2.0f * margin;
    const float natural = strokeWidth(text.c_str()) * tall / static_cast<float>(kStrokeFontHeight);
    const float height = natural > room ? tall * room / natural : tall;
    glColor3f(0.85f, 0.85f, 0.85f);
    strokeText(margin, margin, height, text.c_str());
}

void drawCard(const std::vector<std::string>& lines, float width, float height) {
    float widest = 0.0f;
    for (const std::string& l : lines) widest = std::max(widest, strokeWidth(l.c_str()));
    const float natural =
        widest * kCardTextHeight / static_cast<float>(kStrokeFontHeight) + 2.0f * kCardPadding;
    const float tall = kCardLineSpacing * static_cast<float>(lines.size()) + 2.0f * kCardPadding;
    // The card fits the window: in a small one it is drawn smaller.
    const float k = std::min({1.0f, width / natural, height / tall});
    const float w = natural * k;
    const float h = tall * k;
    const float left = (width - w) / 2.0f;
    const float bottom = (height - h) / 2.0f;
    glColor4f(0.0f, 0.0f, 0.0f, 0.88f);
    glRectf(left, bottom, left + w, bottom + h);
    glColor3f(1.0f, 1.0f, 1.0f);
    float y = bottom + h - (kCardPadding + kCardTextHeight) * k;
    for (const std::string& l : lines) {
        strokeText(left + kCardPadding * k, y, kCardTextHeight * k, l.c_str());
        y -= kCardLineSpacing * k;
    }
}

}  // namespace

void drawOverlay(const OverlayPicture& picture, const std::vector<std::string>& cardLines) {
    if (picture.message.empty() && !picture.helpCard) return;
    if (g_width <= 0 || g_height <= 0) return;
    const auto width = static_cast<float>(g_width);
    const auto height = static_cast<float>(g_height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glLineWidth(kLineWidth);
    if (picture.helpCard) drawCard(cardLines, width, height);
    if (!picture.message.empty()) drawMessage(picture.message, width, height);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
