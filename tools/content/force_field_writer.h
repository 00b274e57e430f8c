// Influence fields and falloffs as the effect reader checks them (engine/effect/effect_format.h); a
// combination's children follow it in the same bytes, reached through self-relative offsets.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// Falloffs and influence fields.
std::vector<std::uint8_t> Falloff(std::uint32_t kind, float radius, float width);
std::vector<std::uint8_t> InfluenceCombination(std::uint32_t kind,
                                               const std::vector<std::vector<std::uint8_t>>& children);
// Point: the centre (x, y, z, w) and the owner's vector offset that moves it (0: none).
std::vector<std::uint8_t> InfluencePoint(const float centre[4], std::int32_t centreOffset,
                                         const std::vector<std::uint8_t>& falloff);
// Axis (5) or plane (6) through the origin along the unit direction.
std::vector<std::uint8_t> InfluenceLine(std::uint32_t kind, const float origin[4], const float direction[4],
                                        const std::vector<std::uint8_t>& falloff);
std::vector<std::uint8_t> InfluenceScalar(float reference, const std::vector<std::uint8_t>& falloff);

}  // namespace content
