// SPDX-License-Identifier: GPL-3.0-or-later
// YFluidSynth: one FluidSynth synthesizer and its settings behind a lock, so that note and control
// calls on one thread and rendering on another never run inside the synthesizer at once.
// It makes no audio driver: the owner renders samples into its own buffer with synthesize2.
#pragma once

#include <fluidsynth.h>

#include "support/x_mutex.h"

class YFluidSynth {
  public:
    fluid_settings_t* settings = nullptr;  // made by init; outlives synth
    fluid_synth_t* synth = nullptr;        // made by init from settings; present once initialised
    XMutex accessLock;                     // held around every use and release of both handles

    //! An empty wrapper: no settings, no synthesizer. Every call but init does nothing.
    YFluidSynth() = default;
    //! Release the synthesizer, then its settings.
    ~YFluidSynth();
    YFluidSynth(const YFluidSynth&) = delete;
    YFluidSynth& operator=(const YFluidSynth&) = delete;

    //! Make the settings and the synthesizer at sampleRate Hz with polyphony clamped to 1..256.
    //! False when already initialised (nothing changes) or when the synthesizer cannot be made.
    //! Call before the wrapper is shared between threads.
    bool init(int sampleRate, int polyphony);
    //! Load the SoundFont "filename.extension" (extension without the point) and re-assign the
    //! presets of all channels; false with a message when it cannot be loaded.
    bool load(const char* filename, const char* extension);
    //! Select program 0..127 on channel; any other program is ignored.
    void programChange(int channel, int program);
    //! Set controller 0..127 on channel to value; any other controller is ignored.
    void controlChange(int channel, int control, int value);
    //! Strike the nearest whole note, first bending the channel by the fraction as pitchBend would.
    //! A whole note sends no bend and keeps the channel's earlier one.
    void noteOn(int channel, float note, int velocity);
    //! Set the channel's pitch wheel: -1 to +1 spans the wheel, 0 is its centre. Not clamped.
    void pitchBend(int channel, float amount);
    //! Release the note struck with this key on channel.
    void noteOff(int channel, int note);
    //! Controller 120 with value 123 on channel: every sound on it stops at once.
    void allNotesOff(int channel);
    //! Render frames stereo frames into buffer (2 x frames floats, left and right interleaved);
    //! false when there is no synthesizer or rendering fails.
    bool synthesize2(float* buffer, unsigned int frames);
};
