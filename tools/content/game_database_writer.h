// Game database files (game/data/game_database_format.h), and any file of the same header and records.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/game_database_format.h"
#include "tools/content/archive_writer.h"

namespace content {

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

// A camera-table row as the file keeps it: angles in degrees and times in frames, 65535 for a value not
// given.
struct SCameraTableFileRow {
    std::uint32_t flags = 0;
    std::uint32_t eventCamera = 0xFFFFFFFF;
    float values[STable33Layout::kValueCount] = {};
    std::uint16_t next = 0xFFFF;
    std::int16_t boneColumn = -1;
    std::uint32_t importance = 0;
    float speed = 1.0f;
};
// A row with every camera value not given and the three times in frames.
SCameraTableFileRow CameraTableRow(float durationFrames, float holdFrames, float returnFrames);
// The camera table file (table 33) of the rows.
std::vector<std::uint8_t> WriteCameraTable(const std::vector<SCameraTableFileRow>& rows);

// The game database files of the sample tree: 0, 1, 2, 13 to 19, 27 to 33, 2309 to 2313, 2532, 2533,
// 14594, 14596, 14597 and 14598.
void AddSampleGameDatabase(ArchiveContent& archives);

}  // namespace content
