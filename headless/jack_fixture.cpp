// SPDX-License-Identifier: GPL-3.0-or-later
// JACK for the end-to-end tests (see jack_fixture.h).
#include "jack_fixture.h"

#include <dirent.h>
#include <jack/midiport.h>
#include <jack/transport.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace e2e {

namespace {

// A server not yet up, or gone, is what some tests wait for: libjack's complaints about it
// would only fill the log. The last few are kept, for a client that could not be made.
std::mutex g_complaintsLock;
// Oldest line first, shared by the whole process; touch it only with g_complaintsLock held.
std::deque<std::string> g_complaints;

// libjack's error handler. The text is copied, and a seventh line pushes out the oldest, so a long
// wait for a server cannot make the list grow.
void keepComplaint(const char* line) {
    const std::lock_guard<std::mutex> lock(g_complaintsLock);
    g_complaints.emplace_back(line);
    if (g_complaints.size() > 6) g_complaints.pop_front();
}

void quiet(const char*) {}

// Reading does not empty the list, so the lines may include some from earlier attempts, also on
// other servers.
std::string lastComplaints() {
    const std::lock_guard<std::mutex> lock(g_complaintsLock);
    std::string out;
    for (const std::string& line : g_complaints) out += "\n  libjack: " + line;
    return out;
}

// The handlers go in before the open, so that the open's own complaints are caught too.
// JackNoStartServer makes an absent server a null return instead of having libjack launch one, and
// JackServerName makes libjack read the extra last argument as the server's name.
jack_client_t* openClient(const std::string& server, const char* name,
                          jack_status_t* status = nullptr) {
    jack_set_error_function(keepComplaint);
    jack_set_info_function(quiet);
    jack_status_t ignored{};
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                            status ? status : &ignored, server.c_str());
}

std::string toHex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

}  // namespace

// The proof that a server is up is that it accepts a client; the probe is closed at once, so it
// does not stay among the server's clients.
bool JackServer::answers(const std::string& name) {
    jack_client_t* c = openClient(name, "gyrotone-probe");
    if (!c) return false;
    jack_client_close(c);
    return true;
}

// The process id keeps parallel test runs apart and the counter the servers within one run:
// process 4242 gets gyrotone-test-4242-1, then gyrotone-test-4242-2.
std::string JackServer::unusedName() {
    static int serial = 0;
    return "gyrotone-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

JackServer::JackServer(const std::string& dir) : dir_(dir), name_(unusedName()) { ok_ = start(); }

JackServer::JackServer(const std::string& dir, int rate, int period)
    : dir_(dir), name_(unusedName()), rate_(rate), period_(period) {
    ok_ = start();
}

// Spawns jackd on its dummy driver, which needs no sound card, then tries every 50 ms to open a
// client, since a running process does not yet mean a server that answers. It gives up after 10 s,
// or as soon as the process ends. After a time-out the process is still there, and stop() ends it.
// The name stays the same from one start to the next, which startAgain() and the destructor rely
// on.
bool JackServer::start() {
    const std::string log = dir_ + "/jackd-" + name_ + ".log";
    if (!proc_.spawn({"jackd", "-n", name_, "-d", "dummy", "-r", std::to_string(rate_), "-p",
                      std::to_string(period_)},
                     {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"HOME", dir_}}, log, log))
        return false;
    const int64_t end = nowNs() + int64_t{10000} * 1000000;
    while (nowNs() < end && proc_.running()) {
        if (answers(name_)) return true;
        sleepMs(50);
    }
    // Whether the process still runs tells a server that hung from one that quit, such as on a bad
    // rate or period.
    why_ = std::string(proc_.running() ? "took no client within 10 s" : "ended") +
           lastComplaints() + "\n" + logTail();
    return false;
}

bool JackServer::startAgain(int rate, int period) {
    rate_ = rate;
    period_ = period;
    ok_ = start();
    // Started under the same name, it took back the place the killed one may have kept.
    if (ok_) killed_ = false;
    return ok_;
}

