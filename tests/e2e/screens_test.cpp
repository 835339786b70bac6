// SPDX-License-Identifier: GPL-3.0-or-later
// The window on screens of every size and density, on a private 3840 x 2160 display: the whole
// instrument inside a window of any shape and its knobs answering clicks there, lines that grow
// with the window, a HiDPI desktop's larger window, -geometry, the window's class, and the
// bottom line's and help card's text legible at every size. What is expected comes from the
// camera's framing as the user sees it (the default window's picture, scaled to fit), from
// screenshots measured pixel by pixel, and from the picture the program drew before its lines
// and text grew (pictures/default-window.png, by Mesa's software GL, as the display here has).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "temp_dir.h"

namespace {

using e2e::Gyrotone;
using e2e::Image;

constexpr int kScreenWidth = 3840;
constexpr int kScreenHeight = 2160;

// Six circles, every knob on a pitch but four, at a rate whose resting step lights circle 1.
const char* const kPattern =
    "gyrotone-pattern 1\n"
    "circles 6\n"
    "rate 3\n"
    "Do Re Me Fa So La\n"
    "Ti - Do Re Me Fa\n"
    "So La Ti - Do Re\n"
    "Me Fa So La Ti -\n"
    "Do Re Me Fa So La\n"
    "Ti Do - Re Me Fa\n";

// Six circles, every knob silent, at the default rate: no circle lit.
const char* const kSilent =
    "gyrotone-pattern 1\n"
    "circles 6\n"
    "rate 20\n"
    "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n";

const char* const kNames[] = {"-", "Do", "Re", "Me", "Fa", "So", "La", "Ti"};

// The window's dark grey; everything drawn is brighter or coloured.
bool background(const uint8_t* p) { return p[0] < 30 && p[0] == p[1] && p[1] == p[2]; }
// The bottom line's light grey and the help card's white, as text is drawn.
bool textGrey(const uint8_t* p) { return p[0] > 150 && p[0] == p[1] && p[1] == p[2]; }

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive; empty while x1 < x0
    bool empty() const { return x1 < x0; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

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

// Text measured in a screenshot: the rows its pixels cover, and the runs of columns that hold
// any, one for each letter whose neighbours it does not touch.
struct TextMeasure {
    Box box;
    int columnRuns = 0;
    int height() const { return box.empty() ? 0 : box.y1 - box.y0 + 1; }
};

TextMeasure measureText(const Image& img, int x0, int y0, int x1, int y1) {
    TextMeasure m;
    std::vector<bool> column(static_cast<std::size_t>(std::max(0, x1 - x0)), false);
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x)
            if (textGrey(img.at(x, y))) {
                m.box.add(x, y);
                column[static_cast<std::size_t>(x - x0)] = true;
            }
    for (std::size_t i = 0; i < column.size(); ++i)
        m.columnRuns += column[i] && (i == 0 || !column[i - 1]);
    return m;
}

std::string sizeName(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

class Screens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        headless_ = new e2e::Headless(true, sizeName(kScreenWidth, kScreenHeight));
    }
    static void TearDownTestSuite() {
        delete headless_;
        headless_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(headless_->ok()) << "no private display or sound server";
        std::ofstream(dir_.file("pattern.gyro")) << kPattern;
        std::ofstream(dir_.file("silent.gyro")) << kSilent;
    }

    e2e::EnvVars env() const {
        e2e::EnvVars e = e2e::programEnv(*headless_);
        e["HOME"] = dir_.path();
        return e;
    }

    // The program with args, its window up.
    std::unique_ptr<Gyrotone> start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{e2e::binaryPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto g = std::make_unique<Gyrotone>(*headless_, argv, env());
        EXPECT_TRUE(g->waitForWindow()) << g->err();
        return g;
    }

    // The window's size on the display.
    static std::pair<int, int> windowSize(Gyrotone& g) {
        int w = 0, h = 0;
        const std::string shell =
            headless_->run({"xdotool", "getwindowgeometry", "--shell", g.window()});
        std::sscanf(shell.c_str(), "WINDOW=%*d X=%*d Y=%*d WIDTH=%d HEIGHT=%d", &w, &h);
        return {w, h};
    }

    // A screenshot once the program has run two frames after now; with a time given (taken
    // before a key was typed), once it has drawn the whole window since then and a frame after.
    static Image drawnShot(Gyrotone& g, int64_t changedSince = -1) {
        const bool changed = changedSince >= 0;
        const int64_t since = changed ? changedSince : e2e::nowNs();
        const int64_t until = e2e::nowNs() + 10'000'000'000;
        while (e2e::nowNs() < until) {
            const std::vector<e2e::TracedFrame> frames = g.frames();
            const auto drawn = std::find_if(frames.begin(), frames.end(), [&](const auto& f) {
                return f.ns >= since && (!changed || f.drawing == "whole");
            });
            if (drawn != frames.end() && drawn + 1 != frames.end()) return g.screenshot();
            e2e::sleepMs(50);
        }
        ADD_FAILURE() << "no frame drawn";
        return g.screenshot();
    }

