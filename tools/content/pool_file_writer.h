// Resource pool files (game/data/pool_file_format.h) with their "_M1G" model parts
// (engine/scene/model_format.h) and "_A1G" and "_A2G" motions (engine/scene/motion_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/scene/model_format.h"
#include "engine/scene/motion_format.h"
#include "game/data/pool_file_format.h"
#include "tools/content/archive_writer.h"

namespace content {


// A model file; an empty part is written as offset 0.
std::vector<std::uint8_t> WriteModelFile(const std::vector<std::uint32_t>& info,
                                         const std::vector<std::vector<std::uint8_t>>& parts);

// An "_A1G" motion: the header, the track table, then each track, its channels and their curves, every
// piece on a 16-byte boundary. A curve holds one cubic {a, b, c, d} and one end time per segment.
struct SMotionA1Curve {
    std::vector<std::array<float, 4>> keys;
    std::vector<float> times;
};
struct SMotionA1Channel {
    std::uint32_t boneId = 0;
    std::uint32_t kind = 0;
    std::vector<SMotionA1Curve> curves;
};
struct SMotionA1 {
    float length = 1.0f;
    std::uint16_t sizeValue = 0;
    std::uint8_t flags = 0;
    std::uint32_t version = zuno::kMotionA1FirstVersion;
    std::vector<std::vector<SMotionA1Channel>> tracks;
};
std::vector<std::uint8_t> WriteMotionA1(const SMotionA1& motion);
// A motion without tracks: the header alone.
SMotionA1 MotionA1Head(float length, std::uint16_t sizeValue);
// The sample tree's "_A1G" motions: a bone motion (one track, one quaternion channel of bone 0 turning
// about y over its length of 1) and a camera motion (kind 101, eye moving along x).
SMotionA1 SampleBoneMotionA1();
SMotionA1 SampleCameraMotionA1();

// An "_A2G" motion of version "0300" with the channel table, curve area and keys zero-filled.
struct SMotionA2 {
    float frameRate = 30.0f;
    std::uint16_t length = 60;
    std::uint32_t channels = 1;
    std::uint32_t curveBytes = 8;
    std::uint32_t keys = 1;
};
std::vector<std::uint8_t> WriteMotionA2(const SMotionA2& motion);

// An "_A2G" motion with its curves: per curve one key time (frames) and one cubic {c0, c1, c2, c3} of
// x, y, z per segment (a curve without times still has one cubic); keys are quantised to 20 bits.
using MotionA2Cubic = std::array<std::array<float, 3>, 4>;
struct SMotionA2Curve {
    std::uint16_t kind = zuno::kMotionA2RotationCurve;
    std::vector<std::uint16_t> times;
    std::vector<MotionA2Cubic> keys;
};
struct SMotionA2Channel {
    std::uint16_t bone = 0;
    std::vector<SMotionA2Curve> curves;
};
struct SMotionA2Content {
    std::uint32_t version = zuno::kMotionA2Version0300;
    float frameRate = 30.0f;
    std::uint16_t length = 60;
    std::uint16_t mapFlag = 0;
    std::vector<SMotionA2Channel> channels;
};
std::vector<std::uint8_t> WriteMotionA2Curves(const SMotionA2Content& motion);
// Three components in one key word: the smallest exponent whose 20-bit integers hold them all.
std::uint64_t QuantiseMotionA2Word(const std::array<float, 3>& values);
// The sample tree's "_A2G" motion: a "0300" motion of bone 0 with rotation, translation and scale curves of 2
// keys.
SMotionA2Content SampleMotionA2();

// A motion pack; an empty motion is written as offset 0.
std::vector<std::uint8_t> WriteMotionPack(const std::vector<std::vector<std::uint8_t>>& motions);

// A model pair file; an empty texture or model is written as offset 0.
std::vector<std::uint8_t> WriteModelPairFile(const std::vector<std::uint8_t>& texture,
                                             const std::vector<std::vector<std::uint8_t>>& models);

// A one-level 4 x 4 texture file for a pool slot.
std::vector<std::uint8_t> WritePoolTexture();

// What a battle preloads for the sample characters: the resource rows their variant rows name, the texture
// slot those rows share (their texture base) and the motion set of their body, the sample kind.
struct SSampleCharacterPool {
    static constexpr std::int32_t kFirstRow = 0;
    static constexpr std::int32_t kRowCount = 4;
    static constexpr std::int32_t kTextureSlot = 0;
    static constexpr std::int32_t kMotionSet = 0;
};

// The pool files of the sample tree: the shared rows' models and textures, motion slots 87 and 88, the
// shared kind's character images and the sample characters' resources (SSampleCharacterPool) and the sample
// unit types' models (SSampleUnit): a body and one drawn part each.
// The shared row that holds the sample's prop model (model index 0 of the prop types, row 628 + index): the
// prop model instead of the cloth model the other shared rows hold.
inline constexpr std::int32_t kSamplePropModelRow = kFirstSharedRow;
void AddSamplePoolFiles(ArchiveContent& archives);

}  // namespace content
