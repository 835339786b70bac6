// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK client: the knobs' mix on out_L/out_R, and MIDI on midi_out (see jack_output.h). All
// calls into JACK are in this file.
#include "app/io/jack_output.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/thread.h>
#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/io/midi_notes.h"
#include "app/io/midi_schedule.h"
#include "app/model/beat.h"
#include "knobs/knob_output.h"
#include "state/clock.h"
#include "state/report.h"

namespace {

constexpr const char* kClientName = "Gyrotone";
constexpr double kNanosPerSecond = 1e9;
// The render thread fills the ring this far ahead in blocks of kBlockFrames: two periods, so a
// late wake-up of the thread does not run it dry, and never less than kMinAheadFrames.
constexpr int kBlockFrames = 256;
constexpr int kMinAheadFrames = 512;
constexpr std::size_t kRingFrames = 16384;  // a power of two, above any fill asked for
// A note's frame may be drawn a little late; its sound is placed this much after the latest
// moment it could still be rendered, as the default output does.
constexpr int64_t kWakeMarginNs = 4000000;
constexpr int64_t kDropReportNs = 1000000000;

class JackBridge {
  public:
    JackBridge(jack_client_t* client, bool audio, bool midi);
    ~JackBridge();
    JackBridge(const JackBridge&) = delete;
    JackBridge& operator=(const JackBridge&) = delete;

    bool ok() const { return ok_; }
    double rate() const { return rate_; }
    void start(KnobOutput* output);
    void post(const MidiEvent& e);
    void watch();

  private:
    static int process(jack_nframes_t frames, void* self);
    static int bufferSize(jack_nframes_t frames, void* self);
    static void shutdown(jack_status_t code, const char* reason, void* self);
    static void writeMidi(void* buffer, int frame, const uint8_t* bytes, int size);
    void copyOut(jack_nframes_t frames, jack_nframes_t first);
    void renderLoop();
    void fill();
    void connectPlayback();
    int64_t soundsAtNs(jack_nframes_t frame) const;

  public:
    jack_client_t* client() const { return client_; }

  private:
    jack_client_t* client_;
    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    jack_port_t* midi_ = nullptr;
    bool ok_ = false;
    double rate_ = 0.0;
    int period_ = 0;
    std::atomic<int> ahead_{0};  // frames the renderer keeps in the ring: follows the period
    int64_t latencyNs_ = 0;
    KnobOutput* output_ = nullptr;

    // Audio ring: the render thread writes frames [read_, write_) ahead of the callback, which
    // reads them. Each index has one writer; the callback advances read_ by a whole period
    // even when the ring ran short (silence), so a ring frame always sounds on JACK frame
    // ringFrame + offset_.
    std::vector<float> ringL_, ringR_, blockL_, blockR_;
    std::atomic<int64_t> read_{0};
    std::atomic<int64_t> write_{0};
    std::atomic<int64_t> offset_{0};
    std::atomic<bool> offsetKnown_{false};
    std::atomic<uint64_t> shortFrames_{0};  // silence for frames not rendered in time
    uint64_t shortReported_ = 0;
    int64_t lastShortReportNs_ = 0;
    sem_t wake_{};
    std::atomic<bool> stopping_{false};
    std::thread renderer_;

    // MIDI: events from the main thread, those the full queue turned away counted there.
    MidiQueue queue_;
    MidiSchedule* schedule_ = nullptr;
    uint64_t dropped_ = 0;
    uint64_t droppedReported_ = 0;
    int64_t lastDropReportNs_ = 0;

