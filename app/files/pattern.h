// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern file: what a user makes, kept as plain text to read, edit and diff.
//
//   gyrotone-pattern 1
//   circles 6
//   rate 20
//   strike once       (only when it is not every-frame, the default)
//   Do - - - - -      (circle 1, rays 0..5; six such lines, circle 1 first)
//   take 1 1 takes/take-2027-01-01-120000.wav   (only for a knob that plays a take: its circle,
//                     its ray counted from 1, and the take's WAV file from the pattern's folder)
//
// Settings are one per line as a name and a value; the pitches are six lines of six names
// (Do Re Me Fa So La Ti, or - for silent); # starts a comment. A file the parser refuses is
// named with its line, and the parser never writes to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "state/globals.h"

// The pitches of the six circles in grid order: knob k of circle c is element (c - 1) * 6 + k.
inline constexpr std::size_t kPatternKnobs = kMaxCircles * 6;
// The first line of every pattern file, with the format's version.
inline constexpr const char* kPatternMagic = "gyrotone-pattern";
inline constexpr int kPatternVersion = 1;
// A pattern file is small; anything larger is not one, and is refused before it is parsed.
inline constexpr std::size_t kPatternMaxBytes = 64 * 1024;
// The tempo's range: the fastest rate the controls allow, and the slowest a step's frame count
// (rate + 1) can hold.
inline constexpr int32_t kPatternFastestRate = 2;
inline constexpr int32_t kPatternSlowestRate = INT32_MAX - 1;

struct Pattern {
    uint32_t circles = Settings{}.circles;   // circles shown, 1..6; the program's start value
    int32_t rate = Settings{}.rate;          // a step lasts rate + 1 frames of 1/60 s
    StrikeMode strike = Settings{}.strike;   // every frame of the beat window, or once
    std::array<int, kPatternKnobs> pitch{};  // 0 silent, 1..7 Do..Ti, in grid order
    // The take's file each knob plays, in grid order; "" for its ray's instrument. As the file
    // names it (from the pattern's folder), or as loadPatternFile found it (a whole path).
    std::array<std::string, kPatternKnobs> take{};
    bool operator==(const Pattern& o) const {
        return circles == o.circles && rate == o.rate && strike == o.strike && pitch == o.pitch &&
               take == o.take;
    }
    bool operator!=(const Pattern& o) const { return !(*this == o); }
};

//! The text of a pattern file for p: the first line, the settings and the six pitch lines. The
//! strike's line is written only for once, so a pattern of the default reads as files always did.
std::string formatPattern(const Pattern& p);
//! Parse the text of a pattern file named name; on failure false, with *error set to
//! "NAME:LINE: what is wrong" and *out untouched.
bool parsePattern(const std::string& text, const std::string& name, Pattern* out,
                  std::string* error);

enum class PatternLoad { loaded, missing, failed };
//! Read and parse the pattern file at path, opened for reading only: loaded into *out, missing
//! (no such file: *out untouched), or failed with *error as parsePattern gives it. The takes'
//! files are then whole paths, found from the pattern's folder.
PatternLoad loadPatternFile(const std::string& path, Pattern* out, std::string* error);
//! The text of a pattern file that held text, made to hold p: every line stays where it stands,
//! the comments and blank lines with it, and only the settings and pitches that changed are
//! written, in their lines; a setting the file lacks goes after those before it. A text that is
//! not a pattern gives formatPattern(p).
std::string updatePatternText(const std::string& text, const Pattern& p);
//! Write p to path by way of a temporary file renamed into place, as updatePatternText makes it
//! of the pattern file there (as formatPattern where there is none); on failure false with the
//! reason in *error, and the old file kept.
bool savePatternFile(const std::string& path, const Pattern& p, std::string* error);
//! Steps a minute at rate, rounded down: 3600 frames a minute over rate + 1 frames a step.
int64_t stepsPerMinute(int32_t rate);
