// SPDX-License-Identifier: GPL-3.0-or-later
// The sequencer as MIDI sends it (see midi_notes.h).
#include "app/io/midi_notes.h"

#include <algorithm>
#include <cstddef>

#include "knobs/knob_output.h"
#include "knobs/sound_control_nobs.h"
#include "state/ray_sounds.h"

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xc0;
constexpr uint8_t kReleaseVelocity = 0x40;
constexpr std::size_t kMostReleases = 128;  // a frame releases at most its 72 notes

}  // namespace

MidiNotes::MidiNotes(Send send, void* context) : send_(send), context_(context) {
    releases_.reserve(kMostReleases);
}

void MidiNotes::sendMessage(uint8_t status, uint8_t data1, uint8_t data2, uint8_t size) {
    MidiEvent e;
    e.atNs = KnobOutput::noteTime();
    e.size = size;
    e.bytes[0] = status;
    e.bytes[1] = data1;
    e.bytes[2] = data2;
    send_(context_, e);
}

// Every ray's program on its channel goes with each Start, as a MIDI file of the pattern starts
// with them: a synthesizer connected since the last Start plays the right sounds too.
void MidiNotes::running(bool running) {
    if (running == running_) return;
    running_ = running;
    if (running) sendPrograms();
    sendMessage(running ? kMidiStart : kMidiStop, 0, 0, 1);
}

void MidiNotes::sendPrograms() {
    for (const RaySound& ray : kRaySounds)
        sendMessage(static_cast<uint8_t>(kProgramChange | (ray.midiChannel - 1)),
                    static_cast<uint8_t>(ray.gmProgram), 0, 2);
}

void MidiNotes::announce() {
    if (!running_) return;
    sendPrograms();
    sendMessage(kMidiStart, 0, 0, 1);
}

void MidiNotes::beat(int32_t rate) {
    beatFrame_ = true;
    MidiEvent e;
    e.atNs = KnobOutput::noteTime();
    e.kind = MidiEvent::beat;
    e.rate = rate;
    send_(context_, e);
}

void MidiNotes::sessionBeat(int64_t stepNs) {
    beatFrame_ = true;
    MidiEvent e;
    e.atNs = KnobOutput::noteTime();
    e.kind = MidiEvent::beat;
    e.stepNs = stepNs;
    send_(context_, e);
}

// A key the ray does not sound, or a ray the table does not have, sends nothing.
void MidiNotes::note(const SoundControlNobs& knob, int key, int velocity) {
    const int ray = knob.ray;
    if (ray < 0 || static_cast<std::size_t>(ray) >= kRayCount) return;
    const int sounding = soundingNote(static_cast<std::size_t>(ray), key);
    if (sounding < 0) return;
    MidiEvent e;
    e.atNs = KnobOutput::noteTime();
    e.size = 3;
    const auto channel = static_cast<uint8_t>(kRaySounds[ray].midiChannel - 1);
    e.bytes[0] = static_cast<uint8_t>((velocity > 0 ? kNoteOn : kNoteOff) | channel);
    e.bytes[1] = static_cast<uint8_t>(sounding);
    e.bytes[2] = static_cast<uint8_t>(velocity > 0 ? velocity : kReleaseVelocity);
    if (velocity == 0) {
        releases_.push_back({&knob, key, e});
        return;
    }
    if (!beatFrame_) {
        const auto repeat = std::find_if(releases_.begin(), releases_.end(), [&](const Release& r) {
            return r.knob == &knob && r.key == key;
        });
        if (repeat != releases_.end()) {
            releases_.erase(repeat);
            return;
        }
    }
    // A receiver pairs a release with the last note-on of its channel and key: a release of
    // the same sound goes before the new strike.
    sendReleasesOf(channel, e.bytes[1]);
    send_(context_, e);
}

void MidiNotes::sendReleasesOf(uint8_t channel, uint8_t note) {
    auto same = [&](const Release& r) {
        return (r.event.bytes[0] & 0x0f) == channel && r.event.bytes[1] == note;
    };
    for (const Release& r : releases_)
        if (same(r)) send_(context_, r.event);
    releases_.erase(std::remove_if(releases_.begin(), releases_.end(), same), releases_.end());
}

void MidiNotes::frameDone() {
    for (const Release& r : releases_) send_(context_, r.event);
    releases_.clear();
    beatFrame_ = false;
}
