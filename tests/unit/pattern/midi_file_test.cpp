// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI export read back by a small reader of its own: chunks, variable-length deltas,
// running status and meta events parsed by hand, note times turned into seconds through the
// file's own tempo and division, and checked against the steps' times worked out by hand.
#include "app/export/midi_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/export/export_command.h"
#include "pattern_cases.h"
#include "temp_dir.h"

namespace {

struct ReadNote {
    int channel, key, velocity;
    double start, end;  // seconds
};

struct ReadTrack {
    std::string name;
    int program = -1;
    int programChannel = -1;
    double programTime = -1;
    double end = -1;  // time of the end of the track
    std::vector<ReadNote> notes;
};

struct ReadFile {
    int format = -1, division = 0;
    uint32_t tempo = 500000;  // the standard's default until a tempo event says otherwise
    std::vector<ReadTrack> tracks;
    std::string fault;
};

class Reader {
  public:
    explicit Reader(std::string bytes) : b_(std::move(bytes)) {}

    ReadFile read() {
        ReadFile f;
        if (take(4) != "MThd") return fail(f, "no MThd");
        if (u32() != 6) return fail(f, "MThd of another length");
        f.format = u16();
        const int count = u16();
        f.division = u16();
        if (f.division & 0x8000) return fail(f, "time code division");
        // Ticks become seconds at the tempo the conductor track, read first, sets at tick 0.
        for (int t = 0; t < count; ++t) {
            if (take(4) != "MTrk") return fail(f, "no MTrk");
            const std::size_t length = u32();
            const std::size_t end = at_ + length;
            if (end > b_.size()) return fail(f, "track runs past the end");
            f.tracks.emplace_back();
            if (!track(end, &f, &f.tracks.back())) return fail(f, fault_);
            at_ = end;
        }
        if (at_ != b_.size()) return fail(f, "bytes after the last track");
        return f;
    }

  private:
    ReadFile fail(ReadFile& f, const std::string& why) {
        f.fault = why;
        return f;
    }
    uint8_t byte() { return at_ < b_.size() ? static_cast<uint8_t>(b_[at_++]) : 0; }
    std::string take(std::size_t n) {
        std::string s = b_.substr(std::min(at_, b_.size()), n);
        at_ += n;
        return s;
    }
    uint32_t u16() {
        const uint32_t high = byte();
        return (high << 8) | byte();
    }
    uint32_t u32() {
        const uint32_t high = u16();
        return (high << 16) | u16();
    }
    uint32_t varLength() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t c = byte();
            v = (v << 7) | (c & 0x7f);
            if (!(c & 0x80)) return v;
        }
        fault_ = "variable-length quantity of more than 4 bytes";
        return 0;
    }
    static double seconds(const ReadFile& f, uint64_t tick) {
        return static_cast<double>(tick) * f.tempo / f.division / 1e6;
    }

    bool track(std::size_t end, ReadFile* f, ReadTrack* t) {
        uint64_t tick = 0;
        uint8_t status = 0;
        std::map<std::pair<int, int>, std::vector<std::pair<uint64_t, int>>> sounding;
        while (at_ < end) {
            tick += varLength();
            uint8_t first = byte();
            if (first == 0xff) {
                const uint8_t type = byte();
                const std::string data = take(varLength());
                if (type == 0x03) t->name = data;
                if (type == 0x51 && data.size() == 3) {
                    if (tick != 0) return bad("tempo after the start");
                    f->tempo = (uint32_t{static_cast<uint8_t>(data[0])} << 16) |
                               (uint32_t{static_cast<uint8_t>(data[1])} << 8) |
                               static_cast<uint8_t>(data[2]);
                }
                if (type == 0x2f) {
                    t->end = seconds(*f, tick);
                    if (at_ != end) return bad("events after the end of the track");
                }
                status = 0;
                continue;
            }
            if (first == 0xf0 || first == 0xf7) {
                take(varLength());
                status = 0;
                continue;
            }
            uint8_t a = 0;
            if (first & 0x80) {
                status = first;
                a = byte();
            } else {
                if (status == 0) return bad("running status without a status");
                a = first;
            }
            const int kind = status & 0xf0;
            const int channel = status & 0x0f;
            const bool oneByte = kind == 0xc0 || kind == 0xd0;
            const uint8_t v = oneByte ? 0 : byte();
            if (kind == 0xc0) {
                t->program = a;
                t->programChannel = channel;
                t->programTime = seconds(*f, tick);
            } else if (kind == 0x90 && v > 0) {
                sounding[{channel, a}].push_back({tick, v});
            } else if (kind == 0x80 || (kind == 0x90 && v == 0)) {
                auto& open = sounding[{channel, a}];
                if (open.empty()) return bad("a release of a key not struck");
                // The first struck is the first let go, as a synthesizer pairs them.
                const auto [start, velocity] = open.front();
                open.erase(open.begin());
                t->notes.push_back({channel, a, velocity, seconds(*f, start), seconds(*f, tick)});
            }
        }
        for (const auto& [key, open] : sounding)
            if (!open.empty()) return bad("a note never let go");
        return true;
    }
    bool bad(const std::string& why) {
        fault_ = why;
        return false;
    }

    std::string b_;
    std::size_t at_ = 0;
    std::string fault_;
};

