// SPDX-License-Identifier: GPL-3.0-or-later
// The sf2cut command: its picks, what it writes, and how it fails, run as the real binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "offline_synth.h"
#include "sf2/sf2_picks.h"
#include "sf2/sf2_tone.h"
#include "sf2/sf2_writer.h"
#include "state/ray_sounds.h"
#include "test_files.h"

namespace {

// The tests run at two levels. The parsers and the file writer are called directly in this
// process, while the command itself is started as a separate program and judged by its exit
// status, its error text and the files it leaves. The command tests share a fixture that writes a
// sine-tone bank as their source and keeps a second folder for output alone. Most tests walk a
// table of cases, and what the command cuts is loaded into FluidSynth to check its preset name or
// the pitch it sounds.
constexpr int kExitError = 1;
// The failure table expects this status for refused arguments, including an unreadable key map
// file; a source that cannot be used, or that lacks a wanted preset, gives kExitError instead.
constexpr int kExitUsage = 2;

// Both upper limits are tried from either side: 16383:127 is accepted, while bank 16384 and
// program 128 are each refused with the other number in range. File names that hold a folder, are
// empty or are ".." are refused too.
TEST(Sf2CutPicksTest, PicksParseWithinTheirBounds) {
    // In refused rows the last three fields are fillers, since the loop moves on before it
    // compares them.
    const struct {
        const char* text;
        bool accepted;
        const char* fileName;
        uint16_t bank, program;
    } cases[] = {
        {"lead.sf2=0:29", true, "lead.sf2", 0, 29},
        {"kit.sf2=128:24", true, "kit.sf2", 128, 24},
        {"edge.sf2=16383:127", true, "edge.sf2", 16383, 127},
        {"x=16384:0", false, "", 0, 0},
        {"x=0:128", false, "", 0, 0},
        {"x=-1:0", false, "", 0, 0},
        {"x=0:+1", false, "", 0, 0},
        {"x=0:", false, "", 0, 0},
        {"x=:1", false, "", 0, 0},
        {"x=0:1:2", false, "", 0, 0},
        {"x.sf2 0:1", false, "", 0, 0},
        {"=0:1", false, "", 0, 0},
        {"..=0:1", false, "", 0, 0},
        {"sub/x.sf2=0:1", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sf2::Pick pick;
        std::string error;
        // A wrong verdict ends the whole test, not just this row, so the fields of a pick that
        // failed to parse are never compared.
        ASSERT_EQ(sf2::parsePick(c.text, pick, error), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(pick.fileName, c.fileName);
        EXPECT_EQ(pick.bank, c.bank);
        EXPECT_EQ(pick.program, c.program);
    }
}

// Both ends belong to the range, so 64-64 is one key and is accepted. The low end may not exceed
// the high one, and signs, blanks or a third number are refused.
TEST(Sf2CutPicksTest, KeyRangesParseWithinTheirBounds) {
    const struct {
        const char* text;
        bool accepted;
        uint8_t low, high;
    } cases[] = {
        {"60-71", true, 60, 71},   {"0-127", true, 0, 127}, {"64-64", true, 64, 64},
        {"71-60", false, 0, 0},    {"60-128", false, 0, 0}, {"60", false, 0, 0},
        {"60-", false, 0, 0},      {"-71", false, 0, 0},    {"60--71", false, 0, 0},
        {"60-71-72", false, 0, 0}, {"+60-71", false, 0, 0}, {"60 -71", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted row has 1 as its low key or 2 as its high key, so a parser that reported
        // success without storing its result would be caught.
        sf2::KeyRange keys{1, 2};
        std::string error;
        ASSERT_EQ(sf2::parseKeyRange(c.text, keys, error), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(keys.low, c.low);
        EXPECT_EQ(keys.high, c.high);
    }
}

// Pairs may be separated by commas, blanks, tabs or newlines, and a trailing comma is allowed. An
// empty text is a valid map with no keys, not an error.
TEST(Sf2CutPicksTest, KeyMapsParseOrSayWhyNot) {
    const struct {
        const char* text;
        std::vector<std::pair<int, int>> pairs;  // to, from; none for a refused map
    } good[] = {
        {"60=36,62=38", {{60, 36}, {62, 38}}},
        {"60=36 61=37\n62=38\t63=39", {{60, 36}, {61, 37}, {62, 38}, {63, 39}}},
        {" 0=127, 127=0 ,", {{0, 127}, {127, 0}}},
        {"64=64", {{64, 64}}},
        {"", {}},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        KeyMap map;
        std::string error;
        ASSERT_TRUE(sf2::parseKeyMapText(c.text, map, error)) << error;
        EXPECT_EQ(map.keys, static_cast<int>(c.pairs.size()));
        for (const auto& [to, from] : c.pairs) EXPECT_EQ(map.from[to], from) << "key " << to;
        // No row maps key 1, so it must still be unmapped: keys the text does not name are not
        // filled in with themselves.
        EXPECT_EQ(map.from[1], kUnmapped);
    }
    // Some rows are well formed but still refused: 60=36,60=37 gives key 60 two sources, and 128=1
    // and 60=128 go past key 127 on either side of the sign.
    const char* bad[] = {"60",    "60=",         "=36",    "60=36=1", "128=1",    "60=128",
                         "60=-1", "-60=1",       "+60=1",  "a=b",     "60 = 36",  "60=36;61=37",
                         "60=3x", "60=36,60=37", "60==36", "99999=1", "60=36,,62"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        KeyMap map;
        // This entry is a mark that none of the texts mentions; it would vanish if the parser
        // cleared the map before finding the mistake.
        map.from[5] = 7;
        std::string error;
        EXPECT_FALSE(sf2::parseKeyMapText(text, map, error));
        // The message must quote the refused text in full, even where only one pair of several is
        // wrong.
        EXPECT_NE(error.find(text), std::string::npos) << error;
        EXPECT_EQ(map.from[5], 7) << "a refused map leaves the old one";
    }
}

// The defaults are the rays' table, ray by ray: file, bank, preset and how it is reshaped.
TEST(Sf2CutPicksTest, DefaultsAreTheRaysSoundFilesInRayOrder) {
    const std::vector<sf2::Pick>& picks = sf2::defaultPicks();
    // The sizes must agree before the loop, which indexes the picks up to kRayCount.
    ASSERT_EQ(picks.size(), kRayCount);
    for (std::size_t k = 0; k < kRayCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(picks[k].fileName, kRaySounds[k].file);
        EXPECT_EQ(picks[k].bank, kRaySounds[k].sourceBank);
        EXPECT_EQ(picks[k].program, kRaySounds[k].sourcePreset);
        EXPECT_EQ(picks[k].reshape.keyMap.from, kRayKeyMaps[k].from);
        EXPECT_EQ(picks[k].reshape.transpose, kRaySounds[k].transpose);
        EXPECT_EQ(picks[k].reshape.fineTune, kRaySounds[k].fineTune);
        EXPECT_EQ(picks[k].reshape.attenuation, kRaySounds[k].attenuation);
    }
}

// The source and the output have separate folders so that a test can require the output folder to
// be empty. GoogleTest builds a new fixture for each test, so no test sees files from another.
// Members are initialised in the order they are declared, so scratch must stay above tonePath,
// which calls it.
class Sf2CutCommandTest : public ::testing::Test {
  protected:
    TempDir scratch;
    TempDir out;
    std::string tonePath = scratch.file("tone.sf2");
    // The encoded bytes are kept in memory as well as written to disk, so that a test can make a
    // damaged copy from them.
    std::vector<uint8_t> tone = sf2::encodeBank(sf2::makeToneBank());

    void SetUp() override { writeFileBytes(tonePath, tone); }

    RunResult cut(const std::vector<std::string>& arguments) {
        return runProgram(GYROTONE_SF2CUT_PATH, arguments, scratch);
    }
};

// Every row writes to the same output folder, which must be empty after each run; a leftover
// therefore shows at the row that caused it.
TEST_F(Sf2CutCommandTest, FailuresAreNamedAndLeaveNothingBehind) {
    std::vector<uint8_t> noise(4096);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    writeFileBytes(scratch.file("noise.sf2"), noise);
    // The first half of a valid bank starts like a real one and then breaks off, a different kind
    // of damage from the random bytes.
    writeFileBytes(scratch.file("short.sf2"),
                   std::vector<uint8_t>(tone.begin(), tone.begin() + tone.size() / 2));

    // Nothing writes this file. The string needs a name of its own because the table keeps a
    // pointer to its characters, which would dangle if it were a temporary.
    const std::string absent = scratch.file("FluidR3_GM.sf2");
    // The first two rows run the same command to look for two different parts of its message. In
    // the row with a missing preset, the first pick could be cut, yet the folder must stay empty:
    // one bad pick means that none is written.
    const struct {
        const char* failure;
        std::vector<std::string> arguments;
        int exitStatus;
        const char* says;
    } cases[] = {
        {"missing source",
         {"--source", absent, "--out", out.path()},
         kExitError,
         "fluid-soundfont-gm"},
        {"missing source, named",
         {"--source", absent, "--out", out.path()},
         kExitError,
         absent.c_str()},
        {"cut-short source",
         {"--source", scratch.file("short.sf2"), "--out", out.path()},
         kExitError,
         "corrupt"},
        {"random bytes",
         {"--source", scratch.file("noise.sf2"), "--out", out.path()},
         kExitError,
         "corrupt"},
        {"a folder as source",
         {"--source", scratch.path(), "--out", out.path()},
         kExitError,
         "not a regular file"},
        {"preset not in the bank",
         {"--source", tonePath, "--out", out.path(), "--pick", "good.sf2=0:0", "--pick",
          "bad.sf2=0:99"},
         kExitError,
         "no preset 0:99 (wanted for bad.sf2)"},
        {"malformed pick",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0-1"},
         kExitUsage,
         "name=bank:preset"},
        {"pick out of range",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:128"},
         kExitUsage,
         "0 to 127"},
        {"file picked twice",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:0", "--pick", "a.sf2=0:0"},
         kExitUsage,
         "picked twice"},
        {"malformed keys",
         {"--source", tonePath, "--out", out.path(), "--keys", "60..71"},
         kExitUsage,
         "low-high"},
        {"key out of range",
         {"--source", tonePath, "--out", out.path(), "--keys", "60-128"},
         kExitUsage,
         "0 to 127"},
        {"keys reversed",
         {"--source", tonePath, "--out", out.path(), "--keys", "71-60"},
         kExitUsage,
         "above the highest"},
        {"key map before any pick",
         {"--source", tonePath, "--out", out.path(), "--key-map", "60=69", "--pick", "a.sf2=0:0"},
         kExitUsage,
         "after one"},
        {"malformed key map",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:0", "--key-map", "60:69"},
         kExitUsage,
         "to=from"},
        {"key mapped twice",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:0", "--key-map",
          "60=69,60=70"},
         kExitUsage,
         "twice"},
        {"key map file missing",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:0", "--key-map-file",
          scratch.file("absent.map")},
         kExitUsage,
         "absent.map"},
        {"transposition out of range",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:0", "--transpose", "121"},
         kExitUsage,
         "-120 to 120"},
        {"fine tuning out of range",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:0", "--fine-tune", "-100"},
         kExitUsage,
         "-99 to 99"},
        {"malformed attenuation",
         {"--source", tonePath, "--out", out.path(), "--pick", "a.sf2=0:0", "--attenuate", "1.5"},
         kExitUsage,
         "whole number"},
        {"no output folder", {"--source", tonePath}, kExitUsage, "--out"},
        {"unknown option",
         {"--source", tonePath, "--out", out.path(), "--fast"},
         kExitUsage,
         "--fast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        const RunResult result = cut(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardError;
        EXPECT_NE(result.standardError.find(c.says), std::string::npos) << result.standardError;
        // The streamed text is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(out.entries().empty()) << "left " << out.entries().front();
    }
}

TEST_F(Sf2CutCommandTest, GivenPicksReplaceTheDefaults) {
    // The test does not create the folder "set" itself; the command has to make it.
    const RunResult result =
        cut({"--source", tonePath, "--out", out.file("set"), "--pick", "only.sf2=0:0"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // The list must match exactly, so a default pick written beside the given one would fail here.
    EXPECT_EQ(TempDir::entriesOf(out.file("set")), std::vector<std::string>{"only.sf2"});

    OfflineSynth synth;
    const int id = synth.load(out.file("set/only.sf2"));
    ASSERT_NE(id, FLUID_FAILED);
    fluid_preset_t* preset = fluid_sfont_get_preset(synth.font(id), 0, 0);
    ASSERT_NE(preset, nullptr);
    // The cut preset keeps the name it had in the source bank.
    EXPECT_STREQ(fluid_preset_get_name(preset), "Sine Tone");
}

// The reshaping options on the sine-tone bank, whose every key sounds at its own pitch: a key map
// moves a key's tone, at its pitch, onto another key and silences the keys it leaves out; the
// tunings shift every key.
TEST_F(Sf2CutCommandTest, KeyMapsAndTuningsReshapeThePick) {
    // The bytes spell 60=57 and 62=81 on two lines. Key 81 is an octave above key 69, hence the
    // 880 Hz expected for key 62.
    writeFileBytes(scratch.file("keys.map"),
                   {'6', '0', '=', '5', '7', '\n', '6', '2', '=', '8', '1', '\n'});
    // The frequencies follow 440 * 2^((key - 69) / 12). Transposing key 62 by 7 reaches key 69, or
    // 440 Hz. In the last row key 60 takes key 69's tone and then drops 24 semitones to that of
    // key 45, 110 Hz, so the tuning acts on the moved tone.
    const struct {
        const char* what;
        std::vector<std::string> options;
        int key;
        double hz;  // 0: silent
    } cases[] = {
        {"key 60 plays key 69", {"--key-map", "60=69,62=57"}, 60, 440.0},
        {"key 62 plays key 57", {"--key-map", "60=69,62=57"}, 62, 220.0},
        {"an unmapped key", {"--key-map", "60=69,62=57"}, 61, 0.0},
        {"key map from a file", {"--key-map-file", scratch.file("keys.map")}, 62, 880.0},
        {"an octave down", {"--transpose", "-12"}, 69, 220.0},
        {"a fifth up", {"--transpose", "7"}, 62, 440.0},
        {"fine tuning", {"--fine-tune", "-50"}, 69, 440.0 * std::pow(2.0, -50.0 / 1200)},
        {"moved and tuned", {"--key-map", "60=69", "--transpose", "-24"}, 60, 110.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row cuts a file of the same name, so a new folder keeps one row's result from being
        // taken for another's.
        TempDir set;
        std::vector<std::string> arguments = {"--source", tonePath, "--out",
                                              set.path(), "--pick", "moved.sf2=0:0"};
        // The options go after --pick because a key map is refused when no pick comes before it.
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = cut(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        OfflineSynth synth;
        ASSERT_TRUE(synth.selectFirstPreset(synth.load(set.file("moved.sf2"))));
        synth.noteOn(c.key, 100);
        const std::vector<float> held = synth.render(0.4);
        // Silent rows stop here: they have no pitch to measure, and dividing by their 0 Hz below
        // would be meaningless.
        if (c.hz == 0.0) {
            EXPECT_LT(rms(held, 0, held.size()), 1e-5);
            continue;
        }
        const double heard = fundamentalHz(held, at(0.1), at(0.4));
        // The error is measured in cents, so one tolerance suits every octave; 3 cents is about
        // 0.76 Hz at 440 Hz.
        EXPECT_NEAR(1200.0 * std::log2(heard / c.hz), 0.0, 3.0) << heard << " Hz";
    }
}

// Writing goes through a temporary file renamed into place: a reader holding the old file
// keeps reading the old bytes whole, and no temporary file is left beside the new one.
TEST(Sf2WriteTest, ReplacesFilesWholeByRenaming) {
    TempDir dir;
    const std::string path = dir.file("sound.sf2");
    writeFileBytes(path, std::vector<uint8_t>(1000, 'o'));
    // The old file is opened before the replacement and read after it. Writing into the same file
    // instead would show the new bytes through this handle.
    std::FILE* old = std::fopen(path.c_str(), "rb");
    ASSERT_NE(old, nullptr);

    // The new content is shorter than the old and uses another letter, so a tail left from the old
    // file would show in the comparison.
    const std::vector<uint8_t> fresh(300, 'n');
    sf2::writeFileAtomically(path, fresh);
    // The buffer is larger than the old file, so surplus bytes would be read too; it is then
    // trimmed to the count that fread returned.
    std::vector<uint8_t> oldBytes(2000);
    oldBytes.resize(std::fread(oldBytes.data(), 1, oldBytes.size(), old));
    std::fclose(old);

    EXPECT_EQ(oldBytes, std::vector<uint8_t>(1000, 'o'));
    EXPECT_EQ(readFileBytes(path), fresh);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sound.sf2"});
    // A renamed file keeps the permissions it was created with, so a temporary file private to its
    // owner would leave a sound file that other users cannot read.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);
}

TEST(Sf2WriteTest, UnwritablePlaceIsWriteFailed) {
    TempDir dir;
    writeFileBytes(dir.file("plain"), {1});
    try {
        // The path treats a plain file as a folder, so the write fails whatever rights the user
        // running the test has.
        sf2::writeFileAtomically(dir.file("plain/sound.sf2"), {1, 2, 3});
        // Reached only if nothing was thrown; without it, a write that wrongly succeeded would
        // pass these checks unnoticed.
        ADD_FAILURE() << "wrote below a plain file";
    } catch (const sf2::Error& error) {
        EXPECT_EQ(error.kind(), sf2::ErrorKind::WriteFailed);
        EXPECT_NE(std::string(error.what()).find("plain/sound.sf2"), std::string::npos)
            << error.what();
    }
    // The failed write must leave no temporary file in the folder above either.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain"});
}

}  // namespace
