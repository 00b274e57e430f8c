/*
 * Reads a stream of typed records one per call: ReadTypedValue takes the next record, picks by its
 * type how the value is stored, and counts it in the caller's counter.
 */
#include "game/data/typed_value_reader.h"

#include <cstring>

void ConvertTypedValue(const STypedValue& record, void* out) {
    if (record.type == 1 || record.type == 2) {
        // Narrowed by value before the copy: 0x00012345 stores 0x2345 and touches two bytes of
        // out.
        const auto low = static_cast<std::uint16_t>(record.value);
        std::memcpy(out, &low, sizeof(low));
        return;
    }
    std::memcpy(out, &record.value, sizeof(record.value));
}

void CTypedValueReader::Reset() {
    stream = zuno::CByteReader(nullptr, 0);
    word = 0;
    value = 0;
}

void CTypedValueReader::ReadCustomValue(void* /*out*/, const STypedValue& /*record*/) {}

int CTypedValueReader::ReadTypedValue(void* out, std::uint8_t* counter) {
    STypedValue record = {};
    record.type = stream.ReadU16();
    stream.Skip(2);
    record.value = stream.ReadU32();
    if (stream.HasError()) return 0;
    switch (record.type) {
        case 0:
            std::memcpy(out, &record.value, sizeof(record.value));
            break;
        case 1:
            ReadCustomValue(out, record);
            break;
        case 3:
            ConvertTypedValue(record, out);
            break;
        default:
            // The record is already consumed, so a further call starts at the one after it.
            return 0;
    }
    ++*counter;
    return 1;
}
