// SPDX-License-Identifier: GPL-3.0-or-later
// The SoundFont 2 bank in memory: presets, instruments and sample headers as a tree of zones,
// the sample points, and the error that every SF2 routine of the tools reports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sf2 {

// Generator operators the tools look at; every other generator is carried over untouched.
enum GeneratorOper : uint16_t {
    kGenHoldModEnv = 27,
    kGenDecayModEnv = 28,
    kGenKeynumToModEnvHold = 31,
    kGenKeynumToModEnvDecay = 32,
    kGenAttackVolEnv = 34,
    kGenHoldVolEnv = 35,
    kGenDecayVolEnv = 36,
    kGenReleaseVolEnv = 38,
    kGenKeynumToVolEnvHold = 39,
    kGenKeynumToVolEnvDecay = 40,
    kGenInstrument = 41,
    kGenKeyRange = 43,
    kGenVelRange = 44,
    kGenKeynum = 46,
    kGenInitialAttenuation = 48,
    kGenCoarseTune = 51,
    kGenFineTune = 52,
    kGenSampleId = 53,
    kGenSampleModes = 54,
    kGenOverridingRootKey = 58,
};

// Sample types of a sample header; the ROM bit marks data that lives in a sound chip, not the file.
enum SampleType : uint16_t {
    kSampleMono = 1,
    kSampleRight = 2,
    kSampleLeft = 4,
    kSampleLinked = 8,
    kSampleRom = 0x8000,
};

// The sample points a player reads past the end of a sample while interpolating; every sample
// in the data is followed by this many zero points.
constexpr uint32_t kSampleGuardPoints = 46;

struct Generator {
    uint16_t oper = 0;
    uint16_t amount = 0;  // raw: a signed or unsigned word, or a low/high byte range
};

struct Modulator {
    uint16_t srcOper = 0;
    uint16_t destOper = 0;
    uint16_t amount = 0;  // raw signed word
    uint16_t amtSrcOper = 0;
    uint16_t transOper = 0;
};

struct Zone {
    std::vector<Generator> generators;
    std::vector<Modulator> modulators;
};

struct Preset {
    std::string name;
    uint16_t program = 0;
    uint16_t bank = 0;
    uint32_t library = 0;
    uint32_t genre = 0;
    uint32_t morphology = 0;
    std::vector<Zone> zones;
};

struct Instrument {
    std::string name;
    std::vector<Zone> zones;
};

// Positions are sample-point indices into the bank's sample data.
struct SampleHeader {
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0;  // first point after the sample
    uint32_t startLoop = 0;
    uint32_t endLoop = 0;  // first point after the loop
    uint32_t sampleRate = 44100;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0;
    uint16_t sampleLink = 0;
    uint16_t sampleType = kSampleMono;
};

// A text item of the INFO list other than the version, engine and bank name (copyright, comments).
struct InfoText {
    std::string id;  // four characters, such as "ICOP"
    std::string text;
};

struct Bank {
    uint16_t versionMajor = 2;
    uint16_t versionMinor = 1;
    std::string engine = "EMU8000";
    std::string name;
    std::vector<InfoText> infoTexts;
    std::vector<Preset> presets;  // without the terminal record
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> samples;
    std::vector<int16_t> points;    // the upper 16 bits of every sample point
    std::vector<uint8_t> points24;  // the lower 8 bits, or empty for 16-bit data
};

enum class ErrorKind {
    Missing,        // the file does not exist
    Unreadable,     // it exists but cannot be opened or read
    Corrupt,        // it is not a well-formed SoundFont 2 file
    PresetMissing,  // the wanted bank:preset is not in it
    Unsupported,    // well-formed, but uses what the tools cannot copy (ROM samples)
    WriteFailed,    // an output file could not be written
};

class Error : public std::runtime_error {
  public:
    //! An error of the given kind with a message that names the file and what is wrong.
    Error(ErrorKind kind, const std::string& message);
    //! What went wrong, for callers that react differently to a missing file.
    ErrorKind kind() const { return kind_; }

  private:
    ErrorKind kind_;
};

//! Field-by-field equality, for checking that a bank survives being written and read back.
bool operator==(const Generator& a, const Generator& b);
bool operator==(const Modulator& a, const Modulator& b);
bool operator==(const Zone& a, const Zone& b);

//! The generator with operator `oper` in a zone, or null when the zone has none.
const Generator* findGenerator(const Zone& zone, uint16_t oper);

}  // namespace sf2
