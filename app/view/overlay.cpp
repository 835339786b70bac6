// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay (see overlay.h): drawn last, in window pixels, with the program's stroke font.
#include "app/view/overlay.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/view/camera.h"
#include "state/globals.h"
#include "state/layout.h"

namespace {

// At the default size and in smaller windows the capitals stand 12 pixels tall, drawn 1.5
// pixels wide; both grow with a larger window. Each letter stands a sixth of a capital's height
// further on than the font sets it, so that neighbours drawn that wide never touch.
constexpr float kCapHeight = 12.0f;
constexpr float kTextLineWidth = 1.5f;
constexpr float kLetterSpacing = static_cast<float>(kStrokeFontCapHeight) / 6.0f;  // font units
// The bottom line starts this many capitals' heights from the window's left edge, and its
// descenders end this many above the bottom edge: at the default size and larger, the text
// stays under the outermost ring, whose lowest point is 2.9% of the window's height up.
constexpr float kMessageLeft = 0.4f;
constexpr float kMessageBottom = 0.2f;
// The help card's lines, in capitals' heights: from baseline to baseline, and the card's edge
// around them. A card too large for the window draws its lines closer first, then smaller, down
// to capitals of kCardLeast pixels; a window too small even for that cuts its edges.
struct CardLayout {
    float linePitch;
    float padding;
};
constexpr CardLayout kRoomyCard{2.1f, 1.6f};
constexpr CardLayout kTightCard{1.7f, 0.6f};
constexpr float kCardLeast = 8.0f;
constexpr char kEllipsis[] = "...";

// Text's length in font units as strokeText draws it, letter spacing included.
float fontUnits(const std::string& text) {
    if (text.empty()) return 0.0f;
    const int length =
        glutStrokeLength(GLUT_STROKE_ROMAN, reinterpret_cast<const unsigned char*>(text.c_str()));
    return static_cast<float>(length) + kLetterSpacing * static_cast<float>(text.size() - 1);
}

// Stroke text whose baseline starts at (x, y) pixels, its capitals cap pixels high.
void strokeText(float x, float y, float cap, const std::string& text) {
    glLineWidth(kTextLineWidth * cap / kCapHeight);
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    const float k = static_cast<float>(cap / kStrokeFontCapHeight);
    glScalef(k, k, k);
    for (const char c : text) {
        glutStrokeCharacter(GLUT_STROKE_ROMAN, static_cast<unsigned char>(c));
        glTranslatef(kLetterSpacing, 0.0f, 0.0f);
    }
    glPopMatrix();
}

void drawMessage(const std::string& text, float width, float cap) {
    const float k = static_cast<float>(cap / kStrokeFontCapHeight);
    const float left = kMessageLeft * cap;
    const float baseline = kMessageBottom * cap + static_cast<float>(kStrokeFontDescent) * k;
    const double room = (width - 2.0f * left) / k;
    const std::string shown =
        shortenedInMiddle(text, room, [](const std::string& t) { return fontUnits(t); });
    glColor3f(0.85f, 0.85f, 0.85f);
    strokeText(left, baseline, cap, shown);
}

// The card's width and height per pixel of cap height, for lines whose widest is `widest`
// font units.
struct CardSize {
    float across;
    float down;
};

CardSize cardSize(const CardLayout& layout, float widest, std::size_t lines) {
    return {widest / static_cast<float>(kStrokeFontCapHeight) + 2.0f * layout.padding,
            layout.linePitch * static_cast<float>(lines) + 2.0f * layout.padding -
                (layout.linePitch - 1.0f)};
}

void drawCard(const std::vector<std::string>& lines, float width, float height, float cap) {
    float widest = 0.0f;
    for (const std::string& l : lines) widest = std::max(widest, fontUnits(l));
    const auto fits = [&](const CardSize& s) {
        return std::min(width / s.across, height / s.down);
    };
    const CardSize roomy = cardSize(kRoomyCard, widest, lines.size());
    const CardLayout& layout = fits(roomy) >= cap ? kRoomyCard : kTightCard;
    const CardSize size = cardSize(layout, widest, lines.size());
    cap = std::max(std::min(cap, fits(size)), std::min(kCardLeast, cap));
    const float w = size.across * cap;
    const float h = size.down * cap;
    const float left = (width - w) / 2.0f;
    const float bottom = (height - h) / 2.0f;
    glColor4f(0.0f, 0.0f, 0.0f, 0.88f);
    glRectf(left, bottom, left + w, bottom + h);
    glColor3f(1.0f, 1.0f, 1.0f);
    float y = bottom + h - (layout.padding + 1.0f) * cap;
    for (const std::string& l : lines) {
        strokeText(left + layout.padding * cap, y, cap, l);
        y -= layout.linePitch * cap;
    }
}

// The text's cap height in pixels (baseline to the top of a capital) in a window of that size.
float capHeight(int64_t width, int64_t height) {
    return static_cast<float>(kCapHeight * std::max(1.0, windowScale(width, height)));
}

}  // namespace

std::string shortenedInMiddle(const std::string& text, double room,
                              const std::function<double(const std::string&)>& widthOf) {
    if (widthOf(text) <= room) return text;
    for (std::size_t kept = text.size(); kept-- > 0;) {
        const std::size_t tail = kept / 2;
        const std::size_t head = kept - tail;
        std::string shown = text.substr(0, head) + kEllipsis + text.substr(text.size() - tail);
        if (widthOf(shown) <= room) return shown;
    }
    return kEllipsis;
}

void drawOverlay(const OverlayPicture& picture, const std::vector<std::string>& cardLines) {
    if (picture.message.empty() && !picture.helpCard) return;
    if (g_width <= 0 || g_height <= 0) return;
    const auto width = static_cast<float>(g_width);
    const auto height = static_cast<float>(g_height);
    const float cap = capHeight(g_width, g_height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    if (picture.helpCard) drawCard(cardLines, width, height, cap);
    if (!picture.message.empty()) drawMessage(picture.message, width, cap);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
