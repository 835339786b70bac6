// SPDX-License-Identifier: GPL-3.0-or-later
// What the sequencer needs of a session source (Link, MIDI clock in, JACK transport): its
// sixteenths with the moments they leave the output, whether it plays, and its tempo. Each
// source of session.cpp is one of these; tests make their own over a follower.
#pragma once

#include <cstdint>
#include <string>

#include "app/model/session_step.h"

class SessionSource {
  public:
    virtual ~SessionSource() = default;
    //! Once a frame at nowNs: take what the source heard.
    virtual void poll(int64_t nowNs) = 0;
    //! Whether the session plays at nowNs.
    virtual bool playing(int64_t nowNs) const = 0;
    //! The first step after the last one taken that is due at or after fromNs.
    virtual bool next(int64_t fromNs, SessionStep* out) const = 0;
    //! The sequencer sounded step index.
    virtual void take(int64_t index) = 0;
    //! Quarter notes a minute.
    virtual double tempoBpm() const = 0;
    //! The source's name on the bottom line, with its peers where it has them.
    virtual std::string name() const = 0;
    //! Start or stop; what the bottom line says.
    virtual std::string startStop() = 0;
    //! Change the tempo by bpm where the source allows; false where it does not.
    virtual bool nudgeTempo(int bpm) = 0;
    //! From a period's start to its sound at the server's playback ports (JACK), else 0.
    virtual int64_t playbackLatencyNs() const { return 0; }
};
