/*
 * Makes, resets and frees one terrain record. Create keeps the allocator in the record because
 * Release later hands the memory back to it. Setup puts back the start colour, the identity matrix
 * and zeroed frame values, and draws a new drift; it leaves the resources alone.
 */
#include "game/stage/stage_terrain_state.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/application.h"
#include "app/game_object.h"
#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"

namespace {

// The offsets (dx, dz) of directions 1 to 8.
constexpr float kDirections[8][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};

}  // namespace

CStageTerrainState* CStageTerrainState::Create(zuno::IMemoryAllocator* allocator) {
    CStageTerrainState* state = NewGameObject<CStageTerrainState>(allocator);
    if (state == nullptr) return nullptr;
    state->allocator = allocator;
    state->Setup();
    return state;
}

int CStageTerrainState::Setup() {
    colour = kSetUpColour;
    Randomize();
    std::fill(std::begin(matrix), std::end(matrix), 0.0f);
    matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
    std::fill(std::begin(frameValues), std::end(frameValues), 0.0f);
    return 1;
}

void CStageTerrainState::Randomize() {
    // Bits 16 to 18 of the draw pick one of eight directions. Dividing by the length makes
    // diagonals as long as straight ones: {1, -1} becomes about (0.707, -0.707).
    const std::uint32_t k = (StepRandom() >> 16) & 7;
    const float dx = kDirections[k][0];
    const float dz = kDirections[k][1];
    const float length = std::sqrt(dx * dx + dz * dz);
    drift = SDrift{};
    drift.direction[0] = dx / length;
    drift.direction[2] = dz / length;
}

void CStageTerrainState::Release() {
    for (zuno::CCountedResource*& resource : resources) {
        if (resource != nullptr) resource->Release();
        resource = nullptr;
    }
    DeleteGameObject(this, allocator);
}
