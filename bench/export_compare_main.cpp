// SPDX-License-Identifier: GPL-3.0-or-later
// Two WAV exports of one pattern, made by two builds (Debian 12's FluidSynth 2.3 and Debian 13's
// 2.4), compared note by note: when each note starts, its fundamental, and each ray's level.
// bench/compare-exports runs the exports and this; the notes' places come from the export's own
// timeline, the figures from the files alone, read by the tests' WAV reader.
//   gyrotone-export-compare split PATTERN DIR   one pattern a ray, DIR/NAME-rayK.gyro, printed
//   gyrotone-export-compare PATTERN A.wav B.wav  the table; exit 1 beyond the limits below
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/export/export_timeline.h"
#include "app/files/pattern.h"
#include "audio_measures.h"
#include "state/ray_sounds.h"
#include "wav_reader.h"

namespace {

constexpr int kRate = 44100;
constexpr double kMostOnsetMs = 1.0;
constexpr double kMostCents = 5.0;
constexpr double kMostLevelDb = 1.0;
// A note's onset is sought from a little before its first frame to a little after, where the
// first strike rises; its fundamental over 100 ms once the attack is past, within the beat.
constexpr double kOnsetBeforeS = 0.005, kOnsetAfterS = 0.060;
constexpr double kPitchFromS = 0.020, kPitchLengthS = 0.100;
// The fundamental is looked for within this ratio of the written note's, so that a strong
// second harmonic cannot pass for it.
constexpr double kPitchSearch = 1.06;

int rayOf(int knob) { return knob % kRayCount; }
bool pitched(int ray) { return kRaySounds[ray].keyMap[0] == '\0'; }

// ---- Reading -------------------------------------------------------------------------------

struct Mix {
    std::vector<float> left, right, mono;
};

bool readMix(const std::string& path, Mix* out) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const wavread::Wav w = wavread::parse(bytes);
    if (!w.fault.empty() || w.channels != 2 || w.bits != 16 || w.rate != kRate) {
        std::fprintf(stderr, "gyrotone-export-compare: %s is not 44.1 kHz 16-bit stereo (%s)\n",
                     path.c_str(), w.fault.c_str());
        return false;
    }
    for (std::size_t i = 0; i + 1 < w.samples.size(); i += 2) {
        const float l = w.samples[i] / 32768.0f, r = w.samples[i + 1] / 32768.0f;
        out->left.push_back(l);
        out->right.push_back(r);
        out->mono.push_back(0.5f * (l + r));
    }
    return true;
}

// ---- Measures ------------------------------------------------------------------------------

std::size_t at(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

// Mean square of both channels, in dB of full scale.
double levelDb(const Mix& m) {
    double sum = 0.0;
    for (std::size_t i = 0; i < m.left.size(); ++i)
        sum += double(m.left[i]) * m.left[i] + double(m.right[i]) * m.right[i];
    return 10.0 *
           std::log10(std::max(sum / (2.0 * std::max<std::size_t>(m.left.size(), 1)), 1e-20));
}

// Level of a's difference from b against a's own level, in dB.
double differenceDb(const Mix& a, const Mix& b) {
    double signal = 0.0, difference = 0.0;
    const std::size_t n = std::min(a.mono.size(), b.mono.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
        const double dl = a.left[i] - b.left[i], dr = a.right[i] - b.right[i];
        difference += dl * dl + dr * dr;
    }
    return 10.0 * std::log10(std::max(difference, 1e-20) / std::max(signal, 1e-20));
}

// Seconds from the note's first frame to the first sample at half the strike's peak.
double onsetS(const std::vector<float>& s, std::size_t first) {
    const std::size_t from = first > at(kOnsetBeforeS) ? first - at(kOnsetBeforeS) : 0;
    const std::size_t to = std::min(s.size(), first + at(kOnsetAfterS));
    float top = 0.0f;
    for (std::size_t i = first; i < to; ++i) top = std::max(top, std::fabs(s[i]));
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(s[i]) >= 0.5f * top) return (double(i) - double(first)) / kRate;
    return NAN;
}

