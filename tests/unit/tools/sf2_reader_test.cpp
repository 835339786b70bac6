// SPDX-License-Identifier: GPL-3.0-or-later
// Reading SoundFont files: a written bank reads back unchanged, and every kind of damaged file
// (cut short, wrong sizes, bad indices, random bytes) ends in an Error of kind Corrupt.
#include "sf2/sf2_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "sf2/sf2_bytes.h"
#include "sf2/sf2_extract.h"
#include "sf2/sf2_writer.h"
#include "sf2_fixture.h"
#include "test_files.h"

namespace {

// Offset of the first chunk with this id; the fixture's names never contain a chunk id.
size_t chunkAt(const std::vector<uint8_t>& bytes, const char* id) {
    // Scans byte by byte instead of walking the chunk tree, so it also finds ids nested in lists.
    // Writing the bound as i + 4 keeps it from wrapping for data shorter than four bytes.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], id, 4) == 0) return i;
    }
    // Records a failure without stopping the caller, which carries on with offset 0.
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

uint32_t chunkSize(const std::vector<uint8_t>& bytes, const char* id) {
    // The size field follows the four-letter id and leaves out the eight bytes of id and size.
    return sf2::getU32(&bytes[chunkAt(bytes, id) + 4]);
}

// Writes the low byte first, as RIFF files store numbers: 999 (0x03e7) becomes e7 03.
void setU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xff);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Empties a chunk of at least eight bytes; its old data becomes a filler chunk, which readers skip.
void emptyChunk(std::vector<uint8_t>& bytes, const char* id) {
    // The fixture's ibag holds five records, 20 bytes: the filler's own header takes eight and its
    // size becomes 12. The total length stays the same, so the enclosing list and the chunks after
    // it still line up.
    const size_t at = chunkAt(bytes, id);
    const uint32_t size = sf2::getU32(&bytes[at + 4]);
    sf2::patchU32(bytes, at + 4, 0);
    std::memcpy(&bytes[at + 8], "JUNK", 4);
    sf2::patchU32(bytes, at + 12, size - 8);
}

// Opens a file and cuts the fixture's preset from it: the whole path a damaged file can take.
void openAndCut(const std::string& path) {
    const sf2::Sf2File file(path);
    sf2::cutPreset(file, kFixtureBank, kFixtureProgram);
}

// Each test gets a fresh folder and bank. Since bytes is encoded from bank, bank has to stay
// declared before it.
class Sf2ReaderTest : public ::testing::Test {
  protected:
    TempDir dir;
    const sf2::Bank bank = makeFixtureBank();
    const std::vector<uint8_t> bytes = sf2::encodeBank(bank);

    // Write `data` and expect opening and cutting it to fail as corrupt, saying `why`.
    void expectCorrupt(const std::vector<uint8_t>& data, const std::string& why) {
        const std::string path = dir.file("damaged.sf2");
        writeFileBytes(path, data);
        // Only sf2::Error is caught; another kind of exception escapes and fails the test by
        // itself.
        try {
            openAndCut(path);
            ADD_FAILURE() << "accepted a file that should fail with: " << why;
        } catch (const sf2::Error& error) {
            EXPECT_EQ(error.kind(), sf2::ErrorKind::Corrupt) << error.what();
            EXPECT_NE(std::string(error.what()).find(why), std::string::npos) << error.what();
        }
    }
};

