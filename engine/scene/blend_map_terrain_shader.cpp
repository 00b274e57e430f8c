#include "engine/scene/blend_map_terrain_shader.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_system.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"

namespace zuno {

namespace {

IMemoryAllocator* DefaultAllocator() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

const S_SHADER_PARAMETER_DESC kTerrainParameters[CBlendMapTerrainShader::kParameterCount] = {
    DescribeAccessoryParameter("scale", 0x401),      DescribeAccessoryParameter("gMrpRng", 0x401),
    DescribeAccessoryParameter("texsize0", 0x403),   DescribeAccessoryParameter("texsize1", 0x203),
    DescribeAccessoryParameter("bmsize", 0x403),     DescribeAccessoryParameter("clipToRTT", 0x401),
    DescribeAccessoryParameter("spec0", 0x403),      DescribeAccessoryParameter("spec1", 0x403),
    DescribeAccessoryParameter("texsizeFar", 0x403), DescribeAccessoryParameter("mNormalL2V", 0x30403),
};

const S_SHADER_PARAMETER_DESC_NODE kTerrainDescription = {nullptr, 0, CBlendMapTerrainShader::kParameterCount,
                                                          kTerrainParameters};

// One block holds the shader, its accessories, its parameter table, both program tables and the two
// parameter blocks.
template <class TShader>
CShaderDecorator<TShader>* CreateDecoratedTerrainShader(CDX9GraphicsDevice* device, CShaderFile* archive,
                                                        IMemoryAllocator* allocator) {
    using TDecorated = CShaderDecorator<TShader>;
    if (device == nullptr || archive == nullptr) return nullptr;
    if (allocator == nullptr) allocator = DefaultAllocator();
    if (allocator == nullptr) return nullptr;
    const auto round = [](std::size_t bytes) { return (bytes + 15) & ~std::size_t{15}; };
    std::uint32_t accessoryBytes = 0;
    std::uint32_t accessoryParameters = 0;
    if (!CShader::MeasureAccessories<CShaderAccessoryCreator>(archive, &accessoryBytes, &accessoryParameters))
        return nullptr;
    const std::uint32_t parameterCount = CBlendMapTerrainShader::kParameterCount + accessoryParameters;
    const S_SHADER_FILE_HEADER& h = archive->Header();
    const std::size_t tableAt = TDecorated::AccessoryStorageOffset() + accessoryBytes;
    const std::size_t tableBytes =
        round(sizeof(CShaderParameterTable) + parameterCount * sizeof(S_SHADER_PARAMETER_ENTRY));
    const std::size_t vertexAt = tableAt + tableBytes;
    const std::size_t pixelAt = vertexAt + round(h.vertexProgramCount * sizeof(CShaderProgramEntry*));
    const std::size_t blocksAt = pixelAt + round(h.pixelProgramCount * sizeof(CShaderProgramEntry*));
    const std::size_t total = blocksAt + round(2 * std::size_t{h.blockSize});
    void* memory = allocator->AllocateAligned(static_cast<std::int32_t>(total), 16, &CShader::kAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(memory);
    auto* shader = ::new (memory) TDecorated();
    const auto fail = [shader, allocator, memory]() -> TDecorated* {
        shader->~TDecorated();
        allocator->Free(memory);
        return nullptr;
    };
    if (!CShader::CreateAccessories<CShaderAccessoryCreator, CShaderAccessory>(
            bytes + TDecorated::AccessoryStorageOffset(), archive, &shader->accessories)) {
        return fail();
    }
    // The terrain's ten parameters come first; the accessories' follow them in the same table.
    const S_SHADER_PARAMETER_DESC_NODE* description = &kTerrainDescription;
    for (CShaderAccessory* accessory = shader->accessories; accessory != nullptr; accessory = accessory->next)
        description = accessory->AttachParameters(description);
    if (description->first + description->count > parameterCount) return fail();
    CShaderParameterTable* extraTables[CShader::kMaxExtraTables] = {};
    std::int32_t extraCount = 0;
    for (CShaderAccessory* accessory = shader->accessories; accessory != nullptr;
         accessory = accessory->next) {
        CShaderParameterTable* table = accessory->GetExtraParameterTable(allocator);
        if (table != nullptr && extraCount < CShader::kMaxExtraTables) extraTables[extraCount++] = table;
    }
    auto* table = ::new (bytes + tableAt) CShaderParameterTable();
    if (!shader->Setup(device, allocator, archive, table, description, extraCount, extraTables,
                       reinterpret_cast<CShaderProgramEntry**>(bytes + vertexAt),
                       reinterpret_cast<CShaderProgramEntry**>(bytes + pixelAt),
                       h.blockSize != 0 ? bytes + blocksAt : nullptr)) {
        return fail();
    }
    return shader;
}

}  // namespace

CBlendMapTerrainShader::CBlendMapTerrainShader() = default;

CBlendMapTerrainShader::~CBlendMapTerrainShader() {
    SetTerrainTextures(nullptr, nullptr, 0);
    SetPassTextures(nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool CBlendMapTerrainShader::Begin() {
    return CShader::Begin();
}

void CBlendMapTerrainShader::End() {
    CShader::End();
}

bool CBlendMapTerrainShader::CommitChanges() {
    return CShader::CommitChanges();
}

bool CBlendMapTerrainShader::InitializeParameters() {
    return true;
}

bool CBlendMapTerrainShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 4) == 0;
}

void CBlendMapTerrainShader::SetPassMode(CDX9GraphicsDevice*, std::int32_t mode) {
    passMode = mode;
}

void CBlendMapTerrainShader::SetDepthBias(float) {}

void CBlendMapTerrainShader::SetPatchLevel(std::int32_t level) {
    patchLevel = level;
}

void CBlendMapTerrainShader::SetMorphConstant(const S_VECTOR4&) {}

void CBlendMapTerrainShader::SetPatchConstants(float, const std::uint8_t*, const S_MATRIX44&) {}

bool CBlendMapTerrainShader::PrepareBlendBatch(CDX9GraphicsDevice*, std::int32_t) {
    return true;
}

void CBlendMapTerrainShader::SetBatchMaterial(const std::uint8_t*, const std::uint8_t*) {}

void CBlendMapTerrainShader::SetTerrainTextures(CDX9TexContext* texturePack1, const std::uint8_t* layerTable,
                                                std::uint32_t layerTableCount) {
    if (texturePack1 != nullptr) texturePack1->AddRef();
    if (pack1 != nullptr) pack1->Release();
    pack1 = texturePack1;
    layers = layerTable;
    layerCount = layerTable != nullptr ? layerTableCount : 0;
}

void CBlendMapTerrainShader::SetPassTextures(CDX9TexContext* texturePack2, CDX9TexContext* texturePack3,
                                             CDX9Texture* renderTargetTexture1,
                                             CDX9Texture* renderTargetTexture2,
                                             CDX9TexContext* texturePack4) {
    const auto keep = [](auto** held, auto* incoming) {
        if (incoming != nullptr) incoming->AddRef();
        if (*held != nullptr) (*held)->Release();
        *held = incoming;
    };
    keep(&pack2, texturePack2);
    keep(&pack3, texturePack3);
    keep(&renderTarget1, renderTargetTexture1);
    keep(&renderTarget2, renderTargetTexture2);
    keep(&pack4, texturePack4);
}

std::int32_t CBlendMapTerrainShader::FindBlockByKey(std::uint32_t key) const {
    if (archive == nullptr) return -1;
    for (std::uint32_t i = 0; i < archive->Header().blockCount; ++i) {
        const std::uint8_t* block = archive->Block(i);
        std::uint32_t blockKey = 0;
        if (block == nullptr) break;
        std::memcpy(&blockKey, block, 4);
        if (blockKey == key) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::uint32_t CBlendMapTerrainShader::GetBlockKey(std::int32_t index) const {
    const std::uint8_t* block =
        archive != nullptr && index >= 0 ? archive->Block(static_cast<std::uint32_t>(index)) : nullptr;
    if (block == nullptr) return 0xFFFF;
    std::uint32_t key = 0;
    std::memcpy(&key, block, 4);
    return key;
}

CPhysicallyBasedBlendMapTerrainShader::CPhysicallyBasedBlendMapTerrainShader() {
    physicallyBasedKind = true;
}

CPhysicallyBasedBlendMapTerrainShader::~CPhysicallyBasedBlendMapTerrainShader() = default;

bool CPhysicallyBasedBlendMapTerrainShader::InitializeParameters() {
    return CBlendMapTerrainShader::InitializeParameters();
}

bool CPhysicallyBasedBlendMapTerrainShader::CommitChanges() {
    return CBlendMapTerrainShader::CommitChanges();
}

void CPhysicallyBasedBlendMapTerrainShader::SetEffectParameter(std::int32_t, const S_TEXTURE_RECORD*,
                                                               CDX9TexContext*) {}

void CPhysicallyBasedBlendMapTerrainShader::Destroy() {
    CBlendMapTerrainShader::Destroy();
}

CShaderDecorator<CBlendMapTerrainShader>* CreateBlendMapTerrainShader(CDX9GraphicsDevice* device,
                                                                      CShaderFile* archive,
                                                                      IMemoryAllocator* allocator) {
    return CreateDecoratedTerrainShader<CBlendMapTerrainShader>(device, archive, allocator);
}

CShaderDecorator<CPhysicallyBasedBlendMapTerrainShader>* CreatePhysicallyBasedBlendMapTerrainShader(
    CDX9GraphicsDevice* device, CShaderFile* archive, IMemoryAllocator* allocator) {
    return CreateDecoratedTerrainShader<CPhysicallyBasedBlendMapTerrainShader>(device, archive, allocator);
}

}  // namespace zuno
