// The per-frame view basis and the vertex writers: after a builder has placed a quad's or a vertex's
// position and texture coordinates, the writer of the command's row fills the weight and the two colours
// with the lighting data that row's shaders read (packed normals and tangents).
#pragma once

#include <cstdint>

#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_vertex.h"
#include "math/math_types.h"

namespace zuno {

struct S_EFFECT_VIEW_BASIS;

// Writer columns: the kind of geometry being built.
using EffectBillboardWriter = void (*)(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
                                       const S_EFFECT_DRAW_COMMAND& command);
using EffectRotatedWriter = void (*)(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
                                     const S_EFFECT_DRAW_COMMAND& command, float sine, float cosine);
// Rows of the matrix: x, y, z axes and the position.
using EffectOrientedWriter = void (*)(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
                                      const S_EFFECT_DRAW_COMMAND& command, const S_MATRIX44& matrix);
using EffectNormalVertexWriter = void (*)(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertex,
                                          std::uint32_t colour, const S_VECTOR4& normal);
using EffectSingleVertexWriter = void (*)(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertex,
                                          std::uint32_t colour, const S_EFFECT_DRAW_COMMAND& command);

struct S_EFFECT_WRITER_ROW {
    EffectBillboardWriter billboard;      // column 0: four vertices
    EffectRotatedWriter rotated;          // column 1: four vertices
    EffectOrientedWriter oriented;        // column 2: four vertices
    EffectNormalVertexWriter withNormal;  // column 3: one vertex
    EffectSingleVertexWriter single;      // column 4: one vertex
};

inline constexpr int kEffectWriterRows = 48;
extern const S_EFFECT_WRITER_ROW kEffectWriterTable[kEffectWriterRows];
// The primitive kind each writer row draws with.
extern const std::uint8_t kEffectRowKinds[kEffectWriterRows];

// Packed D3DCOLORs (alpha 0) of the camera's axes and corner normals, computed once a frame.
struct S_EFFECT_PACKED_AXES {
    std::uint32_t back;
    std::uint32_t right;
    std::uint32_t corners[4];    // per quad corner, a normal leaning out of the quad towards the camera
    std::uint32_t reflected[4];  // the same corners leaning away from the camera
    std::uint32_t tangent;       // the right axis again, for the tangent rows
    std::uint32_t negatedUp;
};

struct S_EFFECT_VIEW_BASIS {
    S_VECTOR4 light;
    // Rows of the inverse view matrix.
    S_VECTOR4 right;
    S_VECTOR4 up;
    S_VECTOR4 back;
    S_VECTOR4 position;
    const S_EFFECT_WRITER_ROW* writerRow;  // the row being built
    S_MATRIX44 view;
    S_EFFECT_PACKED_AXES packed;
    const S_EFFECT_WRITER_ROW* writerTable;
    const std::uint8_t* rowKinds;
};

// The camera axes and every packed vector of the frame from the view matrix; the light vector, the row
// pointer and the tables are left as they are.
void ComputeEffectViewBasis(S_EFFECT_VIEW_BASIS* basis, const S_MATRIX44& view);

// A unit component as a colour byte: -1 gives 0, 1 gives 255, beyond that clamps.
inline std::uint32_t PackEffectComponent(float c) {
    float scaled = (c + 1.0f) * 127.5f;
    if (!(scaled > 0.0f)) scaled = 0.0f;
    if (scaled > 255.0f) scaled = 255.0f;
    return static_cast<std::uint32_t>(scaled);
}

// (x, y, z) into red, green, blue; alpha 0.
inline std::uint32_t PackEffectVector(const S_VECTOR4& v) {
    return (PackEffectComponent(v.x) << 16) | (PackEffectComponent(v.y) << 8) | PackEffectComponent(v.z);
}

// The alpha byte of colour 1 for a command: the auxiliary byte (halved on the tangent rows 23 to 25), with
// 128 added when the command carries the auxiliary flag.
std::uint32_t EffectAuxiliaryAlpha(const S_EFFECT_DRAW_COMMAND& command);

}  // namespace zuno