TEST_F(Sf2ReaderTest, WrittenBankReadsBackUnchanged) {
    writeFileBytes(dir.file("fixture.sf2"), bytes);
    const sf2::Sf2File file(dir.file("fixture.sf2"));
    const sf2::Bank& read = file.headers();

    EXPECT_EQ(read.versionMajor, 2);
    EXPECT_EQ(read.versionMinor, 1);
    EXPECT_EQ(read.name, "Fixture");
    ASSERT_EQ(read.infoTexts.size(), 1u);
    EXPECT_EQ(read.infoTexts[0].id, "ICOP");
    EXPECT_EQ(read.infoTexts[0].text, "Nobody");
    // The loop indexes both lists, so a size mismatch has to end the test first.
    ASSERT_EQ(read.presets.size(), bank.presets.size());
    for (size_t i = 0; i < bank.presets.size(); ++i) {
        EXPECT_EQ(read.presets[i].name, bank.presets[i].name);
        EXPECT_EQ(read.presets[i].bank, bank.presets[i].bank);
        EXPECT_EQ(read.presets[i].program, bank.presets[i].program);
        EXPECT_EQ(read.presets[i].genre, bank.presets[i].genre);
        EXPECT_EQ(read.presets[i].zones, bank.presets[i].zones) << read.presets[i].name;
    }
    ASSERT_EQ(read.instruments.size(), bank.instruments.size());
    for (size_t i = 0; i < bank.instruments.size(); ++i) {
        EXPECT_EQ(read.instruments[i].name, bank.instruments[i].name);
        EXPECT_EQ(read.instruments[i].zones, bank.instruments[i].zones) << read.instruments[i].name;
    }
    ASSERT_EQ(read.samples.size(), bank.samples.size());
    for (size_t i = 0; i < bank.samples.size(); ++i) {
        const sf2::SampleHeader &got = read.samples[i], &want = bank.samples[i];
        EXPECT_EQ(got.name, want.name);
        // Comparing the fields as one vector prints them together on a mismatch. Sample 2 is the
        // odd one: its loop end lies 30 points past its end and has to come back as written.
        EXPECT_EQ(
            std::vector<uint32_t>({got.start, got.end, got.startLoop, got.endLoop, got.sampleRate}),
            std::vector<uint32_t>(
                {want.start, want.end, want.startLoop, want.endLoop, want.sampleRate}))
            << want.name;
        EXPECT_EQ(got.originalPitch, want.originalPitch);
        EXPECT_EQ(got.sampleLink, want.sampleLink);
        EXPECT_EQ(got.sampleType, want.sampleType);
    }
    // The count includes the guard points after each sample, which the fixture stores as zeros in
    // bank.points.
    ASSERT_EQ(file.pointCount(), bank.points.size());
    EXPECT_EQ(file.readPoints(0, file.pointCount()), bank.points);
    EXPECT_FALSE(file.has24BitPoints());
}

TEST_F(Sf2ReaderTest, DamagedChunksAreCorrupt) {
    // A case edits a copy of the valid file and names part of the message it must cause, so a file
    // rejected for another reason still fails the test. The first case stores the whole file
    // length as the RIFF size; that field leaves out the first eight bytes, so it claims eight
    // more than exist.
    struct Case {
        const char* damage;
        std::function<void(std::vector<uint8_t>&)> apply;
        const char* why;
    };
    // Chunk data starts eight bytes after the id. The phdr bag case skips two 38-byte records to
    // reach the terminal one, then 24 bytes to its bag index, which bounds the last preset's
    // zones. The pbag case likewise edits the terminal record, four bytes from the end. In pgen,
    // the two bytes before the terminal record are the final zone's instrument number; 3 is one
    // past the last instrument. The shdr case skips three 46-byte records and changes the end of
    // sample 3, which the preset reaches through instrument 1.
    const Case cases[] = {
        {"RIFF size past the end of the file",
         [](auto& b) { sf2::patchU32(b, 4, static_cast<uint32_t>(b.size())); }, "cut short"},
        {"form type not sfbk", [](auto& b) { b[11] = 'X'; }, "not a RIFF sfbk file"},
        {"pdta list longer than the RIFF",
         [](auto& b) { sf2::patchU32(b, chunkAt(b, "pdta") - 4, 1u << 30); }, "runs past its end"},
        {"phdr not a whole number of records",
         [](auto& b) { sf2::patchU32(b, chunkAt(b, "phdr") + 4, chunkSize(b, "phdr") - 1); },
         "not a whole number of records"},
        {"shdr chunk missing", [](auto& b) { b[chunkAt(b, "shdr") + 3] = 'X'; }, "no shdr chunk"},
        {"ibag without its terminal record", [](auto& b) { emptyChunk(b, "ibag"); },
         "no terminal record"},
        {"INFO without a version", [](auto& b) { b[chunkAt(b, "ifil")] = 'X'; }, "no ifil version"},
        {"SoundFont version 3", [](auto& b) { setU16(b, chunkAt(b, "ifil") + 8, 3); },
         "not SoundFont 2"},
        {"no sample data", [](auto& b) { b[chunkAt(b, "smpl")] = 'X'; }, "no smpl chunk"},
        {"last preset's zones beyond the bag list",
         [](auto& b) { setU16(b, chunkAt(b, "phdr") + 8 + 2 * 38 + 24, 999); },
         "outside its bag list"},
        {"bag's generators beyond the generator list",
         [](auto& b) { setU16(b, chunkAt(b, "pbag") + 8 + chunkSize(b, "pbag") - 4, 999); },
         "generators outside"},
        {"bag's modulators run backwards",
         [](auto& b) { setU16(b, chunkAt(b, "ibag") + 8 + 2, 5); }, "modulators outside"},
        {"instrument number past the instrument list",
         [](auto& b) { setU16(b, chunkAt(b, "pgen") + 8 + chunkSize(b, "pgen") - 4 - 2, 3); },
         "past the end of its list"},
        {"sample end past the sample data",
         [](auto& b) { sf2::patchU32(b, chunkAt(b, "shdr") + 8 + 3 * 46 + 24, 1u << 30); },
         "outside the sample data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        std::vector<uint8_t> damaged = bytes;
        c.apply(damaged);
        // Catches an edit that happened to write the value already there, which would test
        // nothing. ASSERT ends the whole test, not just this case.
        ASSERT_NE(damaged, bytes);
        expectCorrupt(damaged, c.why);
    }
}

TEST_F(Sf2ReaderTest, EveryCutShortFileIsCorrupt) {
    // Runs from the empty file to one byte short of the full one. The place of the cut decides
    // which check trips first, so only the wording shared by these messages is expected.
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        expectCorrupt(
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)),
            "corrupt SoundFont");
    }
}

