/*
 * Loads ambient set files from memory and checks what the loader keeps and what it refuses. A
 * generated file is changed in its payload or in a single header word, then read through a byte
 * stream into a heap of 64 KB. The heap's byte count shows whether a released or refused file left
 * anything behind.
 */
#include "game/sound/ambient_set_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "game/sound/ambient_set_format.h"
#include "tools/content/ambient_set_writer.h"

namespace {

// Writes the lowest byte first, so 0x0004FFFF is stored as FF FF 04 00. The caller must leave room
// for four bytes at the offset.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class AmbientSetDataTest : public ::testing::Test {
protected:
    void SetUp() override { heap.Inner().Setup(arena.data(), static_cast<std::int64_t>(arena.size()), 32); }

    CAmbientSetData* Load(const std::vector<std::uint8_t>& file) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        return LoadAmbientSetData(&stream, &heap);
    }

    std::vector<std::uint8_t> arena = std::vector<std::uint8_t>(1 << 16);
    zuno::CSafeMemoryAllocator heap;
};

TEST_F(AmbientSetDataTest, KeepsAWriterMadePayloadAlignedInItsOwnBlock) {
    std::vector<std::uint8_t> payload = content::WriteEmptyAmbientPayload();
    payload.resize(100, 0xAB);
    // The upper half holds version 4, and the filled lower half must not matter. Version 5 is
    // refused in the test below.
    PutU32(payload, SAmbientPayloadLayout::kVersionWord, 0x0004FFFF);
    // The file is a temporary that is gone after this statement, so the comparison below only
    // holds if the data has its own copy.
    CAmbientSetData* data = Load(content::WriteAmbientSetFile(payload));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(data->GetPayloadSize(), 100u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data->GetPayload()) % 64, 0u);
    EXPECT_EQ(std::memcmp(data->GetPayload(), payload.data(), payload.size()), 0);
    data->Release();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(AmbientSetDataTest, RefusesBadHeadsAndPayloadsWithNothingLeftAllocated) {
    const std::vector<std::uint8_t> good = content::WriteAmbientSetFile(content::WriteEmptyAmbientPayload());
    const std::size_t payload = SAmbientSetHeadLayout::kBytes;
    // Each case spoils one word of a good file. The marks differ from the right ones in one
    // character, and a total of 72 leaves only 8 bytes after the 64-byte head.
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"not _OLS", SAmbientSetHeadLayout::kMagicOffset, 0x534C4F5E},
        {"not 0000", SAmbientSetHeadLayout::kVersionOffset, 0x31303030},
        {"total past the file", SAmbientSetHeadLayout::kTotalSize, 200},
        {"no payload", SAmbientSetHeadLayout::kTotalSize, 64},
        {"payload shorter than its header", SAmbientSetHeadLayout::kTotalSize, 72},
        {"not SLOD", payload + SAmbientPayloadLayout::kMagicOffset, 0x444F4C54},
        {"version 5", payload + SAmbientPayloadLayout::kVersionWord, 0x00050000},
        {"size past the bytes read", payload + SAmbientPayloadLayout::kSize, 17},
        {"zero word set", payload + SAmbientPayloadLayout::kZeroWord, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bad = good;
        PutU32(bad, c.at, c.value);
        EXPECT_EQ(Load(bad), nullptr) << c.what;
        EXPECT_EQ(heap.BytesInUse(), 0) << c.what;
    }
    std::vector<std::uint8_t> cut = good;
    cut.resize(40);
    EXPECT_EQ(Load(cut), nullptr) << "a head cut short";
}

}  // namespace
