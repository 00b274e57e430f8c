/*
 * Builds and frees a texture list that shares one memory block with its array of record pointers,
 * filled once from a texture context whose reference the list holds until it is destroyed.
 */
#include "game/camera/effect_texture_set.h"

#include <new>

#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"

CEffectTextureSet* CEffectTextureSet::Create(zuno::CDX9TexContext* textures, zuno::IMemoryAllocator* allocator) {
    if (textures == nullptr) return nullptr;
    const std::uint32_t count = textures->GetRecordCount();
    // The record pointers follow the object in its block.
    const std::uint64_t bytes = sizeof(CEffectTextureSet) + std::uint64_t{count} * sizeof(zuno::S_TEXTURE_RECORD*);
    // The allocator takes a signed 32-bit size, so a larger total is treated like a failed
    // allocation.
    void* block = (allocator != nullptr && bytes <= 0x7FFFFFFF)
                      ? allocator->Allocate(static_cast<std::int32_t>(bytes), &kGameAllocInfo)
                      : nullptr;
    if (block == nullptr) {
        textures->Release();
        return nullptr;
    }
    auto* set = ::new (block) CEffectTextureSet();
    auto** records = reinterpret_cast<const zuno::S_TEXTURE_RECORD**>(set + 1);
    for (std::uint32_t i = 0; i < count; ++i) records[i] = textures->GetRecord(i);
    set->allocator = allocator;
    set->textures = textures;
    set->list.count = count;
    set->list.textures = records;
    return set;
}

void CEffectTextureSet::Destroy() {
    // Copied out first, because the destructor ends the life of the member that is needed to free
    // the block.
    zuno::IMemoryAllocator* owner = allocator;
    textures->Release();
    this->~CEffectTextureSet();
    owner->Free(this);
}
