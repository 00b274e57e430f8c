// The head every effect draw command shares: what a particle registers for drawing. Commands are written by
// the emitters and read in place by the builders; the fields after the head depend on the opcode.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_EFFECT_DRAW_CONTEXT;
struct S_EFFECT_MESH_PART;

struct S_EFFECT_DRAW_COMMAND {
    std::uint16_t opcode;
    std::uint8_t flags;
    std::uint8_t reserved3;
    std::uint32_t word4;  // the trail emitters keep their command's length here
    std::uint16_t blendMode;
    std::uint16_t row;  // the writer row; mesh commands pack their kind and states here
    std::uint16_t textureIndex;
    std::uint8_t auxiliary;
    std::uint8_t extra;    // grey rows: colour 1's alpha; page rows: the texture page
    std::uint32_t colour;  // D3DCOLOR
    float width;
    float height;
    float angle;  // radians for rotated billboards, a free float otherwise
    float ua;
    float va;
    float ub;
    float vb;
};
static_assert(sizeof(S_EFFECT_DRAW_COMMAND) == 48);

// Opcodes 0 and 1: billboards.
struct S_EFFECT_QUAD_COMMAND {
    S_EFFECT_DRAW_COMMAND head;
    S_VECTOR4 position;  // w passes into the weight
    float unused64;
    float frame;  // flipbook frame; its fraction blends two cells
};
static_assert(sizeof(S_EFFECT_QUAD_COMMAND) == 72);

// Opcode 2: a quad spanned by a matrix (rows x axis, y axis, z axis, position).
struct S_EFFECT_ORIENTED_COMMAND {
    S_EFFECT_DRAW_COMMAND head;
    S_MATRIX44 matrix;
    float unused112;
    float frame;
};
static_assert(sizeof(S_EFFECT_ORIENTED_COMMAND) == 120);

// Opcode 6: one instance of a mesh part; width, height and the free float scale the matrix's axes.
struct S_EFFECT_MESH_COMMAND {
    S_EFFECT_DRAW_COMMAND head;
    S_MATRIX44 matrix;
    const S_EFFECT_MESH_PART* part;
    std::uint8_t instanceByte;  // the instance's blue channel high byte
    std::uint8_t unused121[11];
    float frame;
};
static_assert(sizeof(S_EFFECT_MESH_COMMAND) == 136);

// A source vertex of a strip or line list, 32 bytes apart.
struct S_EFFECT_RUN_VERTEX {
    float x;
    float y;
    float z;
    std::uint32_t colour;
    float u;
    float v;
    std::uint32_t unused[2];
};
static_assert(sizeof(S_EFFECT_RUN_VERTEX) == 32);

// Opcodes 3 and 4: count source vertices follow the record.
struct S_EFFECT_RUN_COMMAND {
    std::uint16_t opcode;
    std::uint8_t flags;
    std::uint8_t reserved3;
    std::uint32_t word4;
    std::uint16_t blendMode;
    std::uint16_t row;
    std::uint16_t textureIndex;
    std::uint8_t auxiliary;
    std::uint8_t extra;
    S_MATRIX44 transform;
    std::uint32_t count;
    std::uint32_t unused84[3];

    const S_EFFECT_RUN_VERTEX* Vertices() const {
        return reinterpret_cast<const S_EFFECT_RUN_VERTEX*>(this + 1);
    }
};
static_assert(sizeof(S_EFFECT_RUN_COMMAND) == 96);

// Opcode 5: the callback writes into the context itself; the transform is null unless wrapped by opcode 8.
using EffectDrawCallback = bool (*)(const struct S_EFFECT_CALLBACK_COMMAND* command,
                                    S_EFFECT_DRAW_CONTEXT* context, const S_MATRIX44* transform);
struct S_EFFECT_CALLBACK_COMMAND {
    std::uint16_t opcode;
    std::uint8_t flags;
    std::uint8_t reserved3;
    std::uint32_t word4;
    std::uint32_t unused8[2];
    EffectDrawCallback callback;  // the callback's own data follows
};
static_assert(sizeof(S_EFFECT_CALLBACK_COMMAND) == 24);

// Opcode 8: another command drawn through a transform held elsewhere. The transform's element (1, 3) carries
// an alpha factor scaled by 2^-112.
struct S_EFFECT_TRANSFORMED_COMMAND {
    std::uint16_t opcode;
    std::uint8_t flags;
    std::uint8_t reserved3;
    std::uint32_t word4;
    const S_EFFECT_DRAW_COMMAND* inner;
    const S_MATRIX44* transform;
};
static_assert(sizeof(S_EFFECT_TRANSFORMED_COMMAND) == 24);

// Command flags.
inline constexpr std::uint8_t kEffectCommandOrientAxis = 0x01;
inline constexpr std::uint8_t kEffectCommandFadeByAngle = 0x02;
inline constexpr std::uint8_t kEffectCommandCrossFade = 0x04;
inline constexpr std::uint8_t kEffectCommandAlphaThreshold = 0x08;
inline constexpr std::uint8_t kEffectCommandDarkPass = 0x10;
inline constexpr std::uint8_t kEffectCommandAuxiliaryFlag = 0x20;
inline constexpr std::uint8_t kEffectCommandOrientCamera = 0x40;

}  // namespace zuno
