// SPDX-License-Identifier: GPL-3.0-or-later
// What a session source (Link, MIDI clock in, JACK transport) tells the sequencer: the session's
// sixteenth notes, each with the moment it should leave the output. A step is a sixteenth, so
// the circle of step n with c circles shown is n mod c + 1, counted from the session's beat 0.
#pragma once

#include <cstdint>
#include <limits>

//! Whose tempo and beat the sequencer follows: its own frames, or a session's (--sync).
enum class SyncSource { none, link, midi, jack };

//! One sixteenth of the session: its index from the session's beat 0 (four to a beat) and the
//! time it sounds, in monotonic nanoseconds, at the output.
struct SessionStep {
    int64_t index = 0;
    int64_t atNs = 0;
};

//! No step taken yet: every source starts there, and again after a jump of its position.
inline constexpr int64_t kNoStep = std::numeric_limits<int64_t>::min();

//! The circle, 1 to circles, that step index sounds: floor(4 x beat) mod circles + 1.
constexpr int sessionCircle(int64_t index, int circles) {
    const int64_t c = circles < 1 ? 1 : circles;
    return static_cast<int>(((index % c) + c) % c) + 1;
}

//! The sequencer's own tempo in quarters a minute: a step, a sixteenth, lasts rate + 1 frames
//! of fps a second.
constexpr double quartersAMinute(int32_t rate, int fps) { return fps * 60.0 / (rate + 1) / 4.0; }

//! Nanoseconds of a sixteenth at bpm quarters a minute.
constexpr double sixteenthNs(double bpm) { return 60e9 / bpm / 4.0; }
