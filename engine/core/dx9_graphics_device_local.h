// What the graphics device's source files share: the translation tables and the hook tables.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

// Multisample index 0 none, 1 two samples, 2 four samples; false for an index outside the table.
inline bool GetMultiSampleType(std::uint32_t index, d3d9::D3DMULTISAMPLE_TYPE* type) {
    constexpr d3d9::D3DMULTISAMPLE_TYPE kTypes[] = {d3d9::D3DMULTISAMPLE_NONE, d3d9::D3DMULTISAMPLE_2_SAMPLES,
                                                    d3d9::D3DMULTISAMPLE_4_SAMPLES};
    if (index >= 3) return false;
    *type = kTypes[index];
    return true;
}

// A depth test or depth write request that 2D mode switched off and restores when it ends.
inline constexpr std::uint8_t kSwitchedOffBy2D = 19;

// Render states take floats as their bit patterns.
inline d3d9::DWORD FloatBits(float value) {
    d3d9::DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The Direct3D clip-plane mask of a clip-plane word.
d3d9::DWORD ClipPlaneMask(std::uint32_t word);

struct SDeviceHooks {
    // Fills the device's hooks from the plain or the Ex table, every user word 0.
    static void Install(CDX9GraphicsDevice* device, bool ex);

private:
    static bool CheckRenderTarget(std::uint32_t format, std::uint32_t multiSample, std::uint32_t srgb,
                                  std::uint32_t resourceType);
    static std::int32_t CreateRenderTargetTexture(d3d9::IDirect3DTexture9** texture,
                                                  const S_DX9_GD_RENDER_TARGET_DESC* desc,
                                                  std::uint32_t user);
    static std::int32_t CreateCubeRenderTargetTexture(d3d9::IDirect3DCubeTexture9** texture,
                                                      const S_DX9_GD_CUBE_RENDER_TARGET_DESC* desc,
                                                      std::uint32_t user);
};

}  // namespace zuno
