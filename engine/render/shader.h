// The base of every engine and game shader: one shader archive bound to the graphics device and the shader
// state manager, the current record of each of the archive's six variant axes and its parameter block, the
// programs made from the archive, and the draw protocol Begin, BeginPass, CommitChanges per draw, EndPass,
// End. Derived shaders override the virtual slots. Render thread only; the counts of the device and the
// state manager change under the engine's global lock, the archive's and the tables' counts are plain.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_file_format.h"
#include "engine/scene/model_format.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9TexContext;
class CShaderAccessory;
class CShaderFile;
class CShaderParameterTable;
class CShaderStateManager;
struct CShaderProgramEntry;
struct S_MATERIAL_PARAMETER_SET;
struct S_SHADER_PARAMETER_DESC_NODE;
struct S_TEXTURE_RECORD;

// One slot of a shader's register table, addressed by a binding code.
struct S_SHADER_BINDING_SLOT {
    std::uint8_t samplerStage;        // 16 = none
    std::uint8_t coordinateRegister;  // 8 = none
    std::int16_t materialEntry;       // the material block entry bound here, -1 = none
    const char* name;                 // the slot's sampler parameter name
};

// Rebuilt for each binding description: the primary half is addressed by the primary codes, the
// secondary half by the secondary codes.
struct S_SHADER_SLOT_TABLE {
    // Every slot without stage, register or entry, before a shader registers its parameters again.
    void Clear();

    S_SHADER_BINDING_SLOT slots[2][kShaderBindingSlots];
    std::uint16_t highestRegister;  // highest coordinate register + 1
    std::uint16_t empty;            // 1 until a binding is registered
};

// The index a select slot chose (-1 for an empty table) and whether it satisfies the request exactly.
struct S_VARIANT_PICK {
    std::int32_t index;
    bool exact;
};

// The penalty of one record against a request key on axes A (with its second score), C and E; 0 is an
// exact match and lower is better.
std::int64_t ScoreLightRecord(const S_SHADER_LIGHT_RECORD& record, const std::uint32_t* key,
                              std::int64_t* second);
std::int64_t ScoreSkinRecord(const S_SHADER_SKIN_RECORD& record, const std::uint32_t* key);
std::int64_t ScoreTextureRecord(const S_SHADER_TEXTURE_RECORD& record, const S_SHADER_TEXTURE_RECORD& key);

// Whether two material blocks have the same layout: entry counts, default entry and every entry's words
// but its texture index.
bool CompareMaterialBlockLayout(const S_MATERIAL_BLOCK* a, const S_MATERIAL_BLOCK* b);
// Whether two material blocks bind the same textures: entry counts, default entry and every entry's texture
// index and binding codes. The low byte is 1 when they do, 0 otherwise.
std::uint32_t CompareMaterialBlocks(const S_MATERIAL_BLOCK* a, const S_MATERIAL_BLOCK* b);

