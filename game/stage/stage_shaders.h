// The stage's shader kinds made from shader archives: the terrain shader, the light-map shader of the map
// meshes' light-mapped materials, the sky shader (stage_sky_shader.h) and the water shader
// (stage_ocean_shader.h). Each comes plain when its
// archive lists no material accessories and decorated (zuno::CShaderDecorator) when it does. The stage's
// accessory creators are process-wide: registered by the first stage set-up, freed at shutdown. Render
// thread only.
#pragma once

#include <cstdint>

#include "engine/render/shader.h"
#include "engine/scene/blend_map_terrain_shader.h"

namespace zuno {
class CDX9GraphicsDevice;
class CShaderFile;
class CShadowMapShader;
class CShadowMapper;
class IMemoryAllocator;
}  // namespace zuno

class CStageOceanShader;
class CStageSkyShader;

class CStageTerrainShader : public zuno::CBlendMapTerrainShader {};

class CStageLightMapShader : public zuno::CShader {
public:
    // Kinds from this one on hand a texture straight to a sampler counted from the shader's sampler base.
    static constexpr std::int32_t kFirstSamplerKind = 128;

    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD* texture,
                            zuno::CDX9TexContext* owner) override;
    // Clears the coordinates flag and sets the first float of parameter 1 to 0.
    bool InitializeParameters() override;
    // True when both 32-bit words of the two blocks' keys are equal.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;
};

// Each returns a shader with one reference, or null when the archive's accessories cannot be measured or
// built, memory runs out, the set-up or (terrain and light-map shaders) a program fails. Each consumes one
// reference of the archive in every case. Allocator null: the engine's default.
CStageSkyShader* CreateStageSkyShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                      zuno::IMemoryAllocator* allocator);
// The water shader's extra frame sequence stays empty; its programs are made at once.
CStageOceanShader* CreateStageOceanShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                          zuno::IMemoryAllocator* allocator);
CStageTerrainShader* CreateStageTerrainShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                              zuno::IMemoryAllocator* allocator);
CStageLightMapShader* CreateStageLightMapShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                                zuno::IMemoryAllocator* allocator);
// The shadow-map shader, with the mapper's parameter block as its last extra table (after at most three of
// the accessories'); the same rules and failures, and null without a mapper.
zuno::CShadowMapShader* CreateStageShadowMapShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                                   zuno::IMemoryAllocator* allocator, zuno::CShadowMapper* mapper);

// Reads a shader archive from memory; null, with nothing kept, when its first word is not "QMWD" or it does
// not read. Allocator null: the engine's default.
zuno::CShaderFile* ReadStageShaderArchive(const void* data, std::uint32_t size,
                                          zuno::IMemoryAllocator* allocator);

// The stage set-up's accessory creators ("EnvMap", "PatternMap", "Billboard", "Strain", "EmiMap",
// "LightMap"): made and registered on the first call only; later calls do nothing.
void RegisterStageAccessoryCreators();
// Unregisters and frees them (shutdown, tests); nothing when none are registered.
void ReleaseStageAccessoryCreators();
// Whether they are registered.
bool AreStageAccessoryCreatorsRegistered();
