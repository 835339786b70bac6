// SPDX-License-Identifier: GPL-3.0-or-later
// Ableton Link: one shared tempo and beat with every Link app on the local network. All calls
// into Link are in link_session.cpp.
//
// Link's integration rules, and how they are kept here:
// - The audio thread captures and commits the session state in its callback (audioPeriod):
//   the tempo and start/stop the user asks for are handed to it through atomics and committed
//   there, at the host time its period leaves the output. Other threads only read (poll).
//   While the output rests and no callback runs, the main thread commits them itself, as
//   Link allows for an application whose audio thread is not running.
// - The host time of a period is where its first frame leaves the output. On JACK it is JACK's
//   own: the time its clock gives the frame, the time the notes are placed by too, moved to
//   Link's clock by a pair of readings taken in that period (jack_get_time is
//   CLOCK_MONOTONIC_RAW in jackd2, as Link's clock is, and the program's is CLOCK_MONOTONIC).
//   An output that tells no time of its own has it smoothed by Link's HostTimeFilter over
//   its sample count. Either way the output's latency is added, so the session's beats are
//   where the sound leaves the output.
// - Joining never changes the tempo of a session that has peers; alone, the session runs at
//   the tempo it was made with, the program's own. Two things keep it so. Nothing is committed
//   but what the user asks for: a state committed around the joining would be a newer
//   timeline than the session's. And Link goes on the network no sooner than a second after
//   it was made: Link 3.0 enabled within half a second of its construction can win over the
//   session it meets and reset that session's tempo for every peer.
// - A start begins at the next bar: beat 0 is requested at the start in phase with a quantum
//   of 4 beats, and the beats before it count in silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/model/session_step.h"

class LinkSession {
  public:
    //! Beats of a bar: starts and the circles' phase are aligned to it.
    static constexpr double kQuantum = 4.0;

    //! A session at ownBpm quarters a minute, not on the network yet.
    explicit LinkSession(double ownBpm);
    //! Leave the network.
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    //! Join the network with start/stop sync on, at the first poll a second after construction.
    void enable();
    //! Whether it is on the network.
    bool enabled() const;
    //! Audio thread, once a period at its start: sampleTime is the output's count of frames,
    //! outputLatencyNs the time from the callback to the output. Commits what was asked for.
    //! Never blocks or allocates.
    void audioPeriod(double sampleTime, int64_t outputLatencyNs);
    //! The same for an output that times its frames itself (JACK): firstNs is the monotonic
    //! time at which the period's first frame leaves the program, outputLatencyNs the time
    //! from there to the output. True in the period in which the session is first seen
    //! stopped after it played (a stop of ours or of a peer's): the output can take back the
    //! step foretold for after it.
    bool audioPeriodAt(int64_t firstNs, int64_t outputLatencyNs);

    //! Main thread: ask for the session's tempo to become bpm (clamped by Link to 20..999).
    void requestTempo(double bpm);
    //! Main thread: ask for the session to stop, or to start aheadNs from the moment the
    //! request is committed (at the next bar after that when there are peers).
    void requestStartStop(int64_t aheadNs = 0);
    //! Main thread, once a frame at nowNs (monotonic): go on the network when it is time, read
    //! the session as it is now, and commit the requests here when no audio callback has run
    //! for a while.
    void poll(int64_t nowNs);

    //! As of the last poll: whether the session plays, its tempo and its peers.
    bool playing() const;
    double tempoBpm() const;
    std::size_t peers() const;
    //! The session's beat at monotonic time ns, as of the last poll.
    double beatAt(int64_t ns) const;
    //! The first sixteenth at or after fromNs that follows the last one taken, from beat 0 of a
    //! playing session on; its time is when it leaves the output. False while stopped.
    bool next(int64_t fromNs, SessionStep* out) const;
    //! The sequencer sounded step index.
    void take(int64_t index) { taken_ = index; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int64_t taken_ = kNoStep;
};
