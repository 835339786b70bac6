// SPDX-License-Identifier: GPL-3.0-or-later
// Showing what was drawn in the back buffer: the whole window by a swap, or one rectangle of it
// copied to the window where the GL offers that (GLX_MESA_copy_sub_buffer, which Mesa's drivers
// have, the software renderer of a headless display among them); and the swap's wait for
// vertical sync, which the program turns off where the GL lets it.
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
//! Ask the GL not to make a swap wait for the display's vertical blank, by the first of
//! GLX_EXT_swap_control, GLX_MESA_swap_control and GLX_SGI_swap_control the display offers: the
//! frames keep their own time, 60 a second. With the window's context current. A GL that
//! offers none, or a compositor that forces vertical sync, can still make swaps wait: the frame
//! loop copes with that (pacing.h, FrameGate).
void askForNoVerticalSync();
