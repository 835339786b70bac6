// Audio input: one duplex RtAudio stream on the default devices; its callback hands each input
// block to the frame through the capture buffer and keeps the output silent.
#include "audio_input.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include "globals.h"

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

}  // namespace

void audioInputOpen() {
    // No API preference: the library takes the first of its compiled APIs that has a device.
    s_audio = new RtAudio();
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
                            nullptr, &options, nullptr);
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
