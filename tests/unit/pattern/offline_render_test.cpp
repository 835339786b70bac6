// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV export rendered on a grid of the 36 knobs' own synthesizers with the pure-tone test
// sounds: each step's notes start at the step's time to the sample, the file (read back by the
// tests' own WAV reader) has the timeline's length, and the same export gives the same bytes.
#include "app/export/offline_render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/export/wav_file.h"
#include "knobs/knob_grid.h"
#include "knobs/sound_control_nobs.h"
#include "offline_grid.h"
#include "pattern_cases.h"
#include "state/globals.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

class OfflineRender : public OfflineGridTest {
  protected:
    static std::vector<float> renderLeft(const Timeline& t) {
        std::vector<float> l;
        renderTimeline(t, synths(), [&](const float* left, const float*, int n) {
            l.insert(l.end(), left, left + n);
        });
        return l;
    }

    static std::vector<fluid_synth_t*> synths() {
        std::vector<fluid_synth_t*> s;
        for (SoundControlNobs* knob : soundControlNobs) s.push_back(knob->synth);
        return s;
    }

    std::string render(const Timeline& t, const char* name) {
        const std::string path = folder_ + "/" + name;
        std::string error;
        EXPECT_TRUE(renderWavFile(t, synths(), path, &error)) << error;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Where the sound starts again after digital silence of at least 100 ms: the onsets. The
    // render is read as floats, where the first sample of the attack is already above zero.
    static std::vector<long> onsets(const std::vector<float>& s) {
        constexpr long kQuiet = 4410;
        std::vector<long> found;
        long quiet = kQuiet;
        for (long i = 0; i < static_cast<long>(s.size()); ++i) {
            if (s[i] == 0.0f) {
                ++quiet;
                continue;
            }
            if (quiet >= kQuiet) found.push_back(i);
            quiet = 0;
        }
        return found;
    }

    const TempDir dir_{"gyrotone-render"};
    const std::string& folder_ = dir_.path();
};

}  // namespace

TEST_F(OfflineRender, IsFortyFourPointOneKilohertzStereoSixteenBitOfTheTimelinesLength) {
    const Timeline t = exportTimeline(pattern(6, 20, {{0, 1}}), 2);
    const wavread::Wav w = wavread::parse(render(t, "a.wav"));
    ASSERT_EQ(w.fault, "");
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.bits, 16);
    // Two passes of six steps of 21 frames (4.2 s), then 2 s of release.
    EXPECT_EQ(w.samples.size(), 2u * static_cast<std::size_t>(6.2 * 44100));
}

// Onsets in samples worked out by hand: a step is (rate + 1) * 735 samples, a circle's notes
// start at the first frame of its beat window, count rate - 7, or 0 at a rate of 7 or less.
TEST_F(OfflineRender, NotesStartAtTheStepsTimesToTheSample) {
    const struct {
        const char* what;
        Pattern pattern;
        int passes;
        std::vector<long> onsets;
    } rows[] = {
        {"rate 200, circle 1 of two: steps of 201 frames, window from count 193",
         pattern(2, 200, {{0, 6}}),
         2,
         {193 * 735, (402 + 193) * 735}},
        {"rate 200, circle 2 of three",
         pattern(3, 200, {{7, 1}}),
         2,
         {(201 + 193) * 735, (804 + 193) * 735}},
        {"rate 5: the window starts with the step; circle 3 of three",
         pattern(3, 5, {{14, 3}}),
         1,
         {12 * 735}},
        {"rate 2, circle 1: the very first sample", pattern(1, 2, {{3, 1}}), 1, {0}},
    };
    for (const auto& row : rows) {
        TearDown();
        SetUp();
        EXPECT_EQ(onsets(renderLeft(exportTimeline(row.pattern, row.passes))), row.onsets)
            << row.what;
    }
}

TEST_F(OfflineRender, TheSameExportGivesTheSameBytesEveryTimeOnAnyMachine) {
    Pattern p = pattern(6, 9, {});
    for (std::size_t i = 0; i < p.pitch.size(); ++i) p.pitch[i] = static_cast<int>(i % 8);
    const Timeline t = exportTimeline(p, 2);
    const std::string first = render(t, "1.wav");
    TearDown();
    SetUp();
    const std::string second = render(t, "2.wav");
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second)
        << "first difference at byte "
        << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    // A machine with one core or with many: the same samples.
    for (const int helpers : {0, 5}) {
        TearDown();
        SetUp();
        std::string pcm;
        renderTimeline(
            t, synths(),
            [&](const float* l, const float* r, int n) {
                for (int i = 0; i < n; ++i) {
                    const int16_t pair[2] = {pcm16(l[i]), pcm16(r[i])};
                    pcm.append(reinterpret_cast<const char*>(pair), sizeof pair);
                }
            },
            helpers);
        EXPECT_TRUE(pcm == first.substr(44)) << helpers << " helpers";
    }
    // Something was played: the checks above could not pass on silence alone.
    const wavread::Wav w = wavread::parse(first);
    long loud = 0;
    for (int16_t s : w.samples) loud += s > 1000 || s < -1000;
    EXPECT_GT(loud, 44100);
}

TEST_F(OfflineRender, AnExportThatCannotBeWrittenLeavesNoFile) {
    const Timeline t = exportTimeline(pattern(1, 2, {{0, 1}}), 1);
    std::string error;
    const std::string path = folder_ + "/missing/out.wav";
    EXPECT_FALSE(renderWavFile(t, synths(), path, &error));
    EXPECT_EQ(error, "cannot write " + path + ": No such file or directory");
    const Timeline longest = exportTimeline(pattern(6, kPatternSlowestRate, {}), 64);
    EXPECT_FALSE(renderWavFile(longest, synths(), folder_ + "/long.wav", &error));
    EXPECT_EQ(error,
              "cannot write " + folder_ + "/long.wav: longer than a WAV file can hold (4 GB)");
    EXPECT_NE(access((folder_ + "/long.wav").c_str(), F_OK), 0);
}
