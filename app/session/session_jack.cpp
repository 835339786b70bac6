// SPDX-License-Identifier: GPL-3.0-or-later
// The session's side of the JACK client (see session_jack.h).
#include "app/session/session_jack.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "app/io/jack_output.h"
#include "app/session/link_session.h"
#include "app/session/midi_clock_in.h"
#include "app/session/transport_follow.h"
#include "state/spsc_queue.h"

namespace {

constexpr double kNanosPerSecond = 1e9;

// A message of the clock as the callback heard it: 24 pulses a beat at 300 BPM are 120 a
// second, so a queue of 1024 holds several seconds of a main thread that falls behind.
struct Heard {
    int64_t atNs = 0;
    uint8_t size = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// A roll or a stop the main thread asks for, made by the callback on the client that runs.
enum Roll : int { rollNone, rollStart, rollStop };

struct SessionJack {
    // What was asked for at start, and the client with its ports: the join hook sets those again
    // on the client that replaces a dead one, while no callback runs. Only the callback and the
    // hook touch them once the client runs: the main thread reads what the callback hands over.
    bool wantMidiIn = false;
    bool transport = false;
    LinkSession* link = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* midiIn = nullptr;
    jack_port_t* out = nullptr;  // the knobs' left port, for the playback latency
    double rate = 48000.0;
    SpscQueue<Heard, 1024> heard;
    SpscQueue<TransportReading, 64> readings;
    std::atomic<uint64_t> lost{0};  // messages the full queue turned away
    std::atomic<int> roll{rollNone};
    std::atomic<int64_t> latencyNs{0};
    // The roll the main thread planned: from this frame, in the period that begins at this time.
    // The frame is stored last, so the callback that sees it sees its time.
    std::atomic<int64_t> rollFrame{-1};
    std::atomic<int64_t> rollAtNs{0};
    // Whether the MIDI clock runs, as the callback heard its Start, Continue and Stop.
    bool clockRuns = false;
    // Whether the transport rolled in the last period the callback read it.
    bool transportRolled = false;
};

SessionJack g_session;

// A Stop of a running clock silences the knobs from its frame on: the step foretold for the
// next pulse may be rendered already, and it is not to sound.
void heardRealTime(uint8_t status, jack_nframes_t frame) {
    if (status == kMidiStart || status == kMidiContinue) g_session.clockRuns = true;
    if (status != kMidiStop || !g_session.clockRuns) return;
    g_session.clockRuns = false;
    jackHushFrom(frame);
}

void readMidi(jack_nframes_t frames, jack_nframes_t first, int64_t firstNs) {
    void* buffer = jack_port_get_buffer(g_session.midiIn, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0) continue;
        // Only what the clock follower takes: real-time and song position messages.
        if (e.buffer[0] < 0xf0) continue;
        heardRealTime(e.buffer[0], first + e.time);
        Heard h;
        h.atNs = firstNs + static_cast<int64_t>(e.time * kNanosPerSecond / g_session.rate);
        h.size = static_cast<uint8_t>(std::min<size_t>(e.size, 3));
        std::copy(e.buffer, e.buffer + h.size, h.bytes);
        if (!g_session.heard.push(h)) g_session.lost.fetch_add(1, std::memory_order_relaxed);
    }
}

void readTransport(jack_nframes_t frames, jack_nframes_t first, int64_t firstNs) {
    jack_position_t pos{};
    const jack_transport_state_t state = jack_transport_query(g_session.client, &pos);
    TransportReading r;
    r.rolling = state == JackTransportRolling;
    r.starting = state == JackTransportStarting;
    r.frame = pos.frame;
    r.frameRate = pos.frame_rate > 0 ? pos.frame_rate : g_session.rate;
    r.periodFrames = static_cast<int32_t>(frames);
    r.atNs = firstNs;
    if (pos.valid & JackPositionBBT) {
        r.bbt = true;
        r.bar = pos.bar;
        r.beat = pos.beat;
        r.tick = pos.tick;
        r.ticksPerBeat = pos.ticks_per_beat;
        r.beatsPerBar = pos.beats_per_bar;
        r.bpm = pos.beats_per_minute;
    }
    g_session.readings.push(r);  // a full queue keeps the older ones: the next period tells
    // A roll that stops silences the knobs from this period on, as a MIDI clock's Stop does:
    // the step foretold for the next beat may be rendered already, and it is not to sound.
    if (g_session.transportRolled && state == JackTransportStopped) jackHushFrom(first);
    g_session.transportRolled = r.rolling;
}

// On JACK's real-time thread: only reads, queue pushes, the transport's real-time-safe requests
// and Link's real-time-safe calls.
void period(jack_nframes_t frames, jack_nframes_t first, int64_t firstNs) {
    if (g_session.midiIn) readMidi(frames, first, firstNs);
    if (g_session.transport) {
        const int roll = g_session.roll.exchange(rollNone, std::memory_order_acq_rel);
        if (roll == rollStart) jack_transport_start(g_session.client);
        if (roll == rollStop) jack_transport_stop(g_session.client);
        readTransport(frames, first, firstNs);
    }
    jack_latency_range_t range{};
    if (g_session.out) jack_port_get_latency_range(g_session.out, JackPlaybackLatency, &range);
    const auto latencyNs = static_cast<int64_t>(range.max * kNanosPerSecond / g_session.rate);
    g_session.latencyNs.store(latencyNs, std::memory_order_relaxed);
    // A Link session that stops silences the knobs from this period, as a clock's Stop does.
    if (g_session.link && g_session.link->audioPeriodAt(firstNs, latencyNs)) jackHushFrom(first);
}

// JACK asks its slow-sync clients, before each period's process callback while the transport
// waits to roll from pos, whether they are ready: this one is in the period before the one the
// main thread planned the roll in (the transport rolls from the period after a ready one).
int readyToRoll(jack_transport_state_t state, jack_position_t* pos, void*) {
    if (state != JackTransportStarting) return 1;
    if (g_session.rollFrame.load(std::memory_order_acquire) != static_cast<int64_t>(pos->frame))
        return 0;
    jack_client_t* client = g_session.client;
    const jack_nframes_t period = jack_get_buffer_size(client);
    const int64_t nextNs = jackFrameNs(client, jack_last_frame_time(client) + period);
    const auto halfPeriodNs = static_cast<int64_t>(period * kNanosPerSecond / g_session.rate / 2);
    return nextNs + halfPeriodNs >= g_session.rollAtNs.load(std::memory_order_relaxed) ? 1 : 0;
}

// The join hook: the session's side of a client of the program, the first one or one on a
// server that came back. Its frame clock begins anew, and a roll asked for while no server ran
// has nothing left to act on.
bool joined(jack_client_t* client) {
    g_session.client = client;
    g_session.rate = jack_get_sample_rate(client);
    g_session.out =
        jack_port_by_name(client, (std::string(jack_get_client_name(client)) + ":out_L").c_str());
    g_session.midiIn = nullptr;
    if (g_session.wantMidiIn)
        g_session.midiIn =
            jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    g_session.clockRuns = false;
    g_session.transportRolled = false;
    g_session.roll.store(rollNone, std::memory_order_relaxed);
    g_session.rollFrame.store(-1, std::memory_order_relaxed);
    if (g_session.transport) jack_set_sync_callback(client, readyToRoll, nullptr);
    return !g_session.wantMidiIn || g_session.midiIn;
}

}  // namespace

bool sessionJackOpen(bool midiIn, bool transport, LinkSession* link) {
    g_session.wantMidiIn = midiIn;
    g_session.transport = transport;
    g_session.link = link;
    if (!jackSetJoinHook(joined)) return false;
    jackSetPeriodHook(period);
    return true;
}

void sessionJackTakeMidi(MidiClockIn& in) {
    while (const Heard* h = g_session.heard.front()) {
        in.message(h->bytes, h->size, h->atNs);
        g_session.heard.pop();
    }
}

bool sessionJackTakeTransport(TransportReading* newest) {
    bool any = false;
    while (const TransportReading* r = g_session.readings.front()) {
        *newest = *r;
        any = true;
        g_session.readings.pop();
    }
    return any;
}

void sessionJackRoll(bool rolling) {
    g_session.roll.store(rolling ? rollStart : rollStop, std::memory_order_release);
}

void sessionJackRollAt(int64_t frame, int64_t atNs) {
    g_session.rollAtNs.store(atNs, std::memory_order_relaxed);
    g_session.rollFrame.store(frame, std::memory_order_release);
}

int64_t sessionJackPlaybackLatencyNs() {
    return g_session.latencyNs.load(std::memory_order_relaxed);
}
