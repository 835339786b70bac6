// SPDX-License-Identifier: GPL-3.0-or-later
// Following a MIDI clock (see midi_clock_in.h).
#include "app/session/midi_clock_in.h"

#include <algorithm>
#include <cmath>

namespace {

// An interval this far from the recent ones is a new tempo, not jitter: the ring starts again
// from it, so that a clock that jumps is followed at once.
constexpr double kJumpRatio = 1.5;

}  // namespace

void MidiClockIn::message(const uint8_t* bytes, int size, int64_t atNs) {
    if (size < 1) return;
    switch (bytes[0]) {
        case kMidiClock:
            pulse(atNs);
            break;
        case kMidiStart:
            // The first pulse after Start is the first step.
            moveTo(0);
            started_ = true;
            break;
        case kMidiContinue:
            moveTo(position_);
            started_ = true;
            break;
        case kMidiStop:
            started_ = false;
            break;
        case kMidiSongPosition:
            if (size < 3 || (bytes[1] & 0x80) || (bytes[2] & 0x80)) return;
            moveTo(static_cast<int64_t>(bytes[1] | (bytes[2] << 7)) * kPulsesPerStep);
            break;
        default:
            break;
    }
}

// A new position: no pulse of it is heard yet, and the steps before it are not to be played.
void MidiClockIn::moveTo(int64_t pulses) {
    position_ = pulses;
    lastPulseIndex_ = pulses - 1;
    const int64_t step = (pulses + kPulsesPerStep - 1) / kPulsesPerStep;
    taken_ = step - 1;
}

void MidiClockIn::pulse(int64_t atNs) {
    // After a hold the old pulses say nothing about the new tempo, and the steps foretold in
    // the silence never came: play goes on from the song position.
    if (heardPulse_ && atNs - lastPulseNs_ > kHoldNs) {
        count_ = 0;
        if (started_)
            taken_ = std::min(taken_, (position_ + kPulsesPerStep - 1) / kPulsesPerStep - 1);
    }
    if (count_ >= 2) {
        const double interval = static_cast<double>(atNs - lastPulseNs_);
        const double recent = periodNs();
        if (interval > recent * kJumpRatio || interval * kJumpRatio < recent) {
            times_[0] = lastPulseNs_;
            newest_ = 0;
            count_ = 1;
        }
    }
    newest_ = count_ == 0 ? 0 : (newest_ + 1) % times_.size();
    times_[newest_] = atNs;
    if (count_ < times_.size()) ++count_;
    heardPulse_ = true;
    lastPulseNs_ = atNs;
    // Pulses while stopped give the tempo only; the song position moves while started.
    if (started_) {
        lastPulseIndex_ = position_;
        ++position_;
    }
}

double MidiClockIn::periodNs() const {
    if (count_ < 2) return 0.0;
    const std::size_t oldest = (newest_ + times_.size() + 1 - count_) % times_.size();
    return static_cast<double>(times_[newest_] - times_[oldest]) / static_cast<double>(count_ - 1);
}

double MidiClockIn::tempoBpm() const {
    const double period = periodNs();
    return period > 0.0 ? 60e9 / (period * kPulsesPerQuarter) : 0.0;
}

bool MidiClockIn::playing(int64_t nowNs) const {
    return started_ && heardPulse_ && nowNs - lastPulseNs_ <= kHoldNs;
}

bool MidiClockIn::next(int64_t nowNs, SessionStep* out) const {
    // Held: nothing is due until the pulses come back.
    if (!started_ || !heardPulse_ || nowNs - lastPulseNs_ > kHoldNs) return false;
    const double period = periodNs();
    int64_t step = taken_ + 1;
    // Steps whose pulses went by long ago are gone: the newest step whose pulse came is the
    // earliest that may still sound.
    if (lastPulseIndex_ >= 0) step = std::max(step, lastPulseIndex_ / kPulsesPerStep);
    int64_t pulse = step * kPulsesPerStep;
    if (pulse <= lastPulseIndex_) {
        // Its pulse came already (no tempo was known to predict it): it sounds at once, unless
        // it is half a step old, when the next one is the nearer.
        const int64_t behind = lastPulseIndex_ - pulse;
        if (behind < kPulsesPerStep / 2 || period <= 0.0) {
            *out = {step, lastPulseNs_ - std::llround(static_cast<double>(behind) * period)};
            return true;
        }
        ++step;
        pulse += kPulsesPerStep;
    }
    if (period <= 0.0) return false;
    const int64_t atNs =
        lastPulseNs_ + std::llround(static_cast<double>(pulse - lastPulseIndex_) * period);
    // A step foretold past the hold would sound in a silence of the clock.
    if (atNs - lastPulseNs_ > kHoldNs) return false;
    *out = {step, atNs};
    return true;
}
