// SPDX-License-Identifier: GPL-3.0-or-later
// Audio input: one RtAudio stream on the default input (duplex where the output opens too); its
// callback hands each input block to the frame through the capture buffer, and keeps the output
// silent. The stream is opened once at start-up to check the devices, and then only while record
// mode is on: the microphone is not held while nothing draws it.
#include "app/io/audio_input.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/io/take_recorder.h"
#include "state/clock.h"
#include "state/globals.h"
#include "state/report.h"

namespace {

constexpr unsigned int kChannels = 2;  // the capture buffer is interleaved stereo
constexpr unsigned int kSampleRate = 44100;

// Made once and kept while the stream runs: the quit key ends the process with the stream still
// calling back, so nothing may tear the object down at exit.
RtAudio* s_audio = nullptr;

// Channels per frame of the input block: the device's own count, of which the callback keeps
// the first two.
unsigned int s_inputChannels = kChannels;
// Channels per frame of the output block, 0 for an input-only stream.
unsigned int s_outputChannels = kChannels;

// Each kind of trouble is told once (reportOnce): the library repeats a warning on every block
// it affects, and record mode may be entered again and again on a device that refuses.

void printLine(const std::string& text) { std::cout << text << std::endl; }

// [SECTION] The library's version
//
// RtAudio 6 (Debian 13) reports errors through return codes and the error callback instead of
// exceptions, lists devices by ID rather than by index, probes every device it lists, and names
// ALSA's default device for people. Everything that differs between 5 and 6 is decided here, from
// the library's own version macro; the rest of the file reads the same against both.
#if defined(RTAUDIO_VERSION_MAJOR) && RTAUDIO_VERSION_MAJOR >= 6
#define GYROTONE_RTAUDIO_6 1
using WarningType = RtAudioErrorType;
constexpr const char* kAlsaDefaultName = "Default ALSA Device";
#else
using WarningType = RtAudioError::Type;
constexpr const char* kAlsaDefaultName = "default";
#endif

void streamWarning(WarningType, const std::string& text);

// The IDs to ask getDeviceInfo for.
std::vector<unsigned int> deviceIds(RtAudio& audio) {
#ifdef GYROTONE_RTAUDIO_6
    return audio.getDeviceIds();
#else
    std::vector<unsigned int> ids(audio.getDeviceCount());
    for (unsigned int id = 0; id < ids.size(); ++id) ids[id] = id;
    return ids;
#endif
}

// The device's description, false for one that could not be probed (it cannot be opened
// either).
bool probeDevice(RtAudio& audio, unsigned int id, RtAudio::DeviceInfo& info) {
#ifdef GYROTONE_RTAUDIO_6
    info = audio.getDeviceInfo(id);
    return info.ID == id;  // an ID gone since it was listed gives ID 0, never a valid one
#else
    try {
        info = audio.getDeviceInfo(id);
    } catch (RtAudioError&) {
        return false;
    }
    return info.probed;
#endif
}

// The library on `api`, its warnings and errors handed to streamWarning rather than printed.
// RtAudio 5 takes the callback with each stream, and with it set hands warnings there whatever
// showWarnings says; RtAudio 6 takes it with the object, and hands it no warning at all unless
// they are shown.
RtAudio* newAudio(RtAudio::Api api) {
#ifdef GYROTONE_RTAUDIO_6
    return new RtAudio(api, &streamWarning);
#else
    auto* audio = new RtAudio(api);
    audio->showWarnings(false);  // what matters is reported once, through the stream's callback
    return audio;
#endif
}

// Open a stream; the library's message when it refuses, else "".
std::string openStreamOn(RtAudio& audio, RtAudio::StreamParameters* output,
                         RtAudio::StreamParameters* input, unsigned int rate, unsigned int* frames,
                         RtAudioCallback callback, RtAudio::StreamOptions* options);

// [SECTION] Choosing the devices
//
// The library's PulseAudio list (RtAudio 5.2) has one entry per device description, and sinks
// and sources that share a description are folded into one entry, which keeps the channel
// count of the last one listed and may lose the default mark. Its default output is then the
// first entry, which can be a source without outputs. So the devices are chosen by what they
// are: the entry marked as the server's default that has channels that way, else the first
// that has any, and opened with no more channels than that entry reports.
//
// When no entry is marked as the default input, the server's default source shares its
// description with a device listed after it (two monitors of null sinks, two cards of one
// model), and the library would open that other device. ALSA's default device is the server's
// default source on such desktops, through the server's ALSA plugin: the input opens there.

struct Device {
    unsigned int id = 0;
    unsigned int channels = 0;  // 0: no such device
    std::string name;
};

Device chooseDevice(bool input) {
    Device first, marked;
    for (const unsigned int id : deviceIds(*s_audio)) {
        RtAudio::DeviceInfo info;
        if (!probeDevice(*s_audio, id, info)) continue;
        const unsigned int channels = input ? info.inputChannels : info.outputChannels;
        if (channels == 0) continue;
        const Device d{id, channels, info.name};
        if (first.channels == 0) first = d;
        if (marked.channels == 0 && (input ? info.isDefaultInput : info.isDefaultOutput))
            marked = d;
    }
    return marked.channels != 0 ? marked : first;
}

bool hasMarkedInput() {
    for (const unsigned int id : deviceIds(*s_audio)) {
        RtAudio::DeviceInfo info;
        if (probeDevice(*s_audio, id, info) && info.isDefaultInput && info.inputChannels > 0)
            return true;
    }
    return false;
}

// The library on the API that reaches the default input (see above).
void useApiOfDefaultInput() {
    if (s_audio->getCurrentApi() != RtAudio::LINUX_PULSE || hasMarkedInput()) return;
    auto* alsa = newAudio(RtAudio::LINUX_ALSA);
    if (alsa->getCurrentApi() == RtAudio::LINUX_ALSA && alsa->getDeviceCount() > 0) {
        delete s_audio;
        s_audio = alsa;
        return;
    }
    delete alsa;
}

// [SECTION] Stream warnings
//
// RtAudio hands its warnings to streamWarning on its own thread instead of printing them there.
// When the sound server goes away every read and write of the stream fails at once, and the
// library's thread no longer waits for the device: it would loop, printing two lines a turn, as
// fast as a core allows. The frame counts the warnings and, when they come faster than blocks of
// audio could, closes the stream, which ends that thread.

// Two warnings a block (one for the write, one for the read) are as many as a device can cause.
constexpr std::uint64_t kWarningsPerBlock = 2;
// Warnings beyond that before the stream counts as failing: jitter of a few blocks.
constexpr std::uint64_t kWarningSlack = 16;

std::atomic<std::uint64_t> s_warnings{0};
// A warning text, handed to the frame through a slot that the audio thread only fills
// when it is free, so neither side waits: 0 free, 1 being written, 2 ready to print.
constexpr int kSlotFree = 0, kSlotWriting = 1, kSlotReady = 2;
std::atomic<int> s_warningSlot{kSlotFree};
char s_warningText[512];

bool s_streamFailed = false;       // main thread only
std::uint64_t s_warningsSeen = 0;  // main thread only
std::int64_t s_lastWatchNs = 0;    // main thread only

void streamWarning(WarningType, const std::string& text) {
    s_warnings.fetch_add(1, std::memory_order_relaxed);
    int expected = kSlotFree;
    if (!s_warningSlot.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire))
        return;
    const std::size_t n = std::min(text.size(), sizeof s_warningText - 1);
    std::memcpy(s_warningText, text.data(), n);
    s_warningText[n] = '\0';
    s_warningSlot.store(kSlotReady, std::memory_order_release);
}

