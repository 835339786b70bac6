// SPDX-License-Identifier: GPL-3.0-or-later
// The files that keep what the user made: the unsaved patterns kept at quit (their folder,
// their names, the newest ten of them), and the exports refused where they would write over
// the pattern or a file of another kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/files/export_target.h"
#include "app/files/kept_patterns.h"
#include "temp_dir.h"

namespace {

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An environment variable set for the test's span, and put back after it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(KeptPatterns, TheFolderIsTheStateFolders) {
    const ScopedEnv home("HOME", "/home/ann");
    const struct {
        const char* state;
        const char* folder;
    } rows[] = {
        {"/home/ann/.var/state", "/home/ann/.var/state/gyrotone/unsaved"},
        {nullptr, "/home/ann/.local/state/gyrotone/unsaved"},
        {"", "/home/ann/.local/state/gyrotone/unsaved"},
        {"relative/state", "/home/ann/.local/state/gyrotone/unsaved"},
    };
    for (const auto& row : rows) {
        const ScopedEnv state("XDG_STATE_HOME", row.state);
        EXPECT_EQ(keptPatternFolder(), row.folder) << (row.state ? row.state : "unset");
    }
}

TEST(KeptPatterns, NamedByTheLocalDateAndTime) {
    const ScopedEnv tz("TZ", "UTC");
    tzset();
    EXPECT_EQ(keptPatternName(0), "1970-01-01_00-00-00.gyro");
    EXPECT_EQ(keptPatternName(1801850709), "2027-02-05_18-05-09.gyro");
}

// Twelve kept in one second, beside a file of the user's own: the ten newest stay, numbered
// in the order they came, and the user's file is not counted or touched.
TEST(KeptPatterns, TheNewestTenStay) {
    const ScopedEnv tz("TZ", "UTC");
    tzset();
    const TempDir dir("gyrotone-kept");
    const std::string folder = dir.file("state/gyrotone/unsaved");
    std::vector<std::string> paths;
    for (int n = 0; n < 12; ++n) {
        std::string path, error;
        ASSERT_TRUE(
            keepPattern(folder, "pattern " + std::to_string(n) + "\n", 1801850709, &path, &error))
            << error;
        paths.push_back(path);
        if (n == 0) writeAll(folder + "/my-own.gyro", "mine\n");
    }
    EXPECT_EQ(paths[0], folder + "/2027-02-05_18-05-09.gyro");
    EXPECT_EQ(paths[1], folder + "/2027-02-05_18-05-09-2.gyro");
    EXPECT_EQ(paths[11], folder + "/2027-02-05_18-05-09-12.gyro");
    std::vector<std::string> expected;
    for (int n = 3; n <= 12; ++n)
        expected.push_back("2027-02-05_18-05-09-" + std::to_string(n) + ".gyro");
    expected.push_back("my-own.gyro");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TempDir::entriesOf(folder), expected);
}

// Each refusal names OUT and says why; an export of its own kind over its own kind of file is
// written, as a second export over the first.
TEST(ExportTarget, WhatWouldBeWrittenOverIsRefused) {
    const TempDir dir("gyrotone-export-target");
    const std::string p = dir.file("song.gyro");
    writeAll(p, "gyrotone-pattern 1\n");
    writeAll(dir.file("old.wav"), std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    writeAll(dir.file("notes.wav"), "my notes\n");
    writeAll(dir.file("old.mid"), "MThd\0\0\0\6");
    writeAll(dir.file("short.wav"), "RIFF");
    ASSERT_EQ(::symlink(p.c_str(), dir.file("link.wav").c_str()), 0);
    const struct {
        std::string out;
        ExportKind kind;
        const char* refusal;  // "" for none
    } rows[] = {
        {p, ExportKind::wav, " is the pattern itself: the export would write over it"},
        {dir.path() + "/./song.gyro", ExportKind::midi, " is the pattern itself"},
        {dir.file("link.wav"), ExportKind::wav, " is the pattern itself"},
        {dir.file("other.gyro"), ExportKind::wav,
         " is not a WAV file's name: a WAV export is written only to a name ending in .wav"},
        {dir.file("song.mid"), ExportKind::wav, " is not a WAV file's name"},
        {dir.file(".wav"), ExportKind::wav, " is not a WAV file's name"},
        {dir.file("song.wav"), ExportKind::midi,
         " is not a MIDI file's name: a MIDI export is written only to a name ending in .mid or "
         ".midi"},
        {dir.file("notes.wav"), ExportKind::wav,
         " exists and is not a WAV file: it is not written over"},
        {dir.file("short.wav"), ExportKind::wav, " exists and is not a WAV file"},
        {dir.file("old.wav"), ExportKind::midi, " is not a MIDI file's name"},
        {dir.path(), ExportKind::wav, " is not a WAV file's name"},
        {dir.file("song.wav"), ExportKind::wav, ""},
        {dir.file("SONG.WAV"), ExportKind::wav, ""},
        {dir.file("old.wav"), ExportKind::wav, ""},
        {dir.file("song.mid"), ExportKind::midi, ""},
        {dir.file("song.midi"), ExportKind::midi, ""},
        {dir.file("old.mid"), ExportKind::midi, ""},
    };
    for (const auto& row : rows) {
        const std::string said = exportRefusal(row.out, p, row.kind);
        if (*row.refusal == '\0') {
            EXPECT_EQ(said, "") << row.out;
        } else {
            EXPECT_EQ(said.rfind(row.out + row.refusal, 0), 0u) << row.out << ": " << said;
        }
    }
}

}  // namespace
