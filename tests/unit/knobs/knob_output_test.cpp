// The shared output mixes every knob's synthesizer, effects included, into one stereo stream:
// what it renders equals the sum of the same knobs rendered one by one.
#include "knob_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "sound_control_nobs.h"

namespace {

namespace fs = std::filesystem;

const char* const kSounds = GYROTONE_TEST_SOUNDS_DIR;
constexpr int kFrames = 4096;

std::unique_ptr<SoundControlNobs> knobAt(int pitch) {
    auto knob = std::make_unique<SoundControlNobs>();
    knob->initSoundControl((fs::path(kSounds) / "synth.sf2").c_str());
    knob->pitch = pitch;
    return knob;
}

// One knob's stereo block, rendered the way the library renders a synthesizer of its own:
// dry sound and effects mixed into one pair.
void renderAlone(fluid_synth_t* synth, std::vector<float>& l, std::vector<float>& r) {
    std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f);
    float* dry[2] = {left.data(), right.data()};
    float* fx[4] = {left.data(), right.data(), left.data(), right.data()};
    fluid_synth_process(synth, kFrames, 4, fx, 2, dry);
    for (int i = 0; i < kFrames; ++i) {
        l[i] += left[i];
        r[i] += right[i];
    }
}

TEST(KnobOutput, MixesEveryKnobIntoOneStream) {
    // Two identical sets of three knobs at different pitches, one set mixed by the output.
    std::vector<std::unique_ptr<SoundControlNobs>> mixed, alone;
    for (int pitch : {1, 3, 5}) {
        mixed.push_back(knobAt(pitch));
        alone.push_back(knobAt(pitch));
    }
    std::vector<fluid_synth_t*> synths;
    for (auto& k : mixed) synths.push_back(k->synth);
    SoundControlNobs broken;  // a knob whose synthesizer never came to be is left out
    synths.push_back(broken.synth);
    KnobOutput output(synths);
    for (auto& k : mixed) k->play();
    for (auto& k : alone) k->play();

    std::vector<float> left(kFrames, 7.0f), right(kFrames, 7.0f);  // stale data is overwritten
    output.mix(kFrames, left.data(), right.data());
    std::vector<float> sumL(kFrames, 0.0f), sumR(kFrames, 0.0f);
    for (auto& k : alone) renderAlone(k->synth, sumL, sumR);

    double energy = 0;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(left[i], sumL[i], 1e-5) << i;
        ASSERT_NEAR(right[i], sumR[i], 1e-5) << i;
        energy += left[i] * left[i];
    }
    EXPECT_GT(std::sqrt(energy / kFrames), 1e-2) << "the three notes sound";
    EXPECT_FALSE(output.running()) << "nothing opens an output before open()";
}

TEST(KnobOutput, SilentKnobsGiveSilence) {
    auto a = knobAt(0), b = knobAt(2);
    KnobOutput output({a->synth, b->synth});
    a->play();  // pitch 0: nothing struck
    std::vector<float> left(kFrames, 1.0f), right(kFrames, 1.0f);
    output.mix(kFrames, left.data(), right.data());
    for (int i = 0; i < kFrames; ++i) {
        // The effects units' idle noise floor, far below anything audible.
        ASSERT_NEAR(left[i], 0.0f, 1e-6);
        ASSERT_NEAR(right[i], 0.0f, 1e-6);
    }
}

}  // namespace
