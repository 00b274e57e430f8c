// Game database files: a 16-byte header whose first word is the record count, then fixed-size records
// from offset 16, little-endian. Tables whose records the game converts on load hold their frame counts
// and angles as 32-bit floats in frames and degrees.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

inline constexpr std::uint32_t kDatabaseHeaderBytes = 16;
// Record sizes of the tables the game reads by offset.
inline constexpr std::uint32_t kCharacterRowBytes = 608;
inline constexpr std::uint32_t kKindRowBytes = 144;        // file 0
inline constexpr std::uint32_t kTable29RecordBytes = 176;  // file 29
inline constexpr std::uint32_t kMoveRecordBytes = 208;     // file 30
inline constexpr std::uint32_t kTable31RecordBytes = 256;  // file 31
inline constexpr std::uint32_t kTable33RecordBytes = 96;   // file 33
inline constexpr std::uint32_t kPairRecordBytes = 24;      // file 28

class CDatabaseFileWriter {
public:
    // count records of recordBytes bytes, all zero.
    CDatabaseFileWriter(std::uint32_t count, std::uint32_t recordBytes);

    // Each setter writes at a byte offset inside a record; one past the records is ignored.
    void SetU16(std::uint32_t record, std::uint32_t at, std::uint16_t value);
    void SetU32(std::uint32_t record, std::uint32_t at, std::uint32_t value);
    void SetS32(std::uint32_t record, std::uint32_t at, std::int32_t value);
    void SetF32(std::uint32_t record, std::uint32_t at, float value);

    const std::vector<std::uint8_t>& Image() const { return image; }

private:
    void Put(std::uint32_t record, std::uint32_t at, std::uint32_t value, std::uint32_t count);

    std::uint32_t recordBytes;
    std::vector<std::uint8_t> image;
};

// The game database files of the sample tree: 0, 1, 2, 13 to 19, 27 to 33, 2309 to 2313, 2532, 2533,
// 14594, 14596, 14597 and 14598.
void AddSampleGameDatabase(ArchiveContent& archives);

}  // namespace content
