// The knobs' shared audio output (see knob_output.h).
#include "knob_output.h"

#include <algorithm>
#include <utility>

#include "knob_audio.h"

KnobOutput::~KnobOutput() {
    if (driver_) delete_fluid_audio_driver(driver_);
    if (settings_) delete_fluid_settings(settings_);
}

KnobOutput::KnobOutput(std::vector<fluid_synth_t*> synths) : synths_(std::move(synths)) {
    // A knob whose synthesizer could not be made has nothing to render.
    synths_.erase(std::remove(synths_.begin(), synths_.end(), nullptr), synths_.end());
}

bool KnobOutput::open() {
    if (driver_) return true;

    // The output's own settings name the driver and its buffering; the synthesizers keep theirs.
    settings_ = new_fluid_settings();
    if (!settings_) return false;
    fluid_settings_setnum(settings_, "synth.sample-rate", kKnobAudio.sampleRate);
    fluid_settings_setstr(settings_, "audio.driver", kKnobAudio.driver);
    fluid_settings_setstr(settings_, kKnobAudio.deviceSetting, kKnobAudio.device);
    fluid_settings_setint(settings_, "audio.period-size", kKnobAudio.periodSize);
    fluid_settings_setint(settings_, "audio.periods", kKnobAudio.periods);

    // From here on the driver's thread calls render once per period.
    driver_ = new_fluid_audio_driver2(settings_, render, this);
    return driver_ != nullptr;
}

void KnobOutput::mix(int frames, float* left, float* right) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    // fluid_synth_process adds into its buffers. Handing the dry pair as the reverb and the
    // chorus pair too mixes each knob's effects in with its dry sound.
    float* dry[2] = {left, right};
    float* fx[4] = {left, right, left, right};
    for (fluid_synth_t* synth : synths_) fluid_synth_process(synth, frames, 4, fx, 2, dry);
}

int KnobOutput::render(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    (void)nfx;
    (void)fx;
    if (nout < 2) return FLUID_FAILED;
    static_cast<KnobOutput*>(data)->mix(len, out[0], out[1]);
    return FLUID_OK;
}
