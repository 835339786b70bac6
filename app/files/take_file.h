// SPDX-License-Identifier: GPL-3.0-or-later
// Takes as files: what record mode heard cut to the sound in it as a sampler cuts it, written as
// a mono WAV file whole or not at all, and read back for a knob to play.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A take keeps at most this much of what record mode heard: the end of it.
inline constexpr int kTakeLongestSeconds = 20;
// The peak every take is normalised to: 1 dB under full scale (10^(-1/20)), room for the
// resampler's ripple when a knob transposes it.
inline constexpr float kTakePeak = 0.8912509f;
// The folder of the music folder's Gyrotone/ that new takes go to.
inline constexpr const char* kTakesSubfolder = "takes";

//! A take's sound: mono samples (full scale -1..1) at a rate in frames a second.
struct TakeSound {
    std::vector<float> samples;
    uint32_t rate = 0;
    //! Length in seconds.
    double seconds() const { return rate == 0 ? 0.0 : static_cast<double>(samples.size()) / rate; }
};

//! Cut what was heard at rate: from shortly before its first onset above the noise to where its
//! tail falls back into the noise, faded in and out so that neither end clicks, and normalised to
//! kTakePeak. False, leaving *cut alone, when nothing in it stands above the noise (silence, a
//! muted microphone).
bool cutTake(const std::vector<float>& heard, uint32_t rate, TakeSound* cut);

//! The bytes of a mono 16-bit PCM WAV file of the sound.
std::string takeWavBytes(const TakeSound& sound);
//! The sound's samples as 16-bit points, rounded to nearest.
std::vector<int16_t> takePoints(const TakeSound& sound);
//! Write the sound as a new WAV file in folder (made if missing) named by the local time when,
//! take-YYYY-MM-DD-HHMMSS.wav or the first of -2, -3, ... after it that is free, never over a
//! file. True with the path in *path; false with the reason in *error.
bool writeNewTakeFile(const std::string& folder, const TakeSound& sound, const std::tm& when,
                      std::string* path, std::string* error);
//! Copy the WAV file from to a new file in folder (made if missing) under from's own name, or
//! the first of NAME-2.wav, ... that is free; a file there with the same bytes is used as it is.
//! True with the copy's path in *path; false with the reason in *error.
bool copyTakeFile(const std::string& from, const std::string& folder, std::string* path,
                  std::string* error);
//! Read a take from a WAV file: 16-bit PCM or 32-bit float, mono or stereo (mixed to mono), at
//! most kTakeLongestSeconds long. False with the reason in *error ("no such file", "not a WAV
//! file", ...), which the caller puts after the file's name.
bool readTakeFile(const std::string& path, TakeSound* sound, std::string* error);
//! The folder new takes go to: Gyrotone/takes in the user's music folder.
std::string takesFolder();
