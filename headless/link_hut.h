// SPDX-License-Identifier: GPL-3.0-or-later
// LinkHut, Debian's command-line Link peer (ableton-link-utils), driven as a user drives it:
// on a terminal of its own, its keys typed, its one status line read back. It plays its
// metronome through JACK (its client "LinkHut", ports out_1 and out_2) on the server its
// environment names.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "harness.h"

namespace e2e {

//! One status line of LinkHut: "enabled | num peers | quantum | start stop sync | tempo | beats".
struct LinkHutStatus {
    bool valid = false;
    bool enabled = false;
    int peers = 0;
    double quantum = 0.0;
    bool startStopSync = false;
    bool playing = false;
    double tempo = 0.0;
    double beats = 0.0;
    std::string line;  // as printed
};

class LinkHut {
  public:
    //! Start LinkHut with env (the whole environment) on a terminal; its output goes to log.
    LinkHut(const EnvVars& env, const std::string& log);
    //! Quit it with `q`, and kill it if it does not go.
    ~LinkHut();
    LinkHut(const LinkHut&) = delete;
    LinkHut& operator=(const LinkHut&) = delete;

    bool ok() const { return pid_ > 0; }
    //! Type keys: `a` Link on and off, `s` start/stop sync, space play, `w`/`e` tempo, `q`.
    //! The first keys wait for LinkHut's first status line, as a user waits for it to show.
    void press(const std::string& keys);
    //! The newest whole status line.
    LinkHutStatus status() const;
    //! Wait until a status line satisfies done, timeoutMs at most; that line (valid or not).
    template <typename Done>
    LinkHutStatus waitFor(Done done, int timeoutMs) const {
        for (int waited = 0;; waited += 20) {
            const LinkHutStatus s = status();
            if ((s.valid && done(s)) || waited >= timeoutMs) return s;
            sleepMs(20);
        }
    }
    //! Everything it printed.
    std::string output() const;

  private:
    void readLoop();

    pid_t pid_ = -1;
    int terminal_ = -1;
    bool shown_ = false;  // its first status line has been seen
    std::string log_;
    mutable std::mutex mutex_;
    std::string output_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

//! Parse one status line; valid is false when it is not one.
LinkHutStatus parseLinkHutStatus(const std::string& line);

}  // namespace e2e