const std::vector<MidiTrack> kTracks = {{"Guitar", 0, 29}, {"Clean", 1, 27},   {"Bass", 2, 38},
                                        {"Kit", 9, 0},     {"Electro", 9, 24}, {"Saw", 3, 81}};

ReadFile readBack(const Timeline& t, const std::vector<MidiTrack>& tracks) {
    return Reader(midiFileBytes(tracks, rayNotes(t), t.frames)).read();
}

}  // namespace

TEST(MidiFile, IsTypeOneWithAConductorAndATrackPerRay) {
    const ReadFile f = readBack(exportTimeline(pattern(6, 20, {{0, 1}}), 2), kTracks);
    ASSERT_EQ(f.fault, "");
    EXPECT_EQ(f.format, 1);
    ASSERT_EQ(f.tracks.size(), 7u);
    EXPECT_TRUE(f.tracks[0].notes.empty());
    EXPECT_EQ(f.tracks[0].program, -1);
    for (std::size_t ray = 0; ray < 6; ++ray) {
        const ReadTrack& t = f.tracks[ray + 1];
        EXPECT_EQ(t.name, kTracks[ray].name);
        EXPECT_EQ(t.program, kTracks[ray].program) << ray;
        EXPECT_EQ(t.programChannel, kTracks[ray].channel) << ray;
        EXPECT_EQ(t.programTime, 0.0) << ray;
    }
    // Two passes of six steps of 21 frames, then 2 s of release: 4.2 s + 2 s.
    for (const ReadTrack& t : f.tracks) EXPECT_NEAR(t.end, 6.2, 1e-9);
}

// Note times in seconds, from the steps worked out by hand: a step of rate + 1 frames of 1/60 s,
// its note from the first frame of its beat window to the next step's first window frame.
TEST(MidiFile, NotesStartAndEndAtTheStepsTimes) {
    const struct {
        const char* what;
        Pattern pattern;
        int passes;
        std::size_t track;
        std::vector<ReadNote> notes;  // on that track
    } rows[] = {
        {"rate 20, two circles, ray 0 of circle 1",
         pattern(2, 20, {{0, 1}}),
         2,
         1,
         {{0, 60, 90, 13 / 60.0, 34 / 60.0}, {0, 60, 90, 55 / 60.0, 76 / 60.0}}},
        {"rate 20, ray 3 of circle 2 on the drum channel: Fa is the kit's open hi-hat",
         pattern(2, 20, {{9, 4}}),
         1,
         4,
         {{9, 46, 90, 34 / 60.0, 42 / 60.0}}},
        {"rate 7: the window starts with the step",
         pattern(3, 7, {{17, 7}}),
         1,
         6,
         {{3, 71, 90, 16 / 60.0, 24 / 60.0}}},
        {"rate 2, one circle: back to back, the same key",
         pattern(1, 2, {{1, 2}}),
         3,
         2,
         {{1, 62, 90, 0.0, 3 / 60.0},
          {1, 62, 90, 3 / 60.0, 6 / 60.0},
          {1, 62, 90, 6 / 60.0, 9 / 60.0}}},
        {"two circles of the bass take turns on its track, two octaves down",
         pattern(2, 4, {{2, 1}, {8, 3}}),
         1,
         3,
         {{2, 36, 90, 0.0, 5 / 60.0}, {2, 40, 90, 5 / 60.0, 10 / 60.0}}},
    };
    for (const auto& row : rows) {
        const ReadFile f = readBack(exportTimeline(row.pattern, row.passes), kTracks);
        ASSERT_EQ(f.fault, "") << row.what;
        const std::vector<ReadNote>& got = f.tracks.at(row.track).notes;
        ASSERT_EQ(got.size(), row.notes.size()) << row.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].channel, row.notes[i].channel) << row.what << " note " << i;
            EXPECT_EQ(got[i].key, row.notes[i].key) << row.what << " note " << i;
            EXPECT_EQ(got[i].velocity, row.notes[i].velocity) << row.what << " note " << i;
            // Exact, not merely within a millisecond: the frames fall on whole ticks.
            EXPECT_NEAR(got[i].start, row.notes[i].start, 1e-9) << row.what << " note " << i;
            EXPECT_NEAR(got[i].end, row.notes[i].end, 1e-9) << row.what << " note " << i;
        }
        for (std::size_t t = 1; t < f.tracks.size(); ++t) {
            if (t != row.track) {
                EXPECT_TRUE(f.tracks[t].notes.empty()) << row.what << " " << t;
            }
        }
    }
}

