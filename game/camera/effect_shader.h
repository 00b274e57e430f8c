// The game's effect shader, with which every effect layer is drawn: the engine's programmable effect shader
// extended with the game's shader accessories the way the model shaders are. An archive that names
// accessories gives the decorated shader: the accessories live behind it in its block and follow its
// Begin, End, commits, parameter set-up, registration, effect parameters and parameter blocks in chain
// order; an archive without them gives a plain effect shader. Render thread only.
#pragma once

#include <cstdint>

#include "engine/effect/render/zuno_effect_shader.h"
#include "engine/render/shader_creation.h"

namespace zuno {
class CDX9GraphicsDevice;
class IInputStream;
class IMemoryAllocator;
}  // namespace zuno

class CGameEffectShader : public zuno::CZUNOEffectShader {
public:
    // The archive of the shader that the effect manager creates at start-up.
    static constexpr std::uint32_t kArchiveFileId = 5215;

    // Reads a shader archive ("QMWD") from the stream and makes the shader with one reference; null for an
    // archive that does not read or cannot be made into a shader. A null allocator means the engine's.
    static CGameEffectShader* Create(zuno::CDX9GraphicsDevice* device, zuno::IInputStream* stream,
                                     zuno::IMemoryAllocator* allocator);

    // The effect shader's End (its material textures released); the textures, the register layout and
    // the registers are then made again at the next draw, texture set or not. A decorated shader ends its
    // accessories first.
    void End() override;
};

// The manager's shader: archive 5215 read from the file pool into a shader made with the allocator, its
// constant-register layout check turned on and run once. Null when the archive is missing or no shader is
// made.
CGameEffectShader* LoadGameEffectShader(zuno::CDX9GraphicsDevice* device, zuno::IMemoryAllocator* allocator);

template <>
const zuno::S_SHADER_PARAMETER_DESC_NODE* zuno::GetShaderClassParameters<CGameEffectShader>();
extern template CGameEffectShader* zuno::CreateShaderWithOptions<CGameEffectShader>(
    zuno::CDX9GraphicsDevice*, zuno::CShaderFile*, zuno::IMemoryAllocator*,
    const zuno::S_SHADER_CREATION_OPTIONS&);
