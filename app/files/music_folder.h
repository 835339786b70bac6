// SPDX-License-Identifier: GPL-3.0-or-later
// Where new patterns go without a file named: Gyrotone/ in the user's music folder, under a
// name no file has yet.
#pragma once

#include <string>

// The extension of pattern files, and the folder of the music folder new ones go to.
inline constexpr const char* kPatternExtension = ".gyro";
inline constexpr const char* kPatternSubfolder = "Gyrotone";

//! XDG_MUSIC_DIR as the text of a user-dirs.dirs file gives it, with $HOME expanded to home;
//! empty when the file does not name one (or names the home folder itself: none set up).
std::string musicFolderFrom(const std::string& userDirs, const std::string& home);
//! The user's music folder: XDG_MUSIC_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (else
//! ~/.config/user-dirs.dirs), or else ~/Music.
std::string musicFolder();
//! The home folder: $HOME, or the password database's when HOME is unset or empty.
std::string homeFolderOfUser();
//! Write bytes as a new pattern file in folder (made if missing), as pattern-1.gyro or the first
//! of pattern-2.gyro, pattern-3.gyro, ... that does not exist, never over an existing file; with
//! a stem, as STEM.gyro or the first free of STEM-2.gyro, STEM-3.gyro, ... True with the file's
//! path in *path; false with the reason in *error.
bool createNewPatternFile(const std::string& folder, const std::string& bytes, std::string* path,
                          std::string* error, const std::string& stem = "");
//! Path of the WAV export of the pattern file at patternPath: the same name with .wav.
std::string wavPathFor(const std::string& patternPath);
