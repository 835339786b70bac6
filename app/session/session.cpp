// SPDX-License-Identifier: GPL-3.0-or-later
// The session the sequencer plays in (see session.h): one source behind one small interface.
#include "app/session/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/model/session_source.h"
#include "app/session/link_session.h"
#include "app/session/midi_clock_in.h"
#include "app/session/session_jack.h"
#include "app/session/transport_follow.h"
#include "knobs/knob_output.h"
#include "state/clock.h"

namespace {

class LinkSource final : public SessionSource {
  public:
    explicit LinkSource(double ownBpm) : link_(ownBpm) { link_.enable(); }
    LinkSession* link() { return &link_; }
    void poll(int64_t nowNs) override {
        link_.poll(nowNs);
        latencyNs_ = sessionJackPlaybackLatencyNs();
        // Who joined or left and a tempo that came from a peer are news on standard output,
        // as a save is: a line whenever what the bottom line would say changes.
        const long tempo = std::lround(link_.tempoBpm());
        if (link_.peers() != toldPeers_ || tempo != toldTempo_) {
            toldPeers_ = link_.peers();
            toldTempo_ = tempo;
            std::printf("tempo: %ld BPM (%s)\n", tempo, name().c_str());
            std::fflush(stdout);
        }
    }
    bool playing(int64_t) const override { return link_.playing(); }
    // A peer hears of a start only after it is made, and the step the start falls on can be
    // too near by then to sound on time. It is let go, as a peer's clicks that have passed are,
    // rather than sounded late against theirs: the first step given is one whose note, placed
    // the lead before it, is not yet past.
    bool next(int64_t fromNs, SessionStep* out) const override {
        return link_.next(fromNs + sessionLeadNs(), out);
    }
    void take(int64_t index) override { link_.take(index); }
    double tempoBpm() const override { return link_.tempoBpm(); }
    std::string name() const override {
        const std::size_t peers = link_.peers();
        return "Link, " + std::to_string(peers) + (peers == 1 ? " peer" : " peers");
    }
    // Our own start is made far enough ahead for its first step to sound on time, here and at
    // every peer that hears of it within a frame: the lead, and two frames for the main thread
    // to see the start and take the step.
    std::string startStop() override {
        link_.requestStartStop(sessionLeadNs() + 2 * kFrameNs);
        return "";
    }
    bool nudgeTempo(int bpm) override {
        link_.requestTempo(std::round(link_.tempoBpm()) + bpm);
        return true;
    }
    int64_t playbackLatencyNs() const override { return latencyNs_; }

  private:
    LinkSession link_;
    int64_t latencyNs_ = 0;
    std::size_t toldPeers_ = 0;
    long toldTempo_ = -1;
};

class MidiClockSource final : public SessionSource {
  public:
    void poll(int64_t) override { sessionJackTakeMidi(in_); }
    bool playing(int64_t nowNs) const override { return in_.playing(nowNs); }
    bool next(int64_t fromNs, SessionStep* out) const override { return in_.next(fromNs, out); }
    void take(int64_t index) override { in_.take(index); }
    double tempoBpm() const override { return in_.tempoBpm(); }
    std::string name() const override { return "MIDI clock"; }
    std::string startStop() override { return "the MIDI clock starts and stops the sequencer"; }
    bool nudgeTempo(int) override { return false; }

