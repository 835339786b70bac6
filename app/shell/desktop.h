// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the desktop: the size and place it opens at, from what the command line asks
// (GLUT's -geometry) and the desktop's scale (Xft.dpi in the X resource database, as GNOME and
// KDE set it), and the class it names itself by (WM_CLASS), so that a desktop matches it to the
// program's menu entry and icon.
#pragma once

#include <string>
#include <vector>

//! What GLUT's options ask of the window: a size, a place, and the display to open.
struct WindowAsk {
    bool size = false;    // -geometry gives a width or a height
    bool place = false;   // -geometry gives an x or a y
    std::string display;  // -display's value; empty for $DISPLAY
};
//! What the GLUT options (as the command line gave them, values after their names) ask.
WindowAsk windowAsk(const std::vector<std::string>& glutArgs);

//! The dots per inch an X resource database's text sets for Xft.dpi; 0 when it sets none.
double xftDpi(const std::string& resources);

//! Where a window opens unless the command line says: its size and its top left corner.
struct WindowPlace {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};
//! The default window, made larger by a desktop scale of 2 or more (dpi of 192 or more, against
//! X's 96), as far as it fits on a screen of screenWidth x screenHeight from its corner; never
//! smaller than the default.
WindowPlace openingPlace(double dpi, int screenWidth, int screenHeight);

//! The Xft.dpi of the display's resource database (RESOURCE_MANAGER); 0 without one.
double desktopDpi(const std::string& display);
//! Name the current GL window "gyrotone" of the class kWindowClass (WM_CLASS).
void setWindowClass();
