// The stage's collision shape library: per collision layer, the lists of boxes that map-object parts name by
// shape id, and the pool of world-space copies the map objects transform them into.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

// A box of a shape list: the model-space extents, or a part's world-space copy of them.
struct StageShape {
    float x0, y0, z0, w0;
    float x1, y1, z1, w1;
};
static_assert(sizeof(StageShape) == 32);

// A shape list: its header (shape count, then one kind byte per shape: 4 flat top, 0..3 slopes) and its
// header[0] shapes.
struct StageShapeList {
    const std::uint8_t* header;
    const StageShape* shapes;
};

// A ramp kind (0..3) turned with its part by `turn`, the part's rotation byte plus its object's facing (both
// signed): a quarter turn for every two steps, a turn back going the other way round.
inline std::uint32_t TurnRampKind(std::uint32_t kind, std::int32_t turn) {
    const std::int32_t k = (static_cast<std::int32_t>(kind) + turn / 2) % 4;
    return static_cast<std::uint32_t>(k < 0 ? k + 4 : k);
}

class CStageShapeLibrary {
public:
    static constexpr std::uint32_t kLayers = 2;
    static constexpr std::uint16_t kNoList = 0xFFFF;
    // The headers of a list without shapes and of a bare single shape.
    static const std::uint8_t kEmptyHeader[16];
    static const std::uint8_t kSingleHeader[16];

    // The library of section 5 entry 4 on the allocator (tag 43); an absent or empty entry gives a library
    // without lists. Null when the entry is damaged (a count, size or shape past its data) or memory runs
    // out.
    static CStageShapeLibrary* Create(const std::uint8_t* block, std::uint32_t size,
                                      zuno::IMemoryAllocator* allocator);
    void Release();

    // The list of the shape id in the layer: list 0 for an id at or past the layer's count; null for kNoList,
    // a layer above 1 or a layer without lists.
    const StageShapeList* GetList(std::uint32_t layer, std::uint16_t shapeId) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint16_t counts[kLayers] = {};
    // Per layer one block: the lists, then the shapes they point at (mirrored in y and z on load).
    StageShapeList* lists[kLayers] = {};
};

// Returns both layers' arrays to the library's allocator and leaves it without lists.
void FreeShapeLibrary(CStageShapeLibrary* library);
// A zeroed block of one world-space box per pooled shape (tag 43); null for none or when memory runs out.
StageShape* AllocateWorldShapePool(zuno::IMemoryAllocator* allocator, std::uint32_t shapeCount);
