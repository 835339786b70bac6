// SPDX-License-Identifier: GPL-3.0-or-later
// The audio output every knob's synthesizer is started with. The device is chosen here and
// nowhere else, so moving to another host or tuning the output touches this one table. On Linux
// the program writes it itself (knob_stream_alsa.cpp), elsewhere FluidSynth's driver does.
#pragma once

struct KnobAudio {
    const char* driver;         // FluidSynth audio driver name (on Linux the API written to)
    const char* deviceSetting;  // the FluidSynth driver's own device setting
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
// One stream carries all 36 knobs (knob_output.h), through ALSA's default device: on a desktop
// that is the PulseAudio (or PipeWire) plugin, elsewhere the card itself. The plugin asks the
// server to keep the whole buffer filled and to wake the output each period; FluidSynth's own
// PulseAudio driver keeps a single period in the server, which the server's mixing in chunks
// runs dry with every knob playing. Three short periods keep the delay low without running dry
// (docs/performance.md has the measurements). The plugin can pause the stream, which lets it
// rest when idle (knob_stream.h).
constexpr KnobAudio kKnobAudio{"alsa", "audio.alsa.device", "default", 256, 3, 44100.0, 32};
#endif

// The chorus and reverb every knob's synthesizer mixes in, as FluidSynth settings. The rays'
// sounds were balanced against one another under these (state/ray_sounds.def's attenuation
// column), which are FluidSynth 2.3's defaults. FluidSynth 2.4 changed the defaults, its chorus
// to less than a third of the level (0.6 where it was 2.0), which would leave a sound sent wholly
// to the chorus, as the Saw Wave is, 10 dB quieter than the others; so the knobs set them
// whichever version they run on.
struct KnobEffect {
    const char* setting;  // FluidSynth setting name
    double value;         // in the setting's own unit: the chorus depth in ms, its speed in Hz
};
inline constexpr KnobEffect kKnobEffects[] = {
    {"synth.chorus.level", 2.0},     {"synth.chorus.depth", 8.0}, {"synth.chorus.speed", 0.3},
    {"synth.reverb.room-size", 0.2}, {"synth.reverb.damp", 0.0},  {"synth.reverb.width", 0.5},
    {"synth.reverb.level", 0.9},
};

// The velocity every knob strikes with, live and in the exports.
inline constexpr int kNoteVelocity = 90;
// A synthesizer without a voice whose rendering stayed below this peak (-100 dBFS) has nothing
// left to say, its reverb and chorus tails having died away: the output lets it sleep, and the
// offline render stops rendering it.
inline constexpr float kSilencePeak = 1e-5f;
