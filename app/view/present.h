// SPDX-License-Identifier: GPL-3.0-or-later
// Showing what was drawn in the back buffer: the whole window by a swap, or one rectangle of it
// copied to the window where the GL offers that (GLX_MESA_copy_sub_buffer, which Mesa's drivers
// have, the software renderer of a headless display among them).
#pragma once

//! A rectangle of window pixels, origin bottom left as GL counts them.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

//! Whether presentRect can show a rectangle alone; false without a current GL window or the
//! extension, and then only whole swaps show anything.
bool canPresentRect();
//! Copy rect of the back buffer to the window and leave the back buffer as it is.
void presentRect(const PixelRect& rect);
