// SPDX-License-Identifier: GPL-3.0-or-later
// The offline synthesizer for the SoundFont tool tests.
#include "offline_synth.h"

#include <algorithm>
#include <cmath>

#include "knobs/knob_audio.h"

// Plays notes on channel 0 of a FluidSynth synthesizer and measures the samples pulled from it.
// Time in the synthesizer moves on only while it renders, so a caller loads a SoundFont, selects a
// preset with the id it got back, strikes a key, and then renders as much sound as it wants. Both
// render methods draw from the same running synthesizer, and the measures work on the buffers they
// return, turning sample counts into seconds or hertz with kRenderRate.
OfflineSynth::OfflineSynth() {
    // Create the settings, then the synthesizer; no audio driver, the tests pull samples.
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kRenderRate);
    for (const KnobEffect& effect : kKnobEffects)
        fluid_settings_setnum(settings_, effect.setting, effect.value);
    // The synthesizer takes its sample rate from the settings when it is created, so the settings
    // are filled in first.
    synth_ = new_fluid_synth(settings_);
}

OfflineSynth::~OfflineSynth() {
    // The synthesizer goes first because it still refers to the settings.
    if (synth_ != nullptr) delete_fluid_synth(synth_);
    if (settings_ != nullptr) delete_fluid_settings(settings_);
}

int OfflineSynth::load(const std::string& path) {
    // The 1 makes the channels look up their presets again with the new SoundFont on top.
    return fluid_synth_sfload(synth_, path.c_str(), 1);
}

fluid_sfont_t* OfflineSynth::font(int id) const { return fluid_synth_get_sfont_by_id(synth_, id); }

bool OfflineSynth::selectFirstPreset(int id) {
    return fluid_synth_program_select(synth_, 0, id, 0, 0) == FLUID_OK;
}

bool OfflineSynth::selectPreset(int id, int bank, int program) {
    return fluid_synth_program_select(synth_, 0, id, bank, program) == FLUID_OK;
}

void OfflineSynth::noteOn(int key, int velocity) { fluid_synth_noteon(synth_, 0, key, velocity); }

void OfflineSynth::noteOff(int key) { fluid_synth_noteoff(synth_, 0, key); }

void OfflineSynth::silence() {
    // Channel -1 stands for every channel.
    fluid_synth_all_sounds_off(synth_, -1);
    // These 2205 frames are discarded, so what the cut voices leave behind does not open the next
    // render.
    render(0.05);
}

std::vector<float> OfflineSynth::render(double seconds) {
    const Stereo both = renderStereo(seconds);
    std::vector<float> mono(both.left.size());
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (both.left[i] + both.right[i]);
    return mono;
}

// fluid_synth_write_float mixes the effects into its output, as the knobs' output does when it
// hands the dry pair to fluid_synth_process as the effects' pair too.
Stereo OfflineSynth::renderStereo(double seconds) {
    const size_t frames = at(seconds);
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    // Offset 0 and step 1 for each side fill two separate buffers instead of one interleaved one.
    // Successive calls continue the sound where the last one stopped.
    fluid_synth_write_float(synth_, static_cast<int>(frames), out.left.data(), 0, 1,
                            out.right.data(), 0, 1);
    return out;
}

double peak(const std::vector<float>& samples, size_t begin, size_t end) {
    double largest = 0.0;
    for (size_t i = begin; i < std::min(end, samples.size()); ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(samples[i])));
    }
    return largest;
}

double fundamentalHz(const std::vector<float>& samples, size_t begin, size_t end) {
    return measure::crossingHz(samples, begin, end, kRenderRate);
}

double meanSquare(const Stereo& sound, size_t begin, size_t end) {
    // Clamping comes before the comparison, so a begin past the buffer also returns 0 and end -
    // begin cannot wrap around.
    end = std::min(end, sound.left.size());
    if (begin >= end) return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) {
        sum += double(sound.left[i]) * sound.left[i] + double(sound.right[i]) * sound.right[i];
    }
    return sum / (2.0 * static_cast<double>(end - begin));
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0.0;
    double meanA = 0.0, meanB = 0.0;
    for (size_t i = 0; i < n; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    // Removing the means keeps a constant offset from counting as likeness.
    meanA /= static_cast<double>(n);
    meanB /= static_cast<double>(n);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return (aa == 0.0 || bb == 0.0) ? 0.0 : ab / std::sqrt(aa * bb);
}

namespace {

// How well the sound at [begin, end - lag) matches itself `lag` samples later, from -1 to 1.
double selfSimilarity(const std::vector<float>& s, size_t begin, size_t end, size_t lag) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = begin; i + lag < end; ++i) {
        ab += double(s[i]) * s[i + lag];
        aa += double(s[i]) * s[i];
        bb += double(s[i + lag]) * s[i + lag];
    }
    return (aa == 0.0 || bb == 0.0) ? 0.0 : ab / std::sqrt(aa * bb);
}

}  // namespace

double periodicHz(const std::vector<float>& samples, size_t begin, size_t end) {
    end = std::min(end, samples.size());
    const size_t shortest = static_cast<size_t>(kRenderRate / 2000.0);
    const size_t longest = static_cast<size_t>(kRenderRate / 30.0);
    // Lags run from 22 to 1470 samples, so the range must hold at least 5880, which also leaves
    // overlap at the longer lags tried further down.
    if (begin + 4 * longest > end) return 0.0;
    std::vector<double> similar(longest + 2, 0.0);
    double best = 0.0;
    for (size_t lag = shortest; lag <= longest + 1; ++lag) {
        similar[lag] = selfSimilarity(samples, begin, end, lag);
        best = std::max(best, similar[lag]);
    }
    if (best < 0.5) return 0.0;
    // The first peak nearly as high as the highest is one period; later ones are several.
    size_t period = 0;
    // The search starts one above shortest because the entry below shortest was never measured. A
    // 441 Hz tone peaks at 100, 200 and 300; the first is taken.
    for (size_t lag = shortest + 1; lag <= longest && period == 0; ++lag) {
        if (similar[lag] >= 0.9 * best && similar[lag] >= similar[lag - 1] &&
            similar[lag] >= similar[lag + 1])
            period = lag;
    }
    if (period == 0) return 0.0;
    // Over many periods the lag is known to a fraction of a sample per period.
    const size_t periods = std::max<size_t>(1, at(0.1) / period);
    // At 440 Hz the period is found as 100, giving 44 periods and a search from 4375 to 4425. The
    // best lag, 4410, yields 440 Hz, where 100 alone would give 441.
    const size_t around = periods * period;
    size_t peakLag = around;
    double peak = -2.0;
    for (size_t lag = around - period / 4; lag <= around + period / 4; ++lag) {
        const double value = selfSimilarity(samples, begin, end, lag);
        if (value > peak) {
            peak = value;
            peakLag = lag;
        }
    }
    const double before = selfSimilarity(samples, begin, end, peakLag - 1);
    const double after = selfSimilarity(samples, begin, end, peakLag + 1);
    const double bend = before - 2.0 * peak + after;
    // A parabola through the three scores places the peak between samples: 0.98, 1.0 and 0.99 give
    // a shift of about 0.17 towards the higher neighbour.
    const double shift = bend == 0.0 ? 0.0 : 0.5 * (before - after) / bend;
    return kRenderRate * static_cast<double>(periods) / (static_cast<double>(peakLag) + shift);
}

// Rounding keeps a product that falls just below a whole number from losing a frame.
size_t at(double seconds) { return static_cast<size_t>(std::lround(seconds * kRenderRate)); }
