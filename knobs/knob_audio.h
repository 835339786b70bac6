// The audio output every knob's synthesizer is started with. The driver is chosen here and
// nowhere else, so moving to another host or tuning the output touches this one table.
#pragma once

struct KnobAudio {
    const char* driver;         // FluidSynth audio driver name
    const char* deviceSetting;  // the driver's own device setting
    const char* device;         // the device it opens
    int periodSize;             // frames per period of the output
    int periods;                // periods in the output buffer
    double sampleRate;          // Hz, of the synthesizer and the output
    int polyphony;              // voices per synthesizer
    const char* tuningSetting;  // one more integer setting of the driver, or nullptr
    int tuningValue;
};

#ifdef __APPLE__
constexpr KnobAudio kKnobAudio{
    "coreaudio", "audio.coreaudio.device", "default", 512, 2, 44100.0, 32, nullptr, 0};
#else
// One stream carries all 36 knobs (knob_output.h), so FluidSynth's own PulseAudio driver costs
// little and gives the shortest path to the server (PipeWire desktops serve the same protocol).
// Measured on the test server over 10 s: at 256 x 2, or with the server left to shrink the
// buffer (adjust-latency), the stream ran dry 1 to 30 times; at 512 x 2 with the buffer kept
// whole, never, at about 7.5 ms of server buffering. A note starts one period plus a wake-up
// margin (15.6 ms) after its frame.
constexpr KnobAudio kKnobAudio{
    "pulseaudio", "audio.pulseaudio.device",         "default", 512, 2, 44100.0,
    32,           "audio.pulseaudio.adjust-latency", 0};
#endif
