// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's exports: --export-wav and --export-midi, without a window.
#pragma once

#include "app/shell/options.h"

//! Load the PATTERN, write each file asked for and name it on standard output. The exit status:
//! 0, 1 for a file that could not be written, 2 for a PATTERN that could not be loaded; each
//! failure is reported.
int runExports(const Options& options);
