// SPDX-License-Identifier: GPL-3.0-or-later
// Measures of rendered or recorded sound that the unit tests, the end-to-end tests and the
// benchmark take alike: level, the power of one frequency, the pitch of a pure tone.
#pragma once

#include <cstddef>
#include <vector>

namespace measure {

//! Root mean square of samples [begin, end), the range cut to the samples; 0 when it is empty.
double rms(const std::vector<float>& samples, std::size_t begin, std::size_t end);
//! Root mean square of all samples; 0 for none.
double rms(const std::vector<float>& samples);

//! Weight of point i of a Hann window `length` points long (0 at both ends, 1 in the middle).
double hann(std::size_t i, std::size_t length);
//! Power of frequency hz in samples [begin, begin + length) at sampleRate under a Hann window,
//! normalised so that a full-scale sine at hz gives 0.5; 0 when the range is empty or runs past
//! the samples. The window's fast-falling side lobes keep notes a whole tone away from leaking in.
double hannPower(const std::vector<float>& samples, std::size_t begin, std::size_t length,
                 double hz, double sampleRate);
//! Root-mean-square level of samples [begin, begin + length) under the same window, so that a
//! stretch counts only where the window weighs it.
double hannLevel(const std::vector<float>& samples, std::size_t begin, std::size_t length);

//! Frequency of a pure tone in samples [begin, end) at sampleRate from its rising zero
//! crossings, each placed between its two samples by linear interpolation; 0 when fewer than two
//! are found.
double crossingHz(const std::vector<float>& samples, std::size_t begin, std::size_t end,
                  double sampleRate);
//! The same over all samples.
double crossingHz(const std::vector<float>& samples, double sampleRate);

//! Times (seconds, at sampleRate) at which a note starts out of silence: the first sample above
//! half the recording's peak after 10 ms below a fiftieth of it. The peak is taken robustly, as
//! the 99.5th percentile of the magnitudes of a recording that is about half tone, so that a
//! single click cannot set it.
std::vector<double> onsetsFromSilence(const std::vector<float>& samples, double sampleRate);

//! A strike's envelope: its loudest level and how long it stays near it.
struct Envelope {
    double peakDb = -400.0;  // the loudest 2 ms, in dB of full scale (mean square)
    double ringsS = 0.0;     // from the first to the last 2 ms within withinDb of that peak
};
//! The envelope of samples at sampleRate in windows of 2 ms: one drum hit rings a short while
//! near its peak, a roll of hits much longer.
Envelope envelope(const std::vector<float>& samples, double sampleRate, double withinDb = 10.0);

//! Frequency of a MIDI note in equal temperament, A4 (note 69) = 440 Hz.
double noteHz(int note);

}  // namespace measure
