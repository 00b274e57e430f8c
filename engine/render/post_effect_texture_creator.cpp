/*
 * Hands textures to post-effect loads from one array of 19 entries: three shared slots filled from
 * outside, then a pool of 16 render targets made on demand. ResetUsage opens a round in which a
 * pooled target is not given out twice; the next round gets the same targets again where size,
 * format and flag match. The array holds its own reference on each texture and callers get
 * another, so replacing an entry does not take a texture away from those still using it.
 */
#include "engine/render/post_effect_texture_creator.h"

#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kAllocInfo = {25, 0};

}  // namespace

CPostEffectTextureCreator* CreatePostEffectTextureCreator(IMemoryAllocator* allocator,
                                                          CDX9GraphicsDevice* device) {
    if (device == nullptr) return nullptr;
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        if (system == nullptr) return nullptr;
        allocator = system->GetAllocator();
    }
    void* block = allocator->Allocate(sizeof(CPostEffectTextureCreator), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* creator = ::new (block) CPostEffectTextureCreator();
    creator->allocator = allocator;
    creator->device = device;
    // The destructor releases the device without a null check, so the reference must be in place
    // before the creator can be destroyed.
    device->AddRef();
    return creator;
}

CPostEffectTextureCreator::~CPostEffectTextureCreator() {
    for (SEntry& entry : entries) {
        if (entry.texture != nullptr) entry.texture->Release();
    }
    device->Release();
}

void CPostEffectTextureCreator::Destroy() {
    // The destructor ends the life of the members, so the allocator is copied out first to free
    // the block afterwards.
    IMemoryAllocator* from = allocator;
    this->~CPostEffectTextureCreator();
    from->Free(this);
}

void CPostEffectTextureCreator::ResetUsage() {
    // Only the flags are cleared; the textures stay in the pool, ready for reuse.
    for (SEntry& entry : entries) entry.handedOut = false;
}

void CPostEffectTextureCreator::SetSharedTexture(std::uint32_t slot, CDX9Texture* texture) {
    if (slot >= kSharedSlots) return;
    // Counting the new texture before releasing the old keeps it alive when the slot is given the
    // texture it already holds.
    if (texture != nullptr) texture->AddRef();
    if (entries[slot].texture != nullptr) entries[slot].texture->Release();
    entries[slot].texture = texture;
}

CPostEffectTextureCreator::SEntry* CPostEffectTextureCreator::FindFree(std::int32_t width,
                                                                       std::int32_t height,
                                                                       std::uint32_t format,
                                                                       std::uint8_t renderTargetFlag) {
    // Searches indices 3 to 18 only, because SetSharedTexture records no size or format to match
    // against.
    for (std::uint32_t i = kSharedSlots; i < kSharedSlots + kPoolSize; ++i) {
        SEntry& e = entries[i];
        if (e.texture != nullptr && !e.handedOut && e.width == width && e.height == height &&
            e.format == format && e.renderTargetFlag == renderTargetFlag) {
            return &e;
        }
    }
    return nullptr;
}

CDX9Texture* CPostEffectTextureCreator::FindTexture(std::int32_t width, std::int32_t height,
                                                    std::uint32_t format, std::uint8_t renderTargetFlag) {
    SEntry* entry = FindFree(width, height, format, renderTargetFlag);
    return entry != nullptr ? entry->texture : nullptr;
}

CDX9Texture* CPostEffectTextureCreator::CreateTexture(std::int32_t width, std::int32_t height,
                                                      std::uint32_t format, std::uint8_t renderTargetFlag,
                                                      std::uint8_t targetByte, std::uint8_t usageByte,
                                                      std::uint32_t kind) {
    if (kind < kSharedSlots) {
        CDX9Texture* shared = entries[kind].texture;
        if (shared != nullptr) shared->AddRef();
        return shared;
    }
    if (kind == 3) {
        SEntry* entry = FindFree(width, height, format, renderTargetFlag);
        if (entry == nullptr) {
            CDX9Texture* made = device->CreateRenderTarget(width, height, 1, format, 0, renderTargetFlag);
            // The target is made before an entry is chosen, so a failure leaves the pool as it
            // was.
            if (made == nullptr) return nullptr;
            entry = &entries[kSharedSlots];  // a full pool gives up its first entry
            for (std::uint32_t i = kSharedSlots; i < kSharedSlots + kPoolSize; ++i) {
                if (entries[i].texture == nullptr) {
                    entry = &entries[i];
                    break;
                }
            }
            // This drops the pool's reference only; a caller still holding the evicted target
            // keeps it usable.
            if (entry->texture != nullptr) entry->texture->Release();
            *entry = {made, false, width, height, format, renderTargetFlag};
        }
        // The flag stays set until ResetUsage, even if the caller releases its reference earlier.
        entry->handedOut = true;
        entry->texture->AddRef();
        return entry->texture;
    }
    if (kind == 4) {
        if (targetByte != 0) return device->CreateRenderTarget(width, height, 1, format, 0, renderTargetFlag);
        return device->CreateTexture(width, height, 0, format, usageByte != 0 ? 1u : 0u);
    }
    return nullptr;
}

}  // namespace zuno
