// SPDX-License-Identifier: GPL-3.0-or-later
// Parser fuzzing: random bytes, and good files mutated byte by byte and line by line. Every
// file is either refused with "NAME:LINE: ..." naming a line the file has, leaving the pattern
// as it was, or read as a pattern in range whose saved text reads back as the same pattern.
// Its worth is in the sanitizer builds, where a read past a line's end is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/files/pattern.h"

namespace {

constexpr unsigned kSeed = 20261222;
constexpr int kRandomFiles = 20000;
constexpr int kMutatedFiles = 200000;
constexpr const char* kName = "fuzz.gyro";

// The words a mutation splices in: the file's own vocabulary and its near misses.
const std::string kWords[] = {
    "gyrotone-pattern",
    "1",
    "2",
    "0",
    "circles",
    "rate",
    "Do",
    "Re",
    "Me",
    "Fa",
    "So",
    "La",
    "Ti",
    "-",
    "#",
    "6",
    "7",
    "2147483646",
    "2147483647",
    "\t",
    " ",
    "\r",
    "\n",
    "\xef\xbb\xbf",
    "\xe2\x99\xab",
    "\xff",
    "\xc0\xaf",
    std::string(1, '\0'),
    "do",
    "circles6",
};

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

class Fuzz {
  public:
    void check(const std::string& text) {
        Pattern p;
        p.circles = 3;
        p.rate = 77;
        p.pitch.fill(5);
        const Pattern before = p;
        std::string error;
        if (!parsePattern(text, kName, &p, &error)) {
            ++refused;
            ASSERT_EQ(p, before) << "a refused file changed the pattern";
            const std::string prefix = std::string(kName) + ":";
            ASSERT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
            const std::size_t line = std::stoul(error.substr(prefix.size()));
            ASSERT_GE(line, 1u) << error;
            ASSERT_LE(line, lineCount(text)) << error;
            ASSERT_NE(error.find(": ", prefix.size()), std::string::npos) << error;
            return;
        }
        ++read;
        ASSERT_GE(p.circles, 1u);
        ASSERT_LE(p.circles, 6u);
        ASSERT_GE(p.rate, 2);
        for (int pitch : p.pitch) ASSERT_TRUE(pitch >= 0 && pitch <= 7) << pitch;
        Pattern again;
        ASSERT_TRUE(parsePattern(formatPattern(p), kName, &again, &error)) << error;
        ASSERT_EQ(again, p);
    }

    std::string randomBytes() {
        std::string s(std::uniform_int_distribution<std::size_t>(0, 300)(rng), '\0');
        for (char& c : s) c = static_cast<char>(byte(rng));
        return s;
    }

    std::string mutated(std::string s) {
        const int edits = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int e = 0; e < edits; ++e) {
            if (s.empty()) s = "x";
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
            const std::string& word =
                kWords[std::uniform_int_distribution<std::size_t>(0, std::size(kWords) - 1)(rng)];
            switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
                case 0:
                    s[at] = static_cast<char>(byte(rng));
                    break;
                case 1:
                    s.erase(at, 1);
                    break;
                case 2:
                    s.insert(at, word);
                    break;
                case 3:
                    s.replace(at, std::min(word.size(), s.size() - at), word);
                    break;
                case 4:
                    s.insert(at, s.substr(at, 40));
                    break;  // a line repeated
                case 5:
                    s.erase(at, std::uniform_int_distribution<std::size_t>(1, 30)(rng));
                    break;
                default:
                    s.insert(at, std::string(1, static_cast<char>('0' + byte(rng) % 10)));
            }
        }
        return s;
    }

    Pattern randomPattern() {
        Pattern p;
        p.circles = std::uniform_int_distribution<uint32_t>(1, 6)(rng);
        p.rate = std::uniform_int_distribution<int32_t>(2, 400)(rng);
        for (int& pitch : p.pitch) pitch = std::uniform_int_distribution<int>(0, 7)(rng);
        return p;
    }

    std::mt19937 rng{kSeed};
    std::uniform_int_distribution<int> byte{0, 255};
    int refused = 0;
    int read = 0;
};

}  // namespace

TEST(PatternFuzz, RandomBytesAreRefusedCleanly) {
    Fuzz fuzz;
    for (int i = 0; i < kRandomFiles; ++i) {
        fuzz.check(fuzz.randomBytes());
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(fuzz.read, 0) << "random bytes read as a pattern";
}

TEST(PatternFuzz, MutatedFilesAreReadOrRefusedCleanly) {
    Fuzz fuzz;
    for (int i = 0; i < kMutatedFiles; ++i) {
        fuzz.check(fuzz.mutated(formatPattern(fuzz.randomPattern())));
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Both ways out were taken many times: the mutations reach past the first line.
    EXPECT_GT(fuzz.refused, kMutatedFiles / 10);
    EXPECT_GT(fuzz.read, kMutatedFiles / 10);
}
