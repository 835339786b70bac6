// Writes a minimal SoundFont 2.01 file: RIFF "sfbk" with INFO, sdta and pdta lists.
// Every preset holds one zone with the same instrument, whose one zone plays a looped sine, so a
// struck note sounds until it is released.
#include "tiny_soundfont.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSampleFrames = 1000;  // ten periods of 100 frames
constexpr uint32_t kPeriod = 100;
constexpr uint32_t kLoopStart = 100;
constexpr uint32_t kLoopEnd = 900;  // whole periods, so the loop joins without a click
constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kZeroTail = 46;  // zero frames every sample must be followed by
constexpr uint16_t kGenInstrument = 41;
constexpr uint16_t kGenSampleModes = 54;
constexpr uint16_t kGenSampleId = 53;
constexpr uint16_t kLoopContinuously = 1;
constexpr uint16_t kMonoSample = 1;
constexpr uint16_t kDrumBank = 128;

void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

void putName(Bytes& b, const std::string& name, size_t width) {
    for (size_t i = 0; i < width; ++i) b.push_back(i < name.size() ? name[i] : 0);
}

void putTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

Bytes chunk(const char* tag, const Bytes& body) {
    Bytes b;
    putTag(b, tag);
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) b.push_back(0);
    return b;
}

Bytes list(const char* tag, const char* kind, const std::vector<Bytes>& chunks) {
    Bytes body;
    putTag(body, kind);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk(tag, body);
}

Bytes info() {
    Bytes version;
    put16(version, 2);
    put16(version, 1);
    Bytes engine;
    putName(engine, "EMU8000", 8);
    Bytes name;
    putName(name, "tiny", 6);
    return list("LIST", "INFO",
                {chunk("ifil", version), chunk("isng", engine), chunk("INAM", name)});
}

Bytes samples() {
    Bytes smpl;
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < kSampleFrames; ++i) {
        const double s = std::sin(2.0 * pi * static_cast<double>(i % kPeriod) / kPeriod);
        put16(smpl, static_cast<uint16_t>(static_cast<int16_t>(std::lround(16000.0 * s))));
    }
    for (uint32_t i = 0; i < kZeroTail; ++i) put16(smpl, 0);
    return list("LIST", "sdta", {chunk("smpl", smpl)});
}

struct Preset {
    uint16_t program;
    uint16_t bank;
};

void putPresetHeader(Bytes& phdr, const std::string& name, const Preset& p, uint16_t zone) {
    putName(phdr, name, 20);
    put16(phdr, p.program);
    put16(phdr, p.bank);
    put16(phdr, zone);
    put32(phdr, 0);  // library, genre and morphology: reserved
    put32(phdr, 0);
    put32(phdr, 0);
}

void putBag(Bytes& bag, uint16_t generator) {
    put16(bag, generator);
    put16(bag, 0);  // no modulators
}

void putGenerator(Bytes& gen, uint16_t oper, uint16_t amount) {
    put16(gen, oper);
    put16(gen, amount);
}

void putSampleHeader(Bytes& shdr, const std::string& name, uint32_t end, uint32_t loopStart,
                     uint32_t loopEnd, uint32_t rate, uint16_t type) {
    putName(shdr, name, 20);
    put32(shdr, 0);
    put32(shdr, end);
    put32(shdr, loopStart);
    put32(shdr, loopEnd);
    put32(shdr, rate);
    shdr.push_back(60);  // original key: middle C
    shdr.push_back(0);   // no pitch correction
    put16(shdr, 0);      // no linked sample
    put16(shdr, type);
}

// Each preset, and the one instrument, has a single zone; every list ends in a terminal record.
Bytes hydra(const std::vector<Preset>& all) {
    Bytes phdr, pbag, pgen;
    uint16_t zone = 0;
    for (const Preset& p : all) {
        putPresetHeader(phdr, "tone" + std::to_string(p.program), p, zone);
        putBag(pbag, zone);
        putGenerator(pgen, kGenInstrument, 0);
        ++zone;
    }
    putPresetHeader(phdr, "EOP", Preset{0, 0}, zone);
    putBag(pbag, zone);
    putGenerator(pgen, 0, 0);

    Bytes inst, ibag, igen;
    putName(inst, "sine", 20);
    put16(inst, 0);
    putName(inst, "EOI", 20);
    put16(inst, 1);
    putBag(ibag, 0);
    putBag(ibag, 2);
    putGenerator(igen, kGenSampleModes, kLoopContinuously);
    putGenerator(igen, kGenSampleId, 0);  // the sample is always the zone's last generator
    putGenerator(igen, 0, 0);

    Bytes shdr;
    putSampleHeader(shdr, "sine", kSampleFrames, kLoopStart, kLoopEnd, kSampleRate, kMonoSample);
    putSampleHeader(shdr, "EOS", 0, 0, 0, 0, 0);

    const Bytes noModulators(10, 0);
    return list("LIST", "pdta",
                {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", noModulators),
                 chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                 chunk("imod", noModulators), chunk("igen", igen), chunk("shdr", shdr)});
}
}  // namespace

bool writeTinySoundFont(const std::string& path) {
    std::vector<Preset> all;
    for (int program : kTinyPrograms) all.push_back({static_cast<uint16_t>(program), 0});
    all.push_back({0, kDrumBank});
    const Bytes file = list("RIFF", "sfbk", {info(), samples(), hydra(all)});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}
