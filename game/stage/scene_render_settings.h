// The global render settings of the stage (BattleManagerTable slot 28). The application asks them to
// release their surfaces before a device reset, to rebuild them after it and to take the new view
// rectangle; for now a stand-in that records its calls.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

struct SViewRect {
    std::int32_t width;
    std::int32_t height;
    std::int32_t x;
    std::int32_t y;
    float scale;
};

class CSceneRenderSettings {
public:
    void ReleaseSurfaces();
    // 0 when the surfaces cannot be rebuilt.
    int RebuildSurfaces();
    void SetViewRect(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, float scale);

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* engineAllocator = nullptr;
    std::int32_t capacity = 0;
    SViewRect viewRect = {};
};

// Creates the settings in slot 28 once, with the pass capacity (400) and the engine's default allocator;
// null on failure.
CSceneRenderSettings* CreateSceneRenderSettings(zuno::IMemoryAllocator* allocator, std::int32_t capacity,
                                                zuno::IMemoryAllocator* engineAllocator);
void ReleaseSceneRenderSettings();
CSceneRenderSettings* GetSceneRenderSettings();
