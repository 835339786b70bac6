// Pitch segmentation of recorded output (see audio_analysis.h).
#include "audio_analysis.h"

#include <cmath>

namespace e2e {

double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

double tonePower(const std::vector<float>& s, size_t begin, size_t length, double hz) {
    if (begin + length > s.size() || length == 0) return 0.0;
    const double w = 2.0 * M_PI * hz / kRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < length; ++i) {
        // A Hann window keeps neighbouring scale notes (a whole tone apart) from leaking in.
        const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (length - 1));
        const double v = s[begin + i] * win + coeff * s1 - s2;
        s2 = s1;
        s1 = v;
    }
    const double p = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A unit sine under a Hann window gives (length / 4)^2.
    return p / ((length / 4.0) * (length / 4.0)) * 0.5;
}

double rms(const std::vector<float>& s, size_t begin, size_t length) {
    if (begin + length > s.size() || length == 0) return 0.0;
    double sum = 0;
    for (size_t i = begin; i < begin + length; ++i) sum += double{s[i]} * s[i];
    return std::sqrt(sum / length);
}

std::vector<Segment> noteSegments(const std::vector<float>& s, const std::vector<int>& notes,
                                  double windowS, double hopS, double minS) {
    const size_t win = static_cast<size_t>(windowS * kRate);
    const size_t hop = static_cast<size_t>(hopS * kRate);
    std::vector<Segment> raw;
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
        // Silence below -50 dBFS, or a window whose energy is not mostly the candidate note.
        if (level < 0.003 || bestPower < 0.5 * level * level) best = -1;
        const double t = (at + win / 2.0) / kRate;
        if (!raw.empty() && raw.back().note == best)
            raw.back().endS = t;
        else
            raw.push_back({best, t, t});
    }
    // Merge away short flickers at transitions into the segment before them.
    std::vector<Segment> out;
    for (const Segment& seg : raw) {
        if (!out.empty() && (seg.endS - seg.startS < minS || out.back().note == seg.note)) {
            out.back().endS = seg.endS;
            continue;
        }
        out.push_back(seg);
    }
    return out;
}

std::vector<Segment> soundingSegments(const std::vector<Segment>& all) {
    std::vector<Segment> out;
    for (const Segment& seg : all)
        if (seg.note >= 0) out.push_back(seg);
    return out;
}

}  // namespace e2e
