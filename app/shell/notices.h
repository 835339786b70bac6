// SPDX-License-Identifier: GPL-3.0-or-later
// What the program tells the user while it runs: a line on the terminal and, for two seconds,
// on the window's bottom line; and whether F1's help card is up. This is the overlay's state;
// the view draws what overlayStep leaves (view/overlay.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/view/overlay.h"

// How long the bottom line shows a message, on the monotonic clock.
inline constexpr int64_t kMessageNs = 2'000'000'000;

//! A line for the user, and whether it tells of a failure.
struct Notice {
    std::string line;
    bool failure = false;
};

//! Show text on the bottom line from now (monotonic ns) for two seconds, in place of any other.
void showMessage(const std::string& text, int64_t now);
//! Print the notice's line on standard output (a failure: reported on standard error, as
//! "gyrotone: ...") and show it on the bottom line.
void tellUser(const Notice& notice);
//! Show or hide the help card.
void toggleHelpCard();
//! Hide the help card (nothing when it is hidden).
void hideHelpCard();
//! Whether the help card is up.
bool helpCardShown();
//! The overlay's state step at the frame's time now: a message past its two seconds is let go.
OverlayPicture overlayStep(int64_t now);
