// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a SoundFont 2 file. Every size and index read from the file is checked against what
// holds it before it is used, so a cut-short or garbage file ends in an Error, never a bad read.
#include "sf2/sf2_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sf2/sf2_bytes.h"

namespace sf2 {

namespace {

// Opens a SoundFont file and builds its presets, instruments and sample headers in memory, while
// the sample points stay on disk until readPoints or readPoints24 asks for them. The constructor
// checks the RIFF header, walks the top-level chunks and hands each known list to its own reader.
// The bytes come in through readBytes, which checks the request against fileSize_, so that size
// has to be set before the first read. readSampleData records only where the points lie and how
// many there are, and the point readers depend on those fields. Broken structure ends in
// corrupt(), which throws.
constexpr uint64_t kChunkHeaderBytes = 8;
constexpr size_t kNameBytes = 20;

// The record lists of the pdta list, in file order, with their record sizes. The lists that a
// header's index ranges end on must hold their terminal record; generator and modulator lists
// without one are accepted, since every index into them is checked anyway.
struct RecordList {
    const char* id;
    size_t recordSize;
    bool needsTerminal;
};
enum ListIndex { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr, kListCount };
// The entries must stand in the order of ListIndex, since the enum values index this table and the
// records array alike: kInst is 4, and entry 4 is "inst" with 22-byte records.
constexpr RecordList kRecordLists[kListCount] = {
    {"phdr", 38, true},  {"pbag", 4, true},  {"pmod", 10, false},
    {"pgen", 4, false},  {"inst", 22, true}, {"ibag", 4, true},
    {"imod", 10, false}, {"igen", 4, false}, {"shdr", 46, true},
};

// INFO text items carried over into a cut bank; the version, engine and name are read apart.
constexpr const char* kKeptInfoTexts[] = {"ICRD", "IENG", "IPRD", "ICOP", "ICMT"};

struct Records {
    std::vector<uint8_t> bytes;
    size_t recordSize = 0;
    // recordSize is 0 until a chunk has been stored, and dividing by it then would be undefined,
    // so readPresetData tests that a list was seen before it asks for the count.
    size_t count() const { return bytes.size() / recordSize; }
    // Does no bounds check: the index must be below count(), which callers establish first.
    const uint8_t* at(size_t index) const { return bytes.data() + index * recordSize; }
};

std::string fourcc(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

}  // namespace

Sf2File::Sf2File(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        // errno is copied at once because building the message may call functions that change it.
        const int error = errno;
        throw Error(error == ENOENT ? ErrorKind::Missing : ErrorKind::Unreadable,
                    path + ": " + std::strerror(error));
    }
    // A constructor that throws never gets its destructor run, so the handler at the end of this
    // block has to close the descriptor itself before passing the error on.
    try {
        struct stat status = {};
        // A directory can also be opened read-only, and a pipe has no meaningful size, so anything
        // but a regular file is turned away before st_size is relied on.
        if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            throw Error(ErrorKind::Unreadable, path + ": not a regular file");
        }
        fileSize_ = static_cast<uint64_t>(status.st_size);
        // Twelve bytes hold the "RIFF" tag, the 32-bit size and the form type.
        if (fileSize_ < 12) corrupt("too short for a RIFF header");
        const std::vector<uint8_t> riff = readBytes(0, 12);
        if (fourcc(riff.data()) != "RIFF" || fourcc(riff.data() + 8) != "sfbk") {
            corrupt("not a RIFF sfbk file");
        }
        // The stored size leaves out the tag and the size field themselves: a stored 100 means the
        // data ends at byte 108. The 64-bit sum cannot wrap. Bytes after riffEnd are ignored.
        const uint64_t riffEnd = kChunkHeaderBytes + getU32(riff.data() + 4);
        if (riffEnd > fileSize_) {
            corrupt("cut short: the RIFF header promises " + std::to_string(riffEnd) +
                    " bytes, the file has " + std::to_string(fileSize_));
        }
        // The lists are accepted in whatever order they come, so their presence is judged only
        // after the loop.
        bool seen[3] = {false, false, false};
        for (const Chunk& chunk : subChunks(12, riffEnd, "RIFF")) {
            if (chunk.id != "LIST") continue;
            const std::string type = listType(chunk);
            if (type == "INFO") {
                readInfo(chunk);
                seen[0] = true;
            } else if (type == "sdta") {
                readSampleData(chunk);
                seen[1] = true;
            } else if (type == "pdta") {
                readPresetData(chunk);
                seen[2] = true;
            }
        }
        if (!seen[0]) corrupt("no INFO list");
        if (!seen[1]) corrupt("no sdta list");
        if (!seen[2]) corrupt("no pdta list");
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

Sf2File::~Sf2File() { ::close(fd_); }

std::vector<int16_t> Sf2File::readPoints(uint32_t first, uint32_t count) const {
    // The sum is taken in 64 bits, since in 32 bits a first of 4294967295 with a count of 2 would
    // wrap to 1 and pass.
    if (static_cast<uint64_t>(first) + count > pointCount_) {
        corrupt("sample points " + std::to_string(first) + ".." +
                std::to_string(static_cast<uint64_t>(first) + count) + " lie outside the " +
                std::to_string(pointCount_) + " points of the sample data");
    }
    const std::vector<uint8_t> bytes = readBytes(pointsOffset_ + 2ull * first, 2ull * count);
    std::vector<int16_t> points(count);
    for (size_t i = 0; i < count; ++i) points[i] = static_cast<int16_t>(getU16(&bytes[2 * i]));
    return points;
}

std::vector<uint8_t> Sf2File::readPoints24(uint32_t first, uint32_t count) const {
    if (!has24BitPoints() || static_cast<uint64_t>(first) + count > pointCount_) {
        corrupt("24-bit sample points out of range");
    }
    return readBytes(points24Offset_ + first, count);
}

std::vector<uint8_t> Sf2File::readBytes(uint64_t offset, uint64_t count) const {
    // Written as a subtraction so that a huge count cannot overflow a sum. In a 100-byte file,
    // offset 90 with count 20 fails because 20 exceeds the 10 bytes left. The first test keeps
    // that subtraction from going below zero. Checking before the buffer is made also limits the
    // allocation to the file's size.
    if (offset > fileSize_ || count > fileSize_ - offset)
        corrupt("a read runs past the file's end");
    std::vector<uint8_t> bytes(count);
    uint64_t done = 0;
    // pread may deliver fewer bytes than asked for, so the loop goes on from where it stopped. An
    // interrupted call is simply repeated, and a result of 0 means the file now ends earlier than
    // it did when opened.
    while (done < count) {
        const ssize_t got =
            ::pread(fd_, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Error(ErrorKind::Unreadable, path_ + ": " + std::strerror(errno));
        if (got == 0) throw Error(ErrorKind::Unreadable, path_ + ": file shrank while being read");
        done += static_cast<uint64_t>(got);
    }
    return bytes;
}

// Lists the chunks lying side by side in [begin, end) without descending into them. Only the
// headers are read; each returned offset points at the payload, just past its header.
std::vector<Sf2File::Chunk> Sf2File::subChunks(uint64_t begin, uint64_t end,
                                               const std::string& where) const {
    std::vector<Chunk> chunks;
    uint64_t position = begin;
    while (position < end) {
        if (end - position < kChunkHeaderBytes)
            corrupt("a chunk header in " + where + " is cut short");
        const std::vector<uint8_t> header = readBytes(position, kChunkHeaderBytes);
        Chunk chunk{fourcc(header.data()), position + kChunkHeaderBytes, getU32(header.data() + 4)};
        // The header check above guarantees that chunk.offset is at most end, so this subtraction
        // cannot wrap.
        if (chunk.size > end - chunk.offset) {
            corrupt("the " + chunk.id + " chunk in " + where + " runs past its end");
        }
        chunks.push_back(chunk);
        // Odd-sized chunks are followed by a pad byte, which a writer may have left off last.
        position = chunk.offset + chunk.size + (chunk.size & 1u);
    }
    return chunks;
}

std::string Sf2File::listType(const Chunk& list) const {
    // This check also lets the list readers start their walk at offset + 4 without passing the
    // list's end.
    if (list.size < 4) corrupt("a LIST chunk is too short for its type");
    return fourcc(readBytes(list.offset, 4).data());
}

void Sf2File::readInfo(const Chunk& list) {
    bool haveVersion = false;
    for (const Chunk& chunk : subChunks(list.offset + 4, list.offset + list.size, "INFO")) {
        const std::vector<uint8_t> data = readBytes(chunk.offset, chunk.size);
        // Text stops at the first NUL, so terminators and padding do not get into the strings.
        const std::string text = getText(data.data(), data.size());
        if (chunk.id == "ifil") {
            // The size is checked before the two 16-bit words are read, because getU16 does no
            // bounds check.
            if (chunk.size != 4) corrupt("the ifil chunk is not four bytes");
            headers_.versionMajor = getU16(data.data());
            headers_.versionMinor = getU16(data.data() + 2);
            haveVersion = true;
        } else if (chunk.id == "isng") {
            headers_.engine = text;
        } else if (chunk.id == "INAM") {
            headers_.name = text;
        } else {
            // Items outside the kept list are dropped without an error.
            for (const char* kept : kKeptInfoTexts) {
                if (chunk.id == kept) headers_.infoTexts.push_back({chunk.id, text});
            }
        }
    }
    if (!haveVersion) corrupt("the INFO list has no ifil version");
    if (headers_.versionMajor != 2) {
        corrupt("version " + std::to_string(headers_.versionMajor) + " is not SoundFont 2");
    }
}

void Sf2File::readSampleData(const Chunk& list) {
    // Kept until the loop is over, because the point count it is compared with may come from a
    // later chunk.
    uint64_t points24Size = 0;
    for (const Chunk& chunk : subChunks(list.offset + 4, list.offset + list.size, "sdta")) {
        if (chunk.id == "smpl") {
            pointsOffset_ = chunk.offset;
            // Two bytes make a point, and an odd last byte is dropped: 7 bytes give 3 points.
            pointCount_ = chunk.size / 2;
        } else if (chunk.id == "sm24") {
            points24Offset_ = chunk.offset;
            points24Size = chunk.size;
        }
    }
    // Offset 0 can stand for "not found" because the RIFF header occupies the file's start, so no
    // payload begins there.
    if (pointsOffset_ == 0) corrupt("the sdta list has no smpl chunk");
    // A 24-bit chunk of the wrong size is to be ignored rather than trusted.
    if (points24Size < pointCount_) points24Offset_ = 0;
}

// Works in two passes: first every record list is loaded and checked, then the records are
// decoded. The lists refer to one another by index, so none can be decoded until all are present,
// whatever their order in the file.
void Sf2File::readPresetData(const Chunk& list) {
    Records records[kListCount];
    bool seen[kListCount] = {};
    for (const Chunk& chunk : subChunks(list.offset + 4, list.offset + list.size, "pdta")) {
        for (int i = 0; i < kListCount; ++i) {
            if (chunk.id != kRecordLists[i].id) continue;
            if (chunk.size % kRecordLists[i].recordSize != 0) {
                corrupt("the " + chunk.id + " chunk's size " + std::to_string(chunk.size) +
                        " is not a whole number of records");
            }
            // If a chunk id occurs twice, the later one replaces the earlier.
            records[i] = {readBytes(chunk.offset, chunk.size), kRecordLists[i].recordSize};
            seen[i] = true;
        }
    }
    for (int i = 0; i < kListCount; ++i) {
        if (!seen[i]) corrupt(std::string("the pdta list has no ") + kRecordLists[i].id + " chunk");
        if (kRecordLists[i].needsTerminal && records[i].count() == 0) {
            corrupt(std::string("the ") + kRecordLists[i].id + " chunk has no terminal record");
        }
    }

    // Zones [firstBag, endBag) of one preset or instrument; each bag's lists end where the next
    // bag's begin, so bag endBag itself must exist.
    auto readZones = [this](const Records& bags, const Records& generators,
                            const Records& modulators, size_t firstBag, size_t endBag,
                            const std::string& owner) {
        // Equal bounds are valid and give no zones. The bag at endBag is read only for where its
        // lists begin, yet it must exist.
        if (firstBag > endBag || endBag >= bags.count()) {
            corrupt(owner + " has zones outside its bag list");
        }
        std::vector<Zone> zones;
        for (size_t bag = firstBag; bag < endBag; ++bag) {
            // A bag holds a generator index and then a modulator index. If this bag says 4 and the
            // next says 7, the zone owns generators 4, 5 and 6.
            const size_t genBegin = getU16(bags.at(bag)), genEnd = getU16(bags.at(bag + 1));
            const size_t modBegin = getU16(bags.at(bag) + 2), modEnd = getU16(bags.at(bag + 1) + 2);
            // An end equal to the count is fine, since the end itself is never read.
            if (genBegin > genEnd || genEnd > generators.count()) {
                corrupt(owner + " has generators outside its generator list");
            }
            if (modBegin > modEnd || modEnd > modulators.count()) {
                corrupt(owner + " has modulators outside its modulator list");
            }
            Zone zone;
            for (size_t g = genBegin; g < genEnd; ++g) {
                const uint8_t* p = generators.at(g);
                zone.generators.push_back({getU16(p), getU16(p + 2)});
            }
            for (size_t m = modBegin; m < modEnd; ++m) {
                const uint8_t* p = modulators.at(m);
                zone.modulators.push_back(
                    {getU16(p), getU16(p + 2), getU16(p + 4), getU16(p + 6), getU16(p + 8)});
            }
            zones.push_back(std::move(zone));
        }
        return zones;
    };

    // The last record is the terminal one: it yields no preset but supplies the end of the last
    // real preset's bag range. Writing i + 1 < count also avoids the unsigned wrap that count - 1
    // would risk.
    for (size_t i = 0; i + 1 < records[kPhdr].count(); ++i) {
        const uint8_t* p = records[kPhdr].at(i);
        Preset preset;
        preset.name = getText(p, kNameBytes);
        preset.program = getU16(p + 20);
        preset.bank = getU16(p + 22);
        preset.library = getU32(p + 26);
        preset.genre = getU32(p + 30);
        preset.morphology = getU32(p + 34);
        preset.zones = readZones(records[kPbag], records[kPgen], records[kPmod], getU16(p + 24),
                                 getU16(records[kPhdr].at(i + 1) + 24), "preset " + preset.name);
        headers_.presets.push_back(std::move(preset));
    }
    for (size_t i = 0; i + 1 < records[kInst].count(); ++i) {
        const uint8_t* p = records[kInst].at(i);
        Instrument instrument;
        instrument.name = getText(p, kNameBytes);
        instrument.zones =
            readZones(records[kIbag], records[kIgen], records[kImod], getU16(p + 20),
                      getU16(records[kInst].at(i + 1) + 20), "instrument " + instrument.name);
        headers_.instruments.push_back(std::move(instrument));
    }
    // Positions and links are stored as found, without a check against the sample data, so whoever
    // uses them has to check them, as cutPreset does while copying.
    for (size_t i = 0; i + 1 < records[kShdr].count(); ++i) {
        const uint8_t* p = records[kShdr].at(i);
        SampleHeader sample;
        sample.name = getText(p, kNameBytes);
        sample.start = getU32(p + 20);
        sample.end = getU32(p + 24);
        sample.startLoop = getU32(p + 28);
        sample.endLoop = getU32(p + 32);
        sample.sampleRate = getU32(p + 36);
        sample.originalPitch = p[40];
        // The correction is a signed byte: 0xFE is stored as -2.
        sample.pitchCorrection = static_cast<int8_t>(p[41]);
        sample.sampleLink = getU16(p + 42);
        sample.sampleType = getU16(p + 44);
        headers_.samples.push_back(std::move(sample));
    }
}

void Sf2File::corrupt(const std::string& what) const {
    throw Error(ErrorKind::Corrupt, path_ + ": corrupt SoundFont: " + what);
}

}  // namespace sf2
