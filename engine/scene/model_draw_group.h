// Least form: only the texture set the mesh binder binds; no node list, flush function or node set-up yet.
// The draw group a model object may name: the models of one group are drawn in batches, each batch with
// the group's textures bound to fixed sampler stages.
#pragma once

#include <cstdint>

namespace zuno {

struct S_TEXTURE_RECORD;

// One texture of a draw group's texture set.
struct S_DRAW_GROUP_TEXTURE {
    static constexpr std::uint16_t kFlagGamma = 0x80;  // read with sRGB conversion

    const S_TEXTURE_RECORD* texture;  // null binds nothing at the stage
    std::uint16_t flags;
};

// The stages the group binds and, per variant, one texture for each of them.
struct S_DRAW_GROUP_TEXTURE_SET {
    static constexpr std::uint32_t kMaxTextures = 16;

    std::uint32_t count;  // at most kMaxTextures
    std::uint8_t stages[kMaxTextures];
    const S_DRAW_GROUP_TEXTURE* variants;  // variantCount lists of count textures
    std::uint32_t variantCount;
    std::uint32_t currentVariant;

    // The current variant's texture list; null when the set names no variant it has.
    const S_DRAW_GROUP_TEXTURE* CurrentTextures() const {
        if (variants == nullptr || currentVariant >= variantCount || count > kMaxTextures) return nullptr;
        return variants + std::uint64_t{currentVariant} * count;
    }
};

class CModelDrawGroup {
public:
    S_DRAW_GROUP_TEXTURE_SET textures = {};
};

}  // namespace zuno
