// A minimal SoundFont 2 writer for one looped sine sample, and offline measurements of a synth.
#include "tone_font.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace tone {
namespace {

// One period of the tone takes kPointsPerPeriod sample points at kSampleRate, which puts
// key 60 within a hundredth of a cent of 261.6256 Hz, and lets the loop hold whole periods.
constexpr int kPointsPerPeriod = 100;
constexpr uint32_t kSampleRate = 26163;
constexpr int kPeriods = 16;
constexpr uint32_t kPoints = kPointsPerPeriod * kPeriods;
constexpr uint32_t kLoopStart = kPointsPerPeriod;
constexpr uint32_t kLoopEnd = kPoints - kPointsPerPeriod;
constexpr uint32_t kGuardPoints = 46;  // zero points a player may read past the end
constexpr double kPi = 3.14159265358979323846;

// Generator operators.
constexpr uint16_t kGenInstrument = 41;
constexpr uint16_t kGenSampleId = 53;
constexpr uint16_t kGenSampleModes = 54;

class Bytes {
  public:
    void u8(uint8_t v) { data_.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) {
        u8(v & 0xff);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void name(const char* s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            u8(i < std::strlen(s) ? static_cast<uint8_t>(s[i]) : 0);
    }
    void bytes(const std::string& s) { data_ += s; }
    void chunk(const char* id, const Bytes& body) {
        data_.append(id, 4);
        u32(static_cast<uint32_t>(body.data_.size()));
        data_ += body.data_;
        if (body.data_.size() % 2) u8(0);
    }
    void list(const char* type, const Bytes& body) {
        Bytes b;
        b.data_.append(type, 4);
        b.data_ += body.data_;
        chunk("LIST", b);
    }
    const std::string& str() const { return data_; }

  private:
    std::string data_;
};

Bytes info() {
    Bytes ifil, isng, inam, b;
    ifil.u16(2);
    ifil.u16(1);
    isng.name("EMU8000", 8);
    inam.name("Tone", 6);
    b.chunk("ifil", ifil);
    b.chunk("isng", isng);
    b.chunk("INAM", inam);
    return b;
}

Bytes samples() {
    Bytes smpl, b;
    for (uint32_t i = 0; i < kPoints; ++i) {
        const double phase =
            2.0 * kPi * static_cast<double>(i % kPointsPerPeriod) / kPointsPerPeriod;
        smpl.u16(
            static_cast<uint16_t>(static_cast<int16_t>(std::lround(16000.0 * std::sin(phase)))));
    }
    for (uint32_t i = 0; i < kGuardPoints; ++i) smpl.u16(0);
    b.chunk("smpl", smpl);
    return b;
}

void presetHeader(Bytes& b, const char* name, uint16_t bag) {
    b.name(name, 20);
    b.u16(0);  // preset
    b.u16(0);  // bank
    b.u16(bag);
    for (int i = 0; i < 3; ++i) b.u32(0);  // library, genre, morphology
}

void bag(Bytes& b, uint16_t generator) {
    b.u16(generator);
    b.u16(0);  // no modulators
}

void generator(Bytes& b, uint16_t oper, uint16_t amount) {
    b.u16(oper);
    b.u16(amount);
}

void sampleHeader(Bytes& b, const char* name, uint32_t end, uint32_t rate, uint16_t type) {
    b.name(name, 20);
    b.u32(0);
    b.u32(end);
    b.u32(end ? kLoopStart : 0);
    b.u32(end ? kLoopEnd : 0);
    b.u32(rate);
    b.u8(end ? 60 : 0);  // original key
    b.u8(0);             // no pitch correction
    b.u16(0);
    b.u16(type);
}

// One preset, one instrument, one sample; every record list ends in its terminal record.
Bytes hydra() {
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr, b;
    presetHeader(phdr, "Tone", 0);
    presetHeader(phdr, "EOP", 1);
    bag(pbag, 0);
    bag(pbag, 1);
    for (int i = 0; i < 5; ++i) pmod.u16(0);
    generator(pgen, kGenInstrument, 0);
    generator(pgen, 0, 0);
    inst.name("Tone", 20);
    inst.u16(0);
    inst.name("EOI", 20);
    inst.u16(1);
    bag(ibag, 0);
    bag(ibag, 2);
    for (int i = 0; i < 5; ++i) imod.u16(0);
    generator(igen, kGenSampleModes, 1);  // loop while the key is held
    generator(igen, kGenSampleId, 0);
    generator(igen, 0, 0);
    sampleHeader(shdr, "Sine", kPoints, kSampleRate, 1);
    sampleHeader(shdr, "EOS", 0, 0, 0);
    const std::pair<const char*, const Bytes*> chunks[] = {
        {"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &pmod}, {"pgen", &pgen}, {"inst", &inst},
        {"ibag", &ibag}, {"imod", &imod}, {"igen", &igen}, {"shdr", &shdr},
    };
    for (const auto& [id, body] : chunks) b.chunk(id, *body);
    return b;
}

}  // namespace

void writeToneFont(const std::string& path) {
    Bytes body, riff;
    body.bytes("sfbk");
    body.list("INFO", info());
    body.list("sdta", samples());
    body.list("pdta", hydra());
    riff.chunk("RIFF", body);
    std::ofstream out(path, std::ios::binary);
    out << riff.str();
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<float> render(fluid_synth_t* synth, int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    fluid_synth_write_float(synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    return left;
}

double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double toneFrequency(const std::vector<float>& samples, double sampleRate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const double t =
                static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

double noteFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace tone