// Its part files:
//   engine/render/shader.cpp           the shader and its tables
//   engine/render/shader_material.cpp  material binding
//   engine/render/shader_variants.cpp  variant selection
class CShader : public CResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {6, 0};
    // The code a parameter name takes when no table of the shader knows it.
    static constexpr std::uint16_t kUnboundParameter = 0xFFFF;
    static constexpr std::int32_t kSamplerStages = 16;
    static constexpr std::int32_t kMaxExtraTables = 4;

    // Shader flags.
    static constexpr std::uint32_t kFlagImmediateRefresh = 0x04;
    static constexpr std::uint32_t kFlagMakePrograms = 0x08;
    static constexpr std::uint32_t kFlagCombinationChanged = 0x10;
    static constexpr std::uint32_t kFlagBlockChanged = 0x20;
    static constexpr std::uint32_t kFlagRebindTextures = 0x40;
    static constexpr std::uint32_t kFlagCheckLayout = 0x80;
    static constexpr std::uint32_t kFlagRegistersRebuilt = 0x100;
    static constexpr std::uint32_t kFlagCoordinates = 0x200;
    static constexpr std::uint32_t kFlagShadowSamplers = 0x400;
    static constexpr std::uint32_t kFlagsAtConstruction = 0x3C0;
    // The shader kind binds its material in its own form (stages filled by secondary code 1 and 4).
    static constexpr std::uint32_t kFlagOwnMaterialForm = 0x02;

    // Presence word: bit 2k the axis k has records, bit 2k + 1 more than one; bits 12/13 the blocks.
    static constexpr std::uint32_t Present(std::uint32_t axis) { return 1u << (2 * axis); }
    static constexpr std::uint32_t Several(std::uint32_t axis) { return 2u << (2 * axis); }

    CShader();
    ~CShader() override;

    // Plain count, render thread only; the holder that brings it to 0 calls Destroy.
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release() { return --refCount; }

    // Runs the destructor, then frees the object to the shader's allocator (nothing to free without one).
    void Destroy() override;

    // ---- set-up and programs ----
    // blockBuffer holds two parameter blocks. False on more than four extra tables, a device below the
    // archive's program models, or InitializeParameters answering false.
    bool Setup(CDX9GraphicsDevice* device, IMemoryAllocator* allocator, CShaderFile* archive,
               CShaderParameterTable* parameterTable, const S_SHADER_PARAMETER_DESC_NODE* description,
               std::int32_t extraCount, CShaderParameterTable* const* extraTables,
               CShaderProgramEntry** vertexTable, CShaderProgramEntry** pixelTable,
               std::uint8_t* blockBuffer);
    // Every program of the archive; on success the archive's program part is freed.
    bool CreateAllPrograms();
    // The programs of the current combination's passes only; the program part is kept.
    bool CreateVariantPrograms();
    // The device check of the archive's program model codes (0 = no requirement).
    static bool CheckProgramModels(CDX9GraphicsDevice* device, std::uint32_t vertexCode,
                                   std::uint32_t pixelCode);

    // ---- the virtual slots ----
    virtual void ReleasePrograms();
    virtual S_VARIANT_PICK SelectLightVariant(const std::uint32_t* key);
    virtual S_VARIANT_PICK SelectFeatureVariant(const std::uint32_t* key);
    virtual S_VARIANT_PICK SelectSkinningVariant(const std::uint32_t* key);
    virtual S_VARIANT_PICK SelectMaterialVariant(const std::uint32_t* key);
    virtual S_VARIANT_PICK SelectTextureVariant(const std::uint32_t* key);
    virtual S_VARIANT_PICK SelectLevelVariant(const std::uint32_t* key);
    // Binds the shader and pass 0's programs; false when they cannot be applied.
    virtual bool Begin();
    virtual void End();
    virtual std::int32_t GetPassCount();
    virtual void EndPasses() {}
    virtual bool BeginPass(std::int32_t pass);
    virtual void EndPass() { currentPass = -1; }
    // Per draw; true (derived kinds may report a failed commit).
    virtual bool CommitChanges();
    virtual bool TestOptionA(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool TestOptionB(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool TestOptionC(std::int32_t, std::int32_t, std::int32_t) { return false; }
    // The first accessory whose name matches; the base has none.
    virtual CShaderAccessory* FindAccessory(const char*) { return nullptr; }
    // Names of the ";"-separated list at the 32-bit offset at byte 36 of a record of the archive's resident
    // part (counted from the record); 0 without a list, or when the list is not inside the archive.
    virtual std::int32_t CountNames(const void* record);
    // Copies name i of that list, zero-terminated, when it fits, and answers its length; 0 otherwise.
    virtual std::int32_t GetName(char* buffer, std::int32_t size, const void* record, std::int32_t i);
    // The archive's default parameter data; a built-in empty description without archive.
    virtual const void* GetDefaultParameterData();
    // Resolves each parameter name of a model's material parameter set to the code of its entry: the own
    // table's (trying the code already there as a hint), else an extra table's, tagged with the table.
    virtual void BindSamplerNames(S_MATERIAL_PARAMETER_SET* list);
    // A texture given by kind (a binding code) with the texture set that holds it; the base ignores it.
    virtual void SetEffectParameter(std::int32_t, const S_TEXTURE_RECORD*, CDX9TexContext*) {}
    // A texture the game gives by kind; the base passes it to SetEffectParameter.
    virtual void SetTexture(std::int32_t kind, const S_TEXTURE_RECORD* texture, CDX9TexContext* owner) {
        SetEffectParameter(kind, texture, owner);
    }
    virtual bool InitializeParameters() { return true; }
    virtual void RegisterParameters(S_SHADER_SLOT_TABLE* table);
    virtual void OnNoMatchingBlock() {}
    virtual bool IsParameterBlockCompatible(const std::uint8_t*, const std::uint8_t*) { return true; }
    virtual bool SetLightVariant(std::int32_t i);
    virtual bool SetFeatureVariant(std::int32_t i);
    virtual bool SetSkinningVariant(std::int32_t i);
    virtual bool SetMaterialVariant(std::int32_t i);
    virtual bool SetTextureVariant(std::int32_t i);
    virtual bool SetLevelVariant(std::int32_t i);
    virtual bool SelectParameterBlock(std::int32_t i);

    // ---- variants ----
    // Makes block n the current parameter block (selecting it only when it is not already) and clears the
    // block-changed flag; false, with nothing changed, without an archive or for n past its blocks.
    bool RequestParameterBlock(std::uint32_t n);
    // Resolves the working parameter block; false after OnNoMatchingBlock when no block accepts it.
    bool ResolveParameterBlock();
    bool SetSkinning(std::uint32_t skinCode, std::uint32_t matrixCount, std::uint32_t skinFlags,
                     std::uint32_t extraCount);
    // constants: four 16-byte groups.
    bool BindMaterial(std::uint32_t featureWord, const void* constants);

    // ---- parameters ----
    // Type codes 1 to 7 (float, float2, float3, float4, int, bool, float4x4); false for a name no table
    // knows.
    bool SetParameterByName(const char* name, std::int32_t typeCode, std::int32_t ignored, const void* value);
    bool SetParameterByCode(std::uint32_t code, std::int32_t typeCode, std::int32_t count, const void* value,
                            const char* name);
    void BuildSamplerNames();
    void SelectTechnique(std::int32_t pass);
    void RefreshTechnique();
    // The slot table registered again from the current binding description; applied at the next commit.
    void RebuildRegisterMap();
    // The linear index of a combination (records of axes A to F, then the parameter block) in the
    // archive's pass tables; -1 without an archive or for a record past its table.
    std::int32_t VariantIndex(const std::uint32_t* axes) const;
    // The receiving shadow mapper's textures, and its jitter texture when the light record asks, into the
    // stages from the first shadow stage, set at the next commit.
    void CollectShadowMapTextures();
    void ResetSamplerCache();
    std::uint32_t CountVertexBindings() const;
    std::uint32_t CountPixelBindings() const;

    // ---- materials ----
    // False, keeping the old block, for a block with more than 16 entries or more stage entries than entries.
    // The stage textures already known stay known when the block and set bind the same textures as before.
    bool SetMaterialBlock(const S_MATERIAL_BLOCK* block, CDX9TexContext* textureSet,
                          std::int32_t textureOffset);
    void BindMaterialTextures();
    bool SelectTextureLayout(const S_MATERIAL_BLOCK* block, CDX9TexContext* textureSet);

    // ---- accessories: the creation contract of a shader kind with accessories, over the accessory creator
    // class TCreator (static Find(entry), CountParameters, GetSize, Create) and its accessory class
    // TAccessory (next, entry, AttachParameters, GetExtraParameterTable, Setup, Begin, Apply) ----
    // The bytes the archive's accessories take (each rounded up to 16) and their parameter count; false
    // when a required one has no creator (an optional one is skipped).
    template <class TCreator>
    static bool MeasureAccessories(const CShaderFile* archive, std::uint32_t* size, std::uint32_t* count);
    // Builds them one after another in buffer, chained in the archive's order; *chain receives the first.
    // False when a creator answers null.
    template <class TCreator, class TAccessory>
    static bool CreateAccessories(void* buffer, const CShaderFile* archive, TAccessory** chain);
    // Chains the accessories' parameter descriptions (the last node is the description) and collects their
    // extra tables, at most four, into extraTables.
    template <class TAccessory>
    static const S_SHADER_PARAMETER_DESC_NODE* ChainAccessoryParameters(TAccessory* chain,
                                                                        IMemoryAllocator* allocator,
                                                                        CShaderParameterTable** extraTables,
                                                                        std::int32_t* extraCount);
    // Each accessory's Setup, stopping at the first false; Begin likewise; Apply on each.
    template <class TAccessory>
    static bool SetupAccessories(TAccessory* chain, CShader* shader);
    template <class TAccessory>
    static bool BeginAccessories(TAccessory* chain, CShader* shader);
    template <class TAccessory>
    static void SelectAccessoryParameters(TAccessory* chain, CShader* shader);

    // The sampler record of a texture kind (a binding code, 0 to 31 and 128 to 135): its samplerStage is
    // where textures of that kind are bound (16: nowhere). Null for a kind outside the records.
    const S_SHADER_BINDING_SLOT* GetTextureKindSampler(std::int32_t kind) const {
        if (kind < 0 || kind > 0xFFFF) return nullptr;
        const std::uint32_t slot = ShaderBindingSlot(static_cast<std::uint16_t>(kind));
        return slot < kShaderBindingSlots ? &slotTable.slots[0][slot] : nullptr;
    }
    // Puts a texture (null: none) at the sampler of a kind plus offset; nothing when that is no stage.
    void BindTextureAtKind(std::int32_t kind, std::int32_t offset, const S_TEXTURE_RECORD* texture) {
        const S_SHADER_BINDING_SLOT* sampler = GetTextureKindSampler(kind);
        if (sampler == nullptr) return;
        const std::int32_t stage = sampler->samplerStage + offset;
        if (stage < 0 || stage >= kSamplerStages) return;
        stageTextures[stage] = texture;
        unknownStages &= ~(1u << stage);
    }

    // The draw-table parameters the shader's programs use; 0 without an archive.
    std::uint64_t GetDrawParameterMask() const;
    // The A record's light counts; null when the archive has no A table.
    const std::uint32_t* GetLightCounts() const;

    std::int32_t refCount = 1;
    CDX9GraphicsDevice* device = nullptr;
    IMemoryAllocator* allocator = nullptr;
    CShaderFile* archive = nullptr;
    CShaderStateManager* stateManager = nullptr;
    CShaderParameterTable* parameterTables[1 + kMaxExtraTables] = {};  // the own table, then the extra ones
    CShaderProgramEntry** vertexPrograms = nullptr;
    CShaderProgramEntry** pixelPrograms = nullptr;
    const S_TEXTURE_RECORD* stageTextures[kSamplerStages] = {};
    std::uint32_t unknownStages = 0xFFFF;  // bit s: stage s is not set at the next commit
    const char* samplerNames[kSamplerStages] = {};
    S_SHADER_SLOT_TABLE slotTable{};
    float coordinateSets[kSamplerStages] = {};
    S_MATERIAL_BLOCK materialBlock{};
    std::uint32_t filledStages = 0;
    const S_SHADER_BINDING_HEAD* binding = nullptr;
    CDX9TexContext* textureSet = nullptr;
    std::uint32_t presence = 0;
    S_SHADER_LIGHT_RECORD lightRecord{};
    std::uint32_t featureRecord = 0;
    S_SHADER_SKIN_RECORD skinRecord{};
    S_SHADER_MATERIAL_RECORD materialRecord{};
    S_SHADER_TEXTURE_RECORD textureRecord{};
    S_SHADER_LEVEL_RECORD levelRecord{};
    std::uint8_t* currentBlock = nullptr;
    std::uint8_t* workingBlock = nullptr;
    std::int32_t materialSamplerCount = 0;
    std::int32_t firstShadowStage = -1;
    std::int32_t shadowStageCount = 0;
    std::int32_t totalSamplerCount = 16;
    std::int32_t selected[kShaderAxisCount + 1] = {};  // axes A to F, then the parameter block
    const S_SHADER_PASS_RECORD* passRecords = nullptr;
    std::int32_t currentPass = -1;
    std::uint32_t flags = kFlagsAtConstruction;
    // Mesh drawing runs every pass for one object before the next object, rather than each pass over all.
    bool perObjectPasses = false;

protected:
    // The pass records of the current combination of variants.
    void RefreshCombination();
    // Creates the combination's programs when asked (flag 0x08) and binds the pass's two programs.
    bool ApplyPassPrograms(std::int32_t pass);
    // Everything a commit does before the constants go up: the parameter block, material textures and
    // registers, shadow samplers, texture coordinates, the changed sampler stages and the light arrays.
    // False without a state manager.
    bool PrepareCommit();

private:
    void SelectBindingDescription(std::int32_t pass);
    bool CreateProgram(bool vertex, std::uint32_t index);
    void ApplyMaterialEntries();
    void UploadCoordinateSets();
    void UploadTextureTransforms(const S_MATERIAL_BLOCK* block);
    bool LayoutFitsCurrentRecord(const S_MATERIAL_BLOCK* block) const;
    bool CopyRecord(std::uint32_t axis, std::int32_t i);
    // Makes record i current on the axis, for the programs and combination to follow.
    bool SetVariant(std::uint32_t axis, std::int32_t i);
    S_VARIANT_PICK SelectAndSet(std::uint32_t axis, S_VARIANT_PICK pick);
};

template <class TCreator>
bool CShader::MeasureAccessories(const CShaderFile* archive, std::uint32_t* size, std::uint32_t* count) {
    *size = 0;
    *count = 0;
    if (archive == nullptr) return true;
    // Summed wide: sizes and counts that options choose must not wrap into a block too small.
    std::uint64_t bytes = 0;
    std::uint64_t parameters = 0;
    for (std::uint32_t i = 0; i < archive->Header().accessoryCount; ++i) {
        const S_SHADER_ACCESSORY_HEAD& entry = *archive->Accessory(i);
        const TCreator* creator = TCreator::Find(entry);
        if (creator == nullptr) {
            if ((entry.flags & kAccessoryRequired) != 0) return false;
            continue;
        }
        const std::int64_t entryParameters = creator->CountParameters(entry);
        const std::int64_t entryBytes = creator->GetSize(entry);
        if (entryParameters < 0 || entryBytes < 0) return false;
        parameters += static_cast<std::uint64_t>(entryParameters);
        bytes += (static_cast<std::uint64_t>(entryBytes) + 15u) & ~std::uint64_t{15};
        if (parameters > INT32_MAX || bytes > INT32_MAX) return false;
    }
    *size = static_cast<std::uint32_t>(bytes);
    *count = static_cast<std::uint32_t>(parameters);
    return true;
}

template <class TCreator, class TAccessory>
bool CShader::CreateAccessories(void* buffer, const CShaderFile* archive, TAccessory** chain) {
    *chain = nullptr;
    if (archive == nullptr) return true;
    auto* position = static_cast<std::uint8_t*>(buffer);
    TAccessory* previous = nullptr;
    for (std::uint32_t i = 0; i < archive->Header().accessoryCount; ++i) {
        const S_SHADER_ACCESSORY_HEAD& entry = *archive->Accessory(i);
        const TCreator* creator = TCreator::Find(entry);
        if (creator == nullptr) continue;
        TAccessory* accessory = creator->Create(position, entry);
        if (accessory == nullptr) return false;
        if (previous != nullptr) {
            previous->next = accessory;
        } else {
            *chain = accessory;
        }
        accessory->next = nullptr;
        accessory->entry = &entry;
        previous = accessory;
        position += (static_cast<std::uint32_t>(creator->GetSize(entry)) + 15u) & ~15u;
    }
    return true;
}

template <class TAccessory>
const S_SHADER_PARAMETER_DESC_NODE* CShader::ChainAccessoryParameters(TAccessory* chain,
                                                                      IMemoryAllocator* allocator,
                                                                      CShaderParameterTable** extraTables,
                                                                      std::int32_t* extraCount) {
    const S_SHADER_PARAMETER_DESC_NODE* node = nullptr;
    for (TAccessory* accessory = chain; accessory != nullptr; accessory = accessory->next)
        node = accessory->AttachParameters(node);
    *extraCount = 0;
    for (TAccessory* accessory = chain; accessory != nullptr; accessory = accessory->next) {
        CShaderParameterTable* table = accessory->GetExtraParameterTable(allocator);
        if (table != nullptr && *extraCount < kMaxExtraTables) extraTables[(*extraCount)++] = table;
    }
    return node;
}

template <class TAccessory>
bool CShader::SetupAccessories(TAccessory* chain, CShader* shader) {
    for (TAccessory* accessory = chain; accessory != nullptr; accessory = accessory->next) {
        if (!accessory->Setup(shader)) return false;
    }
    return true;
}

template <class TAccessory>
bool CShader::BeginAccessories(TAccessory* chain, CShader* shader) {
    for (TAccessory* accessory = chain; accessory != nullptr; accessory = accessory->next) {
        if (!accessory->Begin(shader)) return false;
    }
    return true;
}

template <class TAccessory>
void CShader::SelectAccessoryParameters(TAccessory* chain, CShader* shader) {
    for (TAccessory* accessory = chain; accessory != nullptr; accessory = accessory->next)
        accessory->Apply(shader);
}

}  // namespace zuno
