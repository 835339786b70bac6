// SPDX-License-Identifier: GPL-3.0-or-later
// Measures of sound (see audio_measures.h).
#include "audio_measures.h"

#include <algorithm>
#include <cmath>

namespace measure {

// The end is cut to the samples before it is compared with begin, so a range that starts past the
// samples gives 0 and the mean never divides by zero.
double rms(const std::vector<float>& samples, size_t begin, size_t end) {
    end = std::min(end, samples.size());
    if (begin >= end) return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double rms(const std::vector<float>& samples) { return rms(samples, 0, samples.size()); }

double hann(size_t i, size_t length) {
    // A length of 1 would divide zero by zero here; hannPower and hannLevel refuse lengths under 2
    // before they ask for a weight.
    return 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (length - 1.0));
}

double hannPower(const std::vector<float>& samples, size_t begin, size_t length, double hz,
                 double sampleRate) {
    if (length < 2 || begin + length > samples.size()) return 0.0;
    // Goertzel's recurrence: the squared magnitude of one bin of the windowed stretch.
    const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / sampleRate);
    // s1 and s2 carry the recurrence's last two outputs; gain sums the weights, to take the
    // window's own size out of the result.
    double s1 = 0.0, s2 = 0.0, gain = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = hann(i, length);
        const double v = samples[begin + i] * w + coeff * s1 - s2;
        s2 = s1;
        s1 = v;
        gain += w;
    }
    // For amplitude 1 this is about gain * gain / 4, which the scaling below turns into 0.5, the
    // sine's mean square.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude a gives (a * gain / 2)^2.
    return 2.0 * power / (gain * gain);
}

double hannLevel(const std::vector<float>& samples, size_t begin, size_t length) {
    if (length < 2 || begin + length > samples.size()) return 0.0;
    double sum = 0.0, gain = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = hann(i, length);
        sum += w * samples[begin + i] * samples[begin + i];
        gain += w;
    }
    return std::sqrt(sum / gain);
}

double crossingHz(const std::vector<float>& samples, size_t begin, size_t end, double sampleRate) {
    end = std::min(end, samples.size());
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const double before = samples[i - 1], after = samples[i];
        // Only one side accepts zero, so a sample of exactly 0 counts once and the divisor below
        // is never zero.
        if (!(before < 0.0 && after >= 0.0)) continue;
        // With before -1 and after 3 the crossing lies 0.25 of a sample past i - 1.
        const double when = static_cast<double>(i - 1) + before / (before - after);
        if (first < 0.0) first = when;
        last = when;
        ++crossings;
    }
    if (crossings < 2) return 0.0;
    // Crossings bound one period fewer than their number: three at 10, 110 and 210 at 44100 Hz
    // give 2 * 44100 / 200 = 441 Hz.
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

double crossingHz(const std::vector<float>& samples, double sampleRate) {
    return crossingHz(samples, 0, samples.size(), sampleRate);
}

std::vector<double> onsetsFromSilence(const std::vector<float>& samples, double sampleRate) {
    std::vector<float> mags;
    mags.reserve(samples.size());
    for (float v : samples) mags.push_back(std::abs(v));
    if (mags.empty()) return {};
    const size_t k = mags.size() * 995 / 1000;
    std::nth_element(mags.begin(), mags.begin() + k, mags.end());
    const float peak = mags[k];
    const int quietSamples = static_cast<int>(0.010 * sampleRate);
    std::vector<double> out;
    int quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float a = std::abs(samples[i]);
        // Tested before quiet is updated, as this loud sample resets the count. A tone sounding
        // from the first sample is no onset.
        if (a > 0.5f * peak && quiet > quietSamples) out.push_back(i / sampleRate);
        // Levels between the two thresholds leave the count alone, so a gradual attack still
        // counts as coming from silence.
        quiet = a < 0.02f * peak ? quiet + 1 : (a > 0.5f * peak ? 0 : quiet);
    }
    return out;
}

Envelope envelope(const std::vector<float>& samples, double sampleRate, double withinDb) {
    // Rates under 250 Hz round to 0, which the loop must refuse or it would never advance.
    const auto window = static_cast<std::size_t>(std::lround(0.002 * sampleRate));
    std::vector<double> db;
    for (std::size_t at = 0; window > 0 && at + window <= samples.size(); at += window) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + window; ++i) sum += double{samples[i]} * samples[i];
        // The small addend keeps digital silence finite, at -200 dB.
        db.push_back(10.0 * std::log10(sum / static_cast<double>(window) + 1e-20));
    }
    Envelope e;
    for (double d : db) e.peakDb = std::max(e.peakDb, d);
    std::size_t first = db.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < db.size(); ++i) {
        if (db[i] < e.peakDb - withinDb) continue;
        first = std::min(first, i);
        last = i;
    }
    // Dips between first and last count as ringing: windows 3 and 7 give five windows, 10 ms.
    if (first < db.size()) e.ringsS = static_cast<double>((last - first + 1) * window) / sampleRate;
    return e;
}

double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace measure
