// SPDX-License-Identifier: GPL-3.0-or-later
// How the program ends when it is told to from outside. SIGTERM and SIGHUP (a desktop session
// that ends, a terminal closed) end the window as `q` does, from the next frame: the unsaved
// pattern is kept, an export under way is given up, and the program ends by the signal, as its
// parent expects. SIGINT, and any of the three during a command-line export, end it at once;
// the temporary file of an export under way goes with it.
#pragma once

//! The window's handlers: SIGTERM and SIGHUP are taken by the next frame, SIGINT at once.
void endOnSignals();
//! Once a frame, on the main thread: after SIGTERM or SIGHUP keep the unsaved pattern, remove
//! the temporary file of an export under way, and end by the signal.
void endIfSignalled();
//! The command-line exports' handlers: SIGINT, SIGTERM and SIGHUP remove the temporary file of
//! the export under way and end the program by the signal.
void endExportsOnSignals();
