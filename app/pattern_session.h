// The live program's pattern: the file it was started with or first saved to, the keys that
// save and export it, and the one line each of them says.
#pragma once

#include <string>

#include "app/pattern.h"

//! Read the pattern file named on the command line (empty: none), before the window opens.
//! True when it loaded, or does not exist (then the defaults stand and the first save creates
//! it); false with "FILE:LINE: what is wrong" in *error, and the file untouched.
bool patternSessionOpen(const std::string& path, std::string* error);
//! Put the pattern read by patternSessionOpen (if any) into the knobs and the globals: after
//! the grid is built, before the first frame.
void patternSessionApply();
//! The pattern the program holds now: the 36 knobs' pitches, the circles shown, the tempo.
Pattern currentPattern();
//! Put p into the knobs and the globals.
void applyPattern(const Pattern& p);
//! The pattern file saves go to; empty until there is one.
const std::string& patternSessionPath();

//! Ctrl+S: save the current pattern to its file, or to a new file in the music folder, which
//! then becomes its file.
void savePatternKey();
//! Ctrl+E: export the current pattern as WAV beside its file, saving it first if it has none.
//! The export renders on a worker thread while the bottom line says "exporting ..."; a Ctrl+E
//! while one runs is refused with "still exporting FILE".
void exportPatternKey();
//! Main thread, once a frame: when the export has finished, say how it went.
void patternSessionWatch();
//! Whether an export is under way: started and not yet collected by patternSessionWatch.
bool patternSessionExporting();
//! Print line on standard output (or, for a failure, "gyrotone: " and line on standard error)
//! and show it on the window's bottom line.
void tellUser(const std::string& line, bool failure);
