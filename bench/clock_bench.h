// SPDX-License-Identifier: GPL-3.0-or-later
// The music's time under what the window goes through: a display whose swap waits for a
// vertical blank at 50 Hz and at 59.94 Hz with the radar sweep on, and Ctrl+E while playing.
#pragma once

#include <map>
#include <string>

namespace bench {

//! Play 64 steps at rate 20 in each of those set-ups on the tone sounds in toneDir, and add the
//! step figures to f: vsync50_*, vsync5994_*, export_play_* (mean_ms, sd_ms, worst_ms, steps),
//! and what the frame trace shows on the displays (ROW_fps_drawn, ROW_fps_left_out: frames a
//! second drawn and left out for beginning late; ROW_latest_ms: how late the latest began).
//! BENCH_SKIP_VSYNC=1 leaves out the two displays (the Ctrl+E row alone). The steps far off
//! their time and what the program said on standard error go to standard error.
void clockRun(const std::string& toneDir, std::map<std::string, double>& f);

}  // namespace bench
