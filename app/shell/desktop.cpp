// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the desktop (see desktop.h).
#include "app/shell/desktop.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "state/build_facts.h"
#include "state/layout.h"

namespace {

// Where the window opens, as it always has: its corner this far into the screen.
constexpr int kCorner = 100;
// X counts 96 dots per inch at a scale of 1; the window grows only from a scale of 2.
constexpr double kUnscaledDpi = 96.0;
constexpr double kLeastScale = 2.0;

// An X geometry: [=][W][{xX}H][{+-}X{+-}Y]. Only which parts are there matters.
WindowAsk geometryAsk(const std::string& value) {
    WindowAsk ask;
    std::size_t i = value.rfind('=', 0) == 0 ? 1 : 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
        return i > from;
    };
    if (digits()) ask.size = true;
    if (i < value.size() && (value[i] == 'x' || value[i] == 'X')) {
        ++i;
        if (digits()) ask.size = true;
    }
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ask.place = true;
    return ask;
}

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

WindowAsk windowAsk(const std::vector<std::string>& glutArgs) {
    WindowAsk ask;
    for (std::size_t i = 0; i + 1 < glutArgs.size(); ++i) {
        if (glutArgs[i] == "-geometry") {
            const WindowAsk g = geometryAsk(glutArgs[i + 1]);
            ask.size = g.size;
            ask.place = g.place;
        }
        if (glutArgs[i] == "-display") ask.display = glutArgs[i + 1];
    }
    return ask;
}

double xftDpi(const std::string& resources) {
    std::istringstream in(resources);
    double dpi = 0.0;
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string value = trimmed(line.substr(colon + 1));
        char* end = nullptr;
        const double d = std::strtod(value.c_str(), &end);
        // The last entry wins, as in X's own database.
        if (end != value.c_str() && *end == '\0' && d > 0.0) dpi = d;
    }
    return dpi;
}

WindowPlace openingPlace(double dpi, int screenWidth, int screenHeight) {
    double scale = dpi / kUnscaledDpi;
    if (scale < kLeastScale) scale = 1.0;
    const double fits =
        std::min(static_cast<double>(screenWidth - kCorner) / kDefaultWindowWidth,
                 static_cast<double>(screenHeight - kCorner) / kDefaultWindowHeight);
    scale = std::max(1.0, std::min(scale, fits));
    return {static_cast<int>(std::lround(kDefaultWindowWidth * scale)),
            static_cast<int>(std::lround(kDefaultWindowHeight * scale)), kCorner, kCorner};
}

#ifdef GYROTONE_X11_WINDOW_WATCH

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

double desktopDpi(const std::string& display) {
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (d == nullptr) return 0.0;
    const char* resources = XResourceManagerString(d);
    const double dpi = resources != nullptr ? xftDpi(resources) : 0.0;
    XCloseDisplay(d);
    return dpi;
}

// GLUT names no class. The window is mapped already, but a window manager reads the class
// again when it changes, and the request reaches the server right behind the map.
void setWindowClass() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (display == nullptr || window == 0) return;
    std::string name = "gyrotone";
    std::string windowClass = kWindowClass;
    XClassHint hint;
    hint.res_name = name.data();
    hint.res_class = windowClass.data();
    XSetClassHint(display, window, &hint);
    XFlush(display);
}

#else  // without X there is no resource database and no window class

double desktopDpi(const std::string&) { return 0.0; }
void setWindowClass() {}

#endif
