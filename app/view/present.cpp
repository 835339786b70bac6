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

#else  // elsewhere every frame that changes is swapped whole

bool canPresentRect() { return false; }
void presentRect(const PixelRect&) {}

#endif
