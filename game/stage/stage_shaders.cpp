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
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shadow_map_shader.h"
#include "engine/render/shadow_mapper.h"
#include "engine/render/standard_shader.h"
#include "game/render/strain_accessory.h"
#include "game/stage/stage_ocean_shader.h"
#include "game/stage/stage_sky_shader.h"

namespace {

// The standard shader describes no parameters of its own; accessories append theirs behind this node.
const zuno::S_SHADER_PARAMETER_DESC_NODE kNoParameters = {nullptr, 0, 0, nullptr};

zuno::IMemoryAllocator* EngineAllocator(zuno::IMemoryAllocator* allocator) {
    if (allocator != nullptr) return allocator;
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

constexpr std::uint64_t Round16(std::uint64_t bytes) {
    return (bytes + 15) & ~std::uint64_t{15};
}

// The common factory: one block (tag 6) holds the shader object, its accessories, its parameter table,
// its program tables and its two parameter-block copies. The plain class T is used when the archive lists
// no accessories, CShaderDecorator<T> otherwise.
template <class T>
T* CreateStageShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                     zuno::IMemoryAllocator* allocator, const zuno::S_SHADER_PARAMETER_DESC_NODE* own,
                     bool createPrograms, zuno::CShaderParameterTable* lastTable = nullptr) {
    using TDecorated = zuno::CShaderDecorator<T>;
    if (archive == nullptr) return nullptr;
    allocator = EngineAllocator(allocator);
    std::uint32_t accessoryBytes = 0;
    std::uint32_t accessoryParameters = 0;
    if (device == nullptr || allocator == nullptr ||
        !zuno::CShader::MeasureAccessories<zuno::CShaderAccessoryCreator>(archive, &accessoryBytes,
                                                                          &accessoryParameters)) {
        archive->Release();
        return nullptr;
    }
    const zuno::S_SHADER_FILE_HEADER& h = archive->Header();
    const bool decorated = h.accessoryCount != 0;
    const std::uint64_t objectBytes = decorated ? TDecorated::AccessoryStorageOffset() : Round16(sizeof(T));
    const std::uint32_t parameterCount = own->first + own->count + accessoryParameters;
    const std::uint64_t tableAt = objectBytes + accessoryBytes;
    const std::uint64_t vertexAt =
        tableAt + Round16(sizeof(zuno::CShaderParameterTable) +
                          std::uint64_t{parameterCount} * sizeof(zuno::S_SHADER_PARAMETER_ENTRY));
    const std::uint64_t pixelAt =
        vertexAt + Round16(std::uint64_t{h.vertexProgramCount} * sizeof(zuno::CShaderProgramEntry*));
    const std::uint64_t blocksAt =
        pixelAt + Round16(std::uint64_t{h.pixelProgramCount} * sizeof(zuno::CShaderProgramEntry*));
    const std::uint64_t total = blocksAt + Round16(2 * std::uint64_t{h.blockSize});
    // Allocations are counted in 32 bits: a larger block would come back short.
    void* memory = total <= INT32_MAX ? allocator->AllocateAligned(static_cast<std::int32_t>(total), 16,
                                                                   &zuno::CShader::kAllocInfo)
                                      : nullptr;
    if (memory == nullptr) {
        archive->Release();
        return nullptr;
    }
    auto* bytes = static_cast<std::uint8_t*>(memory);
    T* shader = nullptr;
    const zuno::S_SHADER_PARAMETER_DESC_NODE* description = own;
    zuno::CShaderParameterTable* extraTables[zuno::CShader::kMaxExtraTables] = {};
    std::int32_t extraCount = 0;
    const auto fail = [&shader, allocator, memory, archive]() -> T* {
        if (shader != nullptr) shader->~T();
        allocator->Free(memory);
        archive->Release();
        return nullptr;
    };
    if (decorated) {
        auto* wrapped = ::new (memory) TDecorated();
        shader = wrapped;
        wrapped->flags &= ~zuno::kShaderFlagAccessoriesApplied;
        if (!zuno::CShader::CreateAccessories<zuno::CShaderAccessoryCreator, zuno::CShaderAccessory>(
                bytes + TDecorated::AccessoryStorageOffset(), archive, &wrapped->accessories)) {
            return fail();
        }
        for (zuno::CShaderAccessory* accessory = wrapped->accessories; accessory != nullptr;
             accessory = accessory->next) {
            description = accessory->AttachParameters(description);
        }
        if (description->first + description->count > parameterCount) return fail();
        // At most four tables, the last table's place kept for it: a giver beyond ends the asking.
        const std::int32_t room = zuno::CShader::kMaxExtraTables - (lastTable != nullptr ? 1 : 0);
        for (zuno::CShaderAccessory* accessory = wrapped->accessories; accessory != nullptr;
             accessory = accessory->next) {
            zuno::CShaderParameterTable* table = accessory->GetExtraParameterTable(allocator);
            if (table == nullptr) continue;
            if (extraCount == room) break;
            extraTables[extraCount++] = table;
        }
    } else {
        shader = ::new (memory) T();
    }
    if (lastTable != nullptr) extraTables[extraCount++] = lastTable;
    auto* table = ::new (bytes + tableAt) zuno::CShaderParameterTable();
    if (!shader->Setup(device, allocator, archive, table, description, extraCount, extraTables,
                       reinterpret_cast<zuno::CShaderProgramEntry**>(bytes + vertexAt),
                       reinterpret_cast<zuno::CShaderProgramEntry**>(bytes + pixelAt),
                       h.blockSize != 0 ? bytes + blocksAt : nullptr)) {
        return fail();
    }
    if (createPrograms && !shader->CreateAllPrograms()) return fail();
    archive->Release();
    return shader;
}

struct SStageAccessoryCreators {
    zuno::CEnvMapAccessoryCreator envMap;
    zuno::CPatternMapAccessoryCreator patternMap;
    zuno::CBillboardAccessoryCreator billboard;
    CStrainAccessoryCreator strain;
    zuno::CEmissiveMapAccessoryCreator emissiveMap;
    zuno::CLightMapAccessoryCreator lightMap;
};

alignas(SStageAccessoryCreators) unsigned char g_creatorStorage[sizeof(SStageAccessoryCreators)];
SStageAccessoryCreators* g_creators = nullptr;

}  // namespace

