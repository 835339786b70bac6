// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI side's timing: the sequencer's events and the MIDI clock placed on the frames of an
// output period. Times are monotonic nanoseconds; the JACK process callback runs period() once
// per period, and tests drive it period by period without a server.
#pragma once

#include <cstdint>

#include "state/spsc_queue.h"

//! An event the main thread hands over: a message of up to three bytes, or a step's beat that
//! sets the clock's phase and tempo.
struct MidiEvent {
    enum Kind : uint8_t { message, beat };
    int64_t atNs = 0;  // the frame's time it belongs to
    Kind kind = message;
    uint8_t size = 0;  // bytes of the message
    uint8_t bytes[3] = {0, 0, 0};
    int32_t rate = 0;    // for a beat: the sequencer's rate, a step being rate + 1 frames
    int64_t stepNs = 0;  // for a beat in a session: the step's length, in place of the rate's
};

constexpr uint8_t kMidiClock = 0xf8;
constexpr uint8_t kMidiStart = 0xfa;
constexpr uint8_t kMidiContinue = 0xfb;
constexpr uint8_t kMidiStop = 0xfc;
constexpr uint8_t kMidiSongPosition = 0xf2;

//! MIDI clock at 24 pulses per quarter note with a step counted as a sixteenth note: six
//! pulses a step. Pulses fall between frames, so each is timed from the last beat, not counted
//! in frames.
class MidiClock {
  public:
    static constexpr int kPulsesPerStep = 6;
    //! Nanoseconds between pulses at a rate: a step of (rate + 1) frames at fps, over six.
    static double pulseNs(int32_t rate, int fps);

    explicit MidiClock(int fps) : fps_(fps) {}
    //! A step's beat at atNs: pulses from there on, six a step of this rate (or of stepNs when
    //! given, a session's step), until the next beat or stop(). A pulse already sent less than
    //! half a pulse before atNs counts as its first.
    void beat(int64_t atNs, int32_t rate, int64_t stepNs = 0);
    //! No more pulses until the next beat.
    void stop() { running_ = false; }
    bool running() const { return running_; }
    //! Time of the next pulse; only while running().
    int64_t next() const;
    //! The next pulse was sent.
    void pulsed();

  private:
    int fps_;
    bool running_ = false;
    int64_t anchorNs_ = 0;
    double periodNs_ = 0.0;
    int64_t index_ = 0;  // pulses since the anchor
    bool sentAny_ = false;
    int64_t lastNs_ = 0;
};

using MidiQueue = SpscQueue<MidiEvent, 1024>;

//! The events of one output period, in time order, each on its frame.
class MidiSchedule {
  public:
    //! Writes one message at a frame of the period; frames never go down within a period.
    using Write = void (*)(void* context, int frame, const uint8_t* bytes, int size);

    //! Events come from queue; the clock runs at fps frames a second of the sequencer. Every
    //! event sounds latencyNs after its time, as the audio of the same frame does.
    MidiSchedule(MidiQueue& queue, int fps, int64_t latencyNs)
        : queue_(queue), clock_(fps), latencyNs_(latencyNs) {}

    //! Write everything due in the period of `frames` frames at `rate` Hz whose first frame
    //! sounds at periodNs. Never blocks or allocates.
    void period(int64_t periodNs, int frames, double rate, Write write, void* context);

    //! No client takes the events (the server is gone): let every queued one go, and send no
    //! pulse until the next beat. The consumer's side, or whoever stands in for it meanwhile.
    void drop() {
        while (queue_.front()) queue_.pop();
        clock_.stop();
    }

    const MidiClock& clock() const { return clock_; }

  private:
    MidiQueue& queue_;
    MidiClock clock_;
    int64_t latencyNs_;
};
