// SPDX-License-Identifier: GPL-3.0-or-later
// The program's window destroyed from outside (another client's XDestroyWindow): GLUT reads
// the notice on its own connection and drops it, so a watch of our own has to see it. The watch
// also hears when the window was exposed: GLUT answers an exposure with a display call like any
// other, and a frame that draws only what changed must know that this one has to draw it all.
#pragma once

//! Watch the current GLUT window; call once, right after glutCreateWindow.
void windowWatchOpen();
//! Once a frame, without blocking: whether the window has been destroyed since the watch began.
bool windowWatchGone();
//! Without blocking: whether any part of the window was exposed (shown again after being
//! unmapped or covered, its pixels lost) since the last call. True when there is no watch, for
//! then nobody can tell.
bool windowWatchTakeExposure();
