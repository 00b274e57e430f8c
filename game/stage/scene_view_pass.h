// Least form: a view pass is begun and closed without an arena block or a scene and gives no shadow culling
// volume; it only keeps what it was begun with.
// A view's scene pass of a frame: begun by the battle frame from the render settings, the view's camera and
// focus, then filled by the model draw manager and closed.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"

class CSceneRenderSettings;
struct SShadowCullVolume;

class CSceneViewPass {
public:
    // Begins view index's pass of the frame with the camera and the view's focus data; null when the view is
    // not 0 or 1.
    static CSceneViewPass* Begin(CSceneRenderSettings* settings, const zuno::S_CAMERA& camera,
                                 const void* focus, std::int32_t view);
    // Closes the settings' open pass and gives its block back to the frame arena.
    static void Close(CSceneRenderSettings* settings);

    const zuno::S_CAMERA* camera = nullptr;
    const void* focus = nullptr;
    std::int32_t view = 0;
    std::int32_t open = 0;
    // The view's shadow culling volume; null while the view casts no shadows.
    const SShadowCullVolume* shadowVolume = nullptr;
};
