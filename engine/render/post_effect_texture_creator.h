// Supplies every texture a post effect needs: three shared slots the owner fills (the game puts its
// scene-sized buffer in slot 0), a pool of 16 working render targets handed out once per load and
// shared between post effects, and private textures the pool does not keep. Render thread only.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9Texture;
class IMemoryAllocator;

class IPostEffectTextureCreator {
public:
    // Makes every pooled texture free to hand out again; called at the start of every post-effect load.
    virtual void ResetUsage() = 0;
    // A texture with one reference for the caller, or null. Kinds 0-2: the shared slot's texture (none
    // when empty); 3: a pooled render target not yet handed out since the last ResetUsage; 4: a new
    // texture the pool does not keep (a render target when targetByte is non-zero).
    virtual CDX9Texture* CreateTexture(std::int32_t width, std::int32_t height, std::uint32_t format,
                                       std::uint8_t renderTargetFlag, std::uint8_t targetByte,
                                       std::uint8_t usageByte, std::uint32_t kind) = 0;
    // The first pooled texture that matches and is not handed out, without handing it out; no reference.
    virtual CDX9Texture* FindTexture(std::int32_t width, std::int32_t height, std::uint32_t format,
                                     std::uint8_t renderTargetFlag) = 0;

protected:
    ~IPostEffectTextureCreator() = default;
};

class CPostEffectTextureCreator : public CCountedResource, public IPostEffectTextureCreator {
public:
    static constexpr std::uint32_t kSharedSlots = 3;
    static constexpr std::uint32_t kPoolSize = 16;

    void Destroy() override;
    void ResetUsage() override;
    CDX9Texture* CreateTexture(std::int32_t width, std::int32_t height, std::uint32_t format,
                               std::uint8_t renderTargetFlag, std::uint8_t targetByte, std::uint8_t usageByte,
                               std::uint32_t kind) override;
    CDX9Texture* FindTexture(std::int32_t width, std::int32_t height, std::uint32_t format,
                             std::uint8_t renderTargetFlag) override;

    // Puts the owner's texture in shared slot 0, 1 or 2 (counted), releasing the one it held; null
    // empties the slot.
    void SetSharedTexture(std::uint32_t slot, CDX9Texture* texture);

private:
    friend CPostEffectTextureCreator* CreatePostEffectTextureCreator(IMemoryAllocator* allocator,
                                                                     CDX9GraphicsDevice* device);

    struct SEntry {
        CDX9Texture* texture;  // counted
        bool handedOut;
        std::int32_t width;
        std::int32_t height;
        std::uint32_t format;
        std::uint8_t renderTargetFlag;
    };

    CPostEffectTextureCreator() = default;
    ~CPostEffectTextureCreator() override;
    SEntry* FindFree(std::int32_t width, std::int32_t height, std::uint32_t format,
                     std::uint8_t renderTargetFlag);

    IMemoryAllocator* allocator = nullptr;
    CDX9GraphicsDevice* device = nullptr;  // counted
    SEntry entries[kSharedSlots + kPoolSize] = {};
};

// One reference; null when the block cannot be had. No allocator: the engine's.
CPostEffectTextureCreator* CreatePostEffectTextureCreator(IMemoryAllocator* allocator,
                                                          CDX9GraphicsDevice* device);

}  // namespace zuno