    // Type a key, and the screenshot of the window it changed.
    static Image shotAfterKey(Gyrotone& g, const std::string& keysym) {
        const int64_t before = e2e::nowNs();
        g.key(keysym);
        return drawnShot(g, before);
    }

    static void quit(Gyrotone& g) {
        g.key("q");
        EXPECT_EQ(g.waitExit(), 0) << g.err();
    }

    static inline e2e::Headless* headless_ = nullptr;
    const TempDir dir_{"gyrotone-screens"};
};

// Of every shape, the window shows all of the instrument, none of it cut at an edge, and as
// large as the window allows: across nearly all of a narrow window's width, down nearly all of a
// wide one's height.
TEST_F(Screens, EveryWindowShowsTheWholeInstrument) {
    const struct {
        int width, height;
    } sizes[] = {{1024, 720}, {300, 900}, {1180, 920}, {1600, 700}, {500, 350}, {2048, 1440}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(sizeName(size.width, size.height));
        auto g = start({"-geometry", sizeName(size.width, size.height), dir_.file("pattern.gyro")});
        const Image img = drawnShot(*g);
        ASSERT_EQ(img.width, size.width);
        ASSERT_EQ(img.height, size.height);
        Box drawn;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (!background(img.at(x, y))) drawn.add(x, y);
        ASSERT_FALSE(drawn.empty());
        EXPECT_GT(drawn.x0, 0) << "cut at the left edge";
        EXPECT_GT(drawn.y0, 0) << "cut at the top";
        EXPECT_LT(drawn.x1, img.width - 1) << "cut at the right edge";
        EXPECT_LT(drawn.y1, img.height - 1) << "cut at the bottom";
        const bool narrow = size.width * 720 < size.height * 1024;
        if (narrow)
            EXPECT_GT(drawn.x1 - drawn.x0, 0.9 * img.width) << "not scaled to the width";
        else
            EXPECT_GT(drawn.y1 - drawn.y0, 0.9 * img.height) << "not scaled to the height";
        quit(*g);
    }
}

// At 300 x 900 (the picture scaled to the width) every knob lies inside the window, is drawn
// where the scaled camera puts it, and a click at that centre steps it: all 36 on Do, saved.
TEST_F(Screens, InANarrowWindowEveryKnobAnswersAClickAtItsCentre) {
    constexpr int kWidth = 300, kHeight = 900;
    const std::string file = dir_.file("silent.gyro");
    auto g = start({"-geometry", sizeName(kWidth, kHeight), file});
    const Image img = drawnShot(*g);
    ASSERT_EQ(img.width, kWidth);
    ASSERT_EQ(img.height, kHeight);
    for (int circle = 1; circle <= 6; ++circle) {
        for (int knob = 0; knob < 6; ++knob) {
            SCOPED_TRACE("knob " + std::to_string(knob) + " of circle " + std::to_string(circle));
            double x = 0, y = 0;
            e2e::knobPosition(circle, knob, &x, &y);
            int px = 0, py = 0;
            e2e::worldToPixel(x, y, kWidth, kHeight, &px, &py);
            ASSERT_TRUE(px >= 0 && px < kWidth && py >= 0 && py < kHeight) << px << "," << py;
            EXPECT_FALSE(background(img.at(px, py))) << "no disc drawn at " << px << "," << py;
            g->click(px, py);
        }
    }
    g->key("ctrl+s");
    ASSERT_TRUE(g->waitForOutput("saved " + file + "\n")) << g->out() << g->err();
    EXPECT_EQ(pitchesIn(e2e::readFile(file)), std::vector<int>(36, 1));
    quit(*g);
}

