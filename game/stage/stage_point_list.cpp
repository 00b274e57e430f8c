/*
 * Writes a list of four-word entries to a save buffer and reads it back. Save and Restore share
 * one layout, a count followed by the raw entries, and both return the position behind what they
 * handled so that calls can be chained. The list owns its entry array and uses one allocator for
 * the array and itself.
 */
#include "game/stage/stage_point_list.h"

#include <cstring>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/seams/seam_log.h"

StagePointList* StagePointList::Create(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("StagePointList::Create");
    StagePointList* list = NewGameObject<StagePointList>(allocator);
    if (list != nullptr) list->allocator = allocator;
    return list;
}

void StagePointList::Release() {
    zuno::IMemoryAllocator* owner = allocator;
    if (entries != nullptr) owner->Free(entries);
    DeleteGameObject(this, owner);
}

std::uint8_t* StagePointList::Save(std::uint8_t* buffer) const {
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, &count, 4);
    // Eight bytes per entry; the buffer must have room for these and the count, so 28 bytes for 3
    // entries.
    const std::uint32_t bytes = count * kEntryWords * 2;
    if (bytes != 0) std::memcpy(buffer + 4, entries, bytes);
    return buffer + 4 + bytes;
}

const std::uint8_t* StagePointList::Restore(const std::uint8_t* buffer, const std::uint8_t* end) {
    if (buffer == nullptr || end < buffer || end - buffer < 4) return nullptr;
    const std::uint32_t stored = zuno::LoadU32(buffer);
    // Computed in 64 bits, since a stored count of 0x20000000 would wrap to 0 bytes in 32 and pass
    // the size check.
    const std::uint64_t bytes = std::uint64_t{stored} * kEntryWords * 2;
    if (bytes > static_cast<std::uint64_t>(end - buffer - 4)) return nullptr;
    if (stored != count) {
        std::uint16_t* fresh = nullptr;
        if (stored != 0) {
            fresh = static_cast<std::uint16_t*>(
                allocator->Allocate(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
            if (fresh == nullptr) return nullptr;
        }
        // The old entries go only after the new array exists, so a failed allocation leaves the
        // list unchanged.
        if (entries != nullptr) allocator->Free(entries);
        entries = fresh;
        count = stored;
    }
    if (bytes != 0) std::memcpy(entries, buffer + 4, static_cast<std::size_t>(bytes));
    return buffer + 4 + bytes;
}
