// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's fixed layout: where the rings stand, their and the knobs' colours, the pitch
// scale, and the constants the drawing shares. Numbers are the drawing's exact values: the
// pictures are compared to the pixel.
#pragma once

#include <algorithm>
#include <cstddef>

// The one value of pi the program draws and lays out with; every angle step derives from it.
inline constexpr double kPi = 3.14159265358979;
inline constexpr double kTwoPi = 2.0 * kPi;

// The window the instrument is laid out for: it opens at this size, and there every line has
// its own width. Larger windows draw the same picture larger, with wider lines (app/view/camera.h).
inline constexpr int kDefaultWindowWidth = 1024;
inline constexpr int kDefaultWindowHeight = 720;

// Circle c (1-based) has radius kFirstRingRadius + kRingRadiusStep * (c - 1), carried in single
// precision: the start radius is a float and each step is added in double and stored back.
inline constexpr float kFirstRingRadius = 0.9f;
inline constexpr double kRingRadiusStep = 0.6;

struct Rgb {
    float r, g, b;
};

// Colours by circle, innermost first. The rings and the knobs share them but for circle 5, by
// design: its ring is blue and its knobs cyan. The rings' table has a seventh row that stands
// for every circle beyond the sixth; the knobs' last row does that for them.
inline constexpr Rgb kKnobColours[] = {
    {1.0f, 0.0f, 0.0f},  // red
    {1.0f, 0.5f, 0.0f},  // orange
    {1.0f, 1.0f, 0.0f},  // yellow
    {0.0f, 1.0f, 0.0f},  // green
    {0.0f, 1.0f, 1.0f},  // cyan
    {0.4f, 0.0f, 0.6f},  // purple
};
inline constexpr Rgb kRingColours[] = {
    {1.0f, 0.0f, 0.0f},  // red
    {1.0f, 0.5f, 0.0f},  // orange
    {1.0f, 1.0f, 0.0f},  // yellow
    {0.0f, 1.0f, 0.0f},  // green
    {0.0f, 0.0f, 1.0f},  // blue
    {0.4f, 0.0f, 0.6f},  // purple
    {0.6f, 0.0f, 1.0f},  // violet, past the sixth circle
};

// The keyboard's focus ring: magenta, which no knob and no ring is, so that it stands out on
// every circle.
inline constexpr Rgb kFocusColour = {1.0f, 0.0f, 1.0f};

constexpr bool sameRgb(const Rgb& a, const Rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

template <std::size_t N>
constexpr bool inTable(const Rgb (&table)[N], const Rgb& colour) {
    for (const Rgb& row : table)
        if (sameRgb(row, colour)) return true;
    return false;
}
static_assert(!inTable(kKnobColours, kFocusColour) && !inTable(kRingColours, kFocusColour),
              "the focus ring's colour must be one no knob or ring has");

// The ring of a knob that plays a take: white, like the labels, which no knob and no ring is.
inline constexpr Rgb kTakeMarkColour = {1.0f, 1.0f, 1.0f};
static_assert(!inTable(kKnobColours, kTakeMarkColour) && !inTable(kRingColours, kTakeMarkColour) &&
                  !sameRgb(kFocusColour, kTakeMarkColour),
              "the take's mark must be told from every knob, ring and the focus");

//! Row i of a table; indices past either end take the nearest row.
template <typename T, std::size_t N>
constexpr const T& clampedRow(const T (&table)[N], int i) {
    return table[std::clamp(i, 0, static_cast<int>(N) - 1)];
}

struct PitchEntry {
    int note;  // MIDI note
    const char* label;
};

// Pitch 1..7 of a knob: the major scale upward from middle C; pitch 0 is silent.
inline constexpr PitchEntry kPitches[] = {
    {60, "Do"}, {62, "Re"}, {64, "Me"}, {65, "Fa"}, {67, "So"}, {69, "La"}, {71, "Ti"},
};
inline constexpr int kPitchCount = static_cast<int>(sizeof kPitches / sizeof kPitches[0]);

// Full character height of GLUT_STROKE_ROMAN in font units (ascent plus descent): a text size
// divided by it makes the size the height of a line of text in world units.
inline constexpr double kStrokeFontHeight = 152.38;
// Of that height, how far its strokes reach below the baseline and above it.
inline constexpr double kStrokeFontDescent = 33.33;
inline constexpr double kStrokeFontAscent = kStrokeFontHeight - kStrokeFontDescent;
// Its capitals and figures stand this many font units over the baseline.
inline constexpr double kStrokeFontCapHeight = 100.0;
