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
//! The pattern the program holds now: the 36 knobs' pitches, the circles shown, the tempo.
Pattern currentPattern();
//! Put p into the knobs and the globals.
void applyPattern(const Pattern& p);
//! The pattern file saves go to; empty until there is one.
const std::string& patternSessionPath();

//! Ctrl+S: save the current pattern to its file, or to a new file in the music folder, which
//! then becomes its file. The notice says which file, or why the save failed.
Notice savePattern();
//! Ctrl+E: export the current pattern as WAV beside its file, saving it first if it has none.
//! The notice says which file, or why the save or the export failed.
Notice exportPattern();
