// SPDX-License-Identifier: GPL-3.0-or-later
// A FluidSynth synthesizer without an audio driver, played and rendered offline, and the few
// measures the tests take of what it renders.
#pragma once

#include <fluidsynth.h>

#include <cstddef>
#include <string>
#include <vector>

#include "audio_measures.h"

constexpr double kRenderRate = 44100.0;

struct Stereo {
    std::vector<float> left, right;
};

class OfflineSynth {
  public:
    //! A 44100 Hz synthesizer with the chorus and reverb a knob's synthesizer has, and the
    //! library's default settings otherwise.
    OfflineSynth();
    //! Delete the synthesizer, then its settings.
    ~OfflineSynth();
    OfflineSynth(const OfflineSynth&) = delete;
    OfflineSynth& operator=(const OfflineSynth&) = delete;

    //! Load a SoundFont as the knobs do; returns its id or FLUID_FAILED.
    int load(const std::string& path);
    //! The loaded SoundFont with this id, or null.
    fluid_sfont_t* font(int id) const;
    //! Give channel 0 bank 0, preset 0 of the SoundFont; true on success.
    bool selectFirstPreset(int id);
    //! Give channel 0 a preset of the SoundFont by its bank and number; true on success.
    bool selectPreset(int id, int bank, int program);
    //! Strike a key on channel 0.
    void noteOn(int key, int velocity);
    //! Release a key on channel 0.
    void noteOff(int key);
    //! Cut every sounding voice at once, so that the next note starts from silence.
    void silence();
    //! Render the given time and return it as one channel, the mean of left and right.
    std::vector<float> render(double seconds);
    //! Render the given time, both channels, with the reverb and chorus mixed in as the knobs'
    //! output mixes them.
    Stereo renderStereo(double seconds);

  private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

//! Root mean square of samples [begin, end).
using measure::rms;
//! Largest absolute sample in [begin, end).
double peak(const std::vector<float>& samples, size_t begin, size_t end);
//! The frequency of a steady tone in [begin, end) from its rising zero crossings, each placed
//! between its two samples by linear interpolation; 0 when fewer than two crossings are found.
double fundamentalHz(const std::vector<float>& samples, size_t begin, size_t end);
//! Mean of the squares of both channels' samples [begin, end): the power a listener hears.
double meanSquare(const Stereo& sound, size_t begin, size_t end);
//! Pearson correlation of two renders over the length of the shorter one; 0 for a silent one.
double correlation(const std::vector<float>& a, const std::vector<float>& b);
//! The fundamental of a periodic sound in [begin, end), from its autocorrelation: the shortest
//! lag (for tones from 30 Hz up) that repeats the sound nearly as well as any, refined on the
//! lag of as many whole periods as fit in a tenth of a second; 0 when nothing repeats.
double periodicHz(const std::vector<float>& samples, size_t begin, size_t end);
//! Sample index of a time in seconds at the render rate.
size_t at(double seconds);
