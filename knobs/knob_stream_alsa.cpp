// SPDX-License-Identifier: GPL-3.0-or-later
// The knobs' stream on Linux (see knob_stream.h): ALSA's default device, written by a thread of
// its own. It renders a period, writes it (waiting while the buffer is full) and, when the source
// has nothing to play, pauses the device and sleeps until woken. When the device fails for good
// (its server went away) the thread closes it and opens it anew about once a second.
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "knobs/knob_audio.h"
#include "knobs/knob_stream.h"
#include "state/clock.h"
#include "state/report.h"
#include "state/retry_pacer.h"

// alsa/error.h (1.2.8) declares the thread's own error handler after its extern "C" block ends,
// so C++ would look for a mangled name: the declaration names the library's symbol.
extern "C" snd_local_error_handler_t setThreadAlsaErrors(snd_local_error_handler_t handler) __asm__(
    "snd_lib_error_set_local");

namespace {

constexpr unsigned int kChannels = 2;
// The priority FluidSynth's audio drivers take for their threads. Without the right to it the
// thread runs at the normal one.
constexpr int kRealtimePriority = 60;
// The stream rests only after its source has had nothing to play for this long. A stop that is
// followed at once by a start, or by record mode, then finds the stream as it was: PipeWire,
// when a capture starts just as the output's stream pauses, was seen to hand the capture no
// samples from a source that is not a driver of its own (a pipe source, here).
constexpr double kQuietBeforeRestS = 1.0;
// While the server is gone the thread lets the source's due notes go this often: a frame posts
// at most 72 notes and the queue holds 4096, so it never fills.
constexpr int64_t kSilenceTickNs = 100000000;

int16_t toS16(float v) {
    return static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// ALSA's messages on the thread that tries to reopen the device: the server's plugin tells why
// each try failed, once a second. The loss is said once instead.
void quietAlsa(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

struct KnobStream::Device {
    snd_pcm_t* pcm = nullptr;
    double sampleRate = 0.0;
    snd_pcm_uframes_t period = 0;
    bool canPause = false;
    snd_pcm_uframes_t quietFrames = 0;  // rendered since the source last had something to play
    snd_pcm_uframes_t restAfter = 0;    // kQuietBeforeRestS in frames
    std::vector<float> left, right;
    std::vector<int16_t> frames;   // one period, interleaved
    std::vector<int16_t> silence;  // one period of it, for topping up the buffer
    int failure = 0;               // ALSA's error that ended the device; thread only
    RetryPacer retry;              // thread only
    std::atomic<bool> stopping{false};
    // Set by the thread before it asks the source whether to rest; whoever takes it back to
    // false owes the thread a post, so a wake-up between question and sleep is never lost.
    std::atomic<bool> resting{false};
    sem_t wake{};
    std::thread thread;

    Device() { sem_init(&wake, 0, 0); }
    ~Device() {
        if (thread.joinable()) {
            stopping.store(true);
            if (resting.exchange(false)) sem_post(&wake);
            thread.join();
        }
        if (pcm) snd_pcm_close(pcm);
        sem_destroy(&wake);
    }

    int open();
    int configure();
    void run(Source& source);
    void play(Source& source);
    bool comeBack(Source& source);
    bool write(const int16_t* data, snd_pcm_uframes_t count);
    bool topUp();
    bool rest(Source& source);
    bool failed(int err) {
        failure = err;
        return false;
    }
    void sleepUntilWoken() {
        while (sem_wait(&wake) != 0 && errno == EINTR) {
        }
    }
    void sleepAtMost(int64_t ns);
};

// Opened without blocking, so that a card held by another program fails at once.
int KnobStream::Device::open() {
    int err = snd_pcm_open(&pcm, kKnobAudio.device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err >= 0) err = configure();
    if (err < 0 && pcm) {
        snd_pcm_close(pcm);
        pcm = nullptr;
    }
    return err;
}

// Blocking writes of whole periods, the thread woken when a period's room is free: the way
// FluidSynth's ALSA driver ran the stream, so the output's delay stays what it measured.
int KnobStream::Device::configure() {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, kChannels);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned int>(sampleRate), 0);
    snd_pcm_uframes_t size = static_cast<snd_pcm_uframes_t>(kKnobAudio.periodSize);
    if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &size, nullptr);
    unsigned int periods = static_cast<unsigned int>(kKnobAudio.periods);
    if (err >= 0) err = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr);
    if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
    if (err < 0) return err;
    canPause = snd_pcm_hw_params_can_pause(hw) != 0;
    period = size;
    restAfter = static_cast<snd_pcm_uframes_t>(kQuietBeforeRestS * sampleRate);
    quietFrames = 0;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(pcm, sw);
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
    // Written with blocking.
    if (err >= 0) err = snd_pcm_nonblock(pcm, 0);
    if (err < 0) return err;

    left.assign(period, 0.0f);
    right.assign(period, 0.0f);
    frames.assign(period * kChannels, 0);
    silence.assign(period * kChannels, 0);
    return 0;
}

// False when the device failed for good (a server gone away).
bool KnobStream::Device::write(const int16_t* data, snd_pcm_uframes_t count) {
    while (count > 0) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, count);
        if (n >= 0) {
            data += static_cast<std::size_t>(n) * kChannels;
            count -= static_cast<snd_pcm_uframes_t>(n);
            continue;
        }
        // An underrun or a suspend is prepared anew; anything else ends the stream.
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return failed(static_cast<int>(n));
    }
    return true;
}

