// Least form: a request keeps only its place in the list (no entry, snapping or map object is made from it).
// The objects a battle places on the stage at set-up, one request per placement of its stage set-up.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMaxPlacedObjectRequests = 360;

// Appends a request: position in world units, the angle about y in radians, the cell side, the kind code, the
// state byte, the template variant and the owner code (255 none). 0, with nothing added, when the list holds
// kMaxPlacedObjectRequests.
int AddPlacedObjectRequest(float x, float y, float z, float angle, std::int32_t direction,
                           std::int32_t kindCode, std::uint8_t state, std::uint8_t variant,
                           std::uint8_t owner);
// Empties the list (the battle set-up does before it adds requests).
void ClearPlacedObjectRequests();
std::uint32_t GetPlacedObjectRequestCount();
