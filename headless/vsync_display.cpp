// SPDX-License-Identifier: GPL-3.0-or-later
// A display that waits for vertical sync, for the program under test: preloaded into it
// (LD_PRELOAD), this wraps glXSwapBuffers so that every swap returns at the next vertical blank
// of a display refreshing at VSYNC_DISPLAY_HZ (50, 59.94, ...), on the monotonic clock, as a GPU
// with vertical sync on does. The headless display's software GL never waits for anything, so
// without this the tests cannot see what a desktop's GPU does to the program's frames.
//
// The GPU's swap-control extensions (GLX_EXT_swap_control, GLX_MESA_swap_control,
// GLX_SGI_swap_control) are offered as a driver offers them. An interval of 0 turns the wait
// off, as most drivers allow; with VSYNC_DISPLAY_FORCED=1 the display waits whatever the program
// asks, as a compositor or a driver setting that forces vertical sync does.
//
// Set-up of the display only: the program is never told it runs on one (headless/harness.h,
// vsyncDisplay, gives the environment).
#include <GL/glx.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

using SwapBuffers = void (*)(Display*, GLXDrawable);
using GetProcAddress = void (*(*)(const GLubyte*))();
using QueryExtensionsString = const char* (*)(Display*, int);

// The refresh period in nanoseconds, 0 when the variable is missing or not a rate.
int64_t refreshPeriodNs() {
    static const int64_t period = [] {
        const char* hz = std::getenv("VSYNC_DISPLAY_HZ");
        const double rate = hz != nullptr ? std::atof(hz) : 0.0;
        return rate > 1.0 ? static_cast<int64_t>(kNanosPerSecond / rate + 0.5) : int64_t{0};
    }();
    return period;
}

bool forced() {
    static const bool on = [] {
        const char* v = std::getenv("VSYNC_DISPLAY_FORCED");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return on;
}

// Vertical blanks a swap waits for: 1 as drivers start, or what the program asked for. The GL
// calls come from one thread, the program's main thread.
int g_interval = 1;
// The blank the last swap was shown at: a swap interval counts blanks from there.
int64_t g_lastBlank = 0;

int64_t now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

void sleepUntil(int64_t ns) {
    timespec ts{static_cast<time_t>(ns / kNanosPerSecond), static_cast<long>(ns % kNanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The swap is shown at the first blank after it is asked for and at least interval blanks after
// the last one shown; the call returns then, as a blocking swap does.
void waitForBlank() {
    const int64_t period = refreshPeriodNs();
    const int interval = forced() ? (g_interval > 0 ? g_interval : 1) : g_interval;
    if (period == 0 || interval == 0) return;
    int64_t blank = (now() / period + 1) * period;
    if (g_lastBlank != 0 && blank < g_lastBlank + interval * period)
        blank = g_lastBlank + interval * period;
    sleepUntil(blank);
    g_lastBlank = blank;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void setInterval(int interval) { g_interval = interval < 0 ? 1 : interval; }

}  // namespace

extern "C" {

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static const SwapBuffers real = next<SwapBuffers>("glXSwapBuffers");
    if (real != nullptr) real(display, drawable);
    waitForBlank();
}

void glXSwapIntervalEXT(Display*, GLXDrawable, int interval) { setInterval(interval); }
int glXSwapIntervalMESA(unsigned int interval) {
    setInterval(static_cast<int>(interval));
    return 0;
}
int glXGetSwapIntervalMESA() { return g_interval; }
int glXSwapIntervalSGI(int interval) {
    if (interval <= 0) return GLX_BAD_VALUE;  // SGI's form has no interval 0
    setInterval(interval);
    return 0;
}

// The display's extensions with the swap controls among them.
const char* glXQueryExtensionsString(Display* display, int screen) {
    static const QueryExtensionsString real =
        next<QueryExtensionsString>("glXQueryExtensionsString");
    static std::string joined;
    const char* base = real != nullptr ? real(display, screen) : "";
    joined = std::string(base != nullptr ? base : "") +
             " GLX_EXT_swap_control GLX_MESA_swap_control GLX_SGI_swap_control ";
    return joined.c_str();
}

namespace {

using Proc = void (*)();

Proc swapControl(const GLubyte* name) {
    const char* n = reinterpret_cast<const char*>(name);
    if (std::strcmp(n, "glXSwapIntervalEXT") == 0)
        return reinterpret_cast<Proc>(&glXSwapIntervalEXT);
    if (std::strcmp(n, "glXSwapIntervalMESA") == 0)
        return reinterpret_cast<Proc>(&glXSwapIntervalMESA);
    if (std::strcmp(n, "glXGetSwapIntervalMESA") == 0)
        return reinterpret_cast<Proc>(&glXGetSwapIntervalMESA);
    if (std::strcmp(n, "glXSwapIntervalSGI") == 0)
        return reinterpret_cast<Proc>(&glXSwapIntervalSGI);
    if (std::strcmp(n, "glXSwapBuffers") == 0) return reinterpret_cast<Proc>(&glXSwapBuffers);
    return nullptr;
}

}  // namespace

Proc glXGetProcAddressARB(const GLubyte* name) {
    static const GetProcAddress real = next<GetProcAddress>("glXGetProcAddressARB");
    if (Proc own = swapControl(name)) return own;
    return real != nullptr ? real(name) : nullptr;
}

Proc glXGetProcAddress(const GLubyte* name) {
    static const GetProcAddress real = next<GetProcAddress>("glXGetProcAddress");
    if (Proc own = swapControl(name)) return own;
    return real != nullptr ? real(name) : nullptr;
}

}  // extern "C"
