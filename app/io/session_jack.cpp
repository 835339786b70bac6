// SPDX-License-Identifier: GPL-3.0-or-later
// The session's side of the JACK client (see session_jack.h).
#include "app/io/session_jack.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "app/io/jack_output.h"
#include "app/io/link_session.h"
#include "app/io/midi_clock_in.h"
#include "app/io/transport_follow.h"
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

struct SessionJack {
    jack_client_t* client = nullptr;
    jack_port_t* midiIn = nullptr;
    jack_port_t* out = nullptr;  // the knobs' left port, for the playback latency
    bool transport = false;
    LinkSession* link = nullptr;
    double rate = 48000.0;
    SpscQueue<Heard, 1024> heard;
    SpscQueue<TransportReading, 64> readings;
    std::atomic<uint64_t> lost{0};  // messages the full queue turned away
};

SessionJack g_session;

void readMidi(jack_nframes_t frames, int64_t firstNs) {
    void* buffer = jack_port_get_buffer(g_session.midiIn, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0) continue;
        // Only what the clock follower takes: real-time and song position messages.
        if (e.buffer[0] < 0xf0) continue;
        Heard h;
        h.atNs = firstNs + static_cast<int64_t>(e.time * kNanosPerSecond / g_session.rate);
        h.size = static_cast<uint8_t>(std::min<size_t>(e.size, 3));
        std::copy(e.buffer, e.buffer + h.size, h.bytes);
        if (!g_session.heard.push(h)) g_session.lost.fetch_add(1, std::memory_order_relaxed);
    }
}

void readTransport(int64_t firstNs) {
    jack_position_t pos{};
    const jack_transport_state_t state = jack_transport_query(g_session.client, &pos);
    TransportReading r;
    r.rolling = state == JackTransportRolling;
    r.frame = pos.frame;
    r.frameRate = pos.frame_rate > 0 ? pos.frame_rate : g_session.rate;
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
}

// On JACK's real-time thread: only reads, queue pushes and Link's real-time-safe calls.
void period(jack_nframes_t frames, jack_nframes_t first, int64_t firstNs) {
    if (g_session.midiIn) readMidi(frames, firstNs);
    if (g_session.transport) readTransport(firstNs);
    if (g_session.link) {
        jack_latency_range_t range{};
        if (g_session.out) jack_port_get_latency_range(g_session.out, JackPlaybackLatency, &range);
        g_session.link->audioPeriod(
            static_cast<double>(first),
            static_cast<int64_t>(range.max * kNanosPerSecond / g_session.rate));
    }
}

}  // namespace

bool sessionJackOpen(bool midiIn, bool transport, LinkSession* link) {
    jack_client_t* client = jackClient();
    if (!client) return false;
    g_session.client = client;
    g_session.rate = jack_get_sample_rate(client);
    g_session.transport = transport;
    g_session.link = link;
    g_session.out =
        jack_port_by_name(client, (std::string(jack_get_client_name(client)) + ":out_L").c_str());
    if (midiIn) {
        g_session.midiIn =
            jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!g_session.midiIn) return false;
    }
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
    if (!g_session.client) return;
    if (rolling) {
        jack_transport_start(g_session.client);
    } else {
        jack_transport_stop(g_session.client);
    }
}

int64_t sessionJackPlaybackLatencyNs() {
    if (!g_session.out) return 0;
    jack_latency_range_t range{};
    jack_port_get_latency_range(g_session.out, JackPlaybackLatency, &range);
    return static_cast<int64_t>(range.max * kNanosPerSecond / g_session.rate);
}
