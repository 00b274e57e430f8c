// Least form: the settings own no surfaces and no pass lists, only their entry counts; they keep the view
// rectangle, and per view the scene resource and the effect settings that the stage hands over.
// The global render settings of the stage (BattleManagerTable slot 28). The application asks them to
// release their surfaces before a device reset, to rebuild them after it and to take the new view
// rectangle.
#pragma once

#include <cstdint>

namespace zuno {
class CSafeResource;
class IMemoryAllocator;
}  // namespace zuno

struct SViewRect {
    std::int32_t width;
    std::int32_t height;
    std::int32_t x;
    std::int32_t y;
    float scale;
};

// A view's scene resource, held with one reference, and the part of its source that the view draws from.
struct SViewSceneSlot {
    zuno::CSafeResource* resource;
    const std::uint32_t* sourceWords;
};

// A view's 32-byte effect slot.
struct SViewEffectSlot {
    static constexpr float kMaxAmount = 0.2f;
    static constexpr std::int32_t kMaxSteps = 12;

    std::int32_t value;
    float amount;
    std::int32_t steps;
    std::uint32_t common[4];
    std::uint32_t reserved;
};
static_assert(sizeof(SViewEffectSlot) == 32);

class CSceneRenderSettings {
public:
    static constexpr std::int32_t kBytes = 908;
    static constexpr int kViewCount = 2;

    void ReleaseSurfaces();
    // 0 when the surfaces cannot be rebuilt.
    int RebuildSurfaces();
    void SetViewRect(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, float scale);
    // Empty the first or the second group of pass lists of view 0 or 1.
    void ClearPassLists(std::int32_t view);
    void ClearSecondPassLists(std::int32_t view);
    // Adds an entry to a pass list: value is the view (0 or 1), flags the group (0 first, 1 second).
    void AddPassEntry(std::int32_t priority, void* object, std::int32_t value, std::uint32_t flags);
    // What the character material setup binds to.
    void* GetMaterialContext() { return &materialContext; }

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* engineAllocator = nullptr;
    std::int32_t capacity = 0;
    SViewRect viewRect = {};
    std::int32_t passEntries[kViewCount][2] = {};
    std::int32_t materialContext = 0;
    // Player view 0's light set and camera block, taken while the render passes are wired.
    void* lightSet = nullptr;
    void* cameraBlock = nullptr;
    SViewSceneSlot sceneSlots[kViewCount] = {};
    SViewEffectSlot effectSlots[kViewCount] = {};
    // Copied into the four common words of every effect slot written.
    std::uint32_t commonValue = 0;
    // The main target's clear colour; the stage sets it for its own sky.
    std::uint32_t mainTargetClearColour = 0;
};

// Creates the settings in slot 28 once, with the pass capacity (400) and the engine's default allocator;
// null on failure.
CSceneRenderSettings* CreateSceneRenderSettings(zuno::IMemoryAllocator* allocator, std::int32_t capacity,
                                                zuno::IMemoryAllocator* engineAllocator);
// Drops the references of the view slots and frees the settings; nothing when there are none.
void ReleaseSceneRenderSettings();
CSceneRenderSettings* GetSceneRenderSettings();
