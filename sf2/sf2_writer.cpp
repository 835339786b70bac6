// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding a bank as RIFF sfbk and writing files so that an interrupted run leaves no half file.
#include "sf2/sf2_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sf2/sf2_bytes.h"

namespace sf2 {

namespace {

// Encoding appends everything to one byte vector: a chunk is opened with a zero size, filled, then
// closed by patching the size in, so nested chunks close innermost first. encodeBank writes the
// INFO, sdta and pdta lists in that order inside the RIFF form. For pdta, ZoneLists flattens the
// zones of presets and of instruments into lists that refer to one another by running index.
// Writing to disk is separate: writeFileAtomically takes finished bytes and renames a synced
// temporary file over the target.
constexpr size_t kNameBytes = 20;
// Longest INFO text kept, NUL excluded: 255 for names, more for the free-form comment.
constexpr size_t kInfoTextLimit = 255;
constexpr size_t kCommentLimit = 65535;

// Start a chunk and return where its size goes; endChunk fills it in and pads to even length.
size_t beginChunk(std::vector<uint8_t>& out, const char* id) {
    out.insert(out.end(), id, id + 4);
    putU32(out, 0);
    return out.size() - 4;
}

// The size counts what follows the size field: with sizeAt 4 and 15 bytes in out it is 15 - 4 - 4
// = 7. It is patched before the pad byte is added, so a chunk's own size leaves the pad out, while
// the enclosing chunk, closed later, counts it.
void endChunk(std::vector<uint8_t>& out, size_t sizeAt) {
    patchU32(out, sizeAt, static_cast<uint32_t>(out.size() - sizeAt - 4));
    if (out.size() % 2 != 0) out.push_back(0);
}

size_t beginList(std::vector<uint8_t>& out, const char* type) {
    const size_t sizeAt = beginChunk(out, "LIST");
    out.insert(out.end(), type, type + 4);
    return sizeAt;
}

// INFO texts are NUL-terminated and padded with NULs to an even size that counts the padding.
void putInfoText(std::vector<uint8_t>& out, const std::string& id, const std::string& text) {
    const size_t limit = id == "ICMT" ? kCommentLimit : kInfoTextLimit;
    const size_t sizeAt = beginChunk(out, id.c_str());
    const std::string kept = text.substr(0, limit);
    out.insert(out.end(), kept.begin(), kept.end());
    out.push_back(0);
    // Together with the NUL above, "abcd" takes 4 + 2 = 6 bytes and "abc" 3 + 1 = 4, so endChunk
    // has nothing left to pad. Both limits are odd, so a text cut to its limit needs just the one
    // NUL.
    if (kept.size() % 2 == 0) out.push_back(0);
    endChunk(out, sizeAt);
}

// 65535 still passes; 65536 throws rather than wrapping to 0 and pointing at the wrong record.
uint16_t index16(size_t index, const char* what) {
    if (index > std::numeric_limits<uint16_t>::max()) {
        throw Error(ErrorKind::Unsupported, std::string("too many ") + what + " for one SoundFont");
    }
    return static_cast<uint16_t>(index);
}

// The bag, modulator and generator lists of presets or instruments, terminal records included.
struct ZoneLists {
    std::vector<uint8_t> bags, modulators, generators;
    size_t bagCount = 0, modulatorCount = 0, generatorCount = 0;

    // A bag holds where its zone's generators and modulators start, so it is written before they
    // are appended; the next bag's start is this zone's end. A first zone with 5 generators and no
    // modulators gives bags (0, 0) and (5, 0).
    void add(const std::vector<Zone>& zones) {
        for (const Zone& zone : zones) {
            putU16(bags, index16(generatorCount, "generators"));
            putU16(bags, index16(modulatorCount, "modulators"));
            ++bagCount;
            for (const Modulator& m : zone.modulators) {
                for (uint16_t word : {m.srcOper, m.destOper, m.amount, m.amtSrcOper, m.transOper}) {
                    putU16(modulators, word);
                }
                ++modulatorCount;
            }
            for (const Generator& g : zone.generators) {
                putU16(generators, g.oper);
                putU16(generators, g.amount);
                ++generatorCount;
            }
        }
    }

