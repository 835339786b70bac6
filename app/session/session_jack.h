// SPDX-License-Identifier: GPL-3.0-or-later
// The session's side of the program's JACK client: the MIDI clock's input port midi_in, the
// transport read once a period, and Link's audio-thread turn when the knobs play through
// JACK. The process callback hands what it reads to the main thread through lock-free queues,
// and starts and stops the transport when the main thread asks; the main thread never calls
// JACK, whose client is replaced when the server comes back. All of the session's calls into
// JACK are in session_jack.cpp.
#pragma once

#include <cstdint>

class LinkSession;
class MidiClockIn;
struct TransportReading;

//! On the program's JACK client (jack_output.h), before it starts, and again on each client
//! that replaces it when the server comes back: a port midi_in when midiIn, the transport read
//! every period when transport, and link's audioPeriodAt in every period when link is given.
//! False without a client or when the port cannot be made.
bool sessionJackOpen(bool midiIn, bool transport, LinkSession* link);
//! Main thread: hand the MIDI messages heard since the last call to in.
void sessionJackTakeMidi(MidiClockIn& in);
//! Main thread: the newest transport reading since the last call; false when none came.
bool sessionJackTakeTransport(TransportReading* newest);
//! Main thread: roll or stop the transport (for every client of the server), from the next
//! period on; asked while the server is gone, it is let go.
void sessionJackRoll(bool rolling);
//! Main thread: the transport that waits to roll from frame may roll in the period that begins
//! at atNs (monotonic): the program's first notes are placed for it.
void sessionJackRollAt(int64_t frame, int64_t atNs);
//! Main thread: the time from a period's start to its sound at the server's playback ports,
//! as the last period read it (0 before the first).
int64_t sessionJackPlaybackLatencyNs();
