// The music's time under what the window goes through: a display whose swap waits for a
// vertical blank at 50 Hz and at 59.94 Hz with the radar sweep on, and Ctrl+E while playing.
#pragma once

#include <map>
#include <string>

namespace bench {

//! Play 64 steps at rate 20 in each of those set-ups on the tone sounds in toneDir, and add the
//! step figures to f: vsync50_*, vsync5994_*, export_play_* (mean_ms, sd_ms, worst_ms, steps),
//! and for 50 Hz what the frame trace shows (vsync50_fps_whole, vsync50_fps_skipped,
//! vsync50_longest_frame_ms: the longest span from one frame's beginning to the next).
void clockRun(const std::string& toneDir, std::map<std::string, double>& f);

}  // namespace bench