    // Call once, after the last add: the closing bag gives the last zone its end. bagCount is not
    // raised, so it stays the index of this closing bag.
    void terminate() {
        putU16(bags, index16(generatorCount, "generators"));
        putU16(bags, index16(modulatorCount, "modulators"));
        modulators.insert(modulators.end(), 10, 0);
        generators.insert(generators.end(), 4, 0);
    }
};

void putChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    const size_t sizeAt = beginChunk(out, id);
    out.insert(out.end(), data.begin(), data.end());
    endChunk(out, sizeAt);
}

void putInfo(std::vector<uint8_t>& out, const Bank& bank) {
    const size_t listAt = beginList(out, "INFO");
    const size_t versionAt = beginChunk(out, "ifil");
    putU16(out, bank.versionMajor);
    putU16(out, bank.versionMinor);
    endChunk(out, versionAt);
    putInfoText(out, "isng", bank.engine);
    putInfoText(out, "INAM", bank.name);
    for (const InfoText& item : bank.infoTexts) putInfoText(out, item.id, item.text);
    endChunk(out, listAt);
}

void putSampleData(std::vector<uint8_t>& out, const Bank& bank) {
    const size_t listAt = beginList(out, "sdta");
    const size_t pointsAt = beginChunk(out, "smpl");
    for (int16_t point : bank.points) putU16(out, static_cast<uint16_t>(point));
    endChunk(out, pointsAt);
    if (!bank.points24.empty()) putChunk(out, "sm24", bank.points24);
    endChunk(out, listAt);
}

void putPresetData(std::vector<uint8_t>& out, const Bank& bank) {
    std::vector<uint8_t> headers;
    ZoneLists presetZones;
    for (const Preset& preset : bank.presets) {
        putText(headers, preset.name, kNameBytes);
        putU16(headers, preset.program);
        putU16(headers, preset.bank);
        // Read before add raises the count, so it is the preset's first zone: presets of 2 and 3
        // zones get 0 and 2, and the terminal header 5.
        putU16(headers, index16(presetZones.bagCount, "preset zones"));
        putU32(headers, preset.library);
        putU32(headers, preset.genre);
        putU32(headers, preset.morphology);
        presetZones.add(preset.zones);
    }
    putText(headers, "EOP", kNameBytes);
    putU16(headers, 0);
    putU16(headers, 0);
    putU16(headers, index16(presetZones.bagCount, "preset zones"));
    headers.insert(headers.end(), 12, 0);
    presetZones.terminate();

    std::vector<uint8_t> instruments;
    ZoneLists instrumentZones;
    for (const Instrument& instrument : bank.instruments) {
        putText(instruments, instrument.name, kNameBytes);
        putU16(instruments, index16(instrumentZones.bagCount, "instrument zones"));
        instrumentZones.add(instrument.zones);
    }
    putText(instruments, "EOI", kNameBytes);
    putU16(instruments, index16(instrumentZones.bagCount, "instrument zones"));
    instrumentZones.terminate();

    std::vector<uint8_t> samples;
    for (const SampleHeader& s : bank.samples) {
        putText(samples, s.name, kNameBytes);
        for (uint32_t word : {s.start, s.end, s.startLoop, s.endLoop, s.sampleRate}) {
            putU32(samples, word);
        }
        samples.push_back(s.originalPitch);
        samples.push_back(static_cast<uint8_t>(s.pitchCorrection));
        putU16(samples, s.sampleLink);
        putU16(samples, s.sampleType);
    }
    putText(samples, "EOS", kNameBytes);
    // 20 name bytes and 26 zeros make 46, the length of each sample record above; a reader finds
    // the record count by dividing the chunk size.
    samples.insert(samples.end(), 26, 0);

    const size_t listAt = beginList(out, "pdta");
    putChunk(out, "phdr", headers);
    putChunk(out, "pbag", presetZones.bags);
    putChunk(out, "pmod", presetZones.modulators);
    putChunk(out, "pgen", presetZones.generators);
    putChunk(out, "inst", instruments);
    putChunk(out, "ibag", instrumentZones.bags);
    putChunk(out, "imod", instrumentZones.modulators);
    putChunk(out, "igen", instrumentZones.generators);
    putChunk(out, "shdr", samples);
    endChunk(out, listAt);
}

[[noreturn]] void writeFailed(const std::string& path, const std::string& what) {
    throw Error(ErrorKind::WriteFailed, path + ": " + what);
}

}  // namespace

std::vector<uint8_t> encodeBank(const Bank& bank) {
    std::vector<uint8_t> out;
    out.reserve(bank.points.size() * 2 + bank.points24.size() + 4096);
    const size_t riffAt = beginChunk(out, "RIFF");
    out.insert(out.end(), {'s', 'f', 'b', 'k'});
    putInfo(out, bank);
    putSampleData(out, bank);
    putPresetData(out, bank);
    endChunk(out, riffAt);
    return out;
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary file shares the target's directory because rename cannot cross file systems.
    // mkstemp overwrites the X's in place, so the string then holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        writeFailed(path, std::string("cannot create a temporary file: ") + std::strerror(errno));
    size_t done = 0;
    int error = 0;
    // A short write advances done and the loop sends the rest; an interrupted one leaves done
    // alone and is tried again. Any other failure ends the loop.
    while (done < bytes.size() && error == 0) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR) error = errno;
        if (wrote > 0) done += static_cast<size_t>(wrote);
    }
    // mkstemp makes the file private; a sound file is for everyone to read, as with umask 022.
    if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
    // Synced before the rename, so that after a crash path does not name a file whose data never
    // reached the disk.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // Closed even after a failure, to free the descriptor; the first error is the one kept.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        writeFailed(path, std::strerror(error));
    }
}

}  // namespace sf2
