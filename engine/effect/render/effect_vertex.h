// The one vertex format of effect drawing and the element lists of its two vertex declarations.
#pragma once

#include <cstdint>

#include "engine/core/dx9_vertex_declaration.h"

namespace zuno {

struct S_EFFECT_VERTEX {
    float x;
    float y;
    float z;
    float weight;           // travels as the position's w for programmable shaders
    std::uint32_t colour0;  // D3DCOLOR
    std::uint32_t colour1;  // D3DCOLOR
    float u;
    float v;
};
static_assert(sizeof(S_EFFECT_VERTEX) == 32);

// Type codes: 0 float1, 1 float2, 2 float3, 3 float4, 14 D3DCOLOR. Usages: 0 position, 1 blend weight,
// 5 texture coordinate, 10 colour.
inline constexpr S_DX9_VERTEX_ELEMENT kEffectFixedFunctionElements[] = {{0, 0, 2, 0, 0, 0},
                                                                        {0, 12, 0, 0, 1, 0},
                                                                        {0, 16, 14, 0, 10, 0},
                                                                        {0, 20, 14, 0, 10, 1},
                                                                        {0, 24, 1, 0, 5, 0}};
inline constexpr S_DX9_VERTEX_ELEMENT kEffectShaderElements[] = {
    {0, 0, 3, 0, 0, 0}, {0, 16, 14, 0, 10, 0}, {0, 20, 14, 0, 10, 1}, {0, 24, 1, 0, 5, 0}};

}  // namespace zuno
