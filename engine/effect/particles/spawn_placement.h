// The placement commands of the spawn program: kind 1 places a new particle (world and simulated position,
// emitter frame, world and orientation matrices) from the emission matrix, position and optional parent
// placement, in sixteen variants; its reset recomputes the world values from the simulated ones, so that a
// particle simulated in an emitter or parent frame follows that frame. Kind 2 draws the starting velocity
// from the instance's emission shape, kind 3 the angular velocity from its second shape, kind 18 scales the
// base sizes by the parent's axes, kind 19 stores the inverse of the starting rotation.
#pragma once

#include <cstdint>

namespace zuno {

struct SpawnContext;

void SpawnPlacement(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int variant);
void ResetPlacement(std::uint8_t* record, std::uint8_t* particle, int variant);
void SpawnVelocity(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int variant);
void SpawnAngularVelocity(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
                          int variant);
void SpawnParentScaledSizes(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
                            int variant);
void SpawnStartRotationInverse(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
                               int variant);

}  // namespace zuno
