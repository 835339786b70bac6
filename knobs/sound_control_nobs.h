// SPDX-License-Identifier: GPL-3.0-or-later
// SoundControlNobs: one clickable disc with a synthesizer and a SoundFont of its own; the grid's
// shared output (knob_output.h) plays it. The knob keeps what its disc shows (pitch, alpha,
// radius); the view draws it (app/view/knob_view.h).
#pragma once

#include <fluidsynth.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "knobs/vector3d.h"

class SoundControlNobs;

//! Who hears of every note a knob starts (velocity > 0) and releases (velocity 0), with the
//! knob and the written key: once per strike, not again while the key is struck. Main thread.
class NoteListener {
  public:
    virtual void note(const SoundControlNobs& knob, int key, int velocity) = 0;

  protected:
    ~NoteListener() = default;
};

class SoundControlNobs {
  public:
    Vector3D position;  // centre, world units
    Vector3D color;     // disc colour
    float alpha = 0.6f;
    float radius = 0.25f;
    int pitch = 0;  // 0 silent, 1..7 the major scale from MIDI note 60
    int ray = 0;    // the ray it sits on, 0..5: its sound in the rays' table
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    // Main thread: it plays a take instead of its ray's instrument. A take plays whole as a
    // one-shot, so no note-off reaches the synthesizer (listeners still hear every one).
    bool playsTake = false;

    //! A knob at rest with pitch 0 and no synthesizer.
    SoundControlNobs() = default;
    //! Release the synthesizer and then its settings.
    ~SoundControlNobs();
    SoundControlNobs(const SoundControlNobs&) = delete;
    SoundControlNobs& operator=(const SoundControlNobs&) = delete;

    //! Create settings and synthesizer and load the SoundFont at path into channel 0. The
    //! synthesizer sounds once an output renders it (KnobOutput, or a test rendering offline).
    void initSoundControl(const char* path);
    //! Any thread but the main one: load a take (mono 16-bit points at rate frames a second) as
    //! a one-sample SoundFont beside the ray's and let channel 0 play it: Do at the take's own
    //! pitch, the other keys transposed by their semitones. The ray's SoundFont stays loaded. The
    //! knob's synthesizer is held only while the loaded font is added, never while it is read.
    //! The take's font id, or -1 with the reason in *error.
    int loadTake(const std::vector<int16_t>& points, uint32_t rate, std::string* error);
    //! Any thread but the main one: channel 0 back to the ray's SoundFont and the take's font
    //! (an id loadTake gave) unloaded; FluidSynth frees its samples once no voice plays them.
    void dropTake(int font);
    //! Note-on of the current pitch (nothing for pitch 0); remembers the note as sounding, and
    //! tells heard (may be null) of a note newly struck.
    void play(NoteListener* heard = nullptr);
    //! Note-off of every note this knob struck and has not released yet (nothing if none),
    //! each told to heard (may be null).
    void playOff(NoteListener* heard = nullptr);
    //! Step the pitch 0, 1, ..., 7 and back to 0. Sends nothing.
    void clicked();
    //! Back to rest with pitch 0. Sends nothing.
    void reset();
    //! True while a note struck by play() has not been released by playOff().
    bool sounding() const { return struck_.any(); }

  private:
    //! Note-on (velocity > 0) or note-off (velocity 0) on channel 0.
    void send(int note, int velocity);
    //! Load the SoundFont file at path as loadTake does; its font id or -1.
    int loadTakeFile(const char* path);
    //! Delete the synthesizer and the settings, skipping empty handles.
    void release();

    std::bitset<128> struck_;  // MIDI notes struck and not yet released
    int rayFont_ = -1;         // the ray's SoundFont id in synth, set once by initSoundControl
};

//! MIDI note of a pitch index 1..7; -1 for any other pitch.
int pitchToNote(int pitch);
//! Name, once, a SoundFont found at none of the places `tried` (in the order they were looked
//! in), with `hint` after them: its knobs stay silent, and loading it later names it no more.
void reportSoundFontMissing(const std::string& path, const std::vector<std::string>& tried,
                            const std::string& hint);
//! Label of a pitch index 1..7 ("Do" .. "Ti"); nullptr for any other pitch.
const char* pitchLabel(int pitch);
