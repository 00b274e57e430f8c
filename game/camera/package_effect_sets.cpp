/*
 * Keeps effect definition sets in a fixed table of keyed slots. Init must come first, since it
 * stores the allocator that row building and Release use. AddPackage then turns a free slot into a
 * keyed one, and the record object in a slot outlives its key, serving one package after another
 * until Release frees it.
 */
#include "game/camera/package_effect_sets.h"

#include <new>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"

int CPackageEffectSets::Init(zuno::IMemoryAllocator* from) {
    allocator = from;
    for (SSlot& slot : slots) {
        slot.key = kFree;
        // A record left by an earlier Init is kept, so a second call allocates just what is
        // missing.
        if (slot.record != nullptr) continue;
        void* block = from != nullptr ? from->Allocate(sizeof(SUnitEffectDefinitionSet), &kGameAllocInfo) : nullptr;
        if (block == nullptr) return 0;
        slot.record = ::new (block) SUnitEffectDefinitionSet();
    }
    return 1;
}

int CPackageEffectSets::AddPackage(std::int32_t characterId, const void* package, std::uint32_t size) {
    const std::int32_t key = Key(characterId);
    SSlot* free = nullptr;
    for (SSlot& slot : slots) {
        if (slot.key == key) return 1;
        // The scan goes on past the first free slot, because the key may sit in a later one.
        if (free == nullptr && slot.key == kFree) free = &slot;
    }
    if (free == nullptr) return 0;
    if (free->record != nullptr && package != nullptr &&
        BuildUnitEffectDefinitions(free->record, package, size, allocator) == 0)
        return 0;
    free->key = key;
    return 1;
}

void CPackageEffectSets::ReleaseByKey(std::int32_t characterId) {
    const std::int32_t key = Key(characterId);
    for (SSlot& slot : slots) {
        if (slot.key == key && slot.record != nullptr) slot.record->Release();
    }
}

const SUnitEffectDefinitionSet* CPackageEffectSets::Find(std::int32_t characterId) const {
    const std::int32_t key = Key(characterId);
    for (const SSlot& slot : slots) {
        // An id such as 65535 becomes -1 as a key and would otherwise match a free slot.
        if (slot.key == key && key != kFree) return slot.record;
    }
    return nullptr;
}

void CPackageEffectSets::Release() {
    // Rows must go first, while the record pointers are still set.
    ReleaseEffectHandleSlots(this);
    for (SSlot& slot : slots) {
        if (slot.record != nullptr) allocator->Free(slot.record);
        slot.record = nullptr;
    }
}

void ReleaseEffectHandleSlots(CPackageEffectSets* sets) {
    for (CPackageEffectSets::SSlot& slot : sets->slots) {
        slot.key = CPackageEffectSets::kFree;
        if (slot.record != nullptr) slot.record->Release();
    }
}
