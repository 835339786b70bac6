// SPDX-License-Identifier: GPL-3.0-or-later
// Takes as files: the cut of what record mode heard (onset, tail, fades, the normalised peak,
// nothing kept of silence or noise), the mono WAV file read back by the tests' own reader, the
// take line of a pattern, and the WAV files a take cannot come from, each with its reason.
#include "app/files/take_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/files/pattern.h"
#include "temp_dir.h"
#include "wav_reader.h"

namespace {

// Sounds are made at this rate, and the cut and the written file are expected to keep it.
constexpr uint32_t kRate = 44100;
// The level a take is normalised to, as the README gives it: 1 dB under full scale.
const double kPeak = std::pow(10.0, -1.0 / 20.0);

// The length is cut to whole samples: 3.0 s is 132300.
std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * kRate), 0.0f);
}

// A sine at 440 Hz has about 100 samples in a cycle. The quarter sample added to i keeps the first
// sample off zero, so the sound truly begins at its first sample.
std::vector<float> tone(double seconds, double amplitude, double hz = 440.0) {
    std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * (i + 0.25) / kRate));
    return s;
}

// Puts the parts one after the other with no fade between them, so a tone after silence starts at
// a known sample.
std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Seeded white noise at an RMS level, added to s.
std::vector<float> withNoise(std::vector<float> s, double level) {
    // The fixed seed gives the same noise on each run, so a row cannot pass once and fail the next
    // time. With a mean of 0, the standard deviation is the RMS level.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, level);
    for (float& v : s) v += static_cast<float>(noise(random));
    return s;
}

// Looks at both signs, and gives 0 for an empty sound.
double peakOf(const std::vector<float>& s) {
    double peak = 0.0;
    for (const float v : s) peak = std::max(peak, double{std::fabs(v)});
    return peak;
}

// When no sample reaches the level the result is the size, which is far beyond the 10 ms allowed
// below, so a missing onset fails the check too.
std::size_t firstAbove(const std::vector<float>& s, double level) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) >= level) return i;
    return s.size();
}

// [SECTION] The cut

TEST(TakeCut, NothingAboveTheNoiseIsNoTake) {
    // Noise of 0.003 is about -50 dB and a tone of 0.001 peaks at -60 dB. The click is loud, half
    // of full scale, but lasts 88 samples, so level alone does not make a take.
    struct Case {
        const char* what;
        std::vector<float> heard;
    } cases[] = {
        {"digital silence", silence(3.0)},
        {"a muted microphone's hiss at -50 dBFS", withNoise(silence(3.0), 0.003)},
        {"a tone under -60 dBFS", join({silence(1.0), tone(0.5, 0.001), silence(1.0)})},
        {"a click of 2 ms", join({silence(1.0), tone(0.002, 0.5), silence(1.0)})},
        {"nothing at all", {}},
    };
    for (const Case& c : cases) {
        TakeSound cut;
        EXPECT_FALSE(cutTake(c.heard, kRate, &cut)) << c.what;
        // A refusal must leave the samples empty, not hold a piece of what was heard.
        EXPECT_TRUE(cut.samples.empty()) << c.what;
    }
}

