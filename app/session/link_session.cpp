// SPDX-License-Identifier: GPL-3.0-or-later
// Ableton Link (see link_session.h): every call into Link is in this file.
#include "app/session/link_session.h"

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>

#include "state/clock.h"

namespace {

using std::chrono::microseconds;

// Requests the main thread hands to the audio thread; each is taken whole by one exchange.
enum StartStop : int { none = 0, start = 1, stop = 2 };
// A callback is counted as running while its last period is this recent; otherwise the main
// thread commits the requests itself.
constexpr int64_t kAudioQuietNs = 100'000'000;
// From construction to the network: more than the half second within which a new session can
// win over an older one (Link's session epsilon).
constexpr int64_t kEnableAfterNs = 1'000'000'000;

// Link's clock is CLOCK_MONOTONIC_RAW; the program's is CLOCK_MONOTONIC. A time on one is moved
// to the other by how far the two stand apart now: Link's reading against the middle of two of
// ours around it, and the middle of its microsecond. The time service slews ours against the raw
// clock (by up to half a millisecond a second), so the pair is taken again where it is used.
int64_t apartNs(const ableton::Link& link) {
    const int64_t before = monotonicNow();
    const int64_t linkNs = link.clock().micros().count() * 1000 + 500;
    const int64_t after = monotonicNow();
    return linkNs - (before + (after - before) / 2);
}

}  // namespace

struct LinkSession::Impl {
    explicit Impl(double bpm) : link(bpm), madeNs(monotonicNow()) {}

    ableton::Link link;
    ableton::link::HostTimeFilter<ableton::Link::Clock> hostTime;
    std::atomic<double> tempoAsked{0.0};
    std::atomic<int> startStopAsked{none};
    std::atomic<int64_t> startAheadNs{0};  // written before startStopAsked, read after it
    std::atomic<int64_t> lastAudioNs{0};
    bool audioPlaying = false;  // the audio thread's own: the session played in its last period
    int64_t madeNs;
    bool wanted = false;  // enable() asked for the network
    // Main thread: the session as the last poll read it, and Link's clock against ours.
    std::optional<ableton::Link::SessionState> state;
    int64_t apart = 0;
    std::size_t peers = 0;

    microseconds linkTime(int64_t monotonicNs) const {
        return microseconds((monotonicNs + apart) / 1000);
    }
    int64_t monotonicOf(microseconds linkTime) const { return linkTime.count() * 1000 - apart; }

    // Audio thread: commit what was asked for at host time `at`, when anything was.
    void commitAt(microseconds at) {
        lastAudioNs.store(monotonicNow(), std::memory_order_relaxed);
        if (tempoAsked.load(std::memory_order_relaxed) <= 0.0 &&
            startStopAsked.load(std::memory_order_relaxed) == none)
            return;
        auto s = link.captureAudioSessionState();
        if (apply(s, at)) link.commitAudioSessionState(s);
    }

    // Apply the requests to a captured state at host time `at`; true when it changed.
    bool apply(ableton::Link::SessionState& s, microseconds at) {
        bool changed = false;
        const double tempo = tempoAsked.exchange(0.0, std::memory_order_acq_rel);
        if (tempo > 0.0) {
            s.setTempo(tempo, at);
            changed = true;
        }
        const int startStop = startStopAsked.exchange(none, std::memory_order_acq_rel);
        if (startStop == start && !s.isPlaying()) {
            const microseconds ahead(startAheadNs.load(std::memory_order_relaxed) / 1000);
            s.setIsPlayingAndRequestBeatAtTime(true, at + ahead, 0.0, kQuantum);
            changed = true;
        } else if (startStop == stop && s.isPlaying()) {
            s.setIsPlaying(false, at);
            changed = true;
        }
        return changed;
    }
};

LinkSession::LinkSession(double ownBpm) : impl_(std::make_unique<Impl>(ownBpm)) {
    impl_->state = impl_->link.captureAppSessionState();
}

LinkSession::~LinkSession() { impl_->link.enable(false); }

void LinkSession::enable() { impl_->wanted = true; }

bool LinkSession::enabled() const { return impl_->link.isEnabled(); }

void LinkSession::audioPeriod(double sampleTime, int64_t outputLatencyNs) {
    Impl& m = *impl_;
    m.commitAt(m.hostTime.sampleTimeToHostTime(sampleTime) + microseconds(outputLatencyNs / 1000));
}

bool LinkSession::audioPeriodAt(int64_t firstNs, int64_t outputLatencyNs) {
    Impl& m = *impl_;
    m.commitAt(microseconds((firstNs + outputLatencyNs + apartNs(m.link)) / 1000));
    // Every period, so that a stop is known here within one: the main thread hears of it a
    // frame later, when the step for the next beat may already be on its way.
    const bool playing = m.link.captureAudioSessionState().isPlaying();
    const bool stopped = m.audioPlaying && !playing;
    m.audioPlaying = playing;
    return stopped;
}

void LinkSession::requestTempo(double bpm) {
    impl_->tempoAsked.store(bpm, std::memory_order_release);
}

void LinkSession::requestStartStop(int64_t aheadNs) {
    impl_->startAheadNs.store(aheadNs, std::memory_order_relaxed);
    impl_->startStopAsked.store(playing() ? stop : start, std::memory_order_release);
}

void LinkSession::poll(int64_t nowNs) {
    Impl& m = *impl_;
    // Start/stop sync before the network: the first session met is joined with it on.
    if (m.wanted && !m.link.isEnabled() && nowNs - m.madeNs >= kEnableAfterNs) {
        m.link.enableStartStopSync(true);
        m.link.enable(true);
    }
    m.apart = apartNs(m.link);
    if (nowNs - m.lastAudioNs.load(std::memory_order_relaxed) > kAudioQuietNs) {
        auto s = m.link.captureAppSessionState();
        if (m.apply(s, m.linkTime(nowNs))) m.link.commitAppSessionState(s);
    }
    const bool wasPlaying = m.state->isPlaying();
    m.state = m.link.captureAppSessionState();
    m.peers = m.link.numPeers();
    // A start, here or from a peer, begins the steps afresh.
    if (m.state->isPlaying() && !wasPlaying) taken_ = kNoStep;
}

bool LinkSession::playing() const { return impl_->state->isPlaying(); }
double LinkSession::tempoBpm() const { return impl_->state->tempo(); }
std::size_t LinkSession::peers() const { return impl_->peers; }

double LinkSession::beatAt(int64_t ns) const {
    return impl_->state->beatAtTime(impl_->linkTime(ns), kQuantum);
}

bool LinkSession::next(int64_t fromNs, SessionStep* out) const {
    const Impl& m = *impl_;
    if (!m.state->isPlaying()) return false;
    // Not before the start, nor in the count-in before beat 0.
    const int64_t from = std::max(fromNs, m.monotonicOf(m.state->timeForIsPlaying()));
    int64_t index = static_cast<int64_t>(std::ceil(beatAt(from) * 4.0 - 1e-6));
    index = std::max<int64_t>(index, 0);
    if (taken_ != kNoStep) index = std::max(index, taken_ + 1);
    *out = {index, m.monotonicOf(m.state->timeAtBeat(static_cast<double>(index) / 4.0, kQuantum))};
    return true;
}
