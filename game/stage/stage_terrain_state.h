// The stage terrain's record that the stage materials read: a colour, the terrain resources, the matrix
// and scale they draw with, three values the stage manager sets each frame, and the drift of the terrain's
// surface in one of the eight directions. A record of the stage object; main thread.
#pragma once

#include <cstdint>

namespace zuno {
class CCountedResource;
class IMemoryAllocator;
}  // namespace zuno

class CStageTerrainState {
public:
    static constexpr std::uint32_t kCreatedColour = 0xFF000000;
    static constexpr std::uint32_t kSetUpColour = 0xFF602020;
    static constexpr std::uint32_t kResourceCount = 4;

    struct SDrift {
        std::int32_t active = 0;
        std::int32_t step = 1;
        float speed = 0.3f;
        float rangeX = 20000.0f;
        float rangeZ = 20000.0f;
        float direction[4] = {};
    };

    // Allocated and set up; null when the allocation fails. The height field the terrain file carries is
    // made by the creator the stage terrain registers with the engine, so nothing is registered here.
    static CStageTerrainState* Create(zuno::IMemoryAllocator* allocator);
    int Setup();
    // Draws the drift direction from the shared generator.
    void Randomize();
    // Drops the resources and frees the record.
    void Release();

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint32_t colour = kCreatedColour;
    // The first is the stage terrain whose height field the ground queries sample.
    zuno::CCountedResource* resources[kResourceCount] = {};
    float matrix[16] = {};
    float scale = 1.0f;
    float frameValues[3] = {};
    SDrift drift;
};