// The warning waiting in the slot, if any, and the slot free again. The frame and the stream's
// keeper both take warnings: the slot is held while it is read, so that neither the other taker
// nor the audio thread touches the text meanwhile.
std::string takeWarning() {
    int expected = kSlotReady;
    if (!s_warningSlot.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire))
        return "";
    std::string text = s_warningText;
    s_warningSlot.store(kSlotFree, std::memory_order_release);
    return text;
}

// More warnings than the device could have caused in elapsedNs: the stream fails without waiting.
bool failingFasterThanBlocks(std::uint64_t warnings, std::int64_t elapsedNs,
                             unsigned int blockFrames) {
    const double blocks =
        static_cast<double>(elapsedNs) * kSampleRate / 1e9 / std::max(1u, blockFrames);
    return static_cast<double>(warnings) >
           static_cast<double>(kWarningsPerBlock) * (blocks + 1.0) + kWarningSlack;
}

// The first of the library's compiled APIs that has a device, as RtAudio() picks, except JACK:
// the input is the desktop's default device, and the program joins a JACK server only when
// asked to (--audio jack, --midi-out), under its own client's name.
RtAudio* openDefaultApi() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    RtAudio* audio = nullptr;
    for (const RtAudio::Api api : apis) {
        if (api == RtAudio::UNIX_JACK) continue;
        delete audio;
        audio = newAudio(api);
        if (audio->getDeviceCount() > 0) return audio;
    }
    // None has a device: the caller says so.
    return audio ? audio : newAudio(RtAudio::UNSPECIFIED);
}

}  // namespace