    std::atomic<bool> gone_{false};
    bool goneReported_ = false;
    // Set once start() has made everything the callback reads: the callback does nothing
    // before. Release and acquire hand those fields over, whatever libjack does in between.
    std::atomic<bool> started_{false};
};

JackBridge* g_bridge = nullptr;
// Written before the client is activated, read by its callback after started_'s acquire.
JackPeriodHook g_periodHook = nullptr;
// The sequencer's side of midi_out; it goes at exit, when no frame runs any more.
std::unique_ptr<MidiNotes> g_midiNotes;

int aheadFor(int period) {
    return std::clamp(2 * period, kMinAheadFrames, static_cast<int>(kRingFrames) - kBlockFrames);
}

void say(const char* text) { report(text); }

JackBridge::JackBridge(jack_client_t* client, bool audio, bool midi) : client_(client) {
    sem_init(&wake_, 0, 0);
    rate_ = jack_get_sample_rate(client_);
    period_ = static_cast<int>(jack_get_buffer_size(client_));
    if (audio) {
        left_ = jack_port_register(client_, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        right_ = jack_port_register(client_, "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!left_ || !right_) return;
        ahead_.store(aheadFor(period_), std::memory_order_relaxed);
        ringL_.assign(kRingFrames, 0.0f);
        ringR_.assign(kRingFrames, 0.0f);
        blockL_.assign(kBlockFrames, 0.0f);
        blockR_.assign(kBlockFrames, 0.0f);
    }
    if (midi) {
        midi_ =
            jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!midi_) return;
    }
    jack_on_info_shutdown(client_, shutdown, this);
    ok_ = jack_set_process_callback(client_, process, this) == 0 &&
          jack_set_buffer_size_callback(client_, bufferSize, this) == 0;
}

JackBridge::~JackBridge() {
    // The client goes first: its callback reads what the rest holds.
    jack_client_close(client_);
    stopping_.store(true, std::memory_order_release);
    sem_post(&wake_);
    if (renderer_.joinable()) renderer_.join();
    delete schedule_;
    sem_destroy(&wake_);
}

void JackBridge::start(KnobOutput* output) {
    // A frame rendered now sounds at most a ring's fill and a period later: a note is placed
    // after that, so it is never late for its frame. The MIDI side uses the same delay, or the
    // default output's when the audio does not go through JACK.
    if (output && left_) {
        output_ = output;
        latencyNs_ =
            static_cast<int64_t>((ahead_ + period_ + kBlockFrames) * kNanosPerSecond / rate_) +
            kWakeMarginNs;
        output_->openHosted(latencyNs_);
        renderer_ = std::thread([this] { renderLoop(); });
    } else if (KnobOutput* playing = KnobOutput::playing()) {
        latencyNs_ = playing->latencyNs();
    }
    if (midi_) schedule_ = new MidiSchedule(queue_, kFramesPerSecond, latencyNs_);
    started_.store(true, std::memory_order_release);
    if (jack_activate(client_) != 0) {
        say("cannot start the JACK client");
        return;
    }
    if (left_) connectPlayback();
}

void JackBridge::connectPlayback() {
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput);
    if (!ports) return;
    if (ports[0]) jack_connect(client_, jack_port_name(left_), ports[0]);
    if (ports[0] && ports[1]) jack_connect(client_, jack_port_name(right_), ports[1]);
    jack_free(ports);
}

void JackBridge::post(const MidiEvent& e) {
    if (!midi_ || gone_.load(std::memory_order_acquire)) return;
    if (!queue_.push(e)) ++dropped_;
}

void JackBridge::watch() {
    if (gone_.load(std::memory_order_acquire) && !goneReported_) {
        goneReported_ = true;
        say("the JACK server has gone away; Gyrotone goes on without its JACK ports");
    }
    const int64_t now = monotonicNow();
    const uint64_t shortFrames = shortFrames_.load(std::memory_order_relaxed);
    if (shortFrames != shortReported_ && now - lastShortReportNs_ >= kDropReportNs &&
        !gone_.load(std::memory_order_acquire)) {
        report("the knobs were not rendered in time for JACK: " + std::to_string(shortFrames) +
               " frames of silence");
        shortReported_ = shortFrames;
        lastShortReportNs_ = now;
    }
    if (dropped_ != droppedReported_ && now - lastDropReportNs_ >= kDropReportNs) {
        report(std::to_string(dropped_) + " MIDI events dropped: the queue to JACK was full");
        droppedReported_ = dropped_;
        lastDropReportNs_ = now;
    }
}

void JackBridge::shutdown(jack_status_t, const char*, void* self) {
    // On a thread of the library: only the flag, the main thread says it.
    static_cast<JackBridge*>(self)->gone_.store(true, std::memory_order_release);
}

// JACK's clock is not the monotonic clock the frames are timed by (it runs on the raw one, which
// the time service does not slew): its reading is moved by how far the two stand apart now.
int64_t JackBridge::soundsAtNs(jack_nframes_t frame) const {
    const int64_t jackNow = static_cast<int64_t>(jack_get_time()) * 1000;
    const int64_t apart = monotonicNow() - jackNow;
    return static_cast<int64_t>(jack_frames_to_time(client_, frame)) * 1000 + apart;
}

// The callback's side of the ring: what is rendered, then silence where the renderer fell
// behind; then the renderer is woken to fill up again. sem_post neither blocks nor allocates.
void JackBridge::copyOut(jack_nframes_t frames, jack_nframes_t first) {
    auto* left = static_cast<float*>(jack_port_get_buffer(left_, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(right_, frames));
    const int64_t read = read_.load(std::memory_order_relaxed);
    offset_.store(static_cast<int64_t>(first) - read, std::memory_order_relaxed);
    offsetKnown_.store(true, std::memory_order_release);
    // Acquire: the frames below write_ are written.
    const int64_t ready =
        std::clamp<int64_t>(write_.load(std::memory_order_acquire) - read, 0, frames);
    for (int64_t i = 0; i < ready; ++i) {
        const std::size_t at = static_cast<std::size_t>(read + i) % kRingFrames;
        left[i] = ringL_[at];
        right[i] = ringR_[at];
    }
    std::fill(left + ready, left + frames, 0.0f);
    std::fill(right + ready, right + frames, 0.0f);
    // Before the renderer's first block the ring is empty by design, not short.
    if (ready < frames && write_.load(std::memory_order_relaxed) > 0)
        shortFrames_.fetch_add(static_cast<uint64_t>(frames - ready), std::memory_order_relaxed);
    // Release: the renderer may write over these frames once it sees the new read index.
    read_.store(read + frames, std::memory_order_release);
    sem_post(&wake_);
}

void JackBridge::writeMidi(void* buffer, int frame, const uint8_t* bytes, int size) {
    // A full port buffer loses the event, as a full queue does.
    jack_midi_event_write(buffer, static_cast<jack_nframes_t>(frame), bytes,
                          static_cast<size_t>(size));
}

// A new period size (the user changed it on the server): the ring keeps two of them.
int JackBridge::bufferSize(jack_nframes_t frames, void* self) {
    static_cast<JackBridge*>(self)->ahead_.store(aheadFor(static_cast<int>(frames)),
                                                 std::memory_order_relaxed);
    return 0;
}

int JackBridge::process(jack_nframes_t frames, void* self) {
    auto* b = static_cast<JackBridge*>(self);
    if (!b->started_.load(std::memory_order_acquire)) return 0;
    const jack_nframes_t first = jack_last_frame_time(b->client_);
    if (g_periodHook) g_periodHook(frames, first, b->soundsAtNs(first));
    if (b->output_) b->copyOut(frames, first);
    if (b->schedule_) {
        void* buffer = jack_port_get_buffer(b->midi_, frames);
        jack_midi_clear_buffer(buffer);
        b->schedule_->period(b->soundsAtNs(first), static_cast<int>(frames), b->rate_, writeMidi,
                             buffer);
    }
    return 0;
}

void JackBridge::renderLoop() {
    // The renderer feeds the real-time callback, so it runs just below it where JACK runs real
    // time; without the right to, it stays as it is (and the ring's fill covers the difference).
    if (jack_is_realtime(client_)) {
        sched_param param{};
        param.sched_priority = std::max(1, jack_client_real_time_priority(client_) - 1);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    while (!stopping_.load(std::memory_order_acquire)) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        if (stopping_.load(std::memory_order_acquire)) return;
        fill();
    }
}

// Render blocks until the ring holds `ahead_` frames, each with the time its JACK frame sounds.
// A renderer that fell behind skips to the callback's read position: those frames went out as
// silence already.
void JackBridge::fill() {
    if (!offsetKnown_.load(std::memory_order_acquire)) return;
    const int64_t offset = offset_.load(std::memory_order_relaxed);
    int64_t write = write_.load(std::memory_order_relaxed);
    for (;;) {
        const int64_t read = read_.load(std::memory_order_acquire);
        write = std::max(write, read);
        if (write + kBlockFrames - read > ahead_.load(std::memory_order_relaxed)) break;
        const auto frame = static_cast<jack_nframes_t>(write + offset);
        output_->mix(kBlockFrames, blockL_.data(), blockR_.data(), soundsAtNs(frame));
        for (int i = 0; i < kBlockFrames; ++i) {
            const std::size_t at = static_cast<std::size_t>(write + i) % kRingFrames;
            ringL_[at] = blockL_[static_cast<std::size_t>(i)];
            ringR_[at] = blockR_[static_cast<std::size_t>(i)];
        }
        write += kBlockFrames;
        // Release: the callback that sees the new index sees the frames.
        write_.store(write, std::memory_order_release);
    }
}

void postEvent(void*, const MidiEvent& e) { g_bridge->post(e); }

}  // namespace

void quietly(const char*) {}

// Only a question: libjack's own lines on the missing server would bury the program's one.
bool jackServerRuns() {
    jack_set_error_function(quietly);
    jack_set_info_function(quietly);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    jack_set_error_function(nullptr);
    jack_set_info_function(nullptr);
    if (!client) return false;
    jack_client_close(client);
    return true;
}

jack_client_t* jackClient() { return g_bridge ? g_bridge->client() : nullptr; }

void jackSetPeriodHook(JackPeriodHook hook) { g_periodHook = hook; }

bool jackOpen(bool audio, bool midi, bool session) {
    if (!audio && !midi && !session) return false;
    // A server is the user's to start: the program only joins one that runs.
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!client) {
        say(audio  ? "no JACK server is running: playing through the default output instead"
            : midi ? "no JACK server is running: no MIDI out"
                   : "no JACK server is running: the session is not followed");
        return false;
    }
    g_bridge = new JackBridge(client, audio, midi);
    if (!g_bridge->ok()) {
        say("cannot make the JACK client's ports: playing through the default output");
        delete g_bridge;
        g_bridge = nullptr;
        return false;
    }
    // The sequencer's events go to the client once its listeners take jackMidiNotes().
    if (midi) g_midiNotes = std::make_unique<MidiNotes>(postEvent, nullptr);
    if (!audio) return false;
    KnobOutput::setSampleRate(g_bridge->rate());
    return true;
}

// The bridge, like the knobs and their output, lives until the process ends: closing the
// client at exit could wait on a server that has gone away.
void jackStart(KnobOutput* output) {
    if (g_bridge) g_bridge->start(output);
}

SequencerListener* jackMidiNotes() { return g_midiNotes.get(); }

void jackWatch() {
    if (g_bridge) g_bridge->watch();
}
