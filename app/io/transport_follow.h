// SPDX-License-Identifier: GPL-3.0-or-later
// Following JACK transport: whether it rolls, and where it is. A timebase master gives bar,
// beat, tick and tempo; without one the position is the transport's frame at the program's own
// tempo. From the position come the session's beat and its sixteenths: step n is the sixteenth
// that begins at beat n / 4.
//
// Pure logic: the JACK callback reads the transport once a period into a TransportReading and
// hands it over; the main thread follows the newest. Tests make readings of their own.
#pragma once

#include <cstdint>

#include "app/model/session_step.h"

//! The transport at the first frame of a period, as jack_transport_query tells it.
struct TransportReading {
    bool rolling = false;
    int64_t frame = 0;       // transport frame
    double frameRate = 0.0;  // frames a second
    int64_t atNs = 0;        // monotonic time of that frame at the output
    bool bbt = false;        // a timebase master gave the fields below
    int32_t bar = 1;         // from 1
    int32_t beat = 1;        // from 1, within the bar
    int32_t tick = 0;        // within the beat
    double ticksPerBeat = 1920.0;
    double beatsPerBar = 4.0;
    double bpm = 120.0;
};

class TransportFollow {
  public:
    //! A follower that plays at ownBpm quarters a minute when no timebase master says otherwise.
    explicit TransportFollow(double ownBpm) : ownBpm_(ownBpm) {}
    //! The program's own tempo changed.
    void setOwnTempo(double bpm) { ownBpm_ = bpm; }
    //! The newest reading. A jump of the position, or a start, lets the steps begin afresh.
    void read(const TransportReading& r);
    bool playing() const { return read_ && last_.rolling; }
    //! The session's tempo: the master's, else the program's own.
    double tempoBpm() const;
    //! The session's beat (from 0) at monotonic time ns, as the newest reading runs on.
    double beatAt(int64_t ns) const;
    //! The first step after the last one taken that begins at or after fromNs, and its time.
    //! False while the transport stands.
    bool next(int64_t fromNs, SessionStep* out) const;
    //! The sequencer sounded step index.
    void take(int64_t index) { taken_ = index; }

  private:
    double readingBeat(const TransportReading& r) const;

    double ownBpm_;
    bool read_ = false;
    TransportReading last_;
    int64_t taken_ = kNoStep;
};