TEST(TakeCut, ASoundIsCutFromJustBeforeItsOnsetToItsTailFadedAndNormalised) {
    // The limits on length let the cut keep a little around the sound: up to 50 ms more than a
    // tone of 0.5 s in silence, 60 ms in noise. The last sound fills the whole recording, so
    // nothing may be cut from it and both limits are 2.0.
    struct Case {
        const char* what;
        std::vector<float> heard;
        double onsetS;             // where the sound starts in what was heard
        double shortest, longest;  // the take's length
        double peakBefore;         // the sound's own peak, for its shape after normalising
    } cases[] = {
        {"a 0.5 s tone in silence", join({silence(1.0), tone(0.5, 0.2), silence(1.0)}), 1.0, 0.5,
         0.55, 0.2},
        {"a 0.5 s tone in -50 dBFS noise",
         withNoise(join({silence(1.0), tone(0.5, 0.2), silence(1.0)}), 0.003), 1.0, 0.5, 0.56, 0.2},
        {"a clipped tone", join({silence(0.5), tone(0.3, 3.0), silence(0.5)}), 0.5, 0.3, 0.35, 3.0},
        {"a tone from the first sample to the last", tone(2.0, 0.1), 0.0, 2.0, 2.0, 0.1},
    };
    for (Case& c : cases) {
        // Puts the row's name on each failure below, since the checks themselves do not print it.
        SCOPED_TRACE(c.what);
        // True for the row with amplitude 3.0, whose tops are cut flat at full scale before the
        // take is made. The samples are changed in place, which is why the loop takes the rows by
        // plain reference.
        if (c.peakBefore > 1.0)
            for (float& v : c.heard) v = std::clamp(v, -1.0f, 1.0f);  // the input clips
        TakeSound cut;
        ASSERT_TRUE(cutTake(c.heard, kRate, &cut));
        EXPECT_EQ(cut.rate, kRate);
        EXPECT_GE(cut.seconds(), c.shortest);
        EXPECT_LE(cut.seconds(), c.longest);
        // The gain works both ways: the tone of 0.1 is raised to 0.891, and the clipped one is
        // brought down to it from 1.0.
        EXPECT_NEAR(peakOf(cut.samples), kPeak, 1e-4);
        // The onset is within 10 ms of the take's start, where a tenth of the peak is reached.
        EXPECT_LE(firstAbove(cut.samples, kPeak / 10), static_cast<std::size_t>(0.010 * kRate));
        // Faded at both ends: no step at either.
        EXPECT_LT(std::fabs(cut.samples.front()), 0.01);
        EXPECT_LT(std::fabs(cut.samples.back()), 0.01);
    }
}

// [SECTION] The file

