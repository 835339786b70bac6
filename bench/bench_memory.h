// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark's figures of memory: the program's anonymous memory after start-up, after a
// minute of playing and after runs of Ctrl+E.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace bench {

using Figures = std::map<std::string, double>;

//! Anonymous resident memory of a process (RssAnon), in MB; 0 when it cannot be read.
double anonMb(pid_t pid);
//! Of that, the pages of the headless display's software GL libraries (Mesa's llvmpipe and
//! LLVM) that their relocations made private: anonymous memory the program pays only there.
double softwareGlAnonMb(pid_t pid);
//! The window with two knobs pitched and its pattern file, Ctrl+E after Ctrl+E (each waited
//! for): anon_exports0_mb before, and anon_exports20_mb and anon_exports100_mb as the growth
//! over it after 20 and 100 exports.
void exportMemoryRun(Figures& f);

}  // namespace bench
