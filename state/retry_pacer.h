// SPDX-License-Identifier: GPL-3.0-or-later
// Coming back after a sound server went away: a try at once, then about once a second, so that
// a server that restarts is found again within a second, while one that stays away costs a
// refused connection a second and no messages. The loss and the return are each news once.
// The time is handed in, so that tests drive it without a clock.
#pragma once

#include <cstdint>

class RetryPacer {
  public:
    //! Between tries: a restarted server is heard again soon, and one that is gone is asked
    //! rarely enough to cost nothing.
    static constexpr int64_t kIntervalNs = 1000000000;

    //! The connection was lost at nowNs; the first try is due at once. True when that is news
    //! (it was up), so that the loss is said once.
    bool lost(int64_t nowNs) {
        if (down_) return false;
        down_ = true;
        nextNs_ = nowNs;
        return true;
    }
    //! The connection is up again. True when it was down, so that the return is said once.
    bool back() {
        const bool was = down_;
        down_ = false;
        return was;
    }
    bool down() const { return down_; }
    //! Whether a try is due at nowNs. True counts the try: the next is due a whole interval
    //! after nowNs, so tries asked for late (a thread held up) never come in a burst.
    bool due(int64_t nowNs) {
        if (!down_ || nowNs < nextNs_) return false;
        nextNs_ = nowNs + kIntervalNs;
        return true;
    }
    //! Nanoseconds from nowNs until the next try is due: 0 when it is due, or when up.
    int64_t untilDue(int64_t nowNs) const { return down_ && nowNs < nextNs_ ? nextNs_ - nowNs : 0; }

  private:
    bool down_ = false;
    int64_t nextNs_ = 0;
};
