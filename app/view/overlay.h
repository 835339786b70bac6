// SPDX-License-Identifier: GPL-3.0-or-later
// What is drawn over the scene in window pixels: the bottom line, which shows a short message
// (a save, an export, a new tempo), and the help card that F1 shows. The drawing only reads
// the picture it is given; the message's expiry and whether the card is up are the shell's
// state (shell/notices.h).
#pragma once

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