// The window's class is the program's own, as its desktop entry names it (StartupWMClass).
TEST_F(Screens, TheWindowNamesTheProgramsClass) {
    auto g = start({dir_.file("pattern.gyro")});
    int status = 0;
    const std::string said = headless_->run(
        {"xprop", "-display", headless_->display(), "-id", g->window(), "WM_CLASS"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, "WM_CLASS(STRING) = \"gyrotone\", \"Gyrotone\"\n");
    quit(*g);
}

// At 1024 x 720 the instrument, the knobs' labels and the focus ring draw every pixel as the
// program drew them before its lines and text came to scale with the window. The square around
// the record button is left out: its pulse moves with the frame the shot meets.
TEST_F(Screens, TheDefaultWindowDrawsAsBefore) {
    Image before;
    {
        const std::string path = dir_.file("before.ppm");
        int status = 0;
        headless_->run({"convert", GYROTONE_E2E_PICTURES "/default-window.png", "ppm:" + path},
                       &status);
        ASSERT_EQ(status, 0);
        before = e2e::readPpm(path);
        ASSERT_TRUE(before.ok());
    }
    auto g = start({dir_.file("pattern.gyro")});
    for (const char* key : {"Right", "Up"}) g->key(key);
    const Image now = shotAfterKey(*g, "Up");
    ASSERT_EQ(now.width, before.width);
    ASSERT_EQ(now.height, before.height);
    constexpr int kButtonHalf = 40;
    int differ = 0, compared = 0;
    for (int y = 0; y < now.height; ++y) {
        for (int x = 0; x < now.width; ++x) {
            if (std::abs(x - now.width / 2) < kButtonHalf &&
                std::abs(y - now.height / 2) < kButtonHalf)
                continue;
            ++compared;
            differ += !std::equal(now.at(x, y), now.at(x, y) + 3, before.at(x, y));
        }
    }
    EXPECT_GT(compared, 700000);
    EXPECT_EQ(differ, 0);
    quit(*g);
}

// Down the column through the centre the six rings cross twice each, clear of the knobs and the
// labels: each crossing's run of ring pixels is the ring's stroke, measured across it.
std::vector<int> ringStrokes(const Image& img) {
    std::vector<int> strokes;
    const int x = img.width / 2;
    const double perUnit = e2e::pixelsPerUnit(img.width, img.height);
    for (int ring = 0; ring < 6; ++ring) {
        for (int side : {-1, 1}) {
            const int y = static_cast<int>(
                std::lround(img.height / 2.0 + side * (0.9 + 0.6 * ring) * perUnit));
            int top = y, bottom = y;
            while (top > 0 && !background(img.at(x, top - 1))) --top;
            while (bottom + 1 < img.height && !background(img.at(x, bottom + 1))) ++bottom;
            strokes.push_back(background(img.at(x, y)) ? 0 : bottom - top + 1);
        }
    }
    return strokes;
}

// A window twice the default's size draws every ring's line twice as wide, within a pixel.
TEST_F(Screens, AWindowTwiceAsLargeDrawsItsRingsTwiceAsWide) {
    std::vector<int> strokes[2];
    const std::vector<std::string> sizes[2] = {{}, {"-geometry", "2048x1440"}};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> args = sizes[i];
        args.push_back(dir_.file("silent.gyro"));
        auto g = start(args);
        strokes[i] = ringStrokes(drawnShot(*g));
        quit(*g);
    }
    ASSERT_EQ(strokes[0].size(), 12u);
    for (int i = 0; i < 2; ++i) {
        std::printf("%s: ring strokes", i == 0 ? "1024x720" : "2048x1440");
        for (const int s : strokes[i]) std::printf(" %d", s);
        std::printf("\n");
    }
    for (std::size_t i = 0; i < strokes[0].size(); ++i) {
        SCOPED_TRACE("crossing " + std::to_string(i));
        EXPECT_GE(strokes[0][i], 4) << "a ring's rest line is 5 pixels wide at the default size";
        EXPECT_NEAR(strokes[1][i], 2 * strokes[0][i], 1);
    }
}

// A desktop at 200 % (Xft.dpi 192 in the X resource database, as GNOME and KDE set it) opens the
// window at twice the default size; 96 dpi and a desktop that says nothing leave it at the
// default; -geometry has the last word.
TEST_F(Screens, AHiDpiDesktopOpensTheWindowLargerUnlessGeometrySays) {
    const struct {
        const char* dpi;  // nullptr: no Xft.dpi
        std::vector<std::string> args;
        int width, height;
    } rows[] = {
        {nullptr, {}, 1024, 720},
        {"96", {}, 1024, 720},
        {"192", {}, 2048, 1440},
        {"192", {"-geometry", "800x600"}, 800, 600},
        {"96", {"-geometry", "2048x1440"}, 2048, 1440},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.dpi ? row.dpi : "no") + " dpi");
        int status = 0;
        if (row.dpi)
            headless_->run(
                {"xprop", "-display", headless_->display(), "-root", "-f", "RESOURCE_MANAGER", "8s",
                 "-set", "RESOURCE_MANAGER", std::string("Xft.dpi:\t") + row.dpi + "\n"},
                &status);
        else
            headless_->run(
                {"xprop", "-display", headless_->display(), "-root", "-remove", "RESOURCE_MANAGER"},
                &status);
        ASSERT_EQ(status, 0);
        std::vector<std::string> args = row.args;
        args.push_back(dir_.file("pattern.gyro"));
        auto g = start(args);
        EXPECT_EQ(windowSize(*g), std::make_pair(row.width, row.height));
        quit(*g);
    }
    headless_->run(
        {"xprop", "-display", headless_->display(), "-root", "-remove", "RESOURCE_MANAGER"});
}

