// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK side of the program: a client "Gyrotone" that plays the knobs' mix on its ports
// out_L and out_R (--audio jack) and sends the sequencer's notes, Start, Stop and MIDI clock on
// midi_out (--midi-out). Without either option no client is made and every call here does
// nothing.
//
// The process callback runs on JACK's real-time thread and never blocks or allocates:
// - Audio: the knobs' output renders on a thread of its own (with the render crew) into a
//   lock-free ring, woken by the callback once a period; the callback only copies out of the
//   ring. Rendering in the callback would have it wait for the crew's helpers to finish their
//   synthesizers, and take FluidSynth's locks.
// - MIDI: the main thread hands its events over through a lock-free queue; the callback places
//   each on its frame of the period and times the clock's pulses from the steps' beats.
// Both sides use one time line: a ring frame is rendered with the time at which its JACK frame
// sounds, and a MIDI event goes on the frame that sounds at its time, so a note's MIDI and its
// audio land on the same frame.
#pragma once

#include <jack/types.h>

#include <cstdint>

class KnobOutput;
class SequencerListener;

//! Make the client when the options ask for it, not running yet: for audio, MIDI out or a
//! session source that reads JACK (session). With audio, the knobs must be built at the
//! server's sample rate (set on KnobOutput here). Without a server it says so and makes
//! nothing: the knobs play through the default output. True when the audio goes to JACK.
bool jackOpen(bool audio, bool midi, bool session = false);
//! Whether a JACK server runs that the program could join (a client is made and closed).
bool jackServerRuns();
//! Told of each client of the program before it runs, to register the caller's ports on it: at
//! once of the client there is when the hook is set (before jackStart, on the calling thread),
//! and again of each client that replaces it when the server comes back (on the bridge's
//! watcher thread, while no callback of the old client or the new one runs). False when its
//! ports cannot be made: the client is not taken, and a join is tried again a second later.
using JackJoinHook = bool (*)(jack_client_t* client);
//! Set the hook; false without a client, or when the hook failed on the one there is.
bool jackSetJoinHook(JackJoinHook hook);
//! Told at the start of every period on JACK's real-time thread: the period's frames, its
//! first frame and the monotonic time that frame sounds. Set before jackStart; never blocks.
using JackPeriodHook = void (*)(jack_nframes_t frames, jack_nframes_t first, int64_t firstNs);
void jackSetPeriodHook(JackPeriodHook hook);
//! The session stopped at this frame of the period being run: the knobs' output is silent from
//! it on, what had been rendered for later frames let go of, and the notes waiting for the
//! output with it. From the period hook only (real-time safe); nothing without --audio jack.
void jackHushFrom(jack_nframes_t frame);
//! The monotonic time at which the client's frame sounds (the period hook's firstNs for a
//! period's first frame). Real-time safe.
int64_t jackFrameNs(jack_client_t* client, jack_nframes_t frame);
//! Start the client: its audio comes from output (hosted; nullptr without --audio jack) and its
//! audio ports are connected to the system playback ports; MIDI comes from the sequencer
//! (midi_notes.h).
void jackStart(KnobOutput* output);
//! What sends the sequencer's notes, Start, Stop and beats to midi_out, for the sequencer's
//! listeners to subscribe (app/model/sequencer_listener.h); nullptr without --midi-out.
SequencerListener* jackMidiNotes();
//! Main thread, once a frame: report the server gone (once) and events dropped (at most once a
//! second).
void jackWatch();
