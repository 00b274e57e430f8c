// The texture list of an effect resource slot: the textures of one texture file, in file order, with a
// reference on the texture context that holds them. Effect objects bound to it draw with its textures.
#pragma once

#include <cstdint>

#include "engine/effect/render/effect_primitive.h"

namespace zuno {
class CDX9TexContext;
class IMemoryAllocator;
}  // namespace zuno

class CEffectTextureSet : public zuno::CEffectTextureList {
public:
    // Takes over the caller's reference on the context; null (that reference dropped) without allocator or
    // memory. Count 1; it lives in one block of the allocator and frees itself at count 0.
    static CEffectTextureSet* Create(zuno::CDX9TexContext* textures, zuno::IMemoryAllocator* allocator);
    void Destroy() override;

    zuno::CDX9TexContext* GetTextures() const { return textures; }

private:
    CEffectTextureSet() = default;
    ~CEffectTextureSet() override = default;

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CDX9TexContext* textures = nullptr;
};
