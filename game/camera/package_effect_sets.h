// The unit effect definition sets that characters' content packages bring, kept by character id in 16
// slots for as long as the manager holds them.
#pragma once

#include <cstdint>

#include "game/camera/unit_effect_definition.h"

namespace zuno {
class IMemoryAllocator;
}

class CPackageEffectSets {
public:
    static constexpr std::int32_t kSlots = 16;
    static constexpr std::int32_t kFree = -1;

    // Every slot free with an empty record from the allocator; 0 when a record cannot be had (the slots
    // given one keep it until Release).
    int Init(zuno::IMemoryAllocator* allocator);
    // A character's package: a slot already keyed by the id answers 1 and keeps its rows; else the first
    // free slot takes the id and, with a package image (a unit effect definition file image), builds its
    // rows. 0 when every slot is taken, or for a package whose count runs past its data (the slot stays
    // free).
    int AddPackage(std::int32_t characterId, const void* package, std::uint32_t size);
    // The rows of the slot keyed by the id freed; the key stays.
    void ReleaseByKey(std::int32_t characterId);
    // As ReleaseEffectHandleSlots, and the records freed.
    void Release();

    // The set of the slot keyed by the id; null when no slot is.
    const SUnitEffectDefinitionSet* Find(std::int32_t characterId) const;

    struct SSlot {
        std::int32_t key = kFree;
        SUnitEffectDefinitionSet* record = nullptr;
    };
    SSlot slots[kSlots];

private:
    static std::int32_t Key(std::int32_t characterId) { return static_cast<std::int16_t>(characterId); }

    zuno::IMemoryAllocator* allocator = nullptr;
};

// Every slot free again, every record's rows freed.
void ReleaseEffectHandleSlots(CPackageEffectSets* sets);
