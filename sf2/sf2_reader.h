// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a SoundFont 2 file: its chunk layout and headers at once, its sample points on demand,
// so that cutting one preset out of a large bank reads only the samples that preset uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sf2/sf2_model.h"

namespace sf2 {

class Sf2File {
  public:
    //! Open a SoundFont 2 file, check every chunk size against its parent and read the INFO list,
    //! presets, instruments and sample headers. Throws Error: Missing, Unreadable or Corrupt.
    explicit Sf2File(const std::string& path);
    //! Close the file.
    ~Sf2File();
    Sf2File(const Sf2File&) = delete;
    Sf2File& operator=(const Sf2File&) = delete;

    //! The file's name as it was opened, for messages.
    const std::string& path() const { return path_; }
    //! The bank's INFO, presets, instruments and sample headers; its point vectors stay empty.
    const Bank& headers() const { return headers_; }
    //! How many 16-bit sample points the file's sample data holds.
    uint32_t pointCount() const { return pointCount_; }
    //! Whether the file carries the lower 8 bits of 24-bit sample points.
    bool has24BitPoints() const { return points24Offset_ != 0; }
    //! Read `count` sample points from point `first` on; throws Corrupt outside the sample data.
    std::vector<int16_t> readPoints(uint32_t first, uint32_t count) const;
    //! Read the lower bytes of the same points; only when has24BitPoints().
    std::vector<uint8_t> readPoints24(uint32_t first, uint32_t count) const;

  private:
    struct Chunk {
        std::string id;
        uint64_t offset = 0;  // of the chunk's data, past its eight-byte header
        uint32_t size = 0;
    };

    std::vector<uint8_t> readBytes(uint64_t offset, uint64_t count) const;
    std::vector<Chunk> subChunks(uint64_t begin, uint64_t end, const std::string& where) const;
    std::string listType(const Chunk& list) const;
    void readInfo(const Chunk& list);
    void readSampleData(const Chunk& list);
    void readPresetData(const Chunk& list);
    [[noreturn]] void corrupt(const std::string& what) const;

    std::string path_;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    Bank headers_;
    uint64_t pointsOffset_ = 0;
    uint32_t pointCount_ = 0;
    uint64_t points24Offset_ = 0;  // zero when there are no 24-bit points
};

}  // namespace sf2