// Fill the buffer with silence to where it stands while playing, just after a write: a block
// rendered next is then as far ahead of the sound as every block is, and its notes are on time.
bool KnobStream::Device::topUp() {
    snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
    if (room < 0 && snd_pcm_recover(pcm, static_cast<int>(room), 1) >= 0)
        room = snd_pcm_avail_update(pcm);
    if (room < 0) return failed(static_cast<int>(room));
    for (auto left = static_cast<snd_pcm_uframes_t>(room); left > 0;) {
        const snd_pcm_uframes_t n = std::min(left, period);
        if (!write(silence.data(), n)) return false;
        left -= n;
    }
    return true;
}

// After a write: rest while the source has nothing to play. The device is paused (its buffer
// kept, so it resumes where it stopped) or, where it cannot pause, stopped and started anew.
bool KnobStream::Device::rest(Source& source) {
    // An exchange, not a store: the source's answer must be read after the flag is up.
    resting.exchange(true);
    const bool quiet = source.mayRest();
    quietFrames = quiet ? quietFrames + period : 0;
    if (stopping.load() || !quiet || quietFrames < restAfter) {
        if (!resting.exchange(false)) sleepUntilWoken();  // a wake-up came meanwhile: take it
        return true;
    }
    quietFrames = 0;
    const bool paused =
        canPause && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm, 1) == 0;
    if (!paused) snd_pcm_drop(pcm);
    sleepUntilWoken();
    if (stopping.load()) return false;
    if (!paused || snd_pcm_pause(pcm, 0) < 0) {
        snd_pcm_drop(pcm);
        const int err = snd_pcm_prepare(pcm);
        if (err < 0) return failed(err);
    }
    if (!topUp()) return false;
    source.resumed();
    return true;
}

// Render, write and rest until the device fails or the stream ends.
void KnobStream::Device::play(Source& source) {
    while (!stopping.load()) {
        source.render(static_cast<int>(period), left.data(), right.data());
        for (snd_pcm_uframes_t i = 0; i < period; ++i) {
            frames[i * kChannels] = toS16(left[i]);
            frames[i * kChannels + 1] = toS16(right[i]);
        }
        if (!write(frames.data(), period) || !rest(source)) return;
    }
}

// Sleep ns at most; stop() and wake() end it sooner. The flag is raised as for a rest, so that
// whoever lowers it owes a post, and a post that comes as the sleep times out is taken too.
void KnobStream::Device::sleepAtMost(int64_t ns) {
    resting.exchange(true);
    int woken = -1;
    if (!stopping.load()) {
        const int64_t until = monotonicNow() + ns;
        timespec deadline{static_cast<time_t>(until / 1000000000),
                          static_cast<long>(until % 1000000000)};
        while ((woken = sem_clockwait(&wake, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
        }
    }
    if (woken != 0 && !resting.exchange(false)) sleepUntilWoken();
}

// The device failed for good: its server went away. It is closed and opened again about once
// a second until the server is back, when the stream plays on the server's default device.
// Meanwhile the source is kept silent, so that the notes the frames post go unplayed instead of
// piling up to sound all at once on the return; the sequencer keeps its time on the frames, so
// the music comes back in step. False when the stream ended first.
bool KnobStream::Device::comeBack(Source& source) {
    if (retry.lost(monotonicNow()))
        report(std::string("the knobs' audio output stopped: ") + snd_strerror(failure));
    snd_pcm_close(pcm);
    pcm = nullptr;
    const snd_local_error_handler_t alsaErrors = setThreadAlsaErrors(quietAlsa);
    while (!stopping.load()) {
        const int64_t now = monotonicNow();
        source.silence(now);
        if (retry.due(now) && open() >= 0) {
            // Silence first, to where the buffer stands while playing, as after a rest: the first
            // block rendered is then as far ahead of the sound as every block is, and the first
            // note after the return is on its time.
            if (write(silence.data(), period) && topUp()) break;
            snd_pcm_close(pcm);
            pcm = nullptr;
        }
        sleepAtMost(std::min(std::max<int64_t>(retry.untilDue(monotonicNow()), 1), kSilenceTickNs));
    }
    setThreadAlsaErrors(alsaErrors);
    if (stopping.load()) return false;
    if (retry.back()) report("the knobs' audio output is back");
    source.resumed();
    return true;
}

void KnobStream::Device::run(Source& source) {
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    do {
        play(source);
    } while (!stopping.load() && comeBack(source));
}

KnobStream::KnobStream(Source& source) : source_(source) {}

KnobStream::~KnobStream() = default;

bool KnobStream::open(double sampleRate) {
    if (device_) return true;
    auto device = std::make_unique<Device>();
    device->sampleRate = sampleRate;
    if (device->open() < 0) {
        report(std::string("cannot open the ") + kKnobAudio.driver + " audio device \"" +
               kKnobAudio.device + "\"; the knobs stay mute");
        return false;
    }
    Device* d = device.get();
    d->thread = std::thread([d, this] { d->run(source_); });
    device_ = std::move(device);
    return true;
}

bool KnobStream::running() const { return device_ != nullptr; }

void KnobStream::wake() {
    if (device_ && device_->resting.exchange(false)) sem_post(&device_->wake);
}
