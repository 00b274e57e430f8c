/*
 * Creates the stage's shaders from a shader archive, checks and opens such an archive from memory,
 * and keeps the one set of accessory creators that the stage uses. The per-shader functions funnel
 * into one template and differ in the parameter description, the program flag and the last table
 * they pass. The archive reader yields the shader file that those functions take. The creator set
 * lives in static storage behind a pointer that register and release switch between null and live.
 */
#include "game/stage/stage_shaders.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/billboard_accessory.h"
#include "engine/render/emissive_map_accessory.h"
#include "engine/render/env_map_accessory.h"
#include "engine/render/light_map_accessory.h"
#include "engine/render/pattern_map_accessory.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shadow_map_shader.h"
#include "engine/render/shadow_mapper.h"
#include "game/render/strain_accessory.h"
#include "game/stage/stage_ocean_shader.h"
#include "game/stage/stage_sky_shader.h"

namespace {

// Packs the arguments that vary between stage shaders into the options. Only the shadow map shader
// passes a last table; the others leave it null.
template <class T>
T* CreateStageShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                     zuno::IMemoryAllocator* allocator, const zuno::S_SHADER_PARAMETER_DESC_NODE* own,
                     bool createPrograms, zuno::CShaderParameterTable* lastTable = nullptr) {
    zuno::S_SHADER_CREATION_OPTIONS options;
    options.ownParameters = own;
    options.createPrograms = createPrograms;
    options.lastTable = lastTable;
    return zuno::CreateShaderWithOptions<T>(device, archive, allocator, options);
}

// "PatternMap" and "EmiMap" are the engine creators the character shaders register too.
struct SStageAccessoryCreators {
    zuno::CEnvMapAccessoryCreator envMap;
    zuno::TSharedAccessoryCreator<zuno::CPatternMapAccessoryCreator> patternMap;
    zuno::CBillboardAccessoryCreator billboard;
    CStrainAccessoryCreator strain;
    zuno::TSharedAccessoryCreator<zuno::CEmissiveMapAccessoryCreator> emissiveMap;
    zuno::CLightMapAccessoryCreator lightMap;
};

// Raw bytes, so no constructor runs at program start and no destructor at exit. The pointer below
// is the only record of whether a live object is in them.
alignas(SStageAccessoryCreators) unsigned char g_creatorStorage[sizeof(SStageAccessoryCreators)];
SStageAccessoryCreators* g_creators = nullptr;

}  // namespace

// Stores the pointer, not a copy of the record, so the record must stay valid while the stage
// refers to it.
void CStageLightMapShader::SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD* texture,
                                              zuno::CDX9TexContext*) {
    if (kind < kFirstSamplerKind) return;
    // Effect samplers follow the material's own: with two material samplers, kFirstSamplerKind + 1
    // lands on stage 3. A result outside the stage array is dropped.
    const std::int32_t stage = materialSamplerCount + (kind - kFirstSamplerKind);
    if (stage < 0 || stage >= kSamplerStages) return;
    stageTextures[stage] = texture;
}

bool CStageLightMapShader::InitializeParameters() {
    flags &= ~kFlagCoordinates;
    zuno::CShaderParameterTable* table = parameterTables[0];
    // Entry 1 exists only when the table has at least two entries.
    if (table != nullptr && table->entryCount > 1) {
        const float zero = 0.0f;
        zuno::SetShaderParamFloats(table, 1, &zero, 1);
    }
    return true;
}

// Only the first eight bytes decide, so blocks that differ later still match. Both must have that
// many readable bytes.
bool CStageLightMapShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 2 * sizeof(std::uint32_t)) == 0;
}

// The only creator here that passes false for createPrograms.
CStageSkyShader* CreateStageSkyShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                      zuno::IMemoryAllocator* allocator) {
    return CreateStageShader<CStageSkyShader>(device, archive, allocator,
                                              CStageSkyShader::GetParameterDescription(), false);
}

CStageOceanShader* CreateStageOceanShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                          zuno::IMemoryAllocator* allocator) {
    return CreateStageShader<CStageOceanShader>(device, archive, allocator,
                                                CStageOceanShader::GetParameterDescription(), true);
}

CStageTerrainShader* CreateStageTerrainShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                              zuno::IMemoryAllocator* allocator) {
    return CreateStageShader<CStageTerrainShader>(device, archive, allocator,
                                                  CStageTerrainShader::GetParameterDescription(), true);
}

CStageLightMapShader* CreateStageLightMapShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                                zuno::IMemoryAllocator* allocator) {
    return CreateStageShader<CStageLightMapShader>(device, archive, allocator, nullptr, true);
}

zuno::CShadowMapShader* CreateStageShadowMapShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                                   zuno::IMemoryAllocator* allocator, zuno::CShadowMapper* mapper) {
    // Without a mapper there is no shader, but the caller's archive reference is still given up,
    // so the caller must not release it again after a null result.
    if (mapper == nullptr) {
        if (archive != nullptr) archive->Release();
        return nullptr;
    }
    return CreateStageShader<zuno::CShadowMapShader>(device, archive, allocator, nullptr, true,
                                                     mapper->parameterBlock);
}

zuno::CShaderFile* ReadStageShaderArchive(const void* data, std::uint32_t size,
                                          zuno::IMemoryAllocator* allocator) {
    // The magic needs four bytes; anything shorter is refused before it is read.
    if (data == nullptr || size < sizeof(std::uint32_t)) return nullptr;
    std::uint32_t magic = 0;
    // Copied out because data may be unaligned. This consumes nothing: the stream below starts at
    // the magic again.
    std::memcpy(&magic, data, sizeof magic);
    if (magic != zuno::kShaderFileMagic) return nullptr;
    allocator = zuno::ResolveShaderAllocator(allocator);
    zuno::CByteArrayInputStream stream;
    stream.SetData(data, size);
    return zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
}

// Calls are not counted: repeated ones do nothing, and a single release undoes them all.
void RegisterStageAccessoryCreators() {
    if (g_creators != nullptr) return;
    g_creators = ::new (g_creatorStorage) SStageAccessoryCreators();
}

void ReleaseStageAccessoryCreators() {
    if (g_creators == nullptr) return;
    // Placement new needs an explicit destructor call. Clearing the pointer afterwards lets a
    // later register build a fresh set in the same storage.
    g_creators->~SStageAccessoryCreators();
    g_creators = nullptr;
}

bool AreStageAccessoryCreatorsRegistered() {
    return g_creators != nullptr;
}