// All 36 knobs pitched for 64 passes at the slowest rate a step can have in the file: a rest
// longer than a variable-length delta holds, still read back in place.
TEST(MidiFile, EveryKnobOverTheLongestExport) {
    Pattern p = pattern(6, 20, {});
    p.pitch.fill(5);
    const Timeline t = exportTimeline(p, 64);
    const ReadFile f = readBack(t, kTracks);
    ASSERT_EQ(f.fault, "");
    for (std::size_t ray = 0; ray < 6; ++ray) EXPECT_EQ(f.tracks[ray + 1].notes.size(), 64u * 6);

    Pattern slow = pattern(1, kPatternSlowestRate, {{0, 1}});
    const ReadFile g = readBack(exportTimeline(slow, 2), kTracks);
    ASSERT_EQ(g.fault, "");
    ASSERT_EQ(g.tracks[1].notes.size(), 2u);
    const double step = (double{kPatternSlowestRate} + 1) / 60.0;
    EXPECT_NEAR(g.tracks[1].notes[1].start, step + (kPatternSlowestRate - 7) / 60.0, 1e-6);
    EXPECT_NEAR(g.tracks[1].end, 2 * step + 2.0, 1e-6);
}

// The export of the rays' own tracks as a General MIDI player reads it: each ray's instrument
// (General MIDI programs from 1 as players count them: 30 Overdriven Guitar, 28 Electric Guitar
// (clean), 39 Synth Bass 1, 82 Lead 2 (sawtooth); the percussion bank's Standard 1 and
// Electronic 25), the kits on channel 10, and the notes the knobs sound: Do is middle C (60) on
// the guitars and the saw, C2 (36) on the bass, which sounds two octaves down, and on a kit the
// bass drum (36), Re the snare (38) and Me the closed hi-hat (42) of the General MIDI drum map.
TEST(MidiFile, TheRaysTracksPlayTheKnobsInstrumentsAndNotes) {
    const struct {
        int channel;  // 1..16
        int program;  // 1..128
        int doNote, reNote, meNote;
    } rays[] = {{1, 30, 60, 62, 64}, {2, 28, 60, 62, 64},  {3, 39, 36, 38, 40},
                {10, 1, 36, 38, 42}, {10, 25, 36, 38, 42}, {6, 82, 60, 62, 64}};
    // Circle 1 plays Do on every ray, circle 2 Re and circle 3 Me.
    Pattern p = pattern(3, 20, {});
    for (int ray = 0; ray < 6; ++ray)
        for (int circle = 0; circle < 3; ++circle)
            p.pitch[static_cast<std::size_t>(circle * 6 + ray)] = circle + 1;
    const ReadFile f = readBack(exportTimeline(p, 1), rayTracks());
    ASSERT_EQ(f.fault, "");
    ASSERT_EQ(f.tracks.size(), 7u);
    for (std::size_t ray = 0; ray < 6; ++ray) {
        const ReadTrack& t = f.tracks[ray + 1];
        EXPECT_EQ(t.programChannel + 1, rays[ray].channel) << ray;
        EXPECT_EQ(t.program + 1, rays[ray].program) << ray;
        ASSERT_EQ(t.notes.size(), 3u) << ray;
        const int expected[] = {rays[ray].doNote, rays[ray].reNote, rays[ray].meNote};
        for (std::size_t n = 0; n < 3; ++n) {
            EXPECT_EQ(t.notes[n].channel + 1, rays[ray].channel) << ray << " note " << n;
            EXPECT_EQ(t.notes[n].key, expected[n]) << ray << " note " << n;
            // Step n's beat window starts at its 14th frame (counts 13..19 of 0..20).
            EXPECT_NEAR(t.notes[n].start, (21.0 * n + 13) / 60.0, 1e-9) << ray << " note " << n;
        }
    }
}

TEST(MidiFile, IsWrittenWholeOrNotAtAll) {
    const TempDir dir("gyrotone-midi");
    const std::string& folder = dir.path();
    const Timeline t = exportTimeline(pattern(2, 20, {{0, 1}}), 1);
    std::string error;
    ASSERT_TRUE(writeMidiExport(folder + "/out.mid", t, kTracks, &error)) << error;
    std::ifstream in(folder + "/out.mid", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const ReadFile f = Reader(s.str()).read();
    EXPECT_EQ(f.fault, "");
    EXPECT_EQ(f.tracks.size(), 7u);
    EXPECT_FALSE(writeMidiExport(folder + "/none/out.mid", t, kTracks, &error));
    EXPECT_EQ(error, "cannot write " + folder + "/none/out.mid: No such file or directory");
}

// A MIDI file cannot carry a take: a knob that plays one sends the notes of its ray, so the
// export of a pattern with takes is, byte for byte, the export of the same pattern without them.
TEST(MidiFile, AKnobThatPlaysATakeSendsItsRaysNotes) {
    const TempDir dir("gyrotone-midi");
    const std::string& folder = dir.path();
    const Pattern plain = pattern(3, 20, {{0, 1}, {3, 5}, {8, 7}});
    Pattern withTakes = plain;
    withTakes.take[0] = folder + "/takes/la.wav";  // a pitched knob
    withTakes.take[4] = folder + "/takes/la.wav";  // a silent one
    std::string error;
    ASSERT_TRUE(exportPatternMidi(plain, 2, folder + "/plain.mid", &error)) << error;
    ASSERT_TRUE(exportPatternMidi(withTakes, 2, folder + "/takes.mid", &error)) << error;
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string expected = bytes(folder + "/plain.mid");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(bytes(folder + "/takes.mid"), expected);
}
