// SPDX-License-Identifier: GPL-3.0-or-later
// The knobs' shared audio output (see knob_output.h).
#include "knobs/knob_output.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "knobs/knob_audio.h"
#include "state/clock.h"

namespace {

constexpr double kNanosPerSecond = 1e9;
// A note is started this long after its frame: the output renders up to all but one period
// of its buffer ahead of the sound (after a late wake-up it catches up in a burst), and a
// margin covers the audio thread's wake-up after the frame that posted the note.
constexpr int64_t kWakeMarginNs = 4000000;
// A block is rendered in stretches of at most this many frames (the output asks for 512).
constexpr int kStretchFrames = 1024;
// How fast the sample clock follows the wake-up times: slow enough to average out the jitter
// of single wake-ups, fast enough to follow the drift of the sound card's clock.
constexpr double kFollow = 0.01;
// A wake-up this far off the sample clock is a stall or an underrun: start the clock afresh.
constexpr double kResyncNs = 100e6;

}  // namespace

KnobOutput* KnobOutput::playing_ = nullptr;
int64_t (*KnobOutput::noteClock_)() = monotonicNow;
std::atomic<KnobOutput::PeriodHook> KnobOutput::periodHook_{nullptr};
double KnobOutput::sampleRate_ = kKnobAudio.sampleRate;

KnobOutput::KnobOutput(std::vector<fluid_synth_t*> synths, int helpers)
    : synths_(std::move(synths)),
      rate_(sampleRate_),
      madeAt_(sampleRate_),
      latencyNs_(static_cast<int64_t>((kKnobAudio.periods - 1) * kKnobAudio.periodSize *
                                      kNanosPerSecond / sampleRate_) +
                 kWakeMarginNs),
      crew_(helpers) {
    // A knob whose synthesizer could not be made has nothing to render.
    synths_.erase(std::remove(synths_.begin(), synths_.end(), nullptr), synths_.end());
    asleep_.assign(synths_.size(), 0);
    peak_.assign(synths_.size(), 0.0f);
    lanes_.assign(synths_.size() * 2 * kStretchFrames, 0.0f);
    awake_.reserve(synths_.size());
    stretchNotes_.reserve(kQueueSize);
}

KnobOutput::~KnobOutput() {
    if (playing_ == this) playing_ = nullptr;
}

bool KnobOutput::open() {
    if (running()) return true;
    // From here on the stream's thread calls render once per period.
    if (!stream_.open(rate_)) return false;
    playing_ = this;
    return true;
}

void KnobOutput::openHosted(int64_t latencyNs) {
    latencyNs_ = latencyNs;
    hosted_ = true;
    playing_ = this;
}

bool KnobOutput::post(fluid_synth_t* synth, int note, int velocity, int64_t dueNs) {
    if (!queue_.push(NoteEvent{synth, note, velocity, dueNs})) return false;
    stream_.wake();
    return true;
}

void KnobOutput::keepAwake(bool awake) {
    keptAwake_.store(awake);
    if (awake) stream_.wake();
}

bool KnobOutput::quiet() const {
    if (keptAwake_.load()) return false;
    if (!queue_.empty()) return false;
    return std::all_of(asleep_.begin(), asleep_.end(), [](char a) { return a != 0; });
}

// Keep the sample clock in step with the wake-ups: clockNs_ is the time of the first sample of
// this block. A host times each block from its own frame clock (JACK's), exactly: it is taken as
// it is, and a follow would only lag behind it.
void KnobOutput::follow(int64_t nowNs) {
    if (hosted_) {
        clockNs_ = static_cast<double>(nowNs);
        clockSet_ = true;
        return;
    }
    const double error = static_cast<double>(nowNs) - clockNs_;
    if (!clockSet_ || std::abs(error) > kResyncNs) {
        clockNs_ = static_cast<double>(nowNs);
        clockSet_ = true;
        return;
    }
    clockNs_ += error * kFollow;
}

// Take the notes due in this stretch in the order they were posted (their times only grow).
// The queue is read without a lock: see post().
void KnobOutput::takeDueNotes(int frames) {
    stretchNotes_.clear();
    int last = 0;
    for (const NoteEvent* next; (next = queue_.front()) != nullptr; queue_.pop()) {
        const NoteEvent& e = *next;
        if (e.velocity > 0 && e.dueNs <= takenBackNs_) continue;
        const double at =
            (static_cast<double>(e.dueNs + latencyNs_) - clockNs_) * rate_ / kNanosPerSecond;
        if (at >= frames) break;  // due in a later stretch
        int offset = static_cast<int>(std::lround(at));
        if (offset < last) {
            // Its place is rendered already: the frame that posted it came too late.
            if (at < 0) late_.fetch_add(1, std::memory_order_relaxed);
            offset = last;
        }
        last = offset;
        const auto it = std::find(synths_.begin(), synths_.end(), e.synth);
        if (it == synths_.end()) continue;  // not a synthesizer of this output
        const auto synth = static_cast<std::size_t>(it - synths_.begin());
        asleep_[synth] = 0;
        stretchNotes_.push_back({synth, offset, e.note, e.velocity});
    }
}

