// Least form: no shadow map, targets, focus or constants; a pass only counts and names the current mapper,
// and a receiving shader's Begin uploads nothing and finds no textures.
// A shadow mapper as a scene sees it: the light's camera, the scene's pass nesting count, the pass bracket
// on the device and the hooks of the views that receive its shadow.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"

namespace zuno {

class CDX9GraphicsDevice;
class CShader;
struct S_TEXTURE_RECORD;

class CShadowMapper {
public:
    // The one process-wide slot that holds the mapper whose pass is active; null when none.
    static CShadowMapper* GetCurrent() { return currentMapper; }

    std::int32_t AddRef() { return ++refCount; }
    // Plain count; the holder that brings it to 0 frees the mapper.
    std::int32_t Release() { return --refCount; }

    // Starts drawing casters into the map; true.
    bool BeginShadowPass(CDX9GraphicsDevice* device, std::int32_t map);
    void EndShadowPass(CDX9GraphicsDevice* device);
    // A shader that receives this mapper's shadow begins: its sampling constants (none yet).
    void ApplyShadowConstants(CShader* shader);
    // The shadow-map texture i and the jitter texture the receiving shaders sample; none yet.
    const S_TEXTURE_RECORD* GetShadowTexture(std::int32_t) const { return nullptr; }
    const S_TEXTURE_RECORD* GetJitterTexture() const { return nullptr; }
    // A view that receives this mapper's shadow was bound or unbound; nothing to do here.
    void OnReceiverViewBegin() {}
    void OnReceiverViewEnd() {}

    std::int32_t refCount = 1;
    S_CAMERA lightCamera{};
    std::int32_t passNesting = 0;  // kept by the scene
    CShadowMapper** currentSlot = &currentMapper;

private:
    static inline CShadowMapper* currentMapper = nullptr;
};

}  // namespace zuno