// letGo runs when the server is already dead but before the goneMs wait, so what it does falls
// inside the outage. The result is the monotonic time at which the new server was seen to answer,
// or -1 when it did not come up.
int64_t JackServer::restart(int goneMs, const std::function<void()>& letGo, int rate, int period) {
    kill();
    if (letGo) letGo();
    sleepMs(goneMs);
    return startAgain(rate, period) ? nowNs() : -1;
}

// SIGTERM, as a user stops a server, and SIGKILL after five seconds. True when it ended by itself:
// then it has left JACK's registry of servers.
bool JackServer::stop() {
    // A server that is not running counts as ended, also after kill(); that is why the destructor
    // looks at killed_ as well.
    if (!proc_.running()) return true;
    proc_.signal(SIGTERM);
    const int status = proc_.wait(5000);
    proc_.kill();
    // Only a normal exit gives 0 or more: a time-out is -1, and death by SIGTERM (15) is -115.
    return exitCode(status) >= 0;
}

JackServer::~JackServer() {
    // A server that did not end by itself keeps its place in the machine's registry of JACK
    // servers, which has eight and frees one only when a server of the same name starts again:
    // the names here are new every run, so eight such ends would leave no server able to start
    // on the machine. The place is taken back by starting the server once more and stopping it.
    const bool ended = stop();
    if (!ended || killed_) {
        if (start()) stop();
    }
    // A server that was killed leaves its clients' semaphores in /dev/shm, named after it.
    if (DIR* shm = opendir("/dev/shm")) {
        // The underscores on both sides keep the match to this server alone: without the last one,
        // the name ending in -1 would also match the files of the one ending in -12.
        const std::string mark = "_" + name_ + "_";
        while (dirent* e = readdir(shm)) {
            const std::string file = e->d_name;
            if (file.rfind("jack_sem.", 0) == 0 && file.find(mark) != std::string::npos)
                unlink(("/dev/shm/" + file).c_str());
        }
        closedir(shm);
    }
}

void JackServer::kill() {
    // As a crash: it may or may not have left the registry (see the destructor).
    killed_ = true;
    proc_.kill();
}
// SIGSTOP freezes the server with its clients still attached. A frozen process does not act on
// SIGTERM until resume(), so stop() on a paused server waits out its five seconds, kills it and
// returns false.
void JackServer::pause() { proc_.signal(SIGSTOP); }
void JackServer::resume() { proc_.signal(SIGCONT); }

std::string JackServer::logTail(int lines) const {
    return "jackd " + name_ + ", the end of its log:\n" +
           lastLines(readFile(dir_ + "/jackd-" + name_ + ".log"), lines);
}

