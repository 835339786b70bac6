// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK client: the knobs' mix on out_L/out_R, and MIDI on midi_out (see jack_output.h). All
// calls into JACK are in this file.
//
// A server that goes away is waited for by a thread of the bridge: it lets go of the dead client,
// keeps the knobs silent and the MIDI queue empty meanwhile, and tries about once a second to
// join again. When the server is back it joins it as before, with the same ports, connects them
// to the system playback and makes again the connections the user had made to other clients,
// now or as soon as those clients' ports are there again.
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
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/io/midi_notes.h"
#include "app/io/midi_schedule.h"
#include "app/model/beat.h"
#include "knobs/knob_output.h"
#include "state/clock.h"
#include "state/report.h"
#include "state/retry_pacer.h"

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
// While the server is gone, the knobs' due notes and the MIDI events are let go this often: the
// queues never fill, and nothing stale is played to the server that comes back.
constexpr int64_t kSilenceTickNs = 100000000;

// Connections that wait for their clients are tried this often: a client that is back is
// connected within a quarter of a second of its start.
constexpr int64_t kLinkRetryNs = 250000000;

// A hush fades the output out over this many frames rather than stepping it to zero: a click
// would be a sound after the stop.
constexpr int kHushFadeFrames = 48;
constexpr int64_t kNoFrame = -1;
// The sequencer hears of a stop in the frame after the callback did, or in the one after that
// when its frame was drawn late; the notes it struck until then are stamped by then.
constexpr int64_t kStopHeardWithinNs = 3 * kFrameNs;

// The ports of one client, and the connections of ours to other clients' ports.
struct Ports {
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    jack_port_t* midi = nullptr;
};
using Link = std::pair<std::string, std::string>;  // our port's short name, theirs in full

class JackBridge {
  public:
    JackBridge(jack_client_t* client, bool audio, bool midi);
    ~JackBridge();
    JackBridge(const JackBridge&) = delete;
    JackBridge& operator=(const JackBridge&) = delete;

    bool ok() const { return ok_; }
    double rate() const { return rate_; }
    //! Whether the server is gone and the bridge waits for it; libjack's complaints are not
    //! told meanwhile (any thread).
    bool gone() const { return gone_.load(std::memory_order_acquire); }
    void start(KnobOutput* output);
    void post(const MidiEvent& e);
    void watch();
    void hushFrom(jack_nframes_t frame);

  private:
    static int process(jack_nframes_t frames, void* self);
    static int bufferSize(jack_nframes_t frames, void* self);
    static void shutdown(jack_status_t code, const char* reason, void* self);
    static void portConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* self);
    static void writeMidi(void* buffer, int frame, const uint8_t* bytes, int size);
    bool join(jack_client_t* client);
    void activate();
    void copyOut(jack_nframes_t frames, jack_nframes_t first);
    void renderLoop();
    void fill();
    void letGoOfRendered(int64_t write, int64_t offset);
    void hush(float* left, float* right, jack_nframes_t frames, jack_nframes_t first);
    void connectPlayback();
    bool remakeLinks();
    void watchServer();
    void comeBack();
    bool rejoin();
    void letGoOfQueues(int64_t nowNs);
    jack_port_t* ourPort(const std::string& shortName) const;
    void sleepAtMost(int64_t ns);

  public:
    jack_client_t* client() const { return client_; }

  private:
    // The client and its ports: replaced by the watcher thread when the server comes back,
    // while neither the old client's callbacks nor the renderer run.
    jack_client_t* client_;
    Ports ports_;
    const bool audio_;
    const bool midi_;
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
    // A hush: the callback's, from its frame on, until the renderer has let go of every sound
    // and note and says from which JACK frame on its frames are clean. hushAsked_ counts the
    // hushes, hushDone_ those the renderer has let go for; both atomics of one writer each.
    int64_t hushFrame_ = kNoFrame;  // the callback's own
    std::atomic<int64_t> hushAskedFrame_{kNoFrame};
    std::atomic<unsigned> hushAsked_{0};
    std::atomic<unsigned> hushDone_{0};
    std::atomic<int64_t> cleanFrom_{kNoFrame};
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

    // The server's losses and returns, counted by the threads that find them and told by the
    // main thread, each once.
    std::atomic<bool> gone_{false};
    std::atomic<unsigned> losses_{0};
    std::atomic<unsigned> returns_{0};
    unsigned lossesTold_ = 0;
    unsigned returnsTold_ = 0;

    // The connections of our ports to other clients, as libjack's notification thread reports
    // them, and those to make again on a server that came back; the watcher makes them. The
    // lock is never held by the process callback, nor while calling the server.
    std::mutex linksLock_;
    std::set<Link> links_;
    std::set<Link> pending_;
    sem_t watch_{};
    std::atomic<bool> ending_{false};
    std::thread watcher_;
    // Set once start() has made everything the callback reads: the callback does nothing
    // before. Release and acquire hand those fields over, whatever libjack does in between.
    std::atomic<bool> started_{false};
};

