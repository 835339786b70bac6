// SPDX-License-Identifier: GPL-3.0-or-later
// Presenting a rectangle of the back buffer (see present.h).
#include "app/view/present.h"

#ifdef GYROTONE_GLX

#include <GL/glx.h>
#include <GL/glxext.h>

#include <cstring>

namespace {

struct CopySubBuffer {
    PFNGLXCOPYSUBBUFFERMESAPROC copy = nullptr;
    bool looked = false;
};

// Asked once, on the first frame that could use it: the window's context is current by then.
CopySubBuffer& copySubBuffer() {
    static CopySubBuffer c;
    if (c.looked) return c;
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr) return c;  // no window yet: ask again later
    c.looked = true;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_copy_sub_buffer") == nullptr)
        return c;
    c.copy = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    return c;
}

}  // namespace

bool canPresentRect() { return copySubBuffer().copy != nullptr; }

void presentRect(const PixelRect& rect) {
    const CopySubBuffer& c = copySubBuffer();
    if (c.copy == nullptr) return;
    c.copy(glXGetCurrentDisplay(), glXGetCurrentDrawable(), rect.x, rect.y, rect.width,
           rect.height);
}

namespace {

bool offers(const char* extensions, const char* name) {
    // Whole names only: GLX_EXT_swap_control is also the start of GLX_EXT_swap_control_tear.
    const std::size_t n = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr;
         at = std::strstr(at + n, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        if (starts && (at[n] == ' ' || at[n] == '\0')) return true;
    }
    return false;
}

template <typename F>
F glxProc(const char* name) {
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

void askForNoVerticalSync() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (display == nullptr || drawable == 0) return;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (extensions == nullptr) return;
    if (offers(extensions, "GLX_EXT_swap_control")) {
        if (auto set = glxProc<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT")) {
            set(display, drawable, 0);
            return;
        }
    }
    if (offers(extensions, "GLX_MESA_swap_control")) {
        if (auto set = glxProc<PFNGLXSWAPINTERVALMESAPROC>("glXSwapIntervalMESA")) {
            set(0);
            return;
        }
    }
    // The SGI form is defined for intervals of 1 and more; Mesa's drivers take 0 all the same,
    // others refuse it and keep waiting.
    if (offers(extensions, "GLX_SGI_swap_control")) {
        if (auto set = glxProc<PFNGLXSWAPINTERVALSGIPROC>("glXSwapIntervalSGI")) set(0);
    }
}

#else  // elsewhere every frame that changes is swapped whole

bool canPresentRect() { return false; }
void presentRect(const PixelRect&) {}
void askForNoVerticalSync() {}

#endif
