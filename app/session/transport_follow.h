// SPDX-License-Identifier: GPL-3.0-or-later
// Following JACK transport: whether it rolls, and where it is. A timebase master gives bar,
// beat, tick and tempo; without one the position is the transport's frame at the program's own
// tempo. From the position come the session's beat and its sixteenths: step n is the sixteenth
// that begins at beat n / 4.
//
// A start (or a locate while rolling) is a step that comes with no warning: the transport rolls
// in the period after its "play", and a note for that first frame would be rendered long before
// anyone knew. So the program is a slow-sync client: while the transport waits at its starting
// frame, the follower plans the roll for the first period that its notes can still reach, plays
// from there, and the callback tells JACK it is ready just in time for that period.
//
// Pure logic: the JACK callback reads the transport once a period into a TransportReading and
// hands it over; the main thread follows the newest. Tests make readings of their own.
#pragma once

#include <cstdint>

#include "app/model/session_step.h"

//! The transport at the first frame of a period, as jack_transport_query tells it.
struct TransportReading {
    bool rolling = false;
    bool starting = false;     // it waits for its slow-sync clients to roll from frame
    int64_t frame = 0;         // transport frame
    double frameRate = 0.0;    // frames a second
    int32_t periodFrames = 0;  // the server's period
    int64_t atNs = 0;          // monotonic time of that frame at the output
    bool bbt = false;          // a timebase master gave the fields below
    int32_t bar = 1;           // from 1
    int32_t beat = 1;          // from 1, within the bar
    int32_t tick = 0;          // within the beat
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
    //! While the transport waits to roll, plan its roll for the first period that begins at or
    //! after earliestNs, and follow it as if it rolled then. True with the roll's frame and time
    //! when a plan is made: the callback is then ready in the period before. A transport that did
    //! not roll when planned (another client held it) is followed when it rolls, unplanned.
    bool planRoll(int64_t earliestNs, int64_t* frame, int64_t* rollAtNs);

  private:
    double readingBeat(const TransportReading& r) const;
    void follow(const TransportReading& r);

    static constexpr int64_t kNoFrame = -1;

    double ownBpm_;
    bool read_ = false;
    TransportReading last_;
    int64_t taken_ = kNoStep;
    int64_t firstIndex_ = 0;             // no step before the place the transport rolled from
    int64_t plannedFrame_ = kNoFrame;    // the frame of the roll planned, while it waits for it
    int64_t unplannedFrame_ = kNoFrame;  // a start whose plan the transport did not keep
};
