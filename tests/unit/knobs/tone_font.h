// Test sounds for the knob tests: a SoundFont 2 file holding one looped sine tone, and the
// offline rendering helpers that measure what a knob's synthesizer plays.
#pragma once

#include <fluidsynth.h>

#include <string>
#include <vector>

namespace tone {

//! Write a SoundFont with bank 0, preset 0: a sustained sine whose key 60 sounds 261.63 Hz.
void writeToneFont(const std::string& path);
//! Render frames of stereo output from synth; returns the left channel.
std::vector<float> render(fluid_synth_t* synth, int frames);
//! Root mean square of samples.
double rms(const std::vector<float>& samples);
//! Fundamental of a pure tone in Hz from its rising zero crossings, at sampleRate; 0 if none.
double toneFrequency(const std::vector<float>& samples, double sampleRate);
//! Equal-tempered frequency of a MIDI note, A 440 Hz.
double noteFrequency(int note);

}  // namespace tone