// The fundamental near nominalHz in [begin, begin + length): the lag whose normalised
// autocorrelation is highest, refined between its neighbours by a parabola.
double fundamentalHz(const std::vector<float>& s, std::size_t begin, std::size_t length,
                     double nominalHz) {
    if (begin + length + at(0.05) > s.size()) return NAN;
    auto correlation = [&](std::size_t lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = begin; i < begin + length; ++i) {
            xy += double(s[i]) * s[i + lag];
            xx += double(s[i]) * s[i];
            yy += double(s[i + lag]) * s[i + lag];
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    const auto shortest = static_cast<std::size_t>(kRate / (nominalHz * kPitchSearch));
    const auto longest = static_cast<std::size_t>(kRate * kPitchSearch / nominalHz) + 1;
    std::size_t best = shortest;
    double bestR = -2.0;
    for (std::size_t lag = shortest; lag <= longest; ++lag) {
        const double r = correlation(lag);
        if (r > bestR) {
            bestR = r;
            best = lag;
        }
    }
    const double before = correlation(best - 1), after = correlation(best + 1);
    const double bend = before - 2.0 * bestR + after;
    const double shift = bend < 0.0 ? 0.5 * (before - after) / bend : 0.0;
    return kRate / (double(best) + shift);
}

double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

// ---- The commands --------------------------------------------------------------------------

bool load(const std::string& path, Pattern* p) {
    std::string error;
    if (loadPatternFile(path, p, &error) == PatternLoad::loaded) return true;
    std::fprintf(stderr, "gyrotone-export-compare: %s\n",
                 error.empty() ? (path + ": no such pattern").c_str() : error.c_str());
    return false;
}

// The rays that sound in the shown circles of p.
std::vector<int> soundingRays(const Pattern& p) {
    std::vector<int> rays;
    for (std::size_t k = 0; k < p.circles * kRayCount; ++k)
        if (p.pitch[k] != 0 && std::find(rays.begin(), rays.end(), rayOf(int(k))) == rays.end())
            rays.push_back(rayOf(int(k)));
    std::sort(rays.begin(), rays.end());
    return rays;
}

int split(const std::string& path, const std::string& dir) {
    Pattern p;
    if (!load(path, &p)) return 2;
    const std::string name = std::filesystem::path(path).stem().string();
    for (int ray : soundingRays(p)) {
        Pattern alone = p;
        for (std::size_t k = 0; k < kPatternKnobs; ++k)
            if (rayOf(int(k)) != ray) alone.pitch[k] = 0;
        const std::string out = dir + "/" + name + "-ray" + std::to_string(ray) + ".gyro";
        std::string error;
        if (!savePatternFile(out, alone, &error)) {
            std::fprintf(stderr, "gyrotone-export-compare: %s\n", error.c_str());
            return 2;
        }
        std::printf("%s\n", out.c_str());
    }
    return 0;
}

int compare(const std::string& path, const std::string& aPath, const std::string& bPath) {
    Pattern p;
    Mix a, b;
    if (!load(path, &p) || !readMix(aPath, &a) || !readMix(bPath, &b)) return 2;
    const double levelA = levelDb(a), levelB = levelDb(b);
    std::printf(
        "%s: %zu and %zu samples; level %.2f and %.2f dBFS (%+.2f dB); difference %.1f dB "
        "below the first\n",
        path.c_str(), a.mono.size(), b.mono.size(), levelA, levelB, levelB - levelA,
        -differenceDb(a, b));
    bool within = a.mono.size() == b.mono.size();
    const std::vector<int> rays = soundingRays(p);
    if (rays.size() != 1) return within ? 0 : 1;  // notes of a mix cannot be told apart
    const int ray = rays.front();
    within = within && std::fabs(levelB - levelA) <= kMostLevelDb;
    double mostOnsetMs = 0.0, mostCents = 0.0;
    std::printf("  ray %d (%s): step key   onset ms A   B   fundamental Hz A   B   cents\n", ray,
                kRaySounds[ray].sound);
    for (const HeldNote& note : heldNotes(exportTimeline(p, kExportDefaultPasses))) {
        const auto first = static_cast<std::size_t>(frameToSample(note.startFrame, kRate));
        const double onA = onsetS(a.mono, first) * 1000.0, onB = onsetS(b.mono, first) * 1000.0;
        mostOnsetMs = std::max(mostOnsetMs, std::fabs(onB - onA));
        std::printf("    frame %6lld key %3d  %7.2f %7.2f", static_cast<long long>(note.startFrame),
                    note.key, onA, onB);
        if (pitched(ray)) {
            const double nominal = measure::noteHz(note.key + kRaySounds[ray].transpose);
            const std::size_t from = first + at(kPitchFromS);
            const double fA = fundamentalHz(a.mono, from, at(kPitchLengthS), nominal);
            const double fB = fundamentalHz(b.mono, from, at(kPitchLengthS), nominal);
            mostCents = std::max(mostCents, std::fabs(cents(fB, fA)));
            std::printf("   %8.2f %8.2f %+6.2f", fA, fB, cents(fB, fA));
        }
        std::printf("\n");
    }
    within = within && mostOnsetMs <= kMostOnsetMs && mostCents <= kMostCents;
    std::printf("  largest: onset %.2f ms, fundamental %.2f cents, level %.3f dB: %s\n",
                mostOnsetMs, mostCents, std::fabs(levelB - levelA), within ? "within" : "BEYOND");
    return within ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "split") return split(argv[2], argv[3]);
    if (argc == 4) return compare(argv[1], argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: gyrotone-export-compare split PATTERN DIR\n"
                 "       gyrotone-export-compare PATTERN A.wav B.wav\n");
    return 2;
}
