/*
 * Builds ambient sound files in memory: one function makes a payload that is only a header, the
 * other puts a file head before any payload. The payload's size field covers the payload alone,
 * while the head's covers both.
 */
#include "tools/content/ambient_set_writer.h"

#include <cstring>

#include "game/sound/ambient_set_format.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WriteEmptyAmbientPayload() {
    std::vector<std::uint8_t> payload(SAmbientPayloadLayout::kHeaderBytes, 0);
    std::memcpy(payload.data() + SAmbientPayloadLayout::kMagicOffset, SAmbientPayloadLayout::kMagic, 4);
    // The version sits in the upper half of its word: 4 becomes 0x00040000, stored as 00 00 04 00.
    PutU32(payload, SAmbientPayloadLayout::kVersionWord, SAmbientPayloadLayout::kVersion << 16);
    PutU32(payload, SAmbientPayloadLayout::kSize, static_cast<std::uint32_t>(payload.size()));
    return payload;
}

std::vector<std::uint8_t> WriteAmbientSetFile(std::span<const std::uint8_t> payload) {
    // Sized once: the optimiser warns about growing a vector by a span it cannot see the size of.
    std::vector<std::uint8_t> file(SAmbientSetHeadLayout::kBytes + payload.size(), 0);
    std::memcpy(file.data() + SAmbientSetHeadLayout::kMagicOffset, SAmbientSetHeadLayout::kMagic, 4);
    std::memcpy(file.data() + SAmbientSetHeadLayout::kVersionOffset, SAmbientSetHeadLayout::kVersion, 4);
    PutU32(file, SAmbientSetHeadLayout::kTotalSize, static_cast<std::uint32_t>(file.size()));
    // An empty span may have a null data pointer, which memcpy does not accept even for zero
    // bytes.
    if (!payload.empty())
        std::memcpy(file.data() + SAmbientSetHeadLayout::kBytes, payload.data(), payload.size());
    return file;
}

}  // namespace content