void KnobOutput::process(std::size_t i, int from, int to) {
    if (to <= from) return;
    // fluid_synth_process adds into its buffers. Handing the dry pair as the reverb and the
    // chorus pair too mixes the knob's effects in with its dry sound.
    float* lane = &lanes_[i * 2 * kStretchFrames];
    float* dry[2] = {lane + from, lane + kStretchFrames + from};
    float* fx[4] = {dry[0], dry[1], dry[0], dry[1]};
    fluid_synth_process(synths_[i], to - from, 4, fx, 2, dry);
}

// One synthesizer's stretch, its notes started at their places: on whichever thread of the
// crew took it, touching nothing of the other synthesizers.
void KnobOutput::renderSynth(std::size_t i) {
    const int frames = stretchFrames_;
    float* left = &lanes_[i * 2 * kStretchFrames];
    float* right = left + kStretchFrames;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    int done = 0;
    for (const StretchNote& n : stretchNotes_) {
        if (n.synth != i) continue;
        process(i, done, n.offset);
        done = std::max(done, n.offset);
        if (n.velocity > 0) {
            fluid_synth_noteon(synths_[i], 0, n.note, n.velocity);
        } else {
            fluid_synth_noteoff(synths_[i], 0, n.note);
        }
    }
    process(i, done, frames);
    float peak = 0.0f;
    for (int k = 0; k < frames; ++k) peak = std::max({peak, std::abs(left[k]), std::abs(right[k])});
    peak_[i] = peak;
}

void KnobOutput::renderJob(void* self, int job) {
    auto* out = static_cast<KnobOutput*>(self);
    out->renderSynth(out->awake_[static_cast<std::size_t>(job)]);
}

void KnobOutput::renderStretch(int frames, float* left, float* right) {
    awake_.clear();
    for (std::size_t i = 0; i < synths_.size(); ++i)
        if (!asleep_[i]) awake_.push_back(i);
    stretchFrames_ = frames;
    crew_.run(static_cast<int>(awake_.size()), renderJob, this);

    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    for (const std::size_t i : awake_) {
        const float* l = &lanes_[i * 2 * kStretchFrames];
        const float* r = l + kStretchFrames;
        for (int k = 0; k < frames; ++k) {
            left[k] += l[k];
            right[k] += r[k];
        }
    }
    for (std::size_t i = 0; i < synths_.size(); ++i) {
        if (fluid_synth_get_active_voice_count(synths_[i]) > 0) {
            asleep_[i] = 0;  // a note that reached the synthesizer directly
        } else if (!asleep_[i] && peak_[i] < kSilencePeak) {
            asleep_[i] = 1;
        }
    }
}

void KnobOutput::mix(int frames, float* left, float* right, int64_t nowNs) {
    follow(nowNs);
    for (int start = 0; start < frames; start += kStretchFrames) {
        const int n = std::min(frames - start, kStretchFrames);
        takeDueNotes(n);
        renderStretch(n, left + start, right + start);
        clockNs_ += n * kNanosPerSecond / rate_;
    }
}

void KnobOutput::silence(int64_t nowNs) {
    for (const NoteEvent* next; (next = queue_.front()) != nullptr && next->dueNs <= nowNs;)
        queue_.pop();
    // Voices that were cut off mid-note would otherwise sound on, stale, when a stream plays.
    for (std::size_t i = 0; i < synths_.size(); ++i) {
        fluid_synth_all_sounds_off(synths_[i], -1);
        asleep_[i] = 1;
    }
    clockSet_ = false;
}

// A running synthesizer keeps the rate it was made at: FluidSynth 2.4 no longer moves one to
// another (fluid_synth_set_sample_rate only says so there). A sound rendered for madeAt_ and
// heard at hz plays at hz / madeAt_ times its pitch, so every key of channel 0, the one the knobs
// play, is tuned by 1200 log2(madeAt_ / hz) cents and sounds where it did; the times of the
// envelopes and effects stretch by the same ratio (9 % from 48 to 44.1 kHz). FluidSynth turns a
// voice's pitch into a frequency through a table of whole cents, dropping the fraction, so the
// tuning is the nearest whole cent: off by half a cent at most rather than by nearly one.
void KnobOutput::changeRate(double hz) {
    if (hz == rate_) return;
    const double cents = std::round(1200.0 * std::log2(madeAt_ / hz));
    double pitch[128];
    for (int key = 0; key < 128; ++key) pitch[key] = 100.0 * key + cents;
    for (fluid_synth_t* synth : synths_) {
        if (hz == madeAt_) {
            fluid_synth_deactivate_tuning(synth, 0, 1);
        } else {
            fluid_synth_activate_key_tuning(synth, kRateTuningBank, kRateTuningProgram,
                                            "the host's rate", pitch, 1);
            fluid_synth_activate_tuning(synth, 0, kRateTuningBank, kRateTuningProgram, 1);
        }
    }
    rate_ = hz;
    clockSet_ = false;
}

void KnobOutput::takeBack(int64_t stopNs, int64_t throughNs) {
    silence(stopNs);
    takenBackNs_ = throughNs;
}

void KnobOutput::render(int frames, float* left, float* right) {
    if (const PeriodHook hook = periodHook_.load(std::memory_order_acquire))
        hook(frames, latencyNs_);
    mix(frames, left, right, monotonicNow());
}
