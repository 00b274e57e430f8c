// A cursor over a stream of 8-byte typed value records, the base of the battle set-up table readers.
// Record (little-endian): +0 u16 type; +2 two bytes not read; +4 the value.
#pragma once

#include <cstdint>

#include "math/byte_reader.h"

struct STypedValue {
    std::uint16_t type;
    std::uint32_t value;
};

// Types 1 and 2 store the low 16 bits of the value into a 16-bit out; the others the 32-bit value.
void ConvertTypedValue(const STypedValue& record, void* out);

class CTypedValueReader {
public:
    static constexpr std::uint32_t kRecordBytes = 8;

    CTypedValueReader() { Reset(); }
    virtual ~CTypedValueReader() = default;

    // Forgets the stream and clears the state.
    virtual void Reset();
    // What a type-1 record stores is the subclass's to say; the base stores nothing.
    virtual void ReadCustomValue(void* out, const STypedValue& record);
    // The base reader has no status of its own to report: 0.
    virtual int GetStatus() const { return 0; }

    // The records to read, which the reader does not own.
    void SetStream(const void* records, std::uint32_t size) { stream = zuno::CByteReader(records, size); }
    // Reads the next record: type 0 stores its 32-bit value, type 1 goes to ReadCustomValue, type 3 to
    // ConvertTypedValue; then counter grows by one and the answer is 1. Any other type, or a record cut
    // short by the end of the stream, answers 0 and leaves counter as it was.
    int ReadTypedValue(void* out, std::uint8_t* counter);

    std::uint16_t word = 0;
    std::uint32_t value = 0;

protected:
    zuno::CByteReader stream{nullptr, 0};
};
