// Least form: nothing here decides a batch; the node set-up, flush decision and count are what the group's
// maker gives it (none of the sample content makes a group).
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

// The draw passes batch a group's meshes: each pass keeps a node per group it queues the group's meshes in
// (the group lists them, newest first), and asks the group, item by item in draw order, whether the item
// closes a batch.
class CModelDrawGroup {
public:
    // Called with a pass's node the first time the pass reaches it in draw order (its slot-0 start still
    // unset) to set its starts.
    using NodeSetUp = void (*)(CModelDrawGroup* group, void* node);
    // Called with each queued item of the group in draw order: true emits the item as a batch of the items
    // pending in its slot.
    using Flush = bool (*)(CModelDrawGroup* group, const void* item);

    S_DRAW_GROUP_TEXTURE_SET textures = {};
    // The passes' batch nodes of the group; owned by the passes' arenas.
    void* nodeList = nullptr;
    NodeSetUp setUpNode = nullptr;
    // Without one, a mesh of the group is drawn alone, with the group's count.
    Flush flush = nullptr;
    std::uint16_t count = 0;
};

}  // namespace zuno
