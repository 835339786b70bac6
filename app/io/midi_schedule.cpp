// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI side's timing (see midi_schedule.h).
#include "app/io/midi_schedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNanosPerSecond = 1e9;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

double MidiClock::pulseNs(int32_t rate, int fps) {
    return (rate + 1) * kNanosPerSecond / fps / kPulsesPerStep;
}

void MidiClock::beat(int64_t atNs, int32_t rate, int64_t stepNs) {
    anchorNs_ = atNs;
    periodNs_ = stepNs > 0 ? static_cast<double>(stepNs) / kPulsesPerStep : pulseNs(rate, fps_);
    index_ = 0;
    running_ = true;
    // The pulse of the last step that fell on this beat, or all but on it, stands for its first:
    // a beat a few nanoseconds after the pulse it meets must not send a second one.
    while (sentAny_ && next() <= lastNs_ + static_cast<int64_t>(periodNs_ / 2)) ++index_;
}

// From the anchor, not from the pulse before: rounding never adds up over a step.
int64_t MidiClock::next() const {
    return anchorNs_ + std::llround(static_cast<double>(index_) * periodNs_);
}

void MidiClock::pulsed() {
    lastNs_ = next();
    sentAny_ = true;
    ++index_;
}

void MidiSchedule::period(int64_t periodNs, int frames, double rate, Write write, void* context) {
    const int64_t endNs = periodNs + std::llround(frames * kNanosPerSecond / rate);
    int last = 0;
    auto frameOf = [&](int64_t atNs) {
        // The nearest frame: half a frame off at most.
        const double at = std::round(static_cast<double>(atNs - periodNs) * rate / kNanosPerSecond);
        // Late events go at the start; never before an event already written.
        last = std::max(last, static_cast<int>(std::clamp(at, 0.0, frames - 1.0)));
        return last;
    };
    for (;;) {
        const MidiEvent* e = queue_.front();
        const int64_t eventNs = e ? e->atNs + latencyNs_ : kNever;
        const int64_t pulseNs = clock_.running() ? clock_.next() : kNever;
        if (eventNs <= pulseNs && eventNs < endNs) {
            if (e->kind == MidiEvent::beat) {
                clock_.beat(eventNs, e->rate, e->stepNs);
            } else {
                write(context, frameOf(eventNs), e->bytes, e->size);
                if (e->bytes[0] == kMidiStop) clock_.stop();
            }
            queue_.pop();
        } else if (pulseNs < endNs) {
            write(context, frameOf(pulseNs), &kMidiClock, 1);
            clock_.pulsed();
        } else {
            return;
        }
    }
}