// Written before the client is activated, read by its callback after started_'s acquire.
JackPeriodHook g_periodHook = nullptr;
// Written before the client is activated, read by the watcher thread it starts.
JackJoinHook g_joinHook = nullptr;
// Atomic: libjack's threads read it, for its complaints.
std::atomic<JackBridge*> g_bridge{nullptr};
// The sequencer's side of midi_out; it goes at exit, when no frame runs any more.
std::unique_ptr<MidiNotes> g_midiNotes;

int aheadFor(int period) {
    return std::clamp(2 * period, kMinAheadFrames, static_cast<int>(kRingFrames) - kBlockFrames);
}

void say(const char* text) { report(text); }

// libjack's complaints, as its own default prints them, but for those while the server is gone
// (a dead socket, a closed client, each try to join again): its loss is said once instead.
void jackError(const char* text) {
    const JackBridge* bridge = g_bridge.load(std::memory_order_acquire);
    if (bridge && bridge->gone()) return;
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

JackBridge::JackBridge(jack_client_t* client, bool audio, bool midi)
    : client_(nullptr), audio_(audio), midi_(midi) {
    sem_init(&wake_, 0, 0);
    sem_init(&watch_, 0, 0);
    if (audio) {
        ringL_.assign(kRingFrames, 0.0f);
        ringR_.assign(kRingFrames, 0.0f);
        blockL_.assign(kBlockFrames, 0.0f);
        blockR_.assign(kBlockFrames, 0.0f);
    }
    ok_ = join(client);
}

JackBridge::~JackBridge() {
    // The watcher goes first, then the client: its callback reads what the rest holds.
    ending_.store(true, std::memory_order_release);
    sem_post(&watch_);
    if (watcher_.joinable()) watcher_.join();
    if (client_) jack_client_close(client_);
    stopping_.store(true, std::memory_order_release);
    sem_post(&wake_);
    if (renderer_.joinable()) renderer_.join();
    delete schedule_;
    sem_destroy(&watch_);
    sem_destroy(&wake_);
}

// Take client (never nullptr) as the bridge's: its ports, as the options ask, and the callbacks,
// not active yet. False when the ports or callbacks cannot be made.
bool JackBridge::join(jack_client_t* client) {
    client_ = client;
    ports_ = Ports{};
    rate_ = jack_get_sample_rate(client_);
    period_ = static_cast<int>(jack_get_buffer_size(client_));
    ahead_.store(aheadFor(period_), std::memory_order_relaxed);
    if (audio_) {
        ports_.left =
            jack_port_register(client_, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ports_.right =
            jack_port_register(client_, "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!ports_.left || !ports_.right) return false;
    }
    if (midi_) {
        ports_.midi =
            jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!ports_.midi) return false;
    }
    // The session's ports, on the first client and on every one after it.
    if (g_joinHook && !g_joinHook(client_)) return false;
    jack_on_info_shutdown(client_, shutdown, this);
    return jack_set_process_callback(client_, process, this) == 0 &&
           jack_set_buffer_size_callback(client_, bufferSize, this) == 0 &&
           jack_set_port_connect_callback(client_, portConnect, this) == 0;
}

// Start the client's callbacks, and connect its outputs as at start-up.
void JackBridge::activate() {
    if (jack_activate(client_) != 0) {
        say("cannot start the JACK client");
        return;
    }
    if (ports_.left) connectPlayback();
}

void JackBridge::start(KnobOutput* output) {
    // A frame rendered now sounds at most a ring's fill and a period later: a note is placed
    // after that, so it is never late for its frame. The MIDI side uses the same delay, or the
    // default output's when the audio does not go through JACK.
    if (output && ports_.left) {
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
    activate();
    watcher_ = std::thread([this] { watchServer(); });
}

void JackBridge::connectPlayback() {
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput);
    if (!ports) return;
    if (ports[0]) jack_connect(client_, jack_port_name(ports_.left), ports[0]);
    if (ports[0] && ports[1]) jack_connect(client_, jack_port_name(ports_.right), ports[1]);
    jack_free(ports);
}

void JackBridge::post(const MidiEvent& e) {
    if (!midi_ || gone_.load(std::memory_order_acquire)) return;
    if (!queue_.push(e)) ++dropped_;
}

void JackBridge::watch() {
    // Each loss before its return: a server that came back within a frame is told as both.
    if (losses_.load(std::memory_order_acquire) != lossesTold_) {
        lossesTold_ = losses_.load(std::memory_order_acquire);
        say("the JACK server has gone away; Gyrotone goes on without its JACK ports until it is "
            "back");
    }
    if (returns_.load(std::memory_order_acquire) != returnsTold_ &&
        returnsTold_ + 1 <= lossesTold_) {
        returnsTold_ = returns_.load(std::memory_order_acquire);
        say(audio_ ? "the JACK server is back: Gyrotone has joined it again, its outputs "
                     "connected to the system playback"
                   : "the JACK server is back: Gyrotone has joined it again");
        // A synthesizer or a sequencer on the new server has not heard the programs or Start.
        if (g_midiNotes) g_midiNotes->announce();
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
    // On a thread of the library: the flag, the count the main thread tells, and the watcher
    // woken (sem_post neither blocks nor allocates).
    auto* b = static_cast<JackBridge*>(self);
    b->gone_.store(true, std::memory_order_release);
    b->losses_.fetch_add(1, std::memory_order_acq_rel);
    sem_post(&b->watch_);
}

// On libjack's notification thread, for every connection made or broken on the server: those of
// our ports are remembered. A server closing breaks them all, which says nothing of what the
// user wants: once it is gone, nothing changes.
void JackBridge::portConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* self) {
    auto* bridge = static_cast<JackBridge*>(self);
    if (bridge->gone()) return;
    jack_port_t* pa = jack_port_by_id(bridge->client_, a);
    jack_port_t* pb = jack_port_by_id(bridge->client_, b);
    if (!pa || !pb) return;
    const bool oursA = jack_port_is_mine(bridge->client_, pa) != 0;
    const bool oursB = jack_port_is_mine(bridge->client_, pb) != 0;
    if (oursA == oursB) return;
    const Link link{jack_port_short_name(oursA ? pa : pb), jack_port_name(oursA ? pb : pa)};
    const std::lock_guard<std::mutex> lock(bridge->linksLock_);
    if (connect)
        bridge->links_.insert(link);
    else
        bridge->links_.erase(link);
}

// JACK's clock is not the monotonic clock the frames are timed by (it runs on the raw one, which
// the time service does not slew): its reading is moved by how far the two stand apart now.
// The callback's side of the ring: what is rendered, then silence where the renderer fell
// behind; then the renderer is woken to fill up again. sem_post neither blocks nor allocates.
void JackBridge::copyOut(jack_nframes_t frames, jack_nframes_t first) {
    auto* left = static_cast<float*>(jack_port_get_buffer(ports_.left, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(ports_.right, frames));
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
    hush(left, right, frames, first);
    // Before the renderer's first block the ring is empty by design, not short.
    if (ready < frames && write_.load(std::memory_order_relaxed) > 0)
        shortFrames_.fetch_add(static_cast<uint64_t>(frames - ready), std::memory_order_relaxed);
    // Release: the renderer may write over these frames once it sees the new read index.
    read_.store(read + frames, std::memory_order_release);
    sem_post(&wake_);
}

// The callback asks for a hush from a frame of the period it runs: the renderer is woken to let
// go (copyOut wakes it), and the frames are silenced from there until it has.
void JackBridge::hushFrom(jack_nframes_t frame) {
    if (!output_) return;
    hushFrame_ = frame;
    hushAskedFrame_.store(frame, std::memory_order_relaxed);
    hushAsked_.fetch_add(1, std::memory_order_release);
}

// What the renderer made before it let go is silenced from the hush's frame on: a fade over
// kHushFadeFrames, then nothing, until the frames it rendered after letting go come.
void JackBridge::hush(float* left, float* right, jack_nframes_t frames, jack_nframes_t first) {
    if (hushFrame_ == kNoFrame) return;
    const bool done =
        hushDone_.load(std::memory_order_acquire) == hushAsked_.load(std::memory_order_relaxed);
    const int64_t clean = done ? cleanFrom_.load(std::memory_order_relaxed) : kNoFrame;
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const int64_t frame = static_cast<int64_t>(first) + i;
        // Frame numbers wrap with JACK's 32-bit clock: they are compared as distances.
        const auto since = static_cast<int32_t>(static_cast<uint32_t>(frame - hushFrame_));
        if (since < 0) continue;
        if (clean != kNoFrame && static_cast<int32_t>(static_cast<uint32_t>(frame - clean)) >= 0)
            break;
        const float gain =
            since < kHushFadeFrames ? 1.0f - static_cast<float>(since) / kHushFadeFrames : 0.0f;
        left[i] *= gain;
        right[i] *= gain;
    }
    const int64_t end = static_cast<int64_t>(first) + frames;
    if (clean != kNoFrame && static_cast<int32_t>(static_cast<uint32_t>(end - clean)) >= 0)
        hushFrame_ = kNoFrame;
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
    if (g_periodHook) g_periodHook(frames, first, jackFrameNs(b->client_, first));
    if (b->output_) b->copyOut(frames, first);
    if (b->schedule_) {
        void* buffer = jack_port_get_buffer(b->ports_.midi, frames);
        jack_midi_clear_buffer(buffer);
        b->schedule_->period(jackFrameNs(b->client_, first), static_cast<int>(frames), b->rate_,
                             writeMidi, buffer);
    }
    return 0;
}

void JackBridge::renderLoop() {
    // Named, so that its share of a core can be told from the rest of the program's.
    pthread_setname_np(pthread_self(), "knob-render");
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
        const unsigned asked = hushAsked_.load(std::memory_order_acquire);
        if (asked != hushDone_.load(std::memory_order_relaxed) &&
            offsetKnown_.load(std::memory_order_acquire)) {
            letGoOfRendered(write_.load(std::memory_order_relaxed),
                            offset_.load(std::memory_order_relaxed));
            hushDone_.store(asked, std::memory_order_release);
        }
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
        output_->mix(kBlockFrames, blockL_.data(), blockR_.data(), jackFrameNs(client_, frame));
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

// After a hush: every voice ends and the notes waiting for the output go, and those the
// sequencer struck before it heard of the stop with them: the step foretold for after the stop
// never sounds. The frames rendered from write on are clean.
void JackBridge::letGoOfRendered(int64_t write, int64_t offset) {
    const auto frame = static_cast<jack_nframes_t>(hushAskedFrame_.load(std::memory_order_relaxed));
    const int64_t stopNs = jackFrameNs(client_, frame);
    output_->takeBack(stopNs, stopNs + kStopHeardWithinNs);
    cleanFrom_.store(std::max(write, read_.load(std::memory_order_acquire)) + offset,
                     std::memory_order_relaxed);
}

// [SECTION] The server going away and coming back

// The watcher: asleep while the server runs, but for connections that wait for their clients
// (tried four times a second); when the server has gone, it comes back with it.
void JackBridge::watchServer() {
    while (!ending_.load(std::memory_order_acquire)) {
        if (remakeLinks()) {
            while (sem_wait(&watch_) != 0 && errno == EINTR) {
            }
        } else {
            sleepAtMost(kLinkRetryNs);
        }
        if (ending_.load(std::memory_order_acquire)) return;
        if (gone()) comeBack();
    }
}

// Sleep ns at most; the bridge's end wakes it sooner.
void JackBridge::sleepAtMost(int64_t ns) {
    const int64_t until = monotonicNow() + ns;
    const timespec deadline{static_cast<time_t>(until / 1000000000),
                            static_cast<long>(until % 1000000000)};
    while (sem_clockwait(&watch_, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
}

// While no client runs, the watcher stands in for the callbacks that take from the queues.
void JackBridge::letGoOfQueues(int64_t nowNs) {
    if (output_) output_->silence(nowNs);
    if (schedule_) schedule_->drop();
}

// The renderer is stopped (it reads the client's clock), the dead client closed (which ends its
// threads in libjack, and lets the library forget the server); then a join is tried about once a
// second until it takes or the bridge ends. The frames meanwhile go on, and the sequencer with
// them.
void JackBridge::comeBack() {
    stopping_.store(true, std::memory_order_release);
    sem_post(&wake_);
    if (renderer_.joinable()) renderer_.join();
    stopping_.store(false, std::memory_order_release);
    jack_client_close(client_);
    client_ = nullptr;
    RetryPacer retry;
    retry.lost(monotonicNow());
    for (;;) {
        const int64_t now = monotonicNow();
        letGoOfQueues(now);
        if (retry.due(now) && rejoin()) break;
        sleepAtMost(std::min(std::max<int64_t>(retry.untilDue(monotonicNow()), 1), kSilenceTickNs));
        if (ending_.load(std::memory_order_acquire)) return;
    }
}

// One try: a client on the server that runs now, with the ports and callbacks as at start-up, the
// ring empty for the new server's frame clock, the renderer started again, and the connections
// made at once where their ports are there. False when no server answers (or it refuses the
// ports): the next try is a second later.
bool JackBridge::rejoin() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!client) return false;
    if (!join(client)) {
        jack_client_close(client_);
        client_ = nullptr;
        return false;
    }
    read_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_relaxed);
    offsetKnown_.store(false, std::memory_order_relaxed);
    // A hush on the old server's frames is nothing to the new one.
    hushFrame_ = kNoFrame;
    hushDone_.store(hushAsked_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(linksLock_);
        pending_.insert(links_.begin(), links_.end());
        links_.clear();
    }
    gone_.store(false, std::memory_order_release);
    // A server started again at another rate: the knobs sound at their pitch on it.
    if (output_) output_->changeRate(rate_);
    if (output_) renderer_ = std::thread([this] { renderLoop(); });
    activate();
    returns_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// Any port of the client's, the session's midi_in too (jackSetJoinHook).
jack_port_t* JackBridge::ourPort(const std::string& shortName) const {
    const std::string full = std::string(jack_get_client_name(client_)) + ":" + shortName;
    jack_port_t* port = jack_port_by_name(client_, full.c_str());
    return port && jack_port_is_mine(client_, port) ? port : nullptr;
}

// The connections that wait, made where the other client's port is there; one whose port is
// not there yet, or whose client is not active yet (the server refuses to connect it), waits
// on. True when none waits. The lock is let go while the server is asked: it reports the new
// connection to portConnect, which takes the lock, before it answers.
bool JackBridge::remakeLinks() {
    std::set<Link> waiting;
    {
        const std::lock_guard<std::mutex> lock(linksLock_);
        waiting = pending_;
    }
    if (!client_ || gone()) return waiting.empty();
    for (const Link& link : waiting) {
        jack_port_t* ours = ourPort(link.first);
        if (ours && !jack_port_by_name(client_, link.second.c_str())) continue;
        // A connection goes from an output to an input: to midi_in, from theirs.
        const bool input = ours && (jack_port_flags(ours) & JackPortIsInput) != 0;
        const char* from = input ? link.second.c_str() : ours ? jack_port_name(ours) : nullptr;
        const char* to = input ? jack_port_name(ours) : link.second.c_str();
        const int made = ours ? jack_connect(client_, from, to) : 0;
        if (made != 0 && made != EEXIST) continue;
        const std::lock_guard<std::mutex> lock(linksLock_);
        pending_.erase(link);
    }
    const std::lock_guard<std::mutex> lock(linksLock_);
    return pending_.empty();
}

void postEvent(void*, const MidiEvent& e) { g_bridge.load(std::memory_order_relaxed)->post(e); }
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

bool jackSetJoinHook(JackJoinHook hook) {
    g_joinHook = hook;
    JackBridge* bridge = g_bridge.load(std::memory_order_acquire);
    return bridge && hook(bridge->client());
}

void jackSetPeriodHook(JackPeriodHook hook) { g_periodHook = hook; }

void jackHushFrom(jack_nframes_t frame) {
    if (JackBridge* bridge = g_bridge.load(std::memory_order_relaxed)) bridge->hushFrom(frame);
}

int64_t jackFrameNs(jack_client_t* client, jack_nframes_t frame) {
    const int64_t jackNow = static_cast<int64_t>(jack_get_time()) * 1000;
    const int64_t apart = monotonicNow() - jackNow;
    return static_cast<int64_t>(jack_frames_to_time(client, frame)) * 1000 + apart;
}

bool jackOpen(bool audio, bool midi, bool session) {
    if (!audio && !midi && !session) return false;
    // A server is the user's to start: the program only joins one that runs.
    jack_set_error_function(jackError);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!client) {
        say(audio  ? "no JACK server is running: playing through the default output instead"
            : midi ? "no JACK server is running: no MIDI out"
                   : "no JACK server is running: the session is not followed");
        return false;
    }
    auto* bridge = new JackBridge(client, audio, midi);
    if (!bridge->ok()) {
        say("cannot make the JACK client's ports: playing through the default output");
        delete bridge;
        return false;
    }
    g_bridge.store(bridge, std::memory_order_release);
    // The sequencer's events go to the client once its listeners take jackMidiNotes().
    if (midi) g_midiNotes = std::make_unique<MidiNotes>(postEvent, nullptr);
    if (!audio) return false;
    KnobOutput::setSampleRate(bridge->rate());
    return true;
}

// The bridge, like the knobs and their output, lives until the process ends: closing the
// client at exit could wait on a server that has gone away.
void jackStart(KnobOutput* output) {
    if (JackBridge* bridge = g_bridge.load(std::memory_order_relaxed)) bridge->start(output);
}

SequencerListener* jackMidiNotes() { return g_midiNotes.get(); }

void jackWatch() {
    if (JackBridge* bridge = g_bridge.load(std::memory_order_relaxed)) bridge->watch();
}
