// SPDX-License-Identifier: GPL-3.0-or-later
// The live program's pattern: the file it was started with or first saved to, the keys that
// save and export it, and the one line each of them says.
#pragma once

#include <string>

#include "app/files/pattern.h"
#include "app/shell/notices.h"

//! Read the pattern file named on the command line (empty: none), before the window opens.
//! True when it loaded, or does not exist (then the defaults stand and the first save creates
//! it); false with "FILE:LINE: what is wrong" in *error, and the file untouched.
bool patternSessionOpen(const std::string& path, std::string* error);
//! Put the pattern read by patternSessionOpen (if any) into the knobs and the globals: after
//! the grid is built, before the first frame.
void patternSessionApply();
//! The pattern the program holds now: the 36 knobs' pitches, the circles shown, the tempo and
//! the strike.
Pattern currentPattern();
//! Put p into the knobs and the globals.
void applyPattern(const Pattern& p);
//! The pattern file saves go to; empty until there is one.
const std::string& patternSessionPath();

//! Ctrl+S: save the current pattern to its file, or to a new file in the music folder, which
//! then becomes its file. The notice says which file, or why the save failed.
Notice savePattern();
//! Ctrl+E: start exporting the current pattern as WAV beside its file, saving it first if it
//! has none. The export renders on a worker thread while the bottom line says "exporting ...";
//! the notice is empty then, or says why the save failed, or "still exporting FILE" when an
//! export runs already (one file is never written by two at once).
Notice exportPattern();
//! Main thread, once a frame: when the export has finished, the notice of which file it wrote
//! or why it failed; else an empty one.
Notice collectExport();
//! Whether an export is under way: started and not yet collected.
bool exportRunning();
//! Whether the pattern differs from the one last loaded or saved (the start values without a
//! file): what quitting would lose.
bool patternUnsaved();
//! When the pattern is unsaved, write it as a new file in the user's state folder and say so:
//! "your unsaved pattern is kept in PATH". The program's every way out runs it: `q`, the
//! window closed (at exit), SIGTERM, SIGHUP and SIGINT.
void keepUnsavedPattern();
