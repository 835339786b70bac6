// SPDX-License-Identifier: GPL-3.0-or-later
// Following a MIDI clock: 24 pulses a quarter note, a step (a sixteenth) every 6 pulses. Start
// plays from the first step, Continue from where it stopped, Stop stops, and a Song Position
// Pointer (in sixteenths) sets the step. A step's sound cannot wait for its pulse (the output
// needs its notes ahead of time), so its time is predicted from the clock's recent tempo and
// the last pulse heard. Without pulses for half a second the follower holds: no step is due
// until they come back.
//
// Pure logic on injected times: the JACK callback hands each message over with the time of its
// frame, and the main thread feeds them in and asks for the next step; tests drive it with
// times of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/io/midi_schedule.h"  // the messages' status bytes
#include "app/model/session_step.h"

class MidiClockIn {
  public:
    static constexpr int kPulsesPerQuarter = 24;
    static constexpr int kPulsesPerStep = 6;
    //! Pulses further apart than this stop the music until the clock comes back.
    static constexpr int64_t kHoldNs = 500'000'000;
    //! Intervals the tempo is taken over: a quarter of a beat at most, so that a tempo change is
    //! followed within a beat.
    static constexpr std::size_t kTempoIntervals = 12;

    //! A message heard at atNs (times never go down). Anything but clock, Start, Continue, Stop
    //! and Song Position Pointer is ignored, and so is a malformed pointer.
    void message(const uint8_t* bytes, int size, int64_t atNs);
    //! Started or continued, and not stopped since.
    bool started() const { return started_; }
    //! Started, and the last pulse no more than half a second before nowNs.
    bool playing(int64_t nowNs) const;
    //! The step after the last one taken, with the time its pulse came or is predicted to come.
    //! False while not playing, or before the clock's tempo is known for a pulse still to come.
    bool next(int64_t nowNs, SessionStep* out) const;
    //! The sequencer sounded step index: next() goes on after it.
    void take(int64_t index) { taken_ = index; }
    //! Quarter notes a minute of the recent pulses; 0 before two pulses in a row.
    double tempoBpm() const;
    //! Song position in pulses: the index of the next pulse.
    int64_t position() const { return position_; }

  private:
    void pulse(int64_t atNs);
    void moveTo(int64_t pulses);
    double periodNs() const;

    bool started_ = false;
    int64_t position_ = 0;  // pulses since song position 0: the next pulse's index
    int64_t taken_ = kNoStep;
    // The recent pulses' times, for the tempo: a ring of the last kTempoIntervals + 1.
    std::array<int64_t, kTempoIntervals + 1> times_{};
    std::size_t count_ = 0;  // pulses in the ring, up to its size
    std::size_t newest_ = 0;
    bool heardPulse_ = false;
    int64_t lastPulseNs_ = 0;
    int64_t lastPulseIndex_ = -1;  // song position of the last pulse heard while started
};
