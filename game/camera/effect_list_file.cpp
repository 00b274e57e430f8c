/*
 * Turns an effect list image in memory into two parallel tables, one of pointers to the entry data
 * and one of data sizes, so that later lookups need no parsing. Open checks the image in passes
 * that rely on each other: the count and offset table, then the offsets, then the data sizes.
 * Members are filled only after the checks and both allocations succeed, so a failed Open leaves
 * the list closed. The stored allocator doubles as the sign that there are tables to free.
 */
#include "game/camera/effect_list_file.h"

#include <algorithm>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/effect_list_format.h"
#include "math/byte_reader.h"

int CEffectListFile::Open(const void* data, std::uint32_t size, zuno::IMemoryAllocator* from) {
    Close();
    failureOffset = 0;
    if (data == nullptr || from == nullptr) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    zuno::CByteReader reader(bytes, size);
    const std::uint32_t entryCount = reader.ReadU32();
    // Computed in 64 bits because the count is unchecked: a count of 0x40000000 needs 4 +
    // 0x100000000 bytes, which would wrap to 4 in 32 bits and pass the size test.
    const std::uint64_t tableEnd =
        SEffectListLayout::kOffsets + std::uint64_t{entryCount} * SEffectListLayout::kOffsetBytes;
    if (reader.HasError() || tableEnd > size) {
        failureOffset = SEffectListLayout::kCount;
        return 0;
    }
    // The offsets lie inside the file, behind the table, in ascending order, each entry long enough for
    // its own header.
    const auto offsetAt = [bytes](std::uint32_t i) {
        return zuno::LoadU32(bytes + SEffectListLayout::kOffsets + SEffectListLayout::kOffsetBytes * i);
    };
    std::uint64_t earliest = tableEnd;
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        const std::uint64_t at = offsetAt(i);
        // With two entries the table ends at 12, so the first offset must be at least 12; if it is
        // 12, the second must be at least 28. Equal offsets are therefore refused.
        if (at < earliest || at + SEffectListEntryLayout::kHeaderBytes > size) {
            failureOffset = SEffectListLayout::kOffsets + SEffectListLayout::kOffsetBytes * i;
            return 0;
        }
        earliest = at + SEffectListEntryLayout::kHeaderBytes;
    }
    // Each entry's effect data fits between its header and the next entry.
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        const std::uint32_t at = offsetAt(i);
        const std::uint32_t next = i + 1 < entryCount ? offsetAt(i + 1) : size;
        const std::uint32_t dataSize = zuno::LoadU32(bytes + at + SEffectListEntryLayout::kDataSize);
        // The subtraction cannot wrap, since the pass before left at least 16 header bytes between
        // this offset and the next one or the file end.
        if (dataSize > next - at - SEffectListEntryLayout::kHeaderBytes) {
            failureOffset = at + SEffectListEntryLayout::kDataSize;
            return 0;
        }
    }
    // An empty list is valid and still gets tables of one slot, so the allocation size is not 0.
    const std::uint32_t slots = std::max<std::uint32_t>(entryCount, 1);
    if (slots > 0x7FFFFFFF / sizeof(const std::uint8_t*)) return 0;
    auto* entryTable = static_cast<const std::uint8_t**>(
        from->Allocate(static_cast<std::int32_t>(slots * sizeof(const std::uint8_t*)), &kGameAllocInfo));
    auto* sizeTable =
        static_cast<std::uint32_t*>(from->Allocate(static_cast<std::int32_t>(slots * 4), &kGameAllocInfo));
    // One table may have been obtained without the other. It goes back here, because Close knows
    // nothing of it yet; the failure offset stays 0, as the image itself passed.
    if (entryTable == nullptr || sizeTable == nullptr) {
        if (entryTable != nullptr) from->Free(entryTable);
        if (sizeTable != nullptr) from->Free(sizeTable);
        return 0;
    }
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        const std::uint32_t at = offsetAt(i);
        entryTable[i] = bytes + at + SEffectListEntryLayout::kHeaderBytes;
        sizeTable[i] = zuno::LoadU32(bytes + at + SEffectListEntryLayout::kDataSize);
    }
    allocator = from;
    image = bytes;
    entries = entryTable;
    sizes = sizeTable;
    count = entryCount;
    return 1;
}

void CEffectListFile::Close() {
    if (allocator != nullptr) {
        allocator->Free(entries);
        allocator->Free(sizes);
    }
    allocator = nullptr;
    image = nullptr;
    entries = nullptr;
    sizes = nullptr;
    count = 0;
}

std::uint32_t CEffectListFile::GetEntryOffset(std::uint32_t i) const {
    // The stored pointer lies behind the header: data at offset 28 gives a header at 12.
    return i < count ? static_cast<std::uint32_t>(entries[i] - image) - SEffectListEntryLayout::kHeaderBytes : 0;
}