namespace {

// Open the stream on the chosen devices (out.channels 0: input only); the library writes the
// block size it granted back into bufferFrames. The library's message when it refuses.
std::string tryOpen(const Device& in, const Device& out) {
    RtAudio::StreamParameters input;
    input.deviceId = in.id;
    input.nChannels = in.channels;
    RtAudio::StreamParameters output;
    output.deviceId = out.id;
    output.nChannels = out.channels;
    RtAudio::StreamOptions options;  // interleaved, shared devices, the library's buffer count
    unsigned int frames = bufferFrames;
    const std::string refused = openStreamOn(*s_audio, out.channels != 0 ? &output : nullptr,
                                             &input, kSampleRate, &frames, &callme, &options);
    if (refused.empty()) bufferFrames = frames;
    return refused;
}

std::string openStreamOn(RtAudio& audio, RtAudio::StreamParameters* output,
                         RtAudio::StreamParameters* input, unsigned int rate, unsigned int* frames,
                         RtAudioCallback callback, RtAudio::StreamOptions* options) {
#ifdef GYROTONE_RTAUDIO_6
    if (audio.openStream(output, input, RTAUDIO_FLOAT32, rate, frames, callback, nullptr,
                         options) == RTAUDIO_NO_ERROR)
        return "";
    // The error callback took a copy of the message too: the caller reports it, once.
    takeWarning();
    return audio.getErrorText();
#else
    try {
        audio.openStream(output, input, RTAUDIO_FLOAT32, rate, frames, callback, nullptr, options,
                         &streamWarning);
    } catch (RtAudioError& error) {
        return error.getMessage();
    }
    return "";
#endif
}

}  // namespace