TEST_F(Sf2ReaderTest, RandomBytesAreCorrupt) {
    // A fixed seed makes a failing round repeatable with the same standard library; the
    // distribution's results may differ between libraries.
    std::mt19937 random(20240613);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> noise(std::uniform_int_distribution<size_t>(0, 4096)(random));
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        // Half the rounds carry a well-formed RIFF sfbk header, so the noise reaches the chunks.
        if (round % 2 == 1 && noise.size() >= 12) {
            // The explicit length is needed because the literal holds zero bytes, where a string
            // copy would stop.
            std::memcpy(noise.data(), "RIFF\0\0\0\0sfbk", 12);
            sf2::patchU32(noise, 4, static_cast<uint32_t>(noise.size() - 8));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expectCorrupt(noise, "corrupt SoundFont");
    }
}

// Flipped bytes may still leave a readable file, or not; either way the reader must end in a
// clean result or an Error, never a crash or a read outside the data (the sanitizer build
// watches for those).
TEST_F(Sf2ReaderTest, FlippedBytesNeverCrash) {
    std::mt19937 random(77);
    int rejected = 0;
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> damaged = bytes;
        for (int flip = 0; flip < 4; ++flip) {
            // Flips one bit at a random place. Two flips can hit the same bit and cancel out, so a
            // round may even leave the file unchanged.
            damaged[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random)] ^=
                static_cast<uint8_t>(1u << (random() % 8));
        }
        writeFileBytes(dir.file("flipped.sf2"), damaged);
        try {
            openAndCut(dir.file("flipped.sf2"));
        } catch (const sf2::Error&) {
            ++rejected;
        }
    }
    // Guards against a run in which no damage was noticed and the error paths were not reached.
    EXPECT_GT(rejected, 0);
}

TEST_F(Sf2ReaderTest, MissingAndUnreadableFilesAreToldApart) {
    // A folder exists but cannot be read as a file, so it must not be reported as missing.
    const struct {
        std::string path;
        sf2::ErrorKind kind;
    } cases[] = {
        {dir.file("absent.sf2"), sf2::ErrorKind::Missing},
        {dir.path(), sf2::ErrorKind::Unreadable},
    };
    for (const auto& c : cases) {
        try {
            sf2::Sf2File file(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const sf2::Error& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
        }
    }
}

}  // namespace
