// SPDX-License-Identifier: GPL-3.0-or-later
// How the program ends when it is told to from outside. SIGTERM, SIGHUP and SIGINT (a desktop
// session that ends, a terminal closed, Ctrl+C in it) end the window as `q` does, from the next
// frame: the unsaved pattern is kept, an export under way is given up, and the program ends by
// the signal, as its parent expects. During a command-line export they end it at once; the
// temporary file of an export under way goes with it either way.
#pragma once

//! The window's handlers: SIGTERM, SIGHUP and SIGINT are taken by the next frame.
void endOnSignals();
//! Once a frame, on the main thread: after one of them keep the unsaved pattern, remove
//! the temporary file of an export under way, and end by the signal.
void endIfSignalled();
//! The command-line exports' handlers: SIGINT, SIGTERM and SIGHUP remove the temporary file of
//! the export under way and end the program by the signal.
void endExportsOnSignals();
