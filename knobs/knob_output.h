// The one audio output that plays every knob's synthesizer.
//
// Each knob keeps a synthesizer of its own, but they share one output stream: PulseAudio mixes
// at most 32 streams into a sink and silently leaves out the rest, so 36 outputs of their own
// would keep the last knobs of the grid mute. One stream also costs the sound server one
// client's work instead of 36.
#pragma once

#include <fluidsynth.h>

#include <vector>

class KnobOutput {
  public:
    //! An output for synths (empty handles are left out); nothing plays until open().
    explicit KnobOutput(std::vector<fluid_synth_t*> synths);
    //! Stop the output: the driver goes first, since its thread renders the synthesizers.
    ~KnobOutput();
    KnobOutput(const KnobOutput&) = delete;
    KnobOutput& operator=(const KnobOutput&) = delete;

    //! Open the output: from now on the library's audio thread renders the synthesizers, mixed.
    //! False when no output could be opened.
    bool open();
    //! Whether an output is open.
    bool running() const { return driver_ != nullptr; }

    //! Mix frames of every synthesizer, effects included, into left and right (overwritten).
    //! This is what the audio thread runs for each period.
    void mix(int frames, float* left, float* right);

  private:
    static int render(void* data, int len, int nfx, float* fx[], int nout, float* out[]);

    std::vector<fluid_synth_t*> synths_;
    fluid_settings_t* settings_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
};
