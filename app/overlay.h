// SPDX-License-Identifier: GPL-3.0-or-later
// What is drawn over the scene in window pixels: the bottom line, which shows a short message
// for two seconds (a save, an export, a new tempo), and the help card that F1 shows.
//
// Each has a state step and a drawing that only reads, as the scene's parts do: the message's
// expiry is state, and so is whether the card is up.
#pragma once

#include <cstdint>
#include <string>

// How long the bottom line shows a message, on the monotonic clock.
inline constexpr int64_t kMessageNs = 2'000'000'000;

//! Show text on the bottom line from now (monotonic ns) for two seconds, in place of any other.
void showMessage(const std::string& text, int64_t now);
//! Show or hide the help card.
void toggleHelpCard();
//! Hide the help card (nothing when it is hidden).
void hideHelpCard();

//! What the overlay shows this frame.
struct OverlayPicture {
    std::string message;  // empty: no message
    bool helpCard = false;
};
//! The overlay's state step at the frame's time now: a message past its two seconds is let go.
OverlayPicture overlayStep(int64_t now);
//! Draw the bottom line and the help card, in window pixels over the scene; only reads.
void drawOverlay(const OverlayPicture& picture);
//! The lines of the help card: the keys and the mouse, with the pattern keys.
const char* const* helpCardLines(int* count);
