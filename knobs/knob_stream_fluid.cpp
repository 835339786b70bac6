// SPDX-License-Identifier: GPL-3.0-or-later
// The knobs' stream where the program has no writer of its own (see knob_stream.h): FluidSynth's
// audio driver named in kKnobAudio, whose thread calls the source once a period. It never rests.
#include <fluidsynth.h>

#include <cstdio>

#include "knobs/knob_audio.h"
#include "knobs/knob_stream.h"
#include "state/report.h"

struct KnobStream::Device {
    fluid_settings_t* settings = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    // The driver goes first: its thread renders through the settings' output.
    ~Device() {
        if (driver) delete_fluid_audio_driver(driver);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {

int render(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    (void)nfx;
    (void)fx;
    if (nout < 2) return FLUID_FAILED;
    static_cast<KnobStream::Source*>(data)->render(len, out[0], out[1]);
    return FLUID_OK;
}

}  // namespace

KnobStream::KnobStream(Source& source) : source_(source) {}

KnobStream::~KnobStream() = default;

bool KnobStream::open(double sampleRate) {
    if (device_) return true;
    auto device = std::make_unique<Device>();
    // The output's own settings name the driver and its buffering; the synthesizers keep theirs.
    device->settings = new_fluid_settings();
    if (!device->settings) {
        report("no settings for the knobs' audio output; they stay mute");
        return false;
    }
    fluid_settings_setnum(device->settings, "synth.sample-rate", sampleRate);
    fluid_settings_setstr(device->settings, "audio.driver", kKnobAudio.driver);
    fluid_settings_setstr(device->settings, kKnobAudio.deviceSetting, kKnobAudio.device);
    fluid_settings_setint(device->settings, "audio.period-size", kKnobAudio.periodSize);
    fluid_settings_setint(device->settings, "audio.periods", kKnobAudio.periods);
    device->driver = new_fluid_audio_driver2(device->settings, render, &source_);
    if (!device->driver) {
        report(std::string("cannot open the ") + kKnobAudio.driver + " audio device \"" +
               kKnobAudio.device + "\"; the knobs stay mute");
        return false;
    }
    device_ = std::move(device);
    return true;
}

bool KnobStream::running() const { return device_ != nullptr; }

void KnobStream::wake() {}
