// SPDX-License-Identifier: GPL-3.0-or-later
// Following JACK transport (see transport_follow.h).
#include "app/session/transport_follow.h"

#include <algorithm>
#include <cmath>

namespace {

// A reading whose beat lies this far from where the last one ran to is a locate, not jitter.
constexpr double kJumpBeats = 1.0 / 8.0;

// Gives 0 when the rate or period is unknown, which planRoll takes as a refusal; 1024 frames at
// 48000 a second give 21333333 ns.
int64_t periodNs(const TransportReading& r) {
    if (r.frameRate <= 0.0 || r.periodFrames <= 0) return 0;
    return std::llround(r.periodFrames * 1e9 / r.frameRate);
}

}  // namespace

// In 4/4, bar 3, beat 2, tick 960 of 1920 is 8 + 1 + 0.5 = beat 9.5.
double TransportFollow::readingBeat(const TransportReading& r) const {
    if (r.bbt && r.ticksPerBeat > 0.0 && r.beatsPerBar > 0.0)
        return (r.bar - 1) * r.beatsPerBar + (r.beat - 1) + r.tick / r.ticksPerBeat;
    if (r.frameRate <= 0.0) return 0.0;
    return static_cast<double>(r.frame) / r.frameRate * ownBpm_ / 60.0;
}

double TransportFollow::tempoBpm() const {
    return read_ && last_.bbt && last_.bpm > 0.0 ? last_.bpm : ownBpm_;
}

double TransportFollow::beatAt(int64_t ns) const {
    if (!read_) return 0.0;
    const double beat = readingBeat(last_);
    if (!last_.rolling) return beat;
    return beat + static_cast<double>(ns - last_.atNs) * tempoBpm() / 60e9;
}

void TransportFollow::read(const TransportReading& r) {
    // While a plan stands, last_ is the planned roll, so last_.atNs is its time; half a period of
    // slack absorbs jitter.
    if (plannedFrame_ != kNoFrame) {
        const bool waits = r.starting && r.frame == plannedFrame_;
        // The periods before the planned one still say the transport waits: the plan stands.
        if (waits && r.atNs + periodNs(r) / 2 < last_.atNs) return;
        // Still waiting at the planned time: planRoll refuses this frame until a reading no longer
        // says starting.
        if (waits) unplannedFrame_ = plannedFrame_;
        plannedFrame_ = kNoFrame;
    }
    if (!r.starting) unplannedFrame_ = kNoFrame;
    follow(r);
}

void TransportFollow::follow(const TransportReading& r) {
    if (read_) {
        // The real roll after a kept plan is no start, as last_ already rolls, so the steps taken
        // stay taken.
        const bool started = r.rolling && !last_.rolling;
        const double expected = beatAt(r.atNs);
        const bool jumped = std::fabs(readingBeat(r) - expected) > kJumpBeats;
        if (started || jumped) {
            taken_ = kNoStep;
            // Rounds up to a whole step: beat 9.3 gives 37.2, so 38. The 1e-9 keeps rounding error
            // from skipping a step exactly on the beat.
            firstIndex_ = static_cast<int64_t>(std::ceil(readingBeat(r) * 4.0 - 1e-9));
        }
    }
    last_ = r;
    read_ = true;
}

bool TransportFollow::planRoll(int64_t earliestNs, int64_t* frame, int64_t* rollAtNs) {
    const int64_t period = periodNs(last_);
    if (!read_ || !last_.starting || period <= 0 || plannedFrame_ != kNoFrame ||
        last_.frame == unplannedFrame_)
        return false;
    // Whole periods, rounded up, at least one: with period 10, 25 ns ahead gives 3.
    const int64_t periods = std::max<int64_t>(1, (earliestNs - last_.atNs + period - 1) / period);
    TransportReading roll = last_;
    roll.rolling = true;
    roll.starting = false;
    roll.atNs = last_.atNs + periods * period;
    // Makes playing() true before the transport moves, so next() can hand out steps early.
    follow(roll);
    plannedFrame_ = roll.frame;
    *frame = roll.frame;
    *rollAtNs = roll.atNs;
    return true;
}

bool TransportFollow::next(int64_t fromNs, SessionStep* out) const {
    if (!playing()) return false;
    const double sixteenth = sixteenthNs(tempoBpm());
    const double beatFrom = beatAt(fromNs);
    // Bar 1, beat 1 is the first step: nothing comes before it.
    int64_t index = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(beatFrom * 4.0 - 1e-9)));
    index = taken_ != kNoStep ? std::max(index, taken_ + 1) : std::max(index, firstIndex_);
    // Counted from the reading, not fromNs, so a step's time doesn't depend on when it is asked
    // for.
    const double beatsAhead = index / 4.0 - readingBeat(last_);
    *out = {index, last_.atNs + std::llround(beatsAhead * 4.0 * sixteenth)};
    return true;
}
