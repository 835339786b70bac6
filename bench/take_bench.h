// SPDX-License-Identifier: GPL-3.0-or-later
// Takes against the frame: how long a 20 s take takes from record mode's end to its file and from
// a right click to the knob playing it, the latest frame meanwhile beside a plain one, and the
// memory a 20 s take in use holds.
#pragma once

#include <map>
#include <string>

namespace bench {

//! Record 21 s of tone bursts played into the default input on the tone sounds in toneDir, give
//! the take to a knob with a right click, and add to f: take_write_ms (the key that ends record
//! mode, from when it is sent, to the take's file there), take_give_ms (the right click, from
//! when it is sent, to the line that the knob plays it), take_latest_ms (how late the latest frame
//! began from the one to the other), take_plain_latest_ms (the same over as long a stretch of plain
//! idle frames before), take_memory_mb (anonymous memory with the take in use, over that before
//! record mode), take_xdotool_ms (one xdotool command's own time, which both times include).
void takeRun(const std::string& toneDir, std::map<std::string, double>& f);

}  // namespace bench
