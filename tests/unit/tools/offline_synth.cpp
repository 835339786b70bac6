// The offline synthesizer for the SoundFont tool tests.
#include "offline_synth.h"

#include <algorithm>
#include <cmath>

OfflineSynth::OfflineSynth() {
    // Create the settings, then the synthesizer; no audio driver, the tests pull samples.
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kRenderRate);
    synth_ = new_fluid_synth(settings_);
}

OfflineSynth::~OfflineSynth() {
    if (synth_ != nullptr) delete_fluid_synth(synth_);
    if (settings_ != nullptr) delete_fluid_settings(settings_);
}

int OfflineSynth::load(const std::string& path) {
    return fluid_synth_sfload(synth_, path.c_str(), 1);
}

fluid_sfont_t* OfflineSynth::font(int id) const { return fluid_synth_get_sfont_by_id(synth_, id); }

bool OfflineSynth::selectFirstPreset(int id) {
    return fluid_synth_program_select(synth_, 0, id, 0, 0) == FLUID_OK;
}

void OfflineSynth::noteOn(int key, int velocity) { fluid_synth_noteon(synth_, 0, key, velocity); }

void OfflineSynth::noteOff(int key) { fluid_synth_noteoff(synth_, 0, key); }

void OfflineSynth::silence() {
    fluid_synth_all_sounds_off(synth_, -1);
    render(0.05);
}

std::vector<float> OfflineSynth::render(double seconds) {
    const size_t frames = at(seconds);
    std::vector<float> left(frames), right(frames), mono(frames);
    fluid_synth_write_float(synth_, static_cast<int>(frames), left.data(), 0, 1, right.data(), 0,
                            1);
    for (size_t i = 0; i < frames; ++i) mono[i] = 0.5f * (left[i] + right[i]);
    return mono;
}

double rms(const std::vector<float>& samples, size_t begin, size_t end) {
    end = std::min(end, samples.size());
    if (begin >= end) return 0.0;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double peak(const std::vector<float>& samples, size_t begin, size_t end) {
    double largest = 0.0;
    for (size_t i = begin; i < std::min(end, samples.size()); ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(samples[i])));
    }
    return largest;
}

double fundamentalHz(const std::vector<float>& samples, size_t begin, size_t end) {
    end = std::min(end, samples.size());
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const double before = samples[i - 1], after = samples[i];
        if (!(before < 0.0 && after >= 0.0)) continue;
        const double when = static_cast<double>(i - 1) + before / (before - after);
        if (first < 0.0) first = when;
        last = when;
        ++crossings;
    }
    if (crossings < 2) return 0.0;
    return static_cast<double>(crossings - 1) * kRenderRate / (last - first);
}

size_t at(double seconds) { return static_cast<size_t>(std::lround(seconds * kRenderRate)); }
