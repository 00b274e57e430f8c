/*
 * Turns box bounds records into forms the stage code works with: the axis-aligned bounds of a box
 * under a matrix, and a packed min/max record split in two.
 */
#include "game/stage/stage_records.h"

#include <cmath>
#include <cstring>

void TransformBoxBounds(const float matrix[16], const float boxMin[4], const float boxMax[4], float out[8]) {
    float centre[4];
    float half[4];
    for (int i = 0; i < 4; ++i) {
        centre[i] = (boxMin[i] + boxMax[i]) * 0.5f;
        half[i] = (boxMax[i] - boxMin[i]) * 0.5f;
    }
    for (int j = 0; j < 4; ++j) {
        float c = 0.0f;
        for (int i = 0; i < 4; ++i) c += centre[i] * matrix[i * 4 + j];
        float reach = 0.0f;
        // Absolute entries give the farthest corner's reach without transforming corners: half
        // extents 3 and 4 with entries 0.6 and -0.8 reach 5.
        for (int i = 0; i < 3; ++i) reach += std::fabs(matrix[i * 4 + j]) * half[i];
        out[j] = c - reach;
        out[4 + j] = c + reach;
    }
}

void SplitBounds(const void* record, float low[4], float high[4]) {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    std::memcpy(low, bytes, 4 * sizeof(float));
    std::memcpy(high, bytes + 4 * sizeof(float), 4 * sizeof(float));
}
