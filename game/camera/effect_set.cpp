#include "game/camera/effect_set.h"

#include <algorithm>
#include <cstring>

#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/data/character_action_format.h"

namespace {

// The record count of an effect file, or -1 when its records run past the image.
std::int64_t CountEffectRecords(const void* image, std::uint32_t size) {
    zuno::CByteReader reader(image, size);
    const std::uint64_t count = reader.ReadU32();
    if (reader.HasError() || size < SDatabaseHeaderLayout::kBytes) return -1;
    if (count * SEffectRecordLayout::kBytes > size - SDatabaseHeaderLayout::kBytes) return -1;
    return static_cast<std::int64_t>(count);
}

std::uint16_t ReadEffectId(const std::uint8_t* image, std::uint32_t record) {
    const std::uint8_t* at = image + SDatabaseHeaderLayout::kBytes + record * SEffectRecordLayout::kBytes +
                             SEffectRecordLayout::kEffectId;
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

void FlagListedEffect(std::uint16_t id, const CEffectTable* table, CEffectLoadMask* set) {
    if (table != nullptr) SelectRowEffects(table->GetRow(id), set);
}

}  // namespace

void CEffectLoadMask::Set(std::uint32_t index) {
    if (loadEverything != 0 || index >= size || buffer == nullptr) {
        loadEverything = 1;
        return;
    }
    buffer[index] = 1;
}

void CEffectLoadMask::Merge(const CEffectLoadMask& other) {
    if (other.loadEverything != 0) {
        loadEverything = other.loadEverything;
        return;
    }
    if (other.buffer == nullptr) return;
    for (std::uint32_t i = 0; i < other.size; ++i) {
        if (other.buffer[i] != 0) Set(i);
    }
}

void CEffectLoadMask::Clear() {
    if (buffer != nullptr) std::memset(buffer, 0, size);
    loadEverything = 0;
}

int CEffectSet::Build(const void* image, std::uint32_t size, const CEffectTable* table,
                      CEffectLoadMask* set, zuno::IMemoryAllocator* blockAllocator) {
    const std::int64_t listed = CountEffectRecords(image, size);
    if (listed < 0 || blockAllocator == nullptr) return 0;
    const auto recordCount = static_cast<std::uint32_t>(listed);
    const std::int32_t recordBytes =
        static_cast<std::int32_t>(std::max(recordCount * SEffectRecordLayout::kBytes, 1u));
    const std::int32_t idBytes = static_cast<std::int32_t>(std::max(recordCount * 2, 1u));
    auto* recordBlock = static_cast<std::uint8_t*>(blockAllocator->Allocate(recordBytes, &kGameAllocInfo));
    auto* idBlock = static_cast<std::uint16_t*>(blockAllocator->Allocate(idBytes, &kGameAllocInfo));
    if (recordBlock == nullptr || idBlock == nullptr) {
        if (recordBlock != nullptr) blockAllocator->Free(recordBlock);
        if (idBlock != nullptr) blockAllocator->Free(idBlock);
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    std::memcpy(recordBlock, bytes + SDatabaseHeaderLayout::kBytes,
                std::size_t{recordCount} * SEffectRecordLayout::kBytes);
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        idBlock[i] = ReadEffectId(bytes, i);
        FlagListedEffect(idBlock[i], table, set);
    }
    Release();
    allocator = blockAllocator;
    records = recordBlock;
    effectIds = idBlock;
    count = recordCount;
    return 1;
}

void CEffectSet::Release() {
    if (allocator != nullptr) {
        allocator->Free(records);
        allocator->Free(effectIds);
    }
    allocator = nullptr;
    records = nullptr;
    effectIds = nullptr;
    count = 0;
}

int FlagEffectFileResources(const void* image, std::uint32_t size, const CEffectTable* table,
                            CEffectLoadMask* set) {
    const std::int64_t records = CountEffectRecords(image, size);
    if (records < 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(records); ++i) {
        FlagListedEffect(ReadEffectId(bytes, i), table, set);
    }
    return 1;
}
