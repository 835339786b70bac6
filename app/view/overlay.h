// SPDX-License-Identifier: GPL-3.0-or-later
// What is drawn over the scene in window pixels: the bottom line, which shows a short message
// (a save, an export, a new tempo), and the help card that F1 shows. The drawing only reads
// the picture it is given; the message's expiry and whether the card is up are the shell's
// state (shell/notices.h). The text keeps a legible size in every window: never smaller than at
// the default size, larger in a larger window; a line too long for the window loses its middle.
#pragma once

#include <functional>
#include <string>
#include <vector>

//! What the overlay shows this frame.
struct OverlayPicture {
    std::string message;  // empty: no message
    bool helpCard = false;
};
//! Draw the bottom line and, when the picture has it up, the help card of cardLines, in window
//! pixels over the scene; only reads.
void drawOverlay(const OverlayPicture& picture, const std::vector<std::string>& cardLines);

//! text as it fits in room by widthOf: whole when it fits, else its start and its end around
//! "..." in the middle, as many of its characters as fit, as evenly from both ends as can be.
std::string shortenedInMiddle(const std::string& text, double room,
                              const std::function<double(const std::string&)>& widthOf);
