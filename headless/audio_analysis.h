// SPDX-License-Identifier: GPL-3.0-or-later
// Analysis of recorded output: which of a set of known pitches sounds when, as segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_measures.h"

namespace e2e {

constexpr double kRate = 44100.0;

//! Frequency of a MIDI note in equal temperament (A4 = 440 Hz).
using measure::noteHz;

//! Power of frequency hz in samples [begin, begin + length) of a recording under a Hann window,
//! normalised to the power of a full-scale sine at that frequency = 0.5.
inline double tonePower(const std::vector<float>& s, std::size_t begin, std::size_t length,
                        double hz) {
    return measure::hannPower(s, begin, length, hz, kRate);
}

//! Root-mean-square level of samples [begin, begin + length); 0 when that runs past the end.
inline double rms(const std::vector<float>& s, std::size_t begin, std::size_t length) {
    return begin + length > s.size() ? 0.0 : measure::rms(s, begin, begin + length);
}

//! A stretch of the recording in which one of the candidate notes dominates.
struct Segment {
    int note;       // the MIDI note, or -1 for silence
    double startS;  // seconds from the start of the recording
    double endS;
};

//! Split the recording into segments of the dominant candidate note (or silence), in windows
//! of windowS seconds advanced by hopS; segments shorter than minS are merged away.
std::vector<Segment> noteSegments(const std::vector<float>& s, const std::vector<int>& notes,
                                  double windowS = 0.05, double hopS = 0.002, double minS = 0.04);

//! Time (seconds) at which note takes over from previous: the centre of the first window of
//! windowS between fromS and toS in which note carries more power than previous; -1 if never.
double handOver(const std::vector<float>& s, int previous, int note, double fromS, double toS,
                double windowS = 0.04);

//! Times (seconds) at which a note starts out of silence: the first sample above half the
//! recording's peak after 10 ms below a fiftieth of it.
inline std::vector<double> onsetsFromSilence(const std::vector<float>& s) {
    return measure::onsetsFromSilence(s, kRate);
}
//! Times (seconds at rate) at which a sound starts out of silence, to the sample: the first
//! sample above a fiftieth of the recording's peak after 10 ms below it. A note's attack does
//! not delay it (half the peak would be reached a few milliseconds in), so two sounds that
//! start together are found together, whatever their envelopes.
std::vector<double> firstSounds(const std::vector<float>& s, double rate);

//! For each time of heard, how far it lies after the nearest time of reference (sorted), in the
//! same unit: positive when it comes after it.
std::vector<double> offsetsFromNearest(const std::vector<double>& heard,
                                       const std::vector<double>& reference);

//! The sounding segments only (silence dropped).
std::vector<Segment> soundingSegments(const std::vector<Segment>& all);

//! A note heard in a recording: when it started out of silence, on the monotonic clock, and
//! which of the candidate notes it is.
struct HeardNote {
    int64_t atNs;
    int note;
};
//! The notes that start out of silence in samples at rate Hz whose first sample sounded at
//! firstNs (monotonic), each named by the candidate strongest in its first 100 ms.
std::vector<HeardNote> notesFromSilence(const std::vector<float>& s, double rate, int64_t firstNs,
                                        const std::vector<int>& candidates);

//! Where a moment falls on a grid of steps of stepNs whose step 0 began at originNs: the
//! nearest step, and how far the moment is from that step's start (negative: before it).
struct GridPlace {
    int64_t step;
    int64_t offNs;
};
GridPlace gridPlace(int64_t originNs, int64_t stepNs, int64_t atNs);

}  // namespace e2e
