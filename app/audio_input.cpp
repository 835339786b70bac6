// Audio input: one duplex RtAudio stream on the default devices; its callback hands each input
// block to the frame through the capture buffer and keeps the output silent.
#include "app/audio_input.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/pacing.h"
#include "state/globals.h"

namespace {

constexpr unsigned int kChannels = 2;  // both ways; the capture buffer is interleaved stereo
constexpr unsigned int kSampleRate = 44100;

// Made once and kept while the stream runs: the quit key ends the process with the stream still
// calling back, so nothing may tear the object down at exit.
RtAudio* s_audio = nullptr;

// Channels per frame of the input block: 2, or 1 when the default input is mono.
unsigned int s_inputChannels = kChannels;

void printLine(const std::string& text) { std::cout << text << std::endl; }

// A mono default input would refuse a stereo stream, so it is opened with the one channel it has.
unsigned int inputChannelsOf(unsigned int device) {
    try {
        return s_audio->getDeviceInfo(device).inputChannels == 1 ? 1 : kChannels;
    } catch (RtAudioError&) {
        return kChannels;  // unknown: let the open report what is wrong with the device
    }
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

bool s_streamClosed = false;       // main thread only
std::uint64_t s_warningsSeen = 0;  // main thread only
std::int64_t s_lastWatchNs = 0;    // main thread only

void streamWarning(RtAudioError::Type, const std::string& text) {
    s_warnings.fetch_add(1, std::memory_order_relaxed);
    int expected = kSlotFree;
    if (!s_warningSlot.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire))
        return;
    const std::size_t n = std::min(text.size(), sizeof s_warningText - 1);
    std::memcpy(s_warningText, text.data(), n);
    s_warningText[n] = '\0';
    s_warningSlot.store(kSlotReady, std::memory_order_release);
}

// The warning waiting in the slot, if any, and the slot free again.
std::string takeWarning() {
    if (s_warningSlot.load(std::memory_order_acquire) != kSlotReady) return "";
    std::string text = s_warningText;
    s_warningSlot.store(kSlotFree, std::memory_order_release);
    return text;
}

// More warnings than the device could have caused in elapsedNs: the stream fails without waiting.
bool failingFasterThanBlocks(std::uint64_t warnings, std::int64_t elapsedNs) {
    const double blocks = static_cast<double>(elapsedNs) * kSampleRate / 1e9 /
                          std::max(1u, static_cast<unsigned int>(bufferFrames));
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
        audio = new RtAudio(api);
        if (audio->getDeviceCount() > 0) return audio;
    }
    // None has a device: the caller says so.
    return audio ? audio : new RtAudio();
}

}  // namespace

void audioInputOpen() {
    s_audio = openDefaultApi();
    if (s_audio->getDeviceCount() == 0) {
        printLine("no audio devices found!");
        std::exit(1);
    }
    s_audio->showWarnings(true);

    RtAudio::StreamParameters input;
    input.deviceId = s_audio->getDefaultInputDevice();
    input.nChannels = inputChannelsOf(input.deviceId);
    input.firstChannel = 0;
    RtAudio::StreamParameters output;
    output.deviceId = s_audio->getDefaultOutputDevice();
    output.nChannels = kChannels;
    output.firstChannel = 0;
    RtAudio::StreamOptions options;  // interleaved, shared devices, the library's buffer count

    // The library writes the block size it granted back into bufferFrames.
    try {
        s_audio->openStream(&output, &input, RTAUDIO_FLOAT32, kSampleRate, &bufferFrames, &callme,
                            nullptr, &options, &streamWarning);
    } catch (RtAudioError& error) {
        printLine(error.getMessage());
        std::exit(1);
    }
    audioInputPrepare(bufferFrames, input.nChannels);
    printLine("stream latency: " + std::to_string(s_audio->getStreamLatency()) + " frames");
}

int audioInputRun(void (*mainLoop)()) {
    try {
        s_audio->startStream();
        // With the warning callback in place a failed start reports there instead of throwing.
        if (!s_audio->isStreamRunning()) throw RtAudioError(takeWarning());
        mainLoop();
        s_audio->stopStream();
    } catch (RtAudioError& error) {
        printLine(error.getMessage());
    }
    if (s_audio->isStreamOpen()) s_audio->closeStream();
    delete s_audio;
    s_audio = nullptr;
    return 0;
}

void audioInputWatch() {
    if (s_audio == nullptr || s_streamClosed) return;
    const std::string warning = takeWarning();
    if (!warning.empty()) std::cerr << warning << std::endl;
    const std::int64_t now = monotonicNow();
    const std::uint64_t warnings = s_warnings.load(std::memory_order_relaxed);
    const bool failing = s_lastWatchNs != 0 &&
                         failingFasterThanBlocks(warnings - s_warningsSeen, now - s_lastWatchNs);
    s_warningsSeen = warnings;
    s_lastWatchNs = now;
    if (!failing) return;
    // Closing joins the library's thread, which no longer blocks on the device; the capture
    // buffer keeps the last block it was handed, so the waveform stands still.
    s_streamClosed = true;
    std::cerr << "gyrotone: the audio stream fails on every block; audio input is closed"
              << std::endl;
    s_audio->closeStream();
}

void audioInputPrepare(std::size_t samples, unsigned int inputChannels) {
    s_inputChannels = inputChannels;
    captureCreate(samples);
}

int callme(void* outputBuffer, void* inputBuffer, unsigned int nBufferFrames, double,
           RtAudioStreamStatus, void*) {
    const float* in = static_cast<const float*>(inputBuffer);
    float* out = static_cast<float*>(outputBuffer);
    float* capture = captureWriteBlock();
    // The buffer keeps the first samples of the block in interleaved stereo order; a mono input
    // feeds both channels of a frame from its one sample.
    const std::size_t copied = std::min<std::size_t>(nBufferFrames, g_bufferSize);
    const unsigned int frameShift = s_inputChannels == 1 ? 1 : 0;
    for (std::size_t i = 0; i < copied; ++i) capture[i] = in[i >> frameShift];
    for (std::size_t i = copied; i < g_bufferSize; ++i) capture[i] = 0.0f;
    for (std::size_t i = 0; i < std::size_t{kChannels} * nBufferFrames; ++i) out[i] = 0.0f;
    // Lock-free hand-over: one atomic swap publishes the block, so this thread never waits on
    // the frame, and the frame never sees a block while it is being written.
    capturePublish();
    return 0;
}
