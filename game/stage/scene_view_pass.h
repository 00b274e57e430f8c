// A view's scene pass of a frame: begun by the battle frame with the view's camera and main light
// direction, filled by the model draw manager and ended. It holds the view's command block, taken from the
// render settings' command word pool, and the view's culling volume, a view-space box around the camera's
// frustum. Beginning it sets up the view's shadow light, whose caster test the model draw manager asks
// through the pass's shadow volume; ending it fits the view's shadow projection. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/camera.h"
#include "game/render/draw_sorting.h"

class CSceneViewPass {
public:
    // Words of a command block: the header (its first word holds the words used), then the commands.
    static constexpr std::int32_t kBlockWords = 96;
    static constexpr std::int32_t kHeaderWords = 3;

    // Begins view 0 or 1's pass with the camera block and the light direction; null for another view, or
    // when the settings' word pool has no room.
    static CSceneViewPass* Begin(const zuno::S_CAMERA& camera, const zuno::S_VECTOR4& lightDirection,
                                 std::int32_t view);
    // Closes the command block, gives the words it did not use back to the pool and fits the view's shadow
    // projection to the casters accepted since Begin.
    void End();

    std::int32_t view = 0;
    std::int32_t open = 0;
    std::int32_t priority = 0;
    std::uint32_t* block = nullptr;
    // The volume: bounds in the camera's rolled view space, and that view matrix.
    float volumeMin[3] = {};
    float volumeMax[3] = {};
    zuno::S_MATRIX44 viewMatrix{};
    // Volumes pushed on the pass this frame.
    std::int32_t volumeDepth = 0;
    // dot(normalised view direction, light direction).
    float lightFacing = 0.0f;
    // The view's shadow caster test; what the model draw manager takes.
    SShadowCullVolume cullVolume{};
    const SShadowCullVolume* shadowVolume = nullptr;
};
