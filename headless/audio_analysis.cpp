// SPDX-License-Identifier: GPL-3.0-or-later
// Pitch segmentation of recorded output (see audio_analysis.h).
#include "audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace e2e {

// Finds which notes sound in a recording and when, and relates such times to a reference or a
// grid. Segmentation labels overlapping windows with their strongest candidate, smooths the labels
// by vote, joins equal neighbours and finally absorbs short leftovers; each stage relies on the
// one before. The other functions work alone, on raw samples, on segments or on times. hopS must
// span at least one sample, or the window would never advance.
std::vector<Segment> noteSegments(const std::vector<float>& s, const std::vector<int>& notes,
                                  double windowS, double hopS, double minS) {
    const size_t win = static_cast<size_t>(windowS * kRate);
    const size_t hop = static_cast<size_t>(hopS * kRate);
    // Label every window with its dominant candidate, or -1 for silence (below -50 dBFS) and for
    // a window whose energy is not mostly one candidate (the overlap of two notes).
    std::vector<int> labels;
    for (size_t at = 0; at + win <= s.size(); at += hop) {
        int best = -1;
        double bestPower = 0;
        const double level = rms(s, at, win);
        for (int n : notes) {
            const double p = tonePower(s, at, win, noteHz(n));
            if (p > bestPower) {
                bestPower = p;
                best = n;
            }
        }
        // A single clean note has a power near level squared, the mean square of the window. At
        // level 0.1 the best candidate therefore needs at least 0.005; three equally strong notes
        // would reach only about a third of 0.01 each and give -1.
        if (level < 0.003 || bestPower < 0.5 * level * level) best = -1;
        labels.push_back(best);
    }
    // A majority over the neighbouring windows smooths the flicker where one note hands over to
    // the next without moving the hand-over itself.
    const int reach = static_cast<int>(windowS / hopS / 2);
    // Votes are read from labels and written here, so a smoothed value never influences its
    // neighbours. With the default windows reach is 12, a vote of up to 25 labels, fewer at the
    // ends.
    std::vector<int> smooth(labels.size(), -1);
    for (size_t i = 0; i < labels.size(); ++i) {
        std::map<int, int> votes;
        for (int d = -reach; d <= reach; ++d) {
            const long j = static_cast<long>(i) + d;
            if (j >= 0 && j < static_cast<long>(labels.size())) ++votes[labels[j]];
        }
        // Starting from the window's own label, with a strict comparison below, means a tie leaves
        // it unchanged.
        int top = labels[i];
        for (const auto& [label, count] : votes)
            if (count > votes[top]) top = label;
        smooth[i] = top;
    }
    std::vector<Segment> out;
    for (size_t i = 0; i < smooth.size(); ++i) {
        // A window is dated by its centre: the first one, 2205 samples long by default, stands for
        // 0.025 s. A segment of one window thus has length 0.
        const double t = (i * hop + win / 2.0) / kRate;
        if (!out.empty() && out.back().note == smooth[i])
            out.back().endS = t;
        else
            out.push_back({smooth[i], t, t});
    }
    // What flicker is left (shorter than minS) joins the segment before it.
    std::vector<Segment> merged;
    for (const Segment& seg : out) {
        // Once a short segment is absorbed, the next may carry the same note as the one before it,
        // so both tests are needed to make one segment of them. A short first segment stays,
        // having nothing to join.
        if (!merged.empty() && (seg.endS - seg.startS < minS || merged.back().note == seg.note)) {
            merged.back().endS = seg.endS;
            continue;
        }
        merged.push_back(seg);
    }
    return merged;
}

double handOver(const std::vector<float>& s, int previous, int note, double fromS, double toS,
                double windowS) {
    const size_t win = static_cast<size_t>(windowS * kRate);
    const size_t step = static_cast<size_t>(0.001 * kRate);
    // A negative fromS is clamped because it cannot be converted to an unsigned index. toS limits
    // where a window starts, while the time returned is its centre.
    for (size_t at = static_cast<size_t>(std::max(0.0, fromS) * kRate);
         at + win <= s.size() && at < toS * kRate; at += step) {
        if (tonePower(s, at, win, noteHz(note)) > tonePower(s, at, win, noteHz(previous)))
            return (at + win / 2.0) / kRate;
    }
    return -1.0;
}

std::vector<Segment> soundingSegments(const std::vector<Segment>& all) {
    std::vector<Segment> out;
    for (const Segment& seg : all)
        if (seg.note >= 0) out.push_back(seg);
    return out;
}

std::vector<double> offsetsFromNearest(const std::vector<double>& heard,
                                       const std::vector<double>& reference) {
    std::vector<double> out;
    for (const double t : heard) {
        // reference must be sorted. For 1.0 against 0.9 and 1.3, the later neighbour gives -0.3
        // and the earlier one replaces it with 0.1. A tie keeps the later neighbour, and an empty
        // reference yields 1e300.
        const auto after = std::lower_bound(reference.begin(), reference.end(), t);
        double best = 1e300;
        if (after != reference.end()) best = t - *after;
        if (after != reference.begin() && t - *(after - 1) < std::fabs(best))
            best = t - *(after - 1);
        out.push_back(best);
    }
    return out;
}

std::vector<double> firstSounds(const std::vector<float>& s, double rate) {
    float peak = 0.0f;
    for (const float v : s) peak = std::max(peak, std::abs(v));
    const float threshold = peak / 50.0f;
    const auto quietNeeded = static_cast<std::size_t>(0.010 * rate);
    std::vector<double> out;
    // Starting above the limit lets a sound on the very first sample count. Later ones need more
    // than 441 quiet samples in a row at 44100 Hz, so a wave's brief zero crossings don't count as
    // new starts.
    std::size_t quiet = quietNeeded + 1;  // the recording starts in silence
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) <= threshold) {
            ++quiet;
            continue;
        }
        if (quiet > quietNeeded && peak > 0.0f) out.push_back(static_cast<double>(i) / rate);
        quiet = 0;
    }
    return out;
}

std::vector<HeardNote> notesFromSilence(const std::vector<float>& s, double rate, int64_t firstNs,
                                        const std::vector<int>& candidates) {
    std::vector<HeardNote> heard;
    const auto length = static_cast<std::size_t>(0.1 * rate);
    for (const double at : measure::onsetsFromSilence(s, rate)) {
        const auto from = static_cast<std::size_t>(at * rate);
        // An onset with less than 100 ms of recording after it ends the list, as its pitch could
        // not be measured over the full length.
        if (from + length > s.size()) break;
        int best = -1;
        double bestPower = 0;
        for (const int n : candidates) {
            const double p = measure::hannPower(s, from, length, noteHz(n), rate);
            if (p > bestPower) bestPower = p, best = n;
        }
        heard.push_back({firstNs + static_cast<int64_t>(at * 1e9), best});
    }
    return heard;
}

GridPlace gridPlace(int64_t originNs, int64_t stepNs, int64_t atNs) {
    const auto step = static_cast<int64_t>(
        std::llround(static_cast<double>(atNs - originNs) / static_cast<double>(stepNs)));
    // The offset is taken in whole nanoseconds, so only the choice of step depends on floating
    // point. With origin 0 and steps of 350, a moment at 1000 is 2.86 steps in, which gives step 3
    // and offset -50.
    return {step, atNs - originNs - step * stepNs};
}

}  // namespace e2e
