// What the build pass leaves for drawing: one packed record per primitive, and the frame they live in.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/resource.h"
#include "engine/effect/render/effect_vertex.h"
#include "engine/effect/render/effect_vertex_writer.h"
#include "engine/render/shader_view.h"

namespace zuno {

class CDX9VertexStream;
struct S_EFFECT_MESH_PART;
struct S_TEXTURE_RECORD;

// An effect object's textures; primitives name theirs by index.
struct S_EFFECT_TEXTURE_LIST {
    std::uint32_t count;
    const S_TEXTURE_RECORD* const* textures;
};

// The counted holder of an effect object's textures, bound to the object by its creator (which fills the
// list and decides how the holder is destroyed). Display lists draw the textures of objects bound to one.
class CEffectTextureList : public CCountedResource {
public:
    S_EFFECT_TEXTURE_LIST list{};
};

// Packed blend words by blend mode 0 to 5: alpha blend, additive by alpha, additive, subtractive by alpha,
// subtractive, opaque. The premultiplied table takes one for the source factor.
struct S_EFFECT_BLEND_TABLES {
    std::uint32_t straight[6];
    std::uint32_t premultiplied[6];
};
inline constexpr S_EFFECT_BLEND_TABLES kEffectBlendTables = {
    {0x554400, 0x114400, 0x111100, 0x114422, 0x111122, 0x1100},
    {0x551100, 0x111100, 0x111100, 0x111122, 0x111122, 0x1100}};

// Quads, strips and lines: word 0 from bit 0 holds the device primitive type (3 bits), the blend mode (3),
// the stencil mode (2), the texture index (12) and the vertex count (12); word 1 the first vertex.
// Meshes: word 0 bits 28 to 30 the blend mode and bit 31 depth write; word 1 bits 0 and 1 the cull mode and
// bits 2 to 13 the texture index; word 2 the first vertex (22 bits). References are held as pointers.
struct S_EFFECT_PRIMITIVE {
    std::uint32_t word0;
    std::uint32_t word1;
    std::uint32_t word2;
    std::uint16_t kind;
    std::uint8_t alphaReference;  // 0 turns alpha testing off
    const S_EFFECT_TEXTURE_LIST* textureList;
    const S_EFFECT_MESH_PART* meshPart;  // mesh primitives only
};

inline constexpr std::uint32_t kEffectPrimitiveLineList = 1;
inline constexpr std::uint32_t kEffectPrimitiveTriangleStrip = 4;

inline std::uint32_t EffectPrimitiveType(const S_EFFECT_PRIMITIVE& p) {
    return p.word0 & 7u;
}
inline std::uint32_t EffectPrimitiveBlend(const S_EFFECT_PRIMITIVE& p) {
    return (p.word0 >> 3) & 7u;
}
inline std::uint32_t EffectPrimitiveStencil(const S_EFFECT_PRIMITIVE& p) {
    return (p.word0 >> 6) & 3u;
}
inline std::uint32_t EffectPrimitiveTexture(const S_EFFECT_PRIMITIVE& p) {
    return (p.word0 >> 8) & 0xFFFu;
}
inline std::uint32_t EffectPrimitiveVertexCount(const S_EFFECT_PRIMITIVE& p) {
    return p.word0 >> 20;
}

// One slot of a display list's frame ring: the vertices and primitives of one built frame.
struct S_EFFECT_DISPLAY_FRAME {
    CDX9VertexStream* stream;
    S_EFFECT_VERTEX* vertices;  // system memory, uploaded to the stream when drawn
    S_EFFECT_PRIMITIVE* primitives;
    std::uint32_t primitiveCapacity;
    std::uint32_t state;  // 0 free, 1 filling, 2 ready, 3 drawing
    std::uint32_t primitiveCount;
    std::uint8_t stencilSwitch;
    std::uint8_t stencilMask;
    std::uint32_t vertexCount;  // written plus refused
    S_EFFECT_VIEW_BASIS basis;
    S_CAMERA camera;
    S_FOG fog;  // fog mode 0 when the view has none
};

}  // namespace zuno
