// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer as MIDI sends it, from the real sequencer tick over the grid of real knobs: one
// note-on per pitched knob per step on its ray's channel and key, at its step's first beat
// frame; a release before the same sound strikes again; Start with the programs, Stop, and a
// beat a step; nothing for the strikes a beat repeats, also with one circle that follows itself.
#include "app/io/midi_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/model/sequencer.h"
#include "grid_fixture.h"
#include "knobs/knob_output.h"
#include "state/globals.h"

namespace {

constexpr int64_t kFrameNs = 1000000000 / 60;
int64_t g_frame = 0;
int64_t frameTime() { return g_frame * kFrameNs; }

struct Sent {
    int64_t frame;
    MidiEvent e;
};

class MidiFromTheSequencer : public GridTest {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        KnobOutput::setNoteClock(frameTime);
        g_frame = 0;
        sent_.clear();
    }
    // Frames of the state step, the sequencer running or not; the synthesizers render between
    // them as an output would, so that their event queues never fill.
    void frames(int n, bool running) {
        for (int i = 0; i < n; ++i) {
            sequencerStep(programModel(), running, &notes_);
            renderAll();
            ++g_frame;
        }
    }
    static std::vector<Sent> of(bool (*keep)(const MidiEvent&)) {
        std::vector<Sent> out;
        for (const Sent& s : sent_)
            if (keep(s.e)) out.push_back(s);
        return out;
    }
    static bool noteOn(const MidiEvent& e) { return e.size == 3 && (e.bytes[0] & 0xf0) == 0x90; }
    static bool noteOff(const MidiEvent& e) { return e.size == 3 && (e.bytes[0] & 0xf0) == 0x80; }
    static bool beat(const MidiEvent& e) { return e.kind == MidiEvent::beat; }
    void announce() { notes_.announce(); }

    static inline std::vector<Sent> sent_;

  private:
    static void send(void*, const MidiEvent& e) {
        EXPECT_EQ(e.atNs, frameTime()) << "the time of the frame that made it";
        sent_.push_back({g_frame, e});
    }
    MidiNotes notes_{send, nullptr};
};

// At rate 20 a step is 21 frames and its beat window opens on its 14th (count 13).
TEST_F(MidiFromTheSequencer, OneNoteOnPerPitchedKnobPerStepAtItsBeat) {
    for (int c = 1; c <= 6; ++c) knob(c, 0).pitch = 1;  // Do on ray 0: channel 1, key 60
    frames(18 * 21, true);
    frames(1, false);
    const std::vector<Sent> ons = of(noteOn), offs = of(noteOff), beats = of(beat);
    ASSERT_EQ(ons.size(), 18u);
    ASSERT_EQ(beats.size(), 18u);
    for (size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(ons[i].frame, static_cast<int64_t>(i) * 21 + 13) << i;
        EXPECT_EQ(ons[i].e.bytes[0], 0x90) << i;
        EXPECT_EQ(ons[i].e.bytes[1], 60) << i;
        EXPECT_EQ(beats[i].frame, ons[i].frame) << i;
        EXPECT_EQ(beats[i].e.rate, 20) << i;
    }
    // Each note is let go as the next strikes, the last by the stop.
    ASSERT_EQ(offs.size(), 18u);
    for (size_t i = 0; i + 1 < offs.size(); ++i) EXPECT_EQ(offs[i].frame, ons[i + 1].frame) << i;
    EXPECT_EQ(offs.back().frame, 18 * 21);
    EXPECT_EQ(offs.back().e.bytes[0], 0x80);

    // Start first, after the six rays' programs; Stop with the stopped frame.
    ASSERT_GE(sent_.size(), 7u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(sent_[k].e.bytes[0] & 0xf0, 0xc0) << k;
    EXPECT_EQ(sent_[6].e.bytes[0], kMidiStart);
    EXPECT_EQ(sent_[6].frame, 0);
    const auto stop = std::find_if(sent_.begin(), sent_.end(),
                                   [](const Sent& s) { return s.e.bytes[0] == kMidiStop; });
    ASSERT_NE(stop, sent_.end());
    EXPECT_EQ(stop->frame, 18 * 21);
}

// One circle follows itself: every frame of its beat releases and strikes its knobs again. MIDI
// hears one strike a step, after the release of the step before, on each ray's own channel and
// key: the guitar's Do is key 60 on channel 1, the bass sounds it two octaves down, key 36 on
// channel 3.
TEST_F(MidiFromTheSequencer, OneCircleStrikesOncePerStepDespiteTheRepeats) {
    g_numberOfCircles = 1;
    knob(1, 0).pitch = 1;
    knob(1, 2).pitch = 1;
    frames(10 * 21, true);
    const std::vector<Sent> ons = of(noteOn);
    ASSERT_EQ(ons.size(), 20u);
    for (size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(ons[i].frame, static_cast<int64_t>(i / 2) * 21 + 13) << i;
        EXPECT_EQ(ons[i].e.bytes[0], i % 2 == 0 ? 0x90 : 0x92) << i;
        EXPECT_EQ(ons[i].e.bytes[1], i % 2 == 0 ? 60 : 36) << i;
    }
    EXPECT_EQ(of(noteOff).size(), 18u) << "the last step's notes still sound";
    // Whatever goes out before a strike of the same sound after the first is its release.
    for (size_t i = 0; i < sent_.size(); ++i) {
        if (!noteOn(sent_[i].e) || sent_[i].frame < 21) continue;
        size_t j = i;
        while (j-- > 0) {
            if ((sent_[j].e.bytes[0] & 0x0f) == (sent_[i].e.bytes[0] & 0x0f) &&
                sent_[j].e.bytes[1] == sent_[i].e.bytes[1])
                break;
        }
        ASSERT_LT(j, i);
        EXPECT_TRUE(noteOff(sent_[j].e)) << "event " << i;
    }
}

// A server that came back has new receivers: while the sequencer runs they get the six programs
// and Start again, as on "s"; stopped, nothing (the next Start brings them).
TEST_F(MidiFromTheSequencer, ANewServerGetsTheProgramsAndStartWhileTheSequencerRuns) {
    knob(1, 0).pitch = 1;
    frames(30, true);
    sent_.clear();
    announce();
    ASSERT_EQ(sent_.size(), 7u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(sent_[k].e.bytes[0] & 0xf0, 0xc0) << k;
    EXPECT_EQ(sent_[6].e.bytes[0], kMidiStart);
    frames(1, false);
    sent_.clear();
    announce();
    EXPECT_TRUE(sent_.empty()) << "stopped";
}

}  // namespace
