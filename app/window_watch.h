// The program's window destroyed from outside (another client's XDestroyWindow): GLUT reads
// the notice on its own connection and drops it, so a watch of our own has to see it.
#pragma once

//! Watch the current GLUT window; call once, right after glutCreateWindow.
void windowWatchOpen();
//! Once a frame, without blocking: whether the window has been destroyed since the watch began.
bool windowWatchGone();
