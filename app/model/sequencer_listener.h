// SPDX-License-Identifier: GPL-3.0-or-later
// Who hears what the sequencer plays: its start and stop, each step's beat, every note a knob
// starts or lets go, and the end of each frame's step. The sequencer is given its listener and
// calls no output itself; MIDI out (io/midi_notes.h) is one, and subscribes to the program's.
#pragma once

#include <cstdint>
#include <vector>

#include "knobs/sound_control_nobs.h"

class SequencerListener : public NoteListener {
  public:
    //! The sequencer runs, or not, in this frame (told every frame).
    virtual void running(bool running) = 0;
    //! A step's beat at rate begins in this frame.
    virtual void beat(int32_t rate) = 0;
    //! In a session: a step of stepNs begins in this frame, in place of beat().
    virtual void sessionBeat(int64_t stepNs) { (void)stepNs; }
    //! The frame's state step is done.
    virtual void frameDone() = 0;

  protected:
    ~SequencerListener() = default;
};

//! Every listener subscribed, told in the order they subscribed. Main thread.
class SequencerListeners final : public SequencerListener {
  public:
    void subscribe(SequencerListener* listener) { listeners_.push_back(listener); }
    void running(bool running) override {
        for (SequencerListener* l : listeners_) l->running(running);
    }
    void beat(int32_t rate) override {
        for (SequencerListener* l : listeners_) l->beat(rate);
    }
    void sessionBeat(int64_t stepNs) override {
        for (SequencerListener* l : listeners_) l->sessionBeat(stepNs);
    }
    void note(const SoundControlNobs& knob, int key, int velocity) override {
        for (SequencerListener* l : listeners_) l->note(knob, key, velocity);
    }
    void frameDone() override {
        for (SequencerListener* l : listeners_) l->frameDone();
    }

  private:
    std::vector<SequencerListener*> listeners_;
};
