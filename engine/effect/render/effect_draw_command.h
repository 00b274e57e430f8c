// The head every effect draw command shares: what a particle registers for drawing. Commands are written by
// the emitters and read in place by the builders; the fields after the head depend on the opcode.
#pragma once

#include <cstdint>

namespace zuno {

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

// Command flags.
inline constexpr std::uint8_t kEffectCommandOrientAxis = 0x01;
inline constexpr std::uint8_t kEffectCommandFadeByAngle = 0x02;
inline constexpr std::uint8_t kEffectCommandCrossFade = 0x04;
inline constexpr std::uint8_t kEffectCommandAlphaThreshold = 0x08;
inline constexpr std::uint8_t kEffectCommandDarkPass = 0x10;
inline constexpr std::uint8_t kEffectCommandAuxiliaryFlag = 0x20;
inline constexpr std::uint8_t kEffectCommandOrientCamera = 0x40;

}  // namespace zuno