class TakeFiles : public ::testing::Test {
  protected:
    // The test framework builds a new fixture for each test, so tests do not share this folder or
    // the files in it.
    TempDir dir_{"gyrotone-take"};
    // Writes the bytes under the test's folder and gives the path back, so a file can be made
    // right where its path is needed. It does not create folders: for a name such as
    // "other/take-a.wav" the folder must be there first.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// A fixed time, so the file names can be written out in the test. A tm counts years from 1900 and
// months from 0, so month 0 appears as 01 in the name.
std::tm noon() {
    std::tm t{};
    t.tm_year = 2027 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 12;
    t.tm_min = 3;
    t.tm_sec = 4;
    return t;
}

TEST_F(TakeFiles, ATakeIsWrittenAsAMonoWavNamedByItsTimeAndNeverOverAnotherFile) {
    // 11025 samples at half of full scale.
    TakeSound sound{tone(0.25, 0.5), kRate};
    std::string first, second, error;
    // The test never makes the "takes" folder; the write has to.
    ASSERT_TRUE(writeNewTakeFile(dir_.file("takes"), sound, noon(), &first, &error)) << error;
    // The same time again asks for the same name, so the second file gets "-2" before its
    // extension and the first stays.
    ASSERT_TRUE(writeNewTakeFile(dir_.file("takes"), sound, noon(), &second, &error)) << error;
    EXPECT_EQ(first, dir_.file("takes/take-2027-01-02-120304.wav"));
    EXPECT_EQ(second, dir_.file("takes/take-2027-01-02-120304-2.wav"));

    std::ifstream in(first, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const wavread::Wav wav = wavread::parse(bytes);
    ASSERT_TRUE(wav.fault.empty()) << wav.fault;
    // Format 1 in a WAV header is plain integer PCM.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.rate, kRate);
    // One channel of two bytes a sample: 88200 bytes a second.
    EXPECT_EQ(wav.byteRate, kRate * 2);
    ASSERT_EQ(wav.samples.size(), sound.samples.size());
    // Compares 12 of the 11025 samples, spread over the file. A sample may be off by one step of
    // 16 bits, which is what rounding to an integer can cost.
    for (std::size_t i = 0; i < wav.samples.size(); i += 997)
        EXPECT_NEAR(wav.samples[i] / 32767.0, sound.samples[i], 1.0 / 32767) << i;

    // Now the program's own reader on the same file: it must find the same rate and number of
    // samples as the tests' reader did.
    TakeSound back;
    ASSERT_TRUE(readTakeFile(first, &back, &error)) << error;
    EXPECT_EQ(back.rate, kRate);
    ASSERT_EQ(back.samples.size(), sound.samples.size());
}

// A WAV file's header for the given format, before its data chunk of dataBytes.
std::string header(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                   uint32_t dataBytes) {
    // Writes the lowest byte first, as WAV asks, whatever the byte order of the machine.
    auto le = [](std::string* s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    std::string h = "RIFF";
    // The RIFF size leaves out the 8 bytes before it ends: 4 for "WAVE", 24 for the format chunk
    // and 8 for the head of the data chunk make 36, and then comes the sound.
    le(&h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    // The size of the format chunk: the six fields that follow take 16 bytes.
    le(&h, 16, 4);
    le(&h, format, 2);
    le(&h, channels, 2);
    le(&h, rate, 4);
    // Bytes a second, then bytes a frame. For stereo floats at 48000 that is 384000 and 8.
    le(&h, rate * channels * bits / 8, 4);
    le(&h, channels * bits / 8, 2);
    le(&h, bits, 2);
    h += "data";
    le(&h, dataBytes, 4);
    return h;
}

TEST_F(TakeFiles, AFileATakeCannotComeFromIsRefusedWithItsReason) {
    // Bytes of one channel at 16 bits, 1852200 in all and one second over the limit.
    const uint32_t twentyOneSeconds = 21 * kRate * 2;
    // The files are written while this table is built, by the calls to file() in its rows. Each
    // header matches the bytes after it, so a row is refused for the reason it names and not for a
    // wrong size.
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing", dir_.file("gone.wav"), "no such file"},
        {"a folder", dir_.path(), "it is a folder"},
        {"not a WAV", file("text.wav", "gyrotone-pattern 1\n"), "not a WAV file"},
        {"8-bit PCM", file("8bit.wav", header(1, 1, kRate, 8, 4) + std::string(4, '\x80')),
         "a WAV format the program does not read"},
        {"four channels", file("quad.wav", header(1, 4, kRate, 16, 8) + std::string(8, '\0')),
         "a WAV format the program does not read"},
        {"longer than 20 s",
         file("long.wav",
              header(1, 1, kRate, 16, twentyOneSeconds) + std::string(twentyOneSeconds, '\0')),
         "longer than 20 s"},
        {"no sound", file("empty.wav", header(1, 1, kRate, 16, 0)), "a WAV file without sound"},
    };
    for (const Case& c : cases) {
        TakeSound sound;
        std::string error;
        EXPECT_FALSE(readTakeFile(c.path, &sound, &error)) << c.what;
        // Looks for the reason anywhere in the message and leaves the words around it open.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(TakeFiles, AStereoFloatFileIsReadMixedToMono) {
    std::string data;
    // Two frames, left and right in turn: 0.5 with 0.25, then -1 with 0.
    for (const float v : {0.5f, 0.25f, -1.0f, 0.0f}) {
        uint32_t bits = 0;
        // memcpy gives the bits of the float as an integer, which can then be written lowest byte
        // first.
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    }
    TakeSound sound;
    std::string error;
    // Format 3 is 32-bit float. Four values of 4 bytes make the 16 bytes of data.
    ASSERT_TRUE(readTakeFile(file("float.wav", header(3, 2, 48000, 32, 16) + data), &sound, &error))
        << error;
    // The file's own rate is reported; nothing is resampled to kRate.
    EXPECT_EQ(sound.rate, 48000u);
    ASSERT_EQ(sound.samples.size(), 2u);
    // The mix is the mean of both channels: (0.5 + 0.25) / 2 is 0.375, and (-1 + 0) / 2 is -0.5.
    EXPECT_FLOAT_EQ(sound.samples[0], 0.375f);
    EXPECT_FLOAT_EQ(sound.samples[1], -0.5f);
}

TEST_F(TakeFiles, ACopyBesideAPatternKeepsItsNameAndIsMadeOnce) {
    // Two bytes are one sample, the smallest sound a file can hold here. The byte's value is what
    // tells this take from the other one below.
    const std::string from = file("take-a.wav", header(1, 1, kRate, 16, 2) + std::string(2, '\1'));
    std::string copy, again, error;
    // Neither "song" nor "song/takes" exists yet, so the copy has to make both.
    ASSERT_TRUE(copyTakeFile(from, dir_.file("song/takes"), &copy, &error)) << error;
    EXPECT_EQ(copy, dir_.file("song/takes/take-a.wav"));
    // The source already lies in the folder it is to be copied to, so its own path comes back.
    ASSERT_TRUE(copyTakeFile(copy, dir_.file("song/takes"), &again, &error)) << error;
    EXPECT_EQ(again, copy) << "the copy itself is the take: no second copy";
    // Another take of the same name goes beside it, under a name of its own.
    std::filesystem::create_directories(dir_.file("other"));
    // Same name and size as the first take but another sample, so giving back the existing copy
    // would lose this sound.
    const std::string other =
        file("other/take-a.wav", header(1, 1, kRate, 16, 2) + std::string(2, '\2'));
    ASSERT_TRUE(copyTakeFile(other, dir_.file("song/takes"), &again, &error)) << error;
    EXPECT_EQ(again, dir_.file("song/takes/take-a-2.wav"));
}

// [SECTION] The take line of a pattern

TEST(PatternTakes, ATakeLineNamesTheKnobAndItsFileAndReadsBack) {
    Pattern p;
    p.pitch[0] = 1;
    p.take[0] = "takes/take-2027-01-02-120304.wav";
    // The name has spaces in it: after the two numbers, the rest of the line is the file.
    p.take[35] = "my takes/a b.wav";
    const std::string text = formatPattern(p);
    // The line ends on both sides make this a match of the whole line, with nothing before or
    // after it.
    EXPECT_NE(text.find("\ntake 1 1 takes/take-2027-01-02-120304.wav\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\ntake 6 6 my takes/a b.wav\n"), std::string::npos) << text;
    Pattern back;
    std::string error;
    ASSERT_TRUE(parsePattern(text, "song.gyro", &back, &error)) << error;
    // parsePattern() knows no folder and leaves the names as written, so they compare equal
    // without the step that a loaded file needs.
    EXPECT_EQ(back, p);

    Pattern none;
    // The word may not appear in a comment either, so a pattern without takes reads as it would if
    // there were none to give.
    EXPECT_EQ(formatPattern(none).find("take"), std::string::npos) << "no take, no take line";
}

TEST(PatternTakes, ABadTakeLineIsNamedWithItsLine) {
    const std::string head = "gyrotone-pattern 1\ncircles 6\nrate 20\n";
    const std::string rows =
        "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n"
        "- - - - - -\n";
    struct Case {
        // Circle and ray count from 1, so ray 0 is refused just as circle 7 is. A knob given twice
        // is named at its second line, even though the files differ.
        const char* line;
        const char* message;
    } cases[] = {
        {"take 1 1\n", "song.gyro:10: take needs a circle and a ray (1 to 6) and a file"},
        {"take 7 1 a.wav\n", "song.gyro:10: take needs a circle and a ray (1 to 6) and a file"},
        {"take 1 0 a.wav\n", "song.gyro:10: take needs a circle and a ray (1 to 6) and a file"},
        {"take 2 3 a.wav\ntake 2 3 b.wav\n",
         "song.gyro:11: take of circle 2, ray 3 is given twice"},
    };
    for (const Case& c : cases) {
        Pattern p;
        std::string error;
        EXPECT_FALSE(parsePattern(head + rows + c.line, "song.gyro", &p, &error)) << c.line;
        EXPECT_EQ(error, c.message);
    }
}

TEST_F(TakeFiles, ALoadedPatternNamesItsTakesFromItsOwnFolder) {
    // Neither take file exists. The load still succeeds, so a pattern with a lost take can be
    // opened.
    const std::string path = file("song.gyro",
                                  "gyrotone-pattern 1\ncircles 6\nrate 20\n"
                                  "- - - - - -\n- - - - - -\n- - - - - -\n- - - - - -\n"
                                  "- - - - - -\n- - - - - -\ntake 1 2 takes/x.wav\n"
                                  "take 1 3 /elsewhere/y.wav\n");
    Pattern p;
    std::string error;
    ASSERT_EQ(loadPatternFile(path, &p, &error), PatternLoad::loaded) << error;
    // A relative name is found from the folder of the pattern, not from where the program was
    // started.
    EXPECT_EQ(p.take[1], dir_.path() + "/takes/x.wav");
    // A name that starts at the root stays as it is.
    EXPECT_EQ(p.take[2], "/elsewhere/y.wav");
}

}  // namespace
