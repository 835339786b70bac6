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
};

#ifdef __APPLE__
constexpr KnobAudio kKnobAudio{"coreaudio", "audio.coreaudio.device", "default", 512, 2, 44100.0,
                               32};
#else
// One stream carries all 36 knobs (knob_output.h), so FluidSynth's own PulseAudio driver costs
// little and gives the shortest path to the server: at 256 frames x 2 the server reports about
// 5 ms of buffering, and a note starts one period plus a wake-up margin after its frame.
// PipeWire desktops serve the same protocol.
constexpr KnobAudio kKnobAudio{
    "pulseaudio", "audio.pulseaudio.device", "default", 256, 2, 44100.0, 32};
#endif
