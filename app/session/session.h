// SPDX-License-Identifier: GPL-3.0-or-later
// The session the sequencer plays in (--sync): Ableton Link, a MIDI clock on the JACK port
// midi_in, or JACK transport. One source at a time, made at start-up and kept to the end;
// without --sync there is none and every call here does nothing or says so. Main thread only,
// except what the sources' own headers say.
//
// A source tells the sequencer the session's sixteenths, each with the moment it leaves the
// output; the sequencer sounds step n on circle n mod circles + 1 (session_step.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/model/session_step.h"

//! Whether the source reads JACK, and so needs a server that runs.
constexpr bool sessionNeedsJack(SyncSource sync) {
    return sync == SyncSource::midi || sync == SyncSource::jack;
}
//! Make the source, the program's own tempo being ownBpm quarters a minute. Sources that read
//! JACK go on the program's client, which must be made (jackOpen) and not started yet; Link
//! takes its turn on the knobs' audio thread: JACK's process callback when jackAudio, else the
//! default output's. False with the reason in *error when the source cannot be made.
bool sessionOpen(SyncSource sync, double ownBpm, bool jackAudio, std::string* error);
class SessionSource;
//! Whether a source was made.
bool sessionActive();
//! The source, or nullptr without --sync.
SessionSource* sessionSource();
//! Once a frame at nowNs, before the sequencer's step: take what the source heard.
void sessionPoll(int64_t nowNs);
//! Whether the session plays now; its steps are due.
bool sessionPlaying(int64_t nowNs);
//! The first of the session's steps after the last one taken that is due at or after fromNs.
bool sessionNext(int64_t fromNs, SessionStep* out);
//! The sequencer sounded step index.
void sessionTake(int64_t index);
//! The time from a note's onset at the output back to where its sound leaves the program's
//! ports: the server's playback latency with JACK, nothing else.
int64_t sessionPlaybackLatencyNs();
//! From a note's stamp to its sound leaving the output: the knobs' output latency and the
//! server's playback latency after the program's ports.
int64_t sessionLeadNs();
//! `s`: start or stop the session where the source allows it. What the bottom line says, or ""
//! for nothing.
std::string sessionStartStop();
//! `<` and `>`: the session's tempo bpm beats a minute slower (-1) or faster (+1), where the
//! source allows it, and then *moved (when given) is true. What the bottom line says:
//! "tempo: 121 BPM (Link, 2 peers)".
std::string sessionNudgeTempo(int bpm, bool* moved = nullptr);
//! The bottom line's tempo: "tempo: 121 BPM (Link, 2 peers)".
std::string sessionTempoLine();
//! The session's tempo in quarters a minute.
double sessionTempoBpm();