namespace {

// The devices chosen at start-up; the stream opens on them again whenever record mode starts.
Device s_in, s_out;

// The default devices of the server there is now, opened with the channels the note above
// chooseDevice gives reasons for.
void chooseDevices() {
    s_in = chooseDevice(true);
    s_out = chooseDevice(false);
    // Through the server, or ALSA's default device (a plugin), a stream of two channels gets the
    // device's first two: the library opens more in the server's default order for that count
    // (front-left, front-centre, front-right, rear-centre for four), not in the device's, so its
    // second channel would be another one. A mono input opens mono. Only a raw ALSA card opens
    // with every channel it has; the callback keeps the first two.
    const RtAudio::Api api = s_audio->getCurrentApi();
    if (api == RtAudio::LINUX_PULSE ||
        (api == RtAudio::LINUX_ALSA && s_in.name == kAlsaDefaultName))
        s_in.channels = std::min(s_in.channels, kChannels);
    // On ALSA the output would only run a second stream of silence, which reports an underrun
    // whenever a frame is late: the input opens alone.
    if (api == RtAudio::LINUX_ALSA) s_out.channels = 0;
}

// Open the stream on the chosen devices, duplex or else input only. The library's message when
// it refuses, else "".
std::string openChosen() {
    if (s_in.channels == 0) return "no device has inputs";
    Device out = s_out;
    std::string reason = out.channels != 0 ? tryOpen(s_in, out) : "input only";
    // The output only ever carries silence: a stream without it records all the same.
    if (!reason.empty()) {
        out.channels = 0;
        reason = tryOpen(s_in, out);
    }
    s_outputChannels = out.channels;
    return reason;
}

void reportNoInput(const std::string& reason) {
    // Record mode draws the silent buffer: a flat line.
    reportOnce("no audio input" +
               (s_in.name.empty() ? std::string() : " from \"" + s_in.name + "\"") + ": " + reason);
}

// Record mode on: open and start the stream; off: close it, which lets go of the device. The
// library's message when it would not open, else "".
std::string followRecording(bool recording) {
    if (recording == s_audio->isStreamOpen()) return "";
    if (!recording) {
        s_audio->closeStream();  // joins the library's thread; stopping first would drain it
        return "";
    }
    std::string reason = openChosen();
    // The server may not be the one of start-up (restarted, or another one since), with devices
    // of its own: they are chosen again from what it has now. The library lists them anew only
    // when asked for their count.
    if (!reason.empty() && s_audio->getDeviceCount() > 0) {
        chooseDevices();
        s_inputChannels = s_in.channels != 0 ? s_in.channels : kChannels;
        reason = openChosen();
    }
    if (reason.empty()) {
        s_audio->startStream();
        // With the warning callback in place a failed start reports there instead of throwing.
        if (!s_audio->isStreamRunning()) {
            reason = takeWarning();
            s_audio->closeStream();
        }
    }
    return reason;
}

// [SECTION] The stream's keeper
//
// Opening a stream on the sound server takes milliseconds, and closing it joins the library's
// thread: the frame must not wait for either. After start-up every RtAudio call on the stream is
// made on the keeper's thread: the frame says what record mode wants, the keeper opens or
// closes the stream to match and publishes the outcome. Made once and never torn down, like the
// audio object: the quit key ends the process with the keeper waiting.
struct Keeper {
    std::mutex lock;
    std::condition_variable wake;
    bool want = false;              // the frame's wish, under lock
    bool stop = false;              // under lock: close the stream and end
    bool stopped = false;           // under lock: the keeper has ended
    bool busy = false;              // under lock: the keeper opens or closes the stream
    bool frozen = false;            // under lock: the process exits, nothing more begins
    std::string refused;            // under lock: why the last open failed, for the frame to report
    std::atomic<bool> open{false};  // keeper release, frame acquire
    std::atomic<unsigned int> blockFrames{512};  // frames per block the library granted
};
Keeper* s_keeper = nullptr;
bool s_wanted = false;   // main thread: the wish last handed to the keeper
bool s_wasOpen = false;  // main thread: the stream was open at the last watch

void keep() {
    Keeper& k = *s_keeper;
    std::unique_lock<std::mutex> hold(k.lock);
    bool followed = false;
    while (true) {
        k.wake.wait(hold, [&] { return !k.frozen && (k.stop || k.want != followed); });
        const bool want = k.stop ? false : k.want;
        k.busy = true;
        hold.unlock();
        const std::string reason = followRecording(want);
        k.blockFrames.store(bufferFrames, std::memory_order_relaxed);
        k.open.store(s_audio->isStreamOpen(), std::memory_order_release);
        hold.lock();
        k.busy = false;
        k.wake.notify_all();
        followed = want;
        if (!reason.empty()) k.refused = reason;
        if (k.stop) break;
    }
    k.stopped = true;
    k.wake.notify_all();
}

// Hand the keeper record mode's wish (nothing when it is the one handed last).
void keeperWant(bool recording) {
    if (recording == s_wanted) return;
    s_wanted = recording;
    {
        std::lock_guard<std::mutex> hold(s_keeper->lock);
        s_keeper->want = recording;
    }
    s_keeper->wake.notify_all();
}

// Why the keeper could not open the stream, once, else "".
std::string keeperRefusal() {
    std::lock_guard<std::mutex> hold(s_keeper->lock);
    std::string reason;
    reason.swap(s_keeper->refused);
    return reason;
}

// At exit (the quit key, a closed window): an opening or closing under way is finished, and none
// begins after, so that the process never ends in the middle of one; an open stream stays open
// as it always could.
void freezeKeeperAtExit() {
    std::unique_lock<std::mutex> hold(s_keeper->lock);
    s_keeper->frozen = true;
    s_keeper->wake.wait(hold, [] { return !s_keeper->busy; });
}

// Close the stream and end the keeper, waiting for both.
void keeperStop() {
    std::unique_lock<std::mutex> hold(s_keeper->lock);
    s_keeper->stop = true;
    s_keeper->wake.notify_all();
    s_keeper->wake.wait(hold, [] { return s_keeper->stopped; });
}

}  // namespace

