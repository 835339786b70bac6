// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the desktop: what -geometry asks, the Xft.dpi a resource database sets, and the
// size the window opens at for a desktop's scale on a screen. Rows of input beside the expected
// answer, both sides of each boundary (a scale just under 2, a screen just too small).
#include "app/shell/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WindowAsk, GeometryGivesASizeAPlaceOrBoth) {
    const struct {
        std::vector<std::string> args;
        bool size, place;
        const char* display;
    } rows[] = {
        {{}, false, false, ""},
        {{"-geometry", "800x600"}, true, false, ""},
        {{"-geometry", "=800x600+10+20"}, true, true, ""},
        {{"-geometry", "+10-20"}, false, true, ""},
        {{"-geometry", "x600"}, true, false, ""},
        {{"-geometry", "800"}, true, false, ""},
        {{"-display", ":3", "-geometry", "640x480-0-0"}, true, true, ":3"},
        {{"-iconic", "-display", "host:1.0"}, false, false, "host:1.0"},
    };
    for (const auto& row : rows) {
        std::string line;
        for (const std::string& a : row.args) line += a + " ";
        SCOPED_TRACE(line);
        const WindowAsk ask = windowAsk(row.args);
        EXPECT_EQ(ask.size, row.size);
        EXPECT_EQ(ask.place, row.place);
        EXPECT_EQ(ask.display, row.display);
    }
}

TEST(XftDpi, TheDatabasesEntryOrNone) {
    const struct {
        const char* resources;
        double dpi;
    } rows[] = {
        {"", 0.0},
        {"Xft.dpi:\t192\n", 192.0},
        {"Xcursor.size:\t48\nXft.dpi:\t192\nXft.antialias:\t1\n", 192.0},
        {"Xft.dpi: 144.5", 144.5},
        {"Xft.dpi:\t96\nXft.dpi:\t240\n", 240.0},  // the last one stands
        {"Xft.dpix:\t192\n", 0.0},
        {"*dpi:\t192\n", 0.0},
        {"Xft.dpi:\tlarge\n", 0.0},
        {"Xft.dpi:\t-192\n", 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.resources);
        EXPECT_DOUBLE_EQ(xftDpi(row.resources), row.dpi);
    }
}

// The window opens at (100, 100), and a scaled one fits on the screen from there.
TEST(OpeningPlace, TheDefaultTimesADesktopScaleOfTwoOrMoreWithinTheScreen) {
    const struct {
        double dpi;
        int screenWidth, screenHeight;
        int width, height;
    } rows[] = {
        {0.0, 3840, 2160, 1024, 720},     // no Xft.dpi
        {96.0, 3840, 2160, 1024, 720},    // scale 1
        {191.0, 3840, 2160, 1024, 720},   // just under 2: as at 1
        {192.0, 3840, 2160, 2048, 1440},  // 200 %
        {240.0, 3840, 2160, 2560, 1800},  // 250 %
        {288.0, 3840, 2160, 2930, 2060},  // 300 %: the screen's height, less the corner
        {192.0, 2148, 1540, 2048, 1440},  // just fits
        {192.0, 2147, 1540, 2047, 1439},  // a pixel short: the aspect is kept
        {192.0, 1280, 1024, 1180, 830},   // as large as fits
        {96.0, 800, 600, 1024, 720},      // a small screen keeps the default, as always
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.dpi) + " dpi on " + std::to_string(row.screenWidth) + "x" +
                     std::to_string(row.screenHeight));
        const WindowPlace p = openingPlace(row.dpi, row.screenWidth, row.screenHeight);
        EXPECT_EQ(p.width, row.width);
        EXPECT_EQ(p.height, row.height);
        EXPECT_EQ(p.x, 100);
        EXPECT_EQ(p.y, 100);
    }
}

}  // namespace
