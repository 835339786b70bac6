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
// 36 outputs play at once. ALSA's default device is routed by the PulseAudio plugin (or
// PipeWire's) to the desktop's sound server, at about half the CPU of FluidSynth's own
// pulseaudio driver. At 512-frame periods the 36 streams keep the server well within its
// means, where FluidSynth's default of 64 saturates it; three periods, because the plugin
// grants no fewer and would warn once per knob about any smaller request.
constexpr KnobAudio kKnobAudio{"alsa", "audio.alsa.device", "default", 512, 3, 44100.0, 32};
#endif
