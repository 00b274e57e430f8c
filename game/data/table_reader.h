// A cursor over one loaded parameter file (game/data/param_file_format.h). Fields are aligned to their width
// from the start of the image and every record ends on a multiple of 4, as the files were written; reads go
// through the bounds-checked byte reader, so a file shorter than its layout yields zeros and sets the sticky
// error flag.
#pragma once

#include <algorithm>
#include <cstdint>

#include "math/byte_reader.h"
#include "game/data/param_file_format.h"

class CTableReader {
public:
    CTableReader(const void* image, std::uint32_t size) : reader(image, size) {}

    std::uint8_t ReadU8() { return reader.ReadU8(); }
    std::uint16_t ReadU16() {
        Align(2);
        return reader.ReadU16();
    }
    std::int16_t ReadS16() { return static_cast<std::int16_t>(ReadU16()); }
    std::uint32_t ReadU32() {
        Align(4);
        return reader.ReadU32();
    }
    std::int32_t ReadS32();
    // Clamped fields keep the smaller of the file value and their maximum.
    std::uint8_t ReadU8Max(std::uint8_t maximum) { return std::min(ReadU8(), maximum); }
    std::uint16_t ReadU16Max(std::uint16_t maximum) { return std::min(ReadU16(), maximum); }
    // A run of bytes, read wherever the position stands.
    void ReadBytes(void* out, std::uint32_t count) { reader.ReadBytes(out, count); }
    void Skip(std::uint32_t count) { reader.Skip(count); }
    void EndRecord() { Align(kParamRecordAlignment); }

    bool HasError() const { return reader.HasError(); }
    std::uint32_t GetErrorOffset() const { return reader.GetErrorOffset(); }
    std::uint32_t GetOffset() const { return reader.GetOffset(); }

private:
    void Align(std::uint32_t alignment) {
        const std::uint32_t over = reader.GetOffset() % alignment;
        if (over != 0) reader.Skip(alignment - over);
    }

    zuno::CByteReader reader;
};
