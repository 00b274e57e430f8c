// The one reader every parser uses over bytes in memory: little-endian values, bounds-checked.
// A read past the end yields zeros and sets a sticky error flag that remembers where the first bad read
// began, so a loader checks the flag once per record and can say where the data went wrong.
#pragma once

#include <cstdint>
#include <cstring>

namespace zuno {

// Little-endian values at a place the caller has already checked lies inside its data (a field of a
// record whose size was checked when it was loaded).
inline std::uint16_t LoadU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
inline std::int32_t LoadS32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(LoadU32(at));
}
inline float LoadF32(const std::uint8_t* at) {
    const std::uint32_t bits = LoadU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

class CByteReader {
public:
    CByteReader(const void* data, std::uint32_t size)
        : data(static_cast<const std::uint8_t*>(data)), size(data != nullptr ? size : 0) {}

    std::uint8_t ReadU8() {
        std::uint8_t value = 0;
        ReadBytes(&value, 1);
        return value;
    }
    std::uint16_t ReadU16() {
        std::uint8_t bytes[2] = {};
        ReadBytes(bytes, 2);
        return LoadU16(bytes);
    }
    std::uint32_t ReadU32() {
        std::uint8_t bytes[4] = {};
        ReadBytes(bytes, 4);
        return LoadU32(bytes);
    }
    float ReadF32() {
        std::uint8_t bytes[4] = {};
        ReadBytes(bytes, 4);
        return LoadF32(bytes);
    }
    // Copies count bytes, or zeros them and sets the error when fewer remain.
    bool ReadBytes(void* out, std::uint32_t count) {
        if (!Has(count)) {
            std::memset(out, 0, count);
            return false;
        }
        std::memcpy(out, data + offset, count);
        offset += count;
        return true;
    }
    // Moves past count bytes; past the end it stops there and sets the error.
    bool Skip(std::uint32_t count) {
        if (!Has(count)) return false;
        offset += count;
        return true;
    }

    bool HasError() const { return error; }
    // Where the first failed read began; meaningful once HasError answers true.
    std::uint32_t GetErrorOffset() const { return errorOffset; }
    std::uint32_t GetOffset() const { return offset; }
    std::uint32_t GetRemaining() const { return size - offset; }

private:
    bool Has(std::uint32_t count) {
        if (count <= size - offset) return true;
        if (!error) errorOffset = offset;
        error = true;
        offset = size;
        return false;
    }

    const std::uint8_t* data;
    std::uint32_t size;
    std::uint32_t offset = 0;
    std::uint32_t errorOffset = 0;
    bool error = false;
};

}  // namespace zuno
