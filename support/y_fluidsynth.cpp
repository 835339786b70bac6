// SPDX-License-Identifier: GPL-3.0-or-later
// YFluidSynth: every call into the synthesizer is made while accessLock is held.
// The test for a synthesizer comes before the lock, so an empty wrapper never touches it; the
// lock is taken once per call and no call makes another while holding it.
#include "support/y_fluidsynth.h"

#include <iostream>
#include <string>

namespace {
constexpr int kMinPolyphony = 1;
constexpr int kMaxPolyphony = 256;
constexpr int kLowestNumber = 0;  // programs and controllers are 0..127
constexpr int kHighestNumber = 127;
constexpr int kAllSoundOff = 120;
constexpr int kAllSoundOffValue = 123;
constexpr int kReassignPresets = 1;  // let sfload select the new presets on every channel

void message(const std::string& text) { std::cerr << text << std::endl; }

bool isMidiNumber(int number) { return number >= kLowestNumber && number <= kHighestNumber; }

int clampPolyphony(int polyphony) {
    if (polyphony < kMinPolyphony) return kMinPolyphony;
    if (polyphony > kMaxPolyphony) return kMaxPolyphony;
    return polyphony;
}

// -1..+1 onto the 14-bit wheel around its centre 8192; -1 gives 1, not 0.
int bendValue(float amount) { return static_cast<int>(8192.0f + 8191.0f * amount); }
}  // namespace

YFluidSynth::~YFluidSynth() {
    accessLock.acquire();
    // The synthesizer is made from the settings and must go first.
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
    accessLock.release();
}

bool YFluidSynth::init(int sampleRate, int polyphony) {
    if (synth != nullptr) {
        message("synth already initialized...");
        return false;
    }
    accessLock.acquire();
    message("[y-fluidsynth]: initializing synth...");
    // Settings left by an earlier init whose synthesizer could not be made are replaced here.
    if (settings != nullptr) delete_fluid_settings(settings);
    settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", static_cast<double>(sampleRate));
    fluid_settings_setint(settings, "synth.polyphony", clampPolyphony(polyphony));
    synth = new_fluid_synth(settings);
    accessLock.release();
    return synth != nullptr;
}

bool YFluidSynth::load(const char* filename, const char* extension) {
    if (synth == nullptr) return false;
    accessLock.acquire();
    const std::string path = std::string(filename) + "." + extension;
    const bool loaded = fluid_synth_sfload(synth, path.c_str(), kReassignPresets) != FLUID_FAILED;
    if (!loaded) message("cannot load font file: " + path);
    accessLock.release();
    return loaded;
}

void YFluidSynth::programChange(int channel, int program) {
    if (synth == nullptr || !isMidiNumber(program)) return;
    accessLock.acquire();
    fluid_synth_program_change(synth, channel, program);
    accessLock.release();
}

void YFluidSynth::controlChange(int channel, int control, int value) {
    if (synth == nullptr || !isMidiNumber(control)) return;
    accessLock.acquire();
    fluid_synth_cc(synth, channel, control, value);
    accessLock.release();
}

void YFluidSynth::noteOn(int channel, float note, int velocity) {
    if (synth == nullptr) return;
    // Nearest key, halves up; what is left over becomes a bend in the units of pitchBend.
    const int key = static_cast<int>(note + 0.5f);
    const float fraction = note - static_cast<float>(key);
    accessLock.acquire();
    // The bend goes first so that the note starts bent.
    if (fraction != 0.0f) fluid_synth_pitch_bend(synth, channel, bendValue(fraction));
    fluid_synth_noteon(synth, channel, key, velocity);
    accessLock.release();
}

void YFluidSynth::pitchBend(int channel, float amount) {
    if (synth == nullptr) return;
    accessLock.acquire();
    fluid_synth_pitch_bend(synth, channel, bendValue(amount));
    accessLock.release();
}

void YFluidSynth::noteOff(int channel, int note) {
    if (synth == nullptr) return;
    accessLock.acquire();
    fluid_synth_noteoff(synth, channel, note);
    accessLock.release();
}

// Takes no lock of its own: controlChange takes it, and the lock must not be taken twice.
void YFluidSynth::allNotesOff(int channel) {
    controlChange(channel, kAllSoundOff, kAllSoundOffValue);
}

bool YFluidSynth::synthesize2(float* buffer, unsigned int frames) {
    if (synth == nullptr) return false;
    accessLock.acquire();
    // Left into the even elements, right into the odd ones, straight into the caller's buffer.
    const int result =
        fluid_synth_write_float(synth, static_cast<int>(frames), buffer, 0, 2, buffer, 1, 2);
    accessLock.release();
    return result == FLUID_OK;
}
