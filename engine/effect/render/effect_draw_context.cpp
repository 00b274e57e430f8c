/*
 * Sets a draw context to its empty state and then makes and gives back the device objects it
 * holds. Init overwrites the pointers without releasing them, so it belongs before CreateResources
 * and not on a context that still holds something. CreateResources keeps whatever it managed to
 * make when it reports failure, and ReleaseResources is the counterpart for both outcomes. Each
 * pointer is nulled once released, so a second release finds nothing to do.
 */
#include "engine/effect/render/effect_draw_context.h"

#include <cstring>
#include <iterator>

#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/effect/render/effect_vertex.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// One level of 1 x 1 A8R8G8B8, opaque white.
CDX9Texture* CreateWhiteTexture(CDX9GraphicsDevice* device) {
    CDX9Texture* texture = device->CreateTexture(1, 1, 0, kFormatA8R8G8B8, 0);
    if (texture == nullptr) return nullptr;
    void* bits = nullptr;
    texture->Lock(&bits, 0, 0);
    // The lock's outcome is judged by the pointer alone: still null means it failed, and the
    // texture is given back.
    if (bits == nullptr) {
        texture->Release();
        return nullptr;
    }
    // A single texel of four bytes, so the row pitch does not matter.
    std::memset(bits, 0xFF, 4);
    texture->GetD3DTexture()->UnlockRect(0);
    return texture;
}

void ReleaseDeclaration(CDX9GraphicsDevice* device, CDX9VertexDeclaration** declaration) {
    if (*declaration == nullptr) return;
    if (device != nullptr && device->GetVertexDeclaration() == *declaration)
        device->SetVertexDeclaration(nullptr);
    (*declaration)->Release();
    *declaration = nullptr;
}

}  // namespace

void S_EFFECT_DRAW_CONTEXT::Init() {
    basis = {};
    basis.writerTable = kEffectWriterTable;
    basis.rowKinds = kEffectRowKinds;
    frame = nullptr;
    drawnFrame = nullptr;
    vertexCapacity = 0;
    verticesUsed = 0;
    refusedCommands = 0;
    currentTextureList = nullptr;
    firstTextureList = nullptr;
    writeCursor = nullptr;
    nextCursor = nullptr;
    device = nullptr;
    whiteTexture = nullptr;
    fixedFunctionDeclaration = nullptr;
    shaderDeclaration = nullptr;
    colourBlendTable = nullptr;
    alphaBlendTable = nullptr;
    refusedVertices = 0;
    firstCommand = 1;
    textureFrameBlending = 1;
    secondSwitch = 0;
}

bool S_EFFECT_DRAW_CONTEXT::CreateResources(CDX9GraphicsDevice* graphicsDevice) {
    device = graphicsDevice;
    device->AddRef();
    whiteTexture = CreateWhiteTexture(device);
    fixedFunctionDeclaration = device->CreateVertexDeclaration(
        kEffectFixedFunctionElements, static_cast<std::int32_t>(std::size(kEffectFixedFunctionElements)));
    shaderDeclaration = device->CreateVertexDeclaration(
        kEffectShaderElements, static_cast<std::int32_t>(std::size(kEffectShaderElements)));
    return whiteTexture != nullptr && fixedFunctionDeclaration != nullptr && shaderDeclaration != nullptr;
}

void S_EFFECT_DRAW_CONTEXT::ReleaseResources() {
    // The declarations go before the device reference, because unbinding a current one needs the
    // device.
    ReleaseDeclaration(device, &fixedFunctionDeclaration);
    ReleaseDeclaration(device, &shaderDeclaration);
    if (device != nullptr) device->Release();
    device = nullptr;
    if (whiteTexture != nullptr) whiteTexture->Release();
    whiteTexture = nullptr;
}

}  // namespace zuno
