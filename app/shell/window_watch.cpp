// SPDX-License-Identifier: GPL-3.0-or-later
// The window watch on X11: a connection of its own to GLUT's display that hears the window's
// DestroyNotify, and an X error handler that takes errors about the gone window as its notice.
#include "app/shell/window_watch.h"

#include "state/report.h"

#ifdef GYROTONE_X11_WINDOW_WATCH

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

// X delivers DestroyNotify to every client that selected StructureNotifyMask on the window;
// GLUT's own connection gets it too, but GLUT consumes every event there and ignores this one.
struct Watch {
    Display* display = nullptr;
    bool gone = false;
    bool exposed = false;
    ~Watch() {
        if (display != nullptr) XCloseDisplay(display);
    }
};
Watch s_watch;

// Read by the error handler, which may still run while the process ends and s_watch is gone.
Window s_window = 0;
bool s_windowGoneByError = false;
XErrorHandler s_previousHandler = nullptr;

// The frame being drawn when the window is destroyed still swaps to it, GLUT's clean-up at the
// process's end destroys the window once more, and selecting on a window already destroyed
// fails too: the server answers each with an error about the window. Xlib's own handler ends
// the program with status 1 on those, so they are taken as the window's end instead (the handler
// stays for the life of the process for that reason), and everything else goes on to it.
int onXError(Display* display, XErrorEvent* error) {
    const bool badResource = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (s_window != 0 && badResource && error->resourceid == s_window) {
        s_windowGoneByError = true;
        return 0;
    }
    return s_previousHandler != nullptr ? s_previousHandler(display, error) : 0;
}

}  // namespace

void windowWatchOpen() {
    Display* glutDisplay = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (glutDisplay == nullptr || window == 0 || s_watch.display != nullptr) return;
    s_watch.display = XOpenDisplay(DisplayString(glutDisplay));
    if (s_watch.display == nullptr) {
        report(std::string("cannot open a second connection to display ") +
               DisplayString(glutDisplay) +
               ": a window closed by another program will not end Gyrotone");
        return;
    }

    s_window = window;
    s_previousHandler = XSetErrorHandler(onXError);
    // The window must exist on the server before another connection selects on it.
    XSync(glutDisplay, False);
    XSelectInput(s_watch.display, window, StructureNotifyMask | ExposureMask);
    XSync(s_watch.display, False);
}

namespace {

// Every event is read, so that the moves and resizes also selected do not pile up.
void readEvents() {
    while (XPending(s_watch.display) > 0) {
        XEvent event;
        XNextEvent(s_watch.display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == s_window)
            s_watch.gone = true;
        if (event.type == Expose) s_watch.exposed = true;
    }
}

}  // namespace

bool windowWatchGone() {
    if (s_windowGoneByError) s_watch.gone = true;
    if (s_watch.display == nullptr || s_watch.gone) return s_watch.gone;
    readEvents();
    return s_watch.gone;
}

bool windowWatchTakeExposure() {
    if (s_watch.display == nullptr) return true;
    if (!s_watch.gone) readEvents();
    const bool exposed = s_watch.exposed;
    s_watch.exposed = false;
    return exposed;
}

#else  // without X11 there is no other client to destroy the window behind GLUT's back

void windowWatchOpen() {}
bool windowWatchGone() { return false; }
bool windowWatchTakeExposure() { return true; }

#endif