// The bottom line's capitals stand at least 12 pixels at the default size, twice that in a
// window twice as large, and no fewer in a smaller one; its letters do not touch ("circles: 6"
// draws nine letters apart); a path too long for the window keeps that size and fits.
TEST_F(Screens, TheBottomLineIsLegibleAtEverySize) {
    const std::string deep = dir_.path() + "/a-folder-whose-name-runs-on-and-on-for-a-while";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    const std::string file = deep + "/pattern.gyro";
    std::string fewer = kSilent;
    fewer.replace(fewer.find("circles 6"), 9, "circles 5");
    std::ofstream(file) << fewer;
    const struct {
        int width, height;
        int leastCap, mostCap;  // the capitals' rows: nominal height plus the stroke's width
    } sizes[] = {{1024, 720, 12, 15}, {2048, 1440, 24, 28}, {500, 350, 12, 15}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(sizeName(size.width, size.height));
        auto g = start({"-geometry", sizeName(size.width, size.height), file});
        // Within the bottom tenth of the window, left of the middle.
        const auto line = [&](const Image& img) {
            return measureText(img, 0, img.height - img.height / 10 - 20, img.width, img.height);
        };
        const TextMeasure circles = line(shotAfterKey(*g, "plus"));
        EXPECT_GE(circles.height(), size.leastCap);
        EXPECT_LE(circles.height(), size.mostCap);
        EXPECT_EQ(circles.columnRuns, 9) << "letters touch";
        std::printf("%s: \"circles: 6\" stands %d pixels\n",
                    sizeName(size.width, size.height).c_str(), circles.height());
        const Image savedShot = shotAfterKey(*g, "ctrl+s");
        ASSERT_TRUE(g->waitForOutput("saved " + file + "\n")) << g->out() << g->err();
        const TextMeasure saved = line(savedShot);
        EXPECT_GE(saved.height(), circles.height()) << "shrunk";
        EXPECT_GT(saved.box.x0, 0);
        EXPECT_LT(saved.box.x1, size.width - 1) << "cut at the right edge";
        quit(*g);
    }
}

// The help card's capitals stand at least 12 pixels at the default size and twice that in a
// window twice as large; at 500 x 350 all of it is inside the window with letters that do not
// touch. Its first line begins with a capital C: that letter's rows are the measure.
TEST_F(Screens, TheHelpCardIsLegibleAtEverySize) {
    const struct {
        int width, height;
        int leastCap, mostCap;
    } sizes[] = {{1024, 720, 12, 16}, {2048, 1440, 24, 30}, {500, 350, 8, 16}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(sizeName(size.width, size.height));
        auto g = start({"-geometry", sizeName(size.width, size.height), dir_.file("silent.gyro")});
        const Image img = shotAfterKey(*g, "F1");
        const TextMeasure card = measureText(img, 0, 0, img.width, img.height);
        ASSERT_FALSE(card.box.empty());
        EXPECT_GT(card.box.x0, 0);
        EXPECT_GT(card.box.y0, 0);
        EXPECT_LT(card.box.x1, img.width - 1);
        EXPECT_LT(card.box.y1, img.height - 1);
        // The C: the first run of text columns along the first line's top rows, then the rows
        // from the top down that hold text in those columns, up to the first that holds none.
        const int top = card.box.y0;
        int left = card.box.x0, right = left;
        const auto columnHasText = [&](int x) {
            for (int y = top; y < top + size.leastCap / 2; ++y)
                if (textGrey(img.at(x, y))) return true;
            return false;
        };
        while (columnHasText(right + 1)) ++right;
        int bottom = top;
        while (measureText(img, left, bottom + 1, right + 1, bottom + 2).height() > 0) ++bottom;
        const TextMeasure c = measureText(img, left, top, right + 1, bottom + 1);
        EXPECT_GE(c.height(), size.leastCap);
        EXPECT_LE(c.height(), size.mostCap);
        std::printf("%s: the help card's C stands %d pixels\n",
                    sizeName(size.width, size.height).c_str(), c.height());
        quit(*g);
    }
}

}  // namespace