// All the recording space is set aside here, before the client is activated, because process()
// runs on JACK's real-time thread and must not allocate. Ten seconds at 48000 Hz make 480000
// frames a channel and 7501 transport entries; one entry is used per period, so with periods under
// 64 frames the transport record fills up before the sound does.
JackTap::JackTap(const std::string& server, int seconds) {
    jack_status_t status{};
    client_ = openClient(server, "gyrotone-tap", &status);
    if (!client_) {
        why_ = "no client (status 0x" + toHex(status) + ")" + lastComplaints();
        return;
    }
    const std::size_t frames = static_cast<std::size_t>(seconds) * jack_get_sample_rate(client_);
    left_.assign(frames, 0.0f);
    right_.assign(frames, 0.0f);
    events_.assign(65536, MidiIn{});
    transport_.assign(frames / 64 + 1, TransportAt{});
    inL_ = jack_port_register(client_, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inR_ = jack_port_register(client_, "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inMidi_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Set before jack_activate, which is what starts the calls; JACK does not take a process
    // callback on an active client.
    jack_set_process_callback(client_, process, this);
    const bool ports = inL_ && inR_ && inMidi_;
    if (!ports || jack_activate(client_) != 0) {
        why_ = std::string(ports ? "not activated" : "no ports") + lastComplaints();
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackTap::~JackTap() {
    if (client_) jack_client_close(client_);
}

double JackTap::rate() const { return jack_get_sample_rate(client_); }
int JackTap::period() const { return static_cast<int>(jack_get_buffer_size(client_)); }

// jack_get_ports returns null when nothing matches. The names are copied out before the array is
// given back with jack_free.
std::vector<std::string> JackTap::ports(const std::string& pattern, unsigned long flags) const {
    std::vector<std::string> out;
    const char** found = jack_get_ports(client_, pattern.c_str(), nullptr, flags);
    if (!found) return out;
    for (const char** p = found; *p; ++p) out.emplace_back(*p);
    jack_free(found);
    return out;
}

std::string JackTap::portType(const std::string& port) const {
    jack_port_t* p = jack_port_by_name(client_, port.c_str());
    return p ? jack_port_type(p) : "";
}

std::vector<std::string> JackTap::connections(const std::string& port) const {
    std::vector<std::string> out;
    jack_port_t* p = jack_port_by_name(client_, port.c_str());
    if (!p) return out;
    // The "all" variant may be asked about ports of other clients; jack_port_get_connections is
    // only for the caller's own.
    const char** found = jack_port_get_all_connections(client_, p);
    if (!found) return out;
    for (const char** c = found; *c; ++c) out.emplace_back(*c);
    jack_free(found);
    return out;
}

bool JackTap::waitForPort(const std::string& port, int timeoutMs) const {
    const int64_t end = nowNs() + int64_t{timeoutMs} * 1000000;
    while (nowNs() < end) {
        if (jack_port_by_name(client_, port.c_str())) return true;
        sleepMs(50);
    }
    return false;
}

// Each name is an output port to link to the matching input of the tap; an empty one leaves that
// input alone. A failed link does not keep the later ones from being tried. A link that is already
// there counts as a failure here, unlike in connectWithin().
bool JackTap::connect(const std::string& left, const std::string& right, const std::string& midi) {
    bool ok = true;
    if (!left.empty()) ok &= jack_connect(client_, left.c_str(), jack_port_name(inL_)) == 0;
    if (!right.empty()) ok &= jack_connect(client_, right.c_str(), jack_port_name(inR_)) == 0;
    if (!midi.empty()) ok &= jack_connect(client_, midi.c_str(), jack_port_name(inMidi_)) == 0;
    return ok;
}

// Keeps trying the named links until all are made, for ports that may not exist yet. The deadline
// is checked after an attempt, so even a timeoutMs of 0 tries once.
bool JackTap::connectWithin(const std::string& left, const std::string& right,
                            const std::string& midi, int timeoutMs) {
    std::vector<std::pair<std::string, jack_port_t*>> waiting;
    for (const auto& [from, to] :
         {std::pair{&left, inL_}, std::pair{&right, inR_}, std::pair{&midi, inMidi_}})
        if (!from->empty()) waiting.emplace_back(*from, to);
    const int64_t end = nowNs() + int64_t{timeoutMs} * 1000000;
    for (;;) {
        // EEXIST counts as made: something else may have made the same link first.
        const auto made = [&](const std::pair<std::string, jack_port_t*>& w) {
            const int status = jack_connect(client_, w.first.c_str(), jack_port_name(w.second));
            return status == 0 || status == EEXIST;
        };
        // Links made drop out, so only the missing ones are tried again in the next round.
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), made), waiting.end());
        if (waiting.empty()) return true;
        if (nowNs() >= end) return false;
        sleepMs(20);
    }
}

// Recording again after stop() goes on in the same buffers and on the same first frame, so the
// pause between shows as silence of its true length.
void JackTap::record() { recording_.store(true, std::memory_order_release); }
// A callback that has already passed its check still finishes its period, so the counts may grow
// once more after this returns.
void JackTap::stop() { recording_.store(false, std::memory_order_release); }

// The acquire pairs with the release in process(): samples below the count are complete, and the
// callback writes only from the count on, so this may be called during a recording. left() and
// right() read the count separately and can then differ in length.
std::vector<float> JackTap::left() const {
    const std::size_t n = samples_.load(std::memory_order_acquire);
    return std::vector<float>(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<float> JackTap::right() const {
    const std::size_t n = samples_.load(std::memory_order_acquire);
    return std::vector<float>(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<MidiIn> JackTap::midi() const {
    const std::size_t n = eventCount_.load(std::memory_order_acquire);
    return std::vector<MidiIn>(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
}

// Runs once a period on JACK's thread. It takes no lock: data is written first and its counter
// stored with release after, which is what the reading methods rely on.
int JackTap::process(jack_nframes_t frames, void* self) {
    auto* t = static_cast<JackTap*>(self);
    if (!t->recording_.load(std::memory_order_acquire)) return 0;
    const int64_t first = jack_last_frame_time(t->client_);
    if (t->firstFrame_ < 0) {
        t->firstFrame_ = first;
        // The callback starts some way into its period, so that much is taken off the clock: 480
        // frames at 48000 Hz are 10,000,000 ns.
        t->firstFrameNs_.store(
            nowNs() - static_cast<int64_t>(jack_frames_since_cycle_start(t->client_) * 1e9 /
                                           jack_get_sample_rate(t->client_)),
            std::memory_order_release);
    }
    const auto* l = static_cast<const float*>(jack_port_get_buffer(t->inL_, frames));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(t->inR_, frames));
    // Each period goes where its frames are on the server's clock: a period the tap was not run
    // for (the server skipped it) stays silent in the recording, instead of moving every sound
    // after it a period early against the frames it is measured by.
    const auto since = static_cast<std::size_t>(std::max<int64_t>(0, first - t->firstFrame_));
    // With 256-frame periods, after those at 0 and 256 and a skipped one at 512, the next lands at
    // 768 and leaves 512 to 767 at zero. The maximum keeps published samples from being
    // overwritten; the minimum caps the position at the buffer's end, where n becomes 0.
    const std::size_t at =
        std::min(std::max(since, t->samples_.load(std::memory_order_relaxed)), t->left_.size());
    const std::size_t n = std::min<std::size_t>(frames, t->left_.size() - at);
    std::copy(l, l + n, t->left_.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(r, r + n, t->right_.begin() + static_cast<std::ptrdiff_t>(at));
    t->samples_.store(at + n, std::memory_order_release);

    void* midi = jack_port_get_buffer(t->inMidi_, frames);
    std::size_t count = t->eventCount_.load(std::memory_order_relaxed);
    const jack_nframes_t events = jack_midi_get_event_count(midi);
    // Once the event store is full, later events are dropped and the earlier ones kept.
    for (jack_nframes_t i = 0; i < events && count < t->events_.size(); ++i) {
        jack_midi_event_t e{};
        if (jack_midi_event_get(&e, midi, i) != 0) continue;
        MidiIn& in = t->events_[count++];
        // On the server's frame clock; take firstFrame_ off to get the place in the recording.
        in.frame = first + e.time;
        // Longer messages, such as system exclusive ones, are cut to their first three bytes, and
        // size is the number kept.
        in.size = static_cast<int>(std::min<size_t>(e.size, 3));
        std::copy(e.buffer, e.buffer + in.size, in.bytes);
    }
    t->eventCount_.store(count, std::memory_order_release);

    const std::size_t periods = t->transportCount_.load(std::memory_order_relaxed);
    if (periods < t->transport_.size()) {
        jack_position_t pos{};
        const bool rolling = jack_transport_query(t->client_, &pos) == JackTransportRolling;
        // Beats from the start, counted from 0, or -1 when the master gives no bar and beat. Bar
        // 3, beat 2, tick 960 of 1920 at four beats a bar is 8 + 1 + 0.5 = 9.5. This takes the
        // current bar length to hold for all bars before.
        double beat = -1.0;
        if ((pos.valid & JackPositionBBT) && pos.ticks_per_beat > 0)
            beat = (pos.bar - 1) * static_cast<double>(pos.beats_per_bar) + (pos.beat - 1) +
                   pos.tick / pos.ticks_per_beat;
        t->transport_[periods] = {first, static_cast<int64_t>(pos.frame), rolling, beat};
        t->transportCount_.store(periods + 1, std::memory_order_release);
    }
    return 0;
}

std::vector<JackTap::TransportAt> JackTap::transport() const {
    const std::size_t n = transportCount_.load(std::memory_order_acquire);
    return std::vector<TransportAt>(transport_.begin(),
                                    transport_.begin() + static_cast<std::ptrdiff_t>(n));
}

JackClockSender::JackClockSender(const std::string& server) {
    client_ = openClient(server, "gyrotone-clock");
    if (!client_) return;
    out_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, process, this);
    // From activation on the callback runs, but it sends nothing until play() sets playing_.
    if (!out_ || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackClockSender::~JackClockSender() {
    if (client_) jack_client_close(client_);
}

bool JackClockSender::connect(const std::string& port) {
    return jack_connect(client_, jack_port_name(out_), port.c_str()) == 0;
}

// The script's frames count from the first period that sees playing_, and must be in ascending
// order, as process() stops at the first event not yet due. A call while playing_ is set is
// ignored, because the callback reads script_ without a lock.
void JackClockSender::play(std::vector<MidiOut> script) {
    if (playing_.load(std::memory_order_acquire)) return;
    script_ = std::move(script);
    // Release: the callback that sees playing_ sees the script.
    playing_.store(true, std::memory_order_release);
}

// Appends MIDI clock bytes, 24 to the beat, and returns the frame where a following run carries
// on. At 48000 Hz and 120 bpm a pulse is 1000 frames, so two beats from 0 give 48 pulses, the last
// at 47000, and return 48000.
int64_t JackClockSender::clockRun(std::vector<MidiOut>& script, int64_t at, double rate, double bpm,
                                  double beats) {
    const double pulse = rate * 60.0 / bpm / 24.0;
    const auto pulses = static_cast<int64_t>(std::llround(beats * 24));
    // Each place is rounded from the start, not added to the last one, so rounding does not pile
    // up: at 44100 Hz the pulse is 918.75 frames and the places are 0, 919, 1838, 2756.
    for (int64_t i = 0; i < pulses; ++i)
        script.push_back({at + static_cast<int64_t>(std::llround(i * pulse)), 1, {0xf8, 0, 0}});
    return at + static_cast<int64_t>(std::llround(pulses * pulse));
}

int JackClockSender::process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<JackClockSender*>(self);
    void* buffer = jack_port_get_buffer(c->out_, frames);
    // JACK wants a MIDI output buffer cleared in every period, also when there is nothing to send.
    jack_midi_clear_buffer(buffer);
    if (!c->playing_.load(std::memory_order_acquire)) return 0;
    const int64_t first = jack_last_frame_time(c->client_);
    int64_t start = c->start_.load(std::memory_order_relaxed);
    if (start < 0) {
        start = first;
        c->start_.store(start, std::memory_order_release);
    }
    std::size_t sent = c->sent_.load(std::memory_order_relaxed);
    while (sent < c->script_.size()) {
        const MidiOut& m = c->script_[sent];
        // Offset into this period. With start 10000 and periods of 256, an event at 300 is not due
        // in the first period and goes out at offset 44 in the second. A negative offset means its
        // period was missed; it is then sent at offset 0, late but not lost.
        const int64_t at = start + m.frame - first;
        if (at >= frames) break;
        jack_midi_event_write(buffer, static_cast<jack_nframes_t>(std::max<int64_t>(at, 0)),
                              m.bytes, static_cast<size_t>(m.size));
        ++sent;
    }
    c->sent_.store(sent, std::memory_order_release);
    return 0;
}

JackTransportStopper::JackTransportStopper(const std::string& server) {
    client_ = openClient(server, "gyrotone-stopper");
    if (!client_) return;
    jack_set_process_callback(client_, process, this);
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackTransportStopper::~JackTransportStopper() {
    if (client_) jack_client_close(client_);
}

// Asks for one stop, between beforeFrames and one period more ahead of a beat, once the transport
// has reached afterBeat. beforeFrames has to leave room for a period within a beat, or no period
// ever qualifies.
void JackTransportStopper::arm(double afterBeat, int64_t beforeFrames) {
    if (armed_.load(std::memory_order_acquire)) return;
    afterBeat_ = afterBeat;
    beforeFrames_ = beforeFrames;
    // Release: the callback that sees armed_ sees the figures.
    armed_.store(true, std::memory_order_release);
}

// A stop asked for in a period takes effect from the next one's first frame (JACK's transport
// changes state between periods). The master's beat speed comes from the two last periods.
int JackTransportStopper::process(jack_nframes_t frames, void* self) {
    auto* s = static_cast<JackTransportStopper*>(self);
    const int64_t first = jack_last_frame_time(s->client_);
    jack_position_t pos{};
    const bool rolling = jack_transport_query(s->client_, &pos) == JackTransportRolling;
    // After the request only the outcome is left to note: the first frame of the first period
    // found not rolling, stored once.
    if (s->asked_) {
        if (!rolling && s->stoppedAt_.load(std::memory_order_relaxed) < 0)
            s->stoppedAt_.store(first, std::memory_order_release);
        return 0;
    }
    if (!rolling || !(pos.valid & JackPositionBBT) || pos.ticks_per_beat <= 0) {
        // Forgets the last period, so that no beat speed is worked out across a halt or a stretch
        // without beat information.
        s->lastFrame_ = -1;
        return 0;
    }
    const double beat = (pos.bar - 1) * static_cast<double>(pos.beats_per_bar) + (pos.beat - 1) +
                        pos.tick / pos.ticks_per_beat;
    const bool armed = s->armed_.load(std::memory_order_acquire);
    // A beat that stood still or jumped back would give an infinite or negative speed, so such a
    // period is passed over.
    if (armed && s->lastFrame_ >= 0 && beat > s->lastBeat_ && beat >= s->afterBeat_) {
        const double framesPerBeat =
            static_cast<double>(first - s->lastFrame_) / (beat - s->lastBeat_);
        // To the next whole beat, strictly ahead: at exactly 4.0 it is 5. At 24000 frames a beat,
        // beat 7.9 is 2400 frames before beat 8.
        const double toBeat = (std::floor(beat) + 1.0 - beat) * framesPerBeat;
        // From the next period's first frame to the beat.
        const double left = toBeat - frames;
        // The window is as wide as one period, and left shrinks by a period each time, so at a
        // steady speed one period before each beat hits it. With 2400 frames to the beat, periods
        // of 256 and beforeFrames 2000, left is 2144, inside 2000 to 2256, and the stop is asked
        // for.
        if (left >= static_cast<double>(s->beforeFrames_) &&
            left < static_cast<double>(s->beforeFrames_ + frames)) {
            jack_transport_stop(s->client_);
            s->asked_ = true;
            // Where the beat would have fallen had the transport rolled on, on the same clock as
            // stoppedAt_, so the two can be compared.
            s->beatFrame_.store(first + static_cast<int64_t>(std::llround(toBeat)),
                                std::memory_order_release);
        }
    }
    // Kept up before arm() too, so the speed is already known in the first armed period.
    s->lastFrame_ = first;
    s->lastBeat_ = beat;
    return 0;
}

}  // namespace e2e
