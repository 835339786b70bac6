// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer as MIDI sends it: the rays' programs and Start when it starts, Stop when it
// stops, each step's beat for the clock, and one note-on per pitched knob per step, on the
// channel and key of the knob's ray. The knobs strike again in every frame of a beat, and a
// circle that follows itself (one circle shown) releases and strikes its own knobs in each of
// those frames; MIDI sends a step's first strike and the release that ends the note, not the
// repeats. Every event carries the time of the frame that made it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/io/midi_schedule.h"
#include "app/model/sequencer_listener.h"

class MidiNotes final : public SequencerListener {
  public:
    using Send = void (*)(void* context, const MidiEvent& e);

    //! Send each event through send(context, e).
    MidiNotes(Send send, void* context);
    //! The sequencer runs, or not, in this frame: Start (after the programs) or Stop on a change.
    void running(bool running) override;
    //! A step's beat at rate begins in this frame: its strikes are the step's notes.
    void beat(int32_t rate) override;
    //! In a session: a step of stepNs begins in this frame; the clock runs at its length.
    void sessionBeat(int64_t stepNs) override;
    //! knob started (velocity > 0) or released (0) key in this frame.
    void note(const SoundControlNobs& knob, int key, int velocity) override;
    //! The frame's state step is done: the releases held back in it go out.
    void frameDone() override;
    //! The receivers are new (a server came back): while the sequencer runs, the programs and
    //! Start again, as on "s". Stopped, the next Start sends them.
    void announce();

  private:
    struct Release {
        const SoundControlNobs* knob;
        int key;
        MidiEvent event;
    };
    void sendReleasesOf(uint8_t channel, uint8_t note);
    void sendPrograms();
    void sendMessage(uint8_t status, uint8_t data1, uint8_t data2, uint8_t size);

    Send send_;
    void* context_;
    bool running_ = false;
    bool beatFrame_ = false;
    // Releases of this frame, held back until it is done: a strike of the same knob and key
    // later in the frame, outside a step's first frame, is a repeat, and neither goes out.
    std::vector<Release> releases_;
};
