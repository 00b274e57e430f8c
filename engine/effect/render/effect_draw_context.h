// The state with which display-list frames of effects are built and drawn: the device, the white texture
// that stands in for a missing one, the two effect vertex declarations and the fixed-function effect shader.
// One lives inside each effect system.
#pragma once

#include <cstdint>

#include "engine/effect/render/dx9_fixed_func_effect_shader.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9Texture;
class CDX9VertexDeclaration;

struct S_EFFECT_DRAW_CONTEXT {
    // The initial state: nothing held, first-command and texture-frame blending on, the second switch off.
    void Init();
    // A device reference, the 1 x 1 white texture (every byte 255) and the two declarations; false when any
    // of them cannot be made (what was made stays held until ReleaseResources).
    bool CreateResources(CDX9GraphicsDevice* device);
    // Each declaration unbound from the device when current, then released; the device reference (under the
    // engine's global lock) and the white texture. Safe on a partly created context.
    void ReleaseResources();

    CDX9GraphicsDevice* device;
    CDX9Texture* whiteTexture;
    CDX9VertexDeclaration* fixedFunctionDeclaration;
    CDX9VertexDeclaration* shaderDeclaration;
    const std::uint32_t* colourBlendTable;  // set only while a frame is drawn
    const std::uint32_t* alphaBlendTable;
    std::uint32_t refusedVertices;
    std::uint8_t firstCommand;
    std::uint8_t textureFrameBlending;  // copied from the display list
    std::uint8_t secondSwitch;          // copied from the display list, not read by the builders
    CDX9FixedFuncEffectShader fixedFunctionShader;
};

}  // namespace zuno