void CStageLightMapShader::SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD* texture,
                                              zuno::CDX9TexContext*) {
    if (kind < kFirstSamplerKind) return;
    const std::int32_t stage = materialSamplerCount + (kind - kFirstSamplerKind);
    if (stage < 0 || stage >= kSamplerStages) return;
    stageTextures[stage] = texture;
}

bool CStageLightMapShader::InitializeParameters() {
    flags &= ~kFlagCoordinates;
    zuno::CShaderParameterTable* table = parameterTables[0];
    if (table != nullptr && table->entryCount > 1) {
        const float zero = 0.0f;
        zuno::SetShaderParamFloats(table, 1, &zero, 1);
    }
    return true;
}

bool CStageLightMapShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 2 * sizeof(std::uint32_t)) == 0;
}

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
    return CreateStageShader<CStageLightMapShader>(device, archive, allocator, &kNoParameters, true);
}

zuno::CShader* CreateStageStandardShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                         zuno::IMemoryAllocator* allocator) {
    return CreateStageShader<zuno::CStandardShader>(device, archive, allocator, &kNoParameters, false);
}

zuno::CShadowMapShader* CreateStageShadowMapShader(zuno::CDX9GraphicsDevice* device, zuno::CShaderFile* archive,
                                                   zuno::IMemoryAllocator* allocator, zuno::CShadowMapper* mapper) {
    if (mapper == nullptr) {
        if (archive != nullptr) archive->Release();
        return nullptr;
    }
    return CreateStageShader<zuno::CShadowMapShader>(device, archive, allocator, &kNoParameters, true,
                                                     mapper->parameterBlock);
}

zuno::CShaderFile* ReadStageShaderArchive(const void* data, std::uint32_t size,
                                          zuno::IMemoryAllocator* allocator) {
    if (data == nullptr || size < sizeof(std::uint32_t)) return nullptr;
    std::uint32_t magic = 0;
    std::memcpy(&magic, data, sizeof magic);
    if (magic != zuno::kShaderFileMagic) return nullptr;
    allocator = EngineAllocator(allocator);
    zuno::CByteArrayInputStream stream;
    stream.SetData(data, size);
    return zuno::CShaderFile::CreateShaderFile(&stream, allocator, allocator);
}

void RegisterStageAccessoryCreators() {
    if (g_creators != nullptr) return;
    g_creators = ::new (g_creatorStorage) SStageAccessoryCreators();
}

void ReleaseStageAccessoryCreators() {
    if (g_creators == nullptr) return;
    g_creators->~SStageAccessoryCreators();
    g_creators = nullptr;
}

bool AreStageAccessoryCreatorsRegistered() {
    return g_creators != nullptr;
}
