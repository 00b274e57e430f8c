// The trail emitter types' part of effect table images (types 4 to 6): the emitter record's trail words and
// the particle layouts with their rings of samples, shared by the emitter, the image validator and the
// image builder.
#pragma once

#include <cstdint>

namespace zuno {

// Emitter record fields of the trail types past the common part.
namespace trail_record {
inline constexpr std::uint32_t kFlags = 560;  // u16
inline constexpr std::uint16_t kFlagHeadCap = 1u << 0;
inline constexpr std::uint16_t kFlagFade = 1u << 1;  // intensity scaled by the owning table's fade factor
inline constexpr std::uint16_t kFlagAlongV = 1u << 2;
inline constexpr std::uint16_t kFlagBackwards = 1u << 3;
inline constexpr std::uint16_t kFlagSpline = 1u << 4;
inline constexpr std::uint32_t kSampleCount = 562;  // u16, 1 to 255: the ring indices are bytes
inline constexpr std::uint32_t kInterval = 564;     // seconds of age between samples
inline constexpr std::uint32_t kDecay = 568;
inline constexpr std::uint32_t kCurvatureWeight = 572;
inline constexpr std::uint32_t kAnimator = 576;  // the trail's texture frames; the one at 512 serves the cap
inline constexpr std::uint32_t kSize = 580;
inline constexpr std::uint32_t kMaxSamples = 255;
}  // namespace trail_record

// Particle offsets of types 4 and 5 (`trail_particle`) and of type 6 (`swept_particle`).
namespace trail_particle {
inline constexpr std::uint32_t kCommand = 32;  // its length word: 112 + 32 x samples in use
inline constexpr std::uint32_t kPosition = 64;
inline constexpr std::uint32_t kNewest = 80;  // byte; the oldest index follows
inline constexpr std::uint32_t kStartFrame = 82;
inline constexpr std::uint32_t kFrame = 83;
inline constexpr std::uint32_t kColour = 84;
inline constexpr std::uint32_t kIntensity = 88;  // at birth; 1.0 is full opacity
inline constexpr std::uint32_t kWidth = 92;
inline constexpr std::uint32_t kFrameState = 96;  // the head cap's
inline constexpr std::uint32_t kTangent = 112;
inline constexpr std::uint32_t kCurvature = 128;
inline constexpr std::uint32_t kSamples = 144;
inline constexpr std::uint32_t kSampleSize = 32;  // position and width, time, intensity, colour, keypoint
inline constexpr std::uint32_t kSampleTime = 16;
inline constexpr std::uint32_t kSampleIntensity = 20;
inline constexpr std::uint32_t kSampleColour = 24;
inline constexpr std::uint32_t kSampleKeypoint = 28;
}  // namespace trail_particle

namespace swept_particle {
inline constexpr std::uint32_t kCommand = 32;  // its length word: 208 + 48 x samples in use
inline constexpr std::uint32_t kMatrix = 64;   // row 1 the segment axis, row 3 the position
inline constexpr std::uint32_t kAxis = 80;
inline constexpr std::uint32_t kPosition = 112;
inline constexpr std::uint32_t kNewest = 128;
inline constexpr std::uint32_t kStartFrame = 130;
inline constexpr std::uint32_t kFrame = 131;
inline constexpr std::uint32_t kColour = 132;
inline constexpr std::uint32_t kIntensity = 136;
inline constexpr std::uint32_t kLength = 140;
inline constexpr std::uint32_t kCapWidth = 144;
inline constexpr std::uint32_t kFrameState = 160;
inline constexpr std::uint32_t kTangent = 176;    // the far edge's at 192
inline constexpr std::uint32_t kCurvature = 208;  // the far edge's at 224
inline constexpr std::uint32_t kSamples = 240;
inline constexpr std::uint32_t kSampleSize = 48;  // position, far edge, time, intensity, colour, keypoint
inline constexpr std::uint32_t kSampleFar = 16;
inline constexpr std::uint32_t kSampleTime = 32;
inline constexpr std::uint32_t kSampleIntensity = 36;
inline constexpr std::uint32_t kSampleColour = 40;
inline constexpr std::uint32_t kSampleKeypoint = 44;
}  // namespace swept_particle

// The bytes a particle of a trail type needs for its ring of n samples.
constexpr std::uint32_t TrailParticleBytes(std::uint32_t type, std::uint32_t n) {
    return type == 6 ? swept_particle::kSamples + swept_particle::kSampleSize * n
                     : trail_particle::kSamples + trail_particle::kSampleSize * n;
}

}  // namespace zuno