  private:
    MidiClockIn in_;
};

class TransportSource final : public SessionSource {
  public:
    explicit TransportSource(double ownBpm) : follow_(ownBpm), ownBpm_(ownBpm) {}
    void poll(int64_t nowNs) override {
        TransportReading r;
        if (sessionJackTakeTransport(&r)) {
            follow_.read(r);
            master_ = r.bbt;
        }
        // A roll the notes of this frame and the next can still reach at the output.
        int64_t frame = 0, rollAtNs = 0;
        if (follow_.planRoll(nowNs + sessionLeadNs() + 2 * kFrameNs, &frame, &rollAtNs))
            sessionJackRollAt(frame, rollAtNs);
    }
    bool playing(int64_t) const override { return follow_.playing(); }
    bool next(int64_t fromNs, SessionStep* out) const override { return follow_.next(fromNs, out); }
    void take(int64_t index) override { follow_.take(index); }
    double tempoBpm() const override { return follow_.tempoBpm(); }
    std::string name() const override { return "JACK transport"; }
    std::string startStop() override {
        sessionJackRoll(!follow_.playing());
        return "";
    }
    // A timebase master owns the tempo; without one the session's tempo is the program's own.
    bool nudgeTempo(int bpm) override {
        if (master_) return false;
        ownBpm_ = std::max(1.0, std::round(ownBpm_) + bpm);
        follow_.setOwnTempo(ownBpm_);
        return true;
    }

  private:
    TransportFollow follow_;
    double ownBpm_;
    bool master_ = false;
};

// The source lives until the process ends, as the knobs' output does: JACK's process callback
// and the knobs' audio thread take Link's turn in it until then, and `q` ends the process with
// them still running. A source destroyed among the statics at exit was used after it was freed.
std::unique_ptr<SessionSource>& g_source = *new std::unique_ptr<SessionSource>;

// Link's turn on the default output's audio thread, its frames counted there.
LinkSession* g_outputLink = nullptr;
double g_outputFrames = 0.0;

void outputPeriod(int frames, int64_t latencyNs) {
    g_outputLink->audioPeriod(g_outputFrames, latencyNs);
    g_outputFrames += frames;
}

}  // namespace

bool sessionOpen(SyncSource sync, double ownBpm, bool jackAudio, std::string* error) {
    switch (sync) {
        case SyncSource::none:
            return true;
        case SyncSource::link: {
            auto link = std::make_unique<LinkSource>(ownBpm);
            // Link's turn is on the knobs' audio thread; while that rests, the main thread
            // commits (link_session.h).
            if (jackAudio) {
                sessionJackOpen(false, false, link->link());
            } else {
                g_outputLink = link->link();
                KnobOutput::setPeriodHook(outputPeriod);
            }
            g_source = std::move(link);
            return true;
        }
        case SyncSource::midi:
            if (!sessionJackOpen(true, false, nullptr)) {
                *error = "cannot make the JACK port midi_in";
                return false;
            }
            g_source = std::make_unique<MidiClockSource>();
            return true;
        case SyncSource::jack:
            if (!sessionJackOpen(false, true, nullptr)) {
                *error = "cannot follow the JACK transport";
                return false;
            }
            g_source = std::make_unique<TransportSource>(ownBpm);
            return true;
    }
    return true;
}

bool sessionActive() { return g_source != nullptr; }

SessionSource* sessionSource() { return g_source.get(); }

void sessionPoll(int64_t nowNs) {
    if (g_source) g_source->poll(nowNs);
}

bool sessionPlaying(int64_t nowNs) { return g_source && g_source->playing(nowNs); }

bool sessionNext(int64_t fromNs, SessionStep* out) {
    return g_source && g_source->next(fromNs, out);
}

void sessionTake(int64_t index) {
    if (g_source) g_source->take(index);
}

int64_t sessionPlaybackLatencyNs() { return g_source ? g_source->playbackLatencyNs() : 0; }

int64_t sessionLeadNs() {
    const KnobOutput* out = KnobOutput::playing();
    return (out ? out->latencyNs() : 0) + sessionPlaybackLatencyNs();
}

double sessionTempoBpm() { return g_source ? g_source->tempoBpm() : 0.0; }

std::string sessionTempoLine() {
    if (!g_source) return "";
    return "tempo: " + std::to_string(std::lround(g_source->tempoBpm())) + " BPM (" +
           g_source->name() + ")";
}

std::string sessionStartStop() { return g_source ? g_source->startStop() : ""; }

std::string sessionNudgeTempo(int bpm, bool* moved) {
    if (!g_source) return "";
    const bool nudged = g_source->nudgeTempo(bpm);
    if (moved != nullptr) *moved = nudged;
    return sessionTempoLine();
}
