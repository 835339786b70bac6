// SPDX-License-Identifier: GPL-3.0-or-later
// The exports a pattern makes: WAV on the knobs' own synthesizers, and a MIDI file. The live
// program's Ctrl+E and the command line's --export-wav take the same way, so both give the
// same file for the same pattern.
#pragma once

#include <string>

#include "app/files/pattern.h"

//! Render passes passes of p on 36 new synthesizers with the knobs' sounds into a WAV file at
//! out, on helpers render threads beside the caller (see offline_render.h); false with the
//! reason in *error, and then no file at out.
bool exportPatternWav(const Pattern& p, int passes, const std::string& out, int helpers,
                      std::string* error);
//! Write passes passes of p as a MIDI file at out; false with the reason in *error.
bool exportPatternMidi(const Pattern& p, int passes, const std::string& out, std::string* error);