bool audioInputOpen() {
    s_audio = openDefaultApi();
    if (s_audio->getDeviceCount() == 0) {
        printLine("no audio devices found!");
        return false;
    }
    useApiOfDefaultInput();

    chooseDevices();
    const std::string reason = openChosen();
    audioInputPrepare(bufferFrames, s_in.channels != 0 ? s_in.channels : kChannels);
    if (!reason.empty()) {
        reportNoInput(reason);
        return true;
    }
    // The check is done: the device is let go until record mode asks for it.
    const long latency = s_audio->getStreamLatency();
    s_audio->closeStream();
    printLine("stream latency: " + std::to_string(latency) + " frames");
    return true;
}

int audioInputRun(void (*mainLoop)()) {
    if (s_audio != nullptr) {
        s_keeper = new Keeper;
        s_keeper->blockFrames.store(bufferFrames, std::memory_order_relaxed);
        std::thread(keep).detach();
        std::atexit(freezeKeeperAtExit);
    }
    mainLoop();
    if (s_keeper != nullptr) keeperStop();
    delete s_audio;
    s_audio = nullptr;
    return 0;
}

void audioInputWatch(bool recording) {
    if (s_keeper == nullptr) return;
    // A stream that failed stays closed until record mode is entered anew.
    if (s_streamFailed) {
        if (recording) return;
        s_streamFailed = false;
    }
    keeperWant(recording);
    const std::string refused = keeperRefusal();
    if (!refused.empty()) {
        reportNoInput(refused);
        s_streamFailed = true;  // not again until record mode is entered anew
        keeperWant(false);
        return;
    }
    const bool open = s_keeper->open.load(std::memory_order_acquire);
    if (open && !s_wasOpen) {
        // A stream just opened: its warnings are counted from here.
        s_warningsSeen = s_warnings.load(std::memory_order_relaxed);
        s_lastWatchNs = 0;
    }
    s_wasOpen = open;
    if (!open) return;
    const std::string warning = takeWarning();
    if (!warning.empty()) reportOnce("audio input: " + warning);
    const std::int64_t now = monotonicNow();
    const std::uint64_t warnings = s_warnings.load(std::memory_order_relaxed);
    const bool failing =
        s_lastWatchNs != 0 &&
        failingFasterThanBlocks(warnings - s_warningsSeen, now - s_lastWatchNs,
                                s_keeper->blockFrames.load(std::memory_order_relaxed));
    s_warningsSeen = warnings;
    s_lastWatchNs = now;
    if (!failing) return;
    // Closing joins the library's thread, which no longer blocks on the device; the capture
    // buffer keeps the last block it was handed, so the waveform stands still.
    s_streamFailed = true;
    reportOnce("the audio stream fails on every block; audio input is closed");
    keeperWant(false);
}

void audioInputPrepare(std::size_t samples, unsigned int inputChannels) {
    s_inputChannels = inputChannels;
    captureCreate(samples);
    takeRecorderCreate(kSampleRate);
}

int callme(void* outputBuffer, void* inputBuffer, unsigned int nBufferFrames, double,
           RtAudioStreamStatus, void*) {
    const float* in = static_cast<const float*>(inputBuffer);
    float* out = static_cast<float*>(outputBuffer);
    float* capture = captureWriteBlock();
    // The buffer keeps the first samples of the block in interleaved stereo order: the first two
    // channels of each input frame, or the one sample of a mono input in both slots.
    const std::size_t copied = std::min<std::size_t>(nBufferFrames, g_bufferSize);
    const std::size_t channels = s_inputChannels;
    const std::size_t second = channels > 1 ? 1 : 0;
    for (std::size_t i = 0; i < copied; ++i)
        capture[i] = in[(i >> 1) * channels + ((i & 1) != 0 ? second : 0)];
    for (std::size_t i = copied; i < g_bufferSize; ++i) capture[i] = 0.0f;
    takeRecorderFeed(in, nBufferFrames, channels);
    if (out != nullptr)
        for (std::size_t i = 0; i < std::size_t{s_outputChannels} * nBufferFrames; ++i)
            out[i] = 0.0f;
    // Lock-free hand-over: one atomic swap publishes the block, so this thread never waits on
    // the frame, and the frame never sees a block while it is being written.
    capturePublish();
    return 0;
}
