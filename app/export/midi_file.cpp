// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI export (see midi_file.h).
#include "app/export/midi_file.h"

#include <algorithm>

#include "app/files/atomic_file.h"
#include "state/ray_sounds.h"

namespace {

constexpr uint16_t kFileType = 1;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kProgramChange = 0xc0;
constexpr uint8_t kMeta = 0xff;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaEndOfTrack = 0x2f;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;
constexpr uint8_t kReleaseVelocity = 64;  // "no velocity" as the MIDI standard has it
// A variable-length quantity holds at most 28 bits; a longer rest is carried by empty text events.
constexpr int64_t kLongestDelta = 0x0fffffff;

void put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>((v >> 8) & 0xff));
    s->push_back(static_cast<char>(v & 0xff));
}

void put32(std::string* s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s->push_back(static_cast<char>((v >> shift) & 0xff));
}

void putVarLength(std::string* s, uint32_t v) {
    char bytes[4];
    int n = 0;
    do {
        bytes[n++] = static_cast<char>(v & 0x7f);
        v >>= 7;
    } while (v != 0);
    while (n > 1) s->push_back(static_cast<char>(bytes[--n] | 0x80));
    s->push_back(bytes[0]);
}

// One track's events in order of their ticks, each with its delta from the one before.
class TrackWriter {
  public:
    void at(int64_t tick) {
        int64_t delta = std::max<int64_t>(0, tick - now_);
        while (delta > kLongestDelta) {
            putVarLength(&body_, static_cast<uint32_t>(kLongestDelta));
            body_ += {static_cast<char>(kMeta), static_cast<char>(kMetaText), '\0'};
            delta -= kLongestDelta;
            status_ = 0;
        }
        putVarLength(&body_, static_cast<uint32_t>(delta));
        now_ = std::max(now_, tick);
    }
    // A channel message; its status byte is left out when it repeats (running status).
    void channel(uint8_t status, uint8_t a, int dataBytes, uint8_t b = 0) {
        if (status != status_) body_.push_back(static_cast<char>(status));
        status_ = status;
        body_.push_back(static_cast<char>(a));
        if (dataBytes == 2) body_.push_back(static_cast<char>(b));
    }
    void meta(uint8_t type, const std::string& data) {
        body_.push_back(static_cast<char>(kMeta));
        body_.push_back(static_cast<char>(type));
        putVarLength(&body_, static_cast<uint32_t>(data.size()));
        body_ += data;
        status_ = 0;  // running status ends at a meta event for many readers: start afresh
    }
    std::string chunk() const {
        std::string c = "MTrk";
        put32(&c, static_cast<uint32_t>(body_.size()));
        return c + body_;
    }

  private:
    std::string body_;
    int64_t now_ = 0;
    uint8_t status_ = 0;
};

std::string conductor(int64_t endTick) {
    TrackWriter t;
    t.at(0);
    t.meta(kMetaTrackName, "Gyrotone");
    t.at(0);
    t.meta(kMetaTempo,
           {static_cast<char>((kMidiTempo >> 16) & 0xff),
            static_cast<char>((kMidiTempo >> 8) & 0xff), static_cast<char>(kMidiTempo & 0xff)});
    t.at(0);
    t.meta(kMetaTimeSignature, {4, 2, 24, 8});
    t.at(endTick);
    t.meta(kMetaEndOfTrack, "");
    return t.chunk();
}

struct Edge {
    int64_t tick;
    bool on;
    int key;
    int velocity;
    std::size_t order;
};

std::string noteTrack(const MidiTrack& track, std::size_t index, const std::vector<MidiNote>& notes,
                      int64_t endTick) {
    std::vector<Edge> edges;
    for (const MidiNote& n : notes) {
        if (n.track != static_cast<int>(index)) continue;
        edges.push_back({n.startFrame * kMidiTicksPerFrame, true, n.key, n.velocity, edges.size()});
        edges.push_back({n.endFrame * kMidiTicksPerFrame, false, n.key, 0, edges.size()});
    }
    // At one tick the notes ending go first: a key let go and struck again on the same tick
    // must end before it starts, or a reader pairs the release with the new note.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.on != b.on) return !a.on;
        return a.order < b.order;
    });
    const auto channel = static_cast<uint8_t>(std::clamp(track.channel, 0, 15));
    TrackWriter t;
    t.at(0);
    t.meta(kMetaTrackName, track.name);
    t.at(0);
    t.channel(kProgramChange | channel, static_cast<uint8_t>(std::clamp(track.program, 0, 127)), 1);
    for (const Edge& e : edges) {
        t.at(e.tick);
        if (e.on)
            t.channel(kNoteOn | channel, static_cast<uint8_t>(e.key), 2,
                      static_cast<uint8_t>(std::clamp(e.velocity, 1, 127)));
        else
            t.channel(kNoteOff | channel, static_cast<uint8_t>(e.key), 2, kReleaseVelocity);
    }
    t.at(endTick);
    t.meta(kMetaEndOfTrack, "");
    return t.chunk();
}

}  // namespace

std::vector<MidiTrack> rayTracks() {
    std::vector<MidiTrack> tracks;
    for (const RaySound& ray : kRaySounds)
        tracks.push_back({ray.sound, ray.midiChannel - 1, ray.gmProgram});
    return tracks;
}

std::string midiFileBytes(const std::vector<MidiTrack>& tracks, const std::vector<MidiNote>& notes,
                          int64_t endFrame) {
    const int64_t endTick = endFrame * kMidiTicksPerFrame;
    std::string file = "MThd";
    put32(&file, 6);
    put16(&file, kFileType);
    put16(&file, static_cast<uint32_t>(tracks.size() + 1));
    put16(&file, kMidiDivision);
    file += conductor(endTick);
    for (std::size_t i = 0; i < tracks.size(); ++i) file += noteTrack(tracks[i], i, notes, endTick);
    return file;
}

std::vector<MidiNote> rayNotes(const Timeline& t) {
    std::vector<MidiNote> notes;
    for (const HeldNote& h : heldNotes(t)) {
        // The note a General MIDI player sounds as the knob does: a kit's drum, the bass an
        // octave or two down.
        const auto ray = static_cast<std::size_t>(h.knob) % kRayCount;
        const int key = soundingNote(ray, h.key);
        if (key < 0) continue;
        notes.push_back({static_cast<int>(ray), key, h.velocity, h.startFrame, h.endFrame});
    }
    return notes;
}

bool writeMidiExport(const std::string& path, const Timeline& t,
                     const std::vector<MidiTrack>& tracks, std::string* error) {
    return writeFileAtomically(path, midiFileBytes(tracks, rayNotes(t), t.frames),
                               FilePlacing::replace, error);
}
