/*
 * Gives back the one reference held by each filled texture slot when an ocean is destroyed, skips
 * empty slots and clears them all.
 */
#include "engine/scene/ocean.h"

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"

namespace zuno {

COcean::~COcean() {
    if (frameSequence != nullptr) frameSequence->Release();
    frameSequence = nullptr;
    for (CDX9Texture*& texture : singleTextures) {
        if (texture != nullptr) texture->Release();
        texture = nullptr;
    }
    if (secondFrameSequence != nullptr) secondFrameSequence->Release();
    secondFrameSequence = nullptr;
}

}  // namespace zuno
