/*
 * Drives one shader from its archive of records, pass tables and programs to the device. Setup
 * takes the references, copies the first record of each axis and derives sampler names and a
 * register map. Later changes set bits in flags, and PrepareCommit works those bits off before
 * CommitConstants runs. Begin makes the shader current on the shared state manager and binds pass
 * 0, BeginPass picks a pass, CommitChanges uploads, and End drops the texture set. Programs are
 * made on first use for the selected combination, or all at once by CreateAllPrograms.
 */
#include "engine/render/shader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_mapper.h"
#include "engine/scene/model_data.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Numbers used for the presence bits: the light records are axis 0, and the parameter blocks
// follow the record axes as number 6.
constexpr std::uint32_t kAxisA = 0;
constexpr std::uint32_t kBlocks = 6;
// A parameter found in an extra table is stored as one 16-bit code: the index in the low 14 bits,
// the table number counted from 1 above them. Index 5 in the first extra table gives 5 + (1 << 14)
// = 16389.
constexpr std::uint32_t kExtraTableIndexMask = 0x3FFF;
constexpr std::uint32_t kExtraTableShift = 14;
constexpr std::uint8_t kNoStage = 16;
constexpr std::uint8_t kNoRegister = 8;

// The draw-table parameter the mode left is reset to: 18 + mode.
constexpr std::int32_t kParamModeBase = 18;

// BuildSamplerNames caps the texture count at 8 to stay inside this list.
constexpr const char* kStageNames[8] = {"sStage0", "sStage1", "sStage2", "sStage3",
                                        "sStage4", "sStage5", "sStage6", "sStage7"};
constexpr const char* kShadowNames[4] = {"sShadow", "sShadow2", "sShadow3", "sShadow4"};
// Shadow samplers of each shadow type 0 to 7: one each.
constexpr std::int32_t kShadowSamplers[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// The built-in empty parameter description of a shader without archive.
constexpr std::uint8_t kEmptyDefaultData[36] = {};

// The stage a binding entry's sampler word names, or 16 for none (words were checked at load).
std::uint8_t SamplerStage(std::int16_t word) {
    if (word < 0) return kNoStage;
    if ((word & kSamplerWordStageFlag) != 0) return static_cast<std::uint8_t>(64 - word);
    return static_cast<std::uint8_t>(word);
}

}  // namespace

// Empties both halves, so that a slot no entry fills reads as no stage, no register and no name.
// RebuildRegisterMap depends on this, because RegisterParameters writes just the slots its entries
// name.
void S_SHADER_SLOT_TABLE::Clear() {
    for (auto& half : slots) {
        for (S_SHADER_BINDING_SLOT& slot : half) slot = {kNoStage, kNoRegister, -1, nullptr};
    }
    highestRegister = 0;
    empty = 1;
}

CShader::CShader() {
    slotTable.Clear();
    materialBlock.defaultEntry = -1;
}

CShader::~CShader() {
    if (archive != nullptr) {
        // Programs go before the archive, since ReleasePrograms reads their counts from its
        // header.
        ReleasePrograms();
        archive->Release();
        archive = nullptr;
    }
    if (textureSet != nullptr) textureSet->Release();
    textureSet = nullptr;
    // Only a set-up shader holds references on the device, the state manager and the extra tables.
    if (device == nullptr) return;
    // The shared manager must not keep a pointer to this object, so the unbind comes while the
    // extra tables and the device are still held.
    if (stateManager != nullptr && stateManager->currentShader == this) stateManager->BindShader(nullptr);
    // Starts at 1 because Setup takes a reference on each extra table but none on
    // parameterTables[0].
    for (std::int32_t t = 1; t <= kMaxExtraTables; ++t) {
        if (parameterTables[t] != nullptr) parameterTables[t]->Release();
        parameterTables[t] = nullptr;
    }
    if (stateManager != nullptr) stateManager->Release();
    device->Release();
}

void CShader::Destroy() {
    // Read first, since the member is gone once the destructor has run. Without an allocator the
    // object is destroyed and its memory left alone.
    IMemoryAllocator* owner = allocator;
    this->~CShader();
    if (owner != nullptr) owner->Free(this);
}

// ---- set-up ----

bool CShader::CheckProgramModels(CDX9GraphicsDevice* device, std::uint32_t vertexCode,
                                 std::uint32_t pixelCode) {
    // A code of 0 means no programs of that kind, so with both at 0 no device is needed.
    if (vertexCode == 0 && pixelCode == 0) return true;
    if (device == nullptr || device->GetD3DDevice() == nullptr) return false;
    d3d9::D3DCAPS9 caps{};
    if (device->GetD3DDevice()->GetDeviceCaps(&caps) != d3d9::D3D_OK) return false;
    S_SHADER_MODEL_NEED need{};
    if (vertexCode != 0) {
        // Vertex codes lie below 0x10000 and pixel codes at or above it, so a code handed to the
        // wrong side is refused.
        if (!ShaderModelNeed(vertexCode, &need) || vertexCode >= 0x10000) return false;
        // Direct3D marks vertex versions with 0xFFFE in the high half and pixel versions with
        // 0xFFFF. A need of 0x0300 becomes 0xFFFE0300, and a device reporting 0xFFFE0200 fails the
        // comparison.
        if (caps.VertexShaderVersion < 0xFFFE0000u + need.version) return false;
        // The version number alone does not settle an extended model: the device must also report
        // at least one 2.0 capability bit.
        if (need.extended && caps.VS20Caps.Caps == 0) return false;
    }
    if (pixelCode != 0) {
        if (!ShaderModelNeed(pixelCode, &need) || pixelCode < 0x10000) return false;
        if (caps.PixelShaderVersion < 0xFFFF0000u + need.version) return false;
        if (need.extended && caps.PS20Caps.Caps == 0) return false;
    }
    return true;
}

// A false return undoes nothing. References already taken stay in the members and the destructor
// gives them back, so a shader that failed here still has to be destroyed.
bool CShader::Setup(CDX9GraphicsDevice* setupDevice, IMemoryAllocator* setupAllocator,
                    CShaderFile* setupArchive, CShaderParameterTable* parameterTable,
                    const S_SHADER_PARAMETER_DESC_NODE* description, std::int32_t extraCount,
                    CShaderParameterTable* const* extraTables, CShaderProgramEntry** vertexTable,
                    CShaderProgramEntry** pixelTable, std::uint8_t* blockBuffer) {
    if (setupDevice == nullptr) return false;
    setupDevice->AddRef();
    device = setupDevice;
    allocator = setupAllocator;
    archive = setupArchive;
    if (archive != nullptr) archive->AddRef();
    stateManager = CShaderStateManager::CreateInstance(setupDevice, nullptr);
    if (stateManager == nullptr) return false;

    if (description != nullptr && parameterTable != nullptr) {
        parameterTable->Initialize(description);
        parameterTables[0] = parameterTable;
    }
    if (extraCount > kMaxExtraTables || extraCount < 0) return false;
    for (std::int32_t t = 0; t < kMaxExtraTables; ++t) {
        // Places past extraCount become null, which the loops over parameterTables skip.
        CShaderParameterTable* table = t < extraCount && extraTables != nullptr ? extraTables[t] : nullptr;
        if (table != nullptr) table->AddRef();
        parameterTables[1 + t] = table;
    }

    vertexPrograms = vertexTable;
    pixelPrograms = pixelTable;
    if (archive != nullptr) {
        const S_SHADER_FILE_HEADER& h = archive->Header();
        // The caller's tables may hold anything. Null marks a program as not yet made for
        // CreateProgram, and keeps ReleasePrograms from freeing stray pointers if a later step
        // fails.
        for (std::uint32_t i = 0; i < h.vertexProgramCount && vertexPrograms != nullptr; ++i)
            vertexPrograms[i] = nullptr;
        for (std::uint32_t i = 0; i < h.pixelProgramCount && pixelPrograms != nullptr; ++i)
            pixelPrograms[i] = nullptr;
        if ((h.vertexProgramCount != 0 && vertexPrograms == nullptr) ||
            (h.pixelProgramCount != 0 && pixelPrograms == nullptr)) {
            return false;
        }
        if (!CheckProgramModels(device, h.vertexProgramCount != 0 ? h.vertexModel : 0,
                                h.pixelProgramCount != 0 ? h.pixelModel : 0)) {
            return false;
        }
    }

    ResetSamplerCache();
    for (const char*& name : samplerNames) name = nullptr;
    presence = 0;
    currentBlock = nullptr;
    workingBlock = nullptr;
    if (archive != nullptr) {
        for (std::uint32_t axis = 0; axis < kShaderAxisCount; ++axis) {
            const std::uint32_t count = archive->AxisCount(axis);
            if (count == 0) continue;
            // One bit says the axis has a record, the other that it has more than one. Record 0 is
            // loaded to match selected, which starts at 0 throughout.
            presence |= Present(axis) | (count > 1 ? Several(axis) : 0);
            CopyRecord(axis, 0);
        }
        const S_SHADER_FILE_HEADER& h = archive->Header();
        if (h.blockCount != 0) {
            presence |= Present(kBlocks) | (h.blockCount > 1 ? Several(kBlocks) : 0);
            if (h.blockSize != 0) {
                if (blockBuffer == nullptr) return false;
                currentBlock = blockBuffer;
                // The caller's buffer must hold two blocks: with a blockSize of 48, bytes 0 to 47
                // are the current block and 48 to 95 the working one.
                workingBlock = blockBuffer + h.blockSize;
                std::memcpy(currentBlock, archive->Block(0), h.blockSize);
                std::memcpy(workingBlock, archive->Block(0), h.blockSize);
            }
        }
        passRecords = archive->GetPassRecord(0, 0, 0, 0, 0, 0, 0);
        binding =
            passRecords != nullptr ? archive->BindingDescription(passRecords[0].bindingOffset) : nullptr;
        // Has to follow the record copies and the choice of binding, because it reads the texture
        // record, the light record and the binding's entries.
        BuildSamplerNames();
    } else {
        totalSamplerCount = kSamplerStages;
        firstShadowStage = -1;
    }

    // Defers program creation: unless CreateAllPrograms runs first, ApplyPassPrograms sees these
    // bits and makes the programs of the selected combination.
    flags |= kFlagMakePrograms | kFlagCombinationChanged;
    materialBlock = {};
    // Written again because the reset of the whole block has overwritten the constructor's -1.
    materialBlock.defaultEntry = -1;
    for (std::int32_t& index : selected) index = 0;
    currentPass = -1;
    textureSet = nullptr;

    if (!InitializeParameters()) return false;
    RebuildRegisterMap();
    return true;
}

bool CShader::CopyRecord(std::uint32_t axis, std::int32_t i) {
    const void* record =
        archive != nullptr ? archive->AxisRecord(axis, static_cast<std::uint32_t>(i)) : nullptr;
    if (record == nullptr) return false;
    // Listed in axis order, from 0 for light to 5 for level, so the axis number picks both the
    // member and its byte count.
    void* targets[kShaderAxisCount] = {&lightRecord,    &featureRecord, &skinRecord,
                                       &materialRecord, &textureRecord, &levelRecord};
    std::memcpy(targets[axis], record, kShaderRecordBytes[axis]);
    return true;
}

// ---- programs ----

std::uint32_t CShader::CountVertexBindings() const {
    // The sum has to cover each slot that CreateProgram links, as it fixes the size of the entry's
    // record array. The draw table's share depends on the archive's constant mask.
    const CShaderStateManager* m = stateManager;
    std::uint32_t k = m->objectTable->vertexSlots + m->materialTable->vertexSlots +
                      m->lightTable->vertexSlots + m->cameraTable->vertexSlots +
                      CountDrawVertexSlots(m->drawTable, GetDrawParameterMask());
    for (const CShaderParameterTable* table : parameterTables) {
        if (table != nullptr) k += table->vertexSlots;
    }
    return k;
}

std::uint32_t CShader::CountPixelBindings() const {
    const CShaderStateManager* m = stateManager;
    std::uint32_t k = m->objectTable->pixelSlots + m->materialTable->pixelSlots + m->lightTable->pixelSlots +
                      m->cameraTable->pixelSlots + CountDrawPixelSlots(m->drawTable, GetDrawParameterMask());
    for (const CShaderParameterTable* table : parameterTables) {
        if (table != nullptr) k += table->pixelSlots;
    }
    return k;
}

// Creates the Direct3D program, allocates the entry and its constant records as a single block,
// then links the manager's tables and this shader's own. The table slot is written last, so a
// failed attempt leaves it null and can be repeated. An existing entry counts as success, which
// lets passes share a program.
bool CShader::CreateProgram(bool vertex, std::uint32_t index) {
    CShaderProgramEntry** table = vertex ? vertexPrograms : pixelPrograms;
    if (table[index] != nullptr) return true;
    CDX9ShaderConstTable* program =
        vertex ? static_cast<CDX9ShaderConstTable*>(archive->CreateVertexProgram(device, index))
               : archive->CreatePixelProgram(device, index);
    if (program == nullptr || allocator == nullptr) {
        if (program != nullptr) program->Release();
        return false;
    }
    const std::uint32_t k = vertex ? CountVertexBindings() : CountPixelBindings();
    // Rounds the entry up to a multiple of 16, so that the records behind it start at an aligned
    // offset: a 20-byte entry would take (20 + 15) & ~15 = 32 bytes.
    constexpr std::size_t kHead = (sizeof(CShaderProgramEntry) + 15) & ~std::size_t{15};
    const std::size_t bytes = kHead + std::size_t{k} * sizeof(S_SHADER_CONSTANT_RECORD);
    void* block = allocator->Allocate(static_cast<std::int32_t>(bytes), &kAllocInfo);
    if (block == nullptr) {
        program->Release();
        return false;
    }
    auto* entry = ::new (block) CShaderProgramEntry{program, k, nullptr};
    entry->records = reinterpret_cast<S_SHADER_CONSTANT_RECORD*>(static_cast<std::uint8_t*>(block) + kHead);
    // Filled before linking, so that a record no link step touches reads as having no register.
    for (std::uint32_t i = 0; i < k; ++i) entry->records[i] = {0, kNoShaderRegister, 0};
    bool linked = vertex ? stateManager->LinkVertexConstants(entry, this)
                         : stateManager->LinkPixelConstants(entry, this);
    // The running position starts at the base the manager reports and is carried from table to
    // table, so that each gets its own run of records. After a failed link the remaining tables
    // are skipped.
    std::uint32_t next =
        vertex ? stateManager->GetVertexTableBase(this) : stateManager->GetPixelTableBase(this);
    for (const CShaderParameterTable* t : parameterTables) {
        if (!linked || t == nullptr) continue;
        linked = vertex ? entry->LinkVertexTable(t, next, ~std::uint64_t{0}, &next)
                        : entry->LinkPixelTable(t, next, ~std::uint64_t{0}, &next);
    }
    if (!linked) {
        // The entry is not in the table yet, so ReleasePrograms would not find it; the program
        // reference and the block are given up here.
        program->Release();
        allocator->Free(block);
        return false;
    }
    table[index] = entry;
    return true;
}

bool CShader::CreateAllPrograms() {
    if (archive == nullptr) return true;
    if (!archive->HasProgramPart()) return false;
    const S_SHADER_FILE_HEADER& h = archive->Header();
    bool all = true;
    // CreateProgram stands to the left of &&, so it runs for each index even after an earlier
    // failure.
    for (std::uint32_t i = 0; i < h.vertexProgramCount; ++i) all = CreateProgram(true, i) && all;
    for (std::uint32_t i = 0; i < h.pixelProgramCount; ++i) all = CreateProgram(false, i) && all;
    if (all) {
        // Dropped only once everything is made; after a partial failure the program data is still
        // needed for another attempt.
        archive->ReleaseProgramPart();
        flags &= ~kFlagMakePrograms;
    }
    return all;
}

// Makes just the programs named by the passes of the selected combination. The refresh comes
// first, since passRecords may still point at an earlier combination. A negative index means the
// pass has no program of that kind.
bool CShader::CreateVariantPrograms() {
    flags &= ~kFlagMakePrograms;
    RefreshCombination();
    if (archive == nullptr || passRecords == nullptr) return true;
    // A pass count of 0 in the header is treated as one pass.
    const std::uint32_t passes = std::max<std::uint32_t>(archive->Header().passCount, 1);
    for (std::uint32_t n = 0; n < passes; ++n) {
        const S_SHADER_PASS_RECORD& pass = passRecords[n];
        if (pass.vertexProgram >= 0 && !CreateProgram(true, static_cast<std::uint32_t>(pass.vertexProgram)))
            return false;
        if (pass.pixelProgram >= 0 && !CreateProgram(false, static_cast<std::uint32_t>(pass.pixelProgram)))
            return false;
    }
    return true;
}

void CShader::ReleasePrograms() {
    if (archive == nullptr) return;
    const S_SHADER_FILE_HEADER& h = archive->Header();
    CShaderProgramEntry** tables[2] = {vertexPrograms, pixelPrograms};
    const std::uint32_t counts[2] = {h.vertexProgramCount, h.pixelProgramCount};
    for (int kind = 0; kind < 2; ++kind) {
        if (tables[kind] == nullptr) continue;
        for (std::uint32_t i = 0; i < counts[kind]; ++i) {
            CShaderProgramEntry* entry = tables[kind][i];
            if (entry == nullptr) continue;
            // The manager has to let go of the entry before its memory is freed. The records need
            // no Free of their own, as they lie in the same block.
            if (stateManager != nullptr) stateManager->ForgetProgram(entry);
            entry->program->Release();
            allocator->Free(entry);
            tables[kind][i] = nullptr;
        }
    }
}

// ---- combination and passes ----

void CShader::RefreshCombination() {
    if (archive != nullptr) {
        passRecords = archive->GetPassRecord(
            static_cast<std::uint32_t>(selected[0]), static_cast<std::uint32_t>(selected[1]),
            static_cast<std::uint32_t>(selected[2]), static_cast<std::uint32_t>(selected[3]),
            static_cast<std::uint32_t>(selected[4]), static_cast<std::uint32_t>(selected[5]),
            static_cast<std::uint32_t>(selected[6]));
    }
    // Before the first BeginPass currentPass is -1, and pass 0 then decides the binding.
    SelectBindingDescription(currentPass >= 0 ? currentPass : 0);
    flags &= ~kFlagCombinationChanged;
}

void CShader::SelectBindingDescription(std::int32_t pass) {
    if (archive == nullptr || passRecords == nullptr) return;
    const auto passes = static_cast<std::int32_t>(std::max<std::uint32_t>(archive->Header().passCount, 1));
    if (pass < 0 || pass >= passes) return;
    const S_SHADER_BINDING_HEAD* description = archive->BindingDescription(passRecords[pass].bindingOffset);
    // With the same description the sampler names and the register map still hold, so the rebuild
    // is skipped.
    if (description == binding) return;
    binding = description;
    BuildSamplerNames();
    RebuildRegisterMap();
}

void CShader::RebuildRegisterMap() {
    slotTable.Clear();
    RegisterParameters(&slotTable);
    // Tells PrepareCommit to apply the material entries again through the new map.
    flags |= kFlagRegistersRebuilt;
}

std::int32_t CShader::VariantIndex(const std::uint32_t* axes) const {
    if (archive == nullptr) return -1;
    const S_SHADER_PASS_RECORD* first = archive->GetPassRecord(0, 0, 0, 0, 0, 0, 0);
    const S_SHADER_PASS_RECORD* record =
        archive->GetPassRecord(axes[0], axes[1], axes[2], axes[3], axes[4], axes[5], axes[6]);
    if (first == nullptr || record == nullptr) return -1;
    const std::uint32_t passes = std::max<std::uint32_t>(archive->Header().passCount, 1);
    // The pass records of one combination lie together, so the distance from the very first record
    // divided by the passes is the combination's number: with 2 passes, a record 6 places on gives
    // 3.
    return static_cast<std::int32_t>((record - first) / passes);
}

void CShader::SelectTechnique(std::int32_t pass) {
    SelectBindingDescription(pass);
}

void CShader::RefreshTechnique() {
    if ((flags & kFlagCombinationChanged) != 0) RefreshCombination();
}

// Looks up both entries before binding either, so a bad pass number or a program that was not made
// leaves the manager's programs as they were. A pass without a program of one kind, or a shader
// without archive, binds null.
bool CShader::ApplyPassPrograms(std::int32_t pass) {
    if ((flags & kFlagMakePrograms) != 0 && !CreateVariantPrograms()) return false;
    // CreateVariantPrograms clears this bit itself, so the test matters when the programs were
    // already made and the selection has moved since.
    if ((flags & kFlagCombinationChanged) != 0) RefreshCombination();
    CShaderProgramEntry* vertexEntry = nullptr;
    CShaderProgramEntry* pixelEntry = nullptr;
    if (archive != nullptr && passRecords != nullptr) {
        const auto passes =
            static_cast<std::int32_t>(std::max<std::uint32_t>(archive->Header().passCount, 1));
        if (pass < 0 || pass >= passes) return false;
        const S_SHADER_PASS_RECORD& record = passRecords[pass];
        if (record.vertexProgram >= 0) {
            vertexEntry = vertexPrograms[record.vertexProgram];
            if (vertexEntry == nullptr) return false;
        }
        if (record.pixelProgram >= 0) {
            pixelEntry = pixelPrograms[record.pixelProgram];
            if (pixelEntry == nullptr) return false;
        }
    }
    stateManager->BindVertexProgram(vertexEntry);
    stateManager->BindPixelProgram(pixelEntry);
    return true;
}

std::int32_t CShader::GetPassCount() {
    // Hands out the header's number unchanged, so it can be 0 where the pass loops still run once.
    return archive != nullptr ? static_cast<std::int32_t>(archive->Header().passCount) : 0;
}

bool CShader::Begin() {
    if (stateManager == nullptr) return false;
    CShaderStateManager* manager = stateManager;
    manager->BindShader(this);
    // Mode 4 shares the manager state of mode 0, so going from one to the other counts as no
    // change.
    const std::uint32_t mode = lightRecord.renderMode == 4 ? 0 : lightRecord.renderMode;
    if (mode != manager->renderMode) {
        const std::uint32_t previous = manager->renderMode;
        manager->renderMode = mode;
        // Resets the parameter of the mode being left: leaving mode 2 writes modeRecord[2] to
        // parameter 18 + 2 = 20. Other modes than 1 to 3 have nothing to reset.
        if (previous >= 1 && previous <= 3) {
            SetShaderParamIntViaShader(manager, kParamModeBase + static_cast<std::int32_t>(previous),
                                       manager->modeRecord[previous]);
        }
    }
    if (lightRecord.shadowWord != 0 && manager->receiverMapper != nullptr) {
        manager->receiverMapper->ApplyShadowConstants(this);
        // The mapper's textures may differ from those collected earlier, so the next commit
        // fetches them again.
        flags |= kFlagShadowSamplers;
    }
    // The words on the manager outlast a single shader, so the view constants are redone only when
    // this shader's words differ from the last ones applied.
    if (lightRecord.stateWords[0] != manager->stateWords[0] ||
        lightRecord.stateWords[1] != manager->stateWords[1]) {
        manager->stateWords[0] = lightRecord.stateWords[0];
        manager->stateWords[1] = lightRecord.stateWords[1];
        manager->ApplyViewConstants();
    }
    if (!ApplyPassPrograms(0)) {
        // A failed start must not leave this shader as the current one.
        manager->BindShader(nullptr);
        return false;
    }
    return true;
}

bool CShader::BeginPass(std::int32_t pass) {
    SelectBindingDescription(pass);
    if (!ApplyPassPrograms(pass)) return false;
    // Moves only on success; after a failure the earlier pass number stays.
    currentPass = pass;
    return true;
}

bool CShader::CommitChanges() {
    if (!PrepareCommit()) return false;
    // Has to come after PrepareCommit, which may still repack the light constants.
    stateManager->CommitConstants();
    return true;
}

// The order of the steps matters: an early one may raise a bit that a later one tests, and the
// later one then handles it within the same commit.
bool CShader::PrepareCommit() {
    CShaderStateManager* manager = stateManager;
    if (manager == nullptr) return false;
    if ((flags & kFlagBlockChanged) != 0) ResolveParameterBlock();
    if ((flags & kFlagRebindTextures) != 0) {
        BindMaterialTextures();
        // Newly bound textures need their coordinate sets uploaded, which the kFlagCoordinates
        // step further down does.
        flags = (flags & ~kFlagRebindTextures) | kFlagCoordinates;
    }
    // Comes before the register and shadow steps, because a changed binding rebuilds the map and
    // the sampler names and can raise both of their bits.
    if ((flags & kFlagCombinationChanged) != 0) RefreshCombination();
    // While the map is empty there is nothing to apply, and the bit stays set until a binding
    // fills the map.
    if ((flags & kFlagRegistersRebuilt) != 0 && slotTable.empty == 0) {
        ApplyMaterialEntries();
        flags &= ~kFlagRegistersRebuilt;
    }
    if ((flags & kFlagShadowSamplers) != 0) {
        CollectShadowMapTextures();
        flags &= ~kFlagShadowSamplers;
    }
    if ((flags & kFlagCoordinates) != 0) {
        UploadCoordinateSets();
        flags &= ~kFlagCoordinates;
    }
    for (std::int32_t stage = 0; stage < kSamplerStages; ++stage) {
        // A clear bit means the stage's texture is known, even if it is null. Stages whose bit is
        // set are not touched here.
        if ((unknownStages >> stage & 1u) == 0) device->SetTexture(stage, stageTextures[stage]);
    }
    if ((flags & kFlagMakePrograms) != 0 && currentPass >= 0) ApplyPassPrograms(currentPass);
    constexpr std::uint64_t kLightArrays = 0x1F8;  // litDir to litCos
    constexpr std::uint64_t kLightSources = 0xF;   // the four light kinds
    // The masks cover bits 3 to 8 of the light table and bits 0 to 3 of the source table. A change
    // in either one repacks, and both sets of bits are cleared afterwards so that the next commit
    // does not repeat the work.
    if ((manager->lightTable->dirty & kLightArrays) != 0 ||
        (manager->lightSourceTable->dirty & kLightSources) != 0) {
        manager->PackLightConstants(lightRecord.lightCounts);
        manager->lightTable->dirty &= ~kLightArrays;
        manager->lightSourceTable->dirty &= ~kLightSources;
    }
    return true;
}

void CShader::End() {
    if (textureSet != nullptr) {
        textureSet->Release();
        textureSet = nullptr;
        // With the set gone, the next commit has to bind the material textures and apply the
        // material entries afresh.
        flags |= kFlagRebindTextures | kFlagCheckLayout | kFlagRegistersRebuilt;
    }
}

void CShader::CollectShadowMapTextures() {
    CShadowMapper* mapper = stateManager != nullptr ? stateManager->receiverMapper : nullptr;
    if (mapper == nullptr || firstShadowStage < 0) return;
    // Follows the layout BuildSamplerNames recorded: with firstShadowStage 3 and one shadow
    // sampler, the shadow texture goes to stage 3 and the jitter texture to stage 4. Clearing a
    // stage's bit lets PrepareCommit set it on the device.
    std::int32_t stage = firstShadowStage;
    for (std::int32_t i = 0; i < shadowStageCount && stage < kSamplerStages; ++i, ++stage) {
        stageTextures[stage] = mapper->GetShadowTexture(i);
        unknownStages &= ~(1u << stage);
    }
    if ((lightRecord.shadowWord & 4) != 0 && stage < kSamplerStages) {
        stageTextures[stage] = mapper->GetJitterTexture();
        unknownStages &= ~(1u << stage);
    }
}

// ---- names and parameters ----

std::uint64_t CShader::GetDrawParameterMask() const {
    return archive != nullptr ? archive->GetConstantMask() : 0;
}

const std::uint32_t* CShader::GetLightCounts() const {
    // Null tells the caller that the archive brought no light records, which differs from counts
    // of zero.
    return (presence & Present(kAxisA)) != 0 ? lightRecord.lightCounts : nullptr;
}

void CShader::ResetSamplerCache() {
    // Sixteen set bits: a stage counts as unknown until a texture is stored for it.
    unknownStages = 0xFFFF;
    for (const S_TEXTURE_RECORD*& texture : stageTextures) texture = nullptr;
}

void CShader::BuildSamplerNames() {
    for (const char*& name : samplerNames) name = nullptr;
    const std::int32_t textures =
        static_cast<std::int32_t>(std::min<std::uint32_t>(textureRecord.textureCount, 8));
    // Stages are handed out in a fixed order: material textures, specular map, shadow maps,
    // jitter. Two textures with all the rest give sStage0, sStage1, sSpMap, sShadow and sJitter on
    // stages 0 to 4, with firstShadowStage 3.
    std::int32_t stage = 0;
    for (std::int32_t i = 0; i < textures; ++i) samplerNames[stage++] = kStageNames[i];
    const bool specular = (textureRecord.flags & 0x20) != 0;
    if (specular) samplerNames[stage++] = "sSpMap";
    std::int32_t first = -1;
    std::int32_t shadows = 0;
    std::int32_t jitter = 0;
    if (lightRecord.shadowWord != 0) {
        first = stage;
        shadows = lightRecord.shadowType < 8 ? kShadowSamplers[lightRecord.shadowType] : 1;
        for (std::int32_t i = 0; i < shadows && stage < kSamplerStages; ++i)
            samplerNames[stage++] = kShadowNames[i];
        if ((lightRecord.shadowWord & 4) != 0 && stage < kSamplerStages) {
            samplerNames[stage++] = "sJitter";
            jitter = 1;
        }
    }
    std::int32_t extra = 0;
    if (binding != nullptr) {
        const S_SHADER_BINDING_ENTRY* entries = archive->BindingEntries(binding);
        for (std::uint32_t i = 0; i < binding->entryCount; ++i) {
            const std::uint8_t named = SamplerStage(entries[i].samplerWord);
            // The binding's names are written last and replace a fixed name on the same stage.
            if (named < kSamplerStages) samplerNames[named] = archive->Name(entries[i].nameOffset);
        }
        extra = binding->extraSamplers;
    }
    const std::int32_t total = textures + (specular ? 1 : 0) + jitter + shadows + extra;
    // The specular map counts as a material sampler only if flag 0x80 is set besides 0x20.
    materialSamplerCount = textures + (specular && (textureRecord.flags & 0x80) != 0 ? 1 : 0);
    // If the layout moved, shadow textures collected earlier may sit on the wrong stages, so the
    // next commit collects them again.
    if (first != firstShadowStage || shadows != shadowStageCount || total != totalSamplerCount) {
        flags |= kFlagShadowSamplers;
    }
    firstShadowStage = first;
    shadowStageCount = shadows;
    totalSamplerCount = total;
}

void CShader::RegisterParameters(S_SHADER_SLOT_TABLE* table) {
    if (binding != nullptr) {
        const S_SHADER_BINDING_ENTRY* entries = archive->BindingEntries(binding);
        for (std::uint32_t i = 0; i < binding->entryCount; ++i) {
            const S_SHADER_BINDING_ENTRY& entry = entries[i];
            const std::uint8_t reg =
                entry.registerWord < 0 ? kNoRegister : static_cast<std::uint8_t>(entry.registerWord);
            const S_SHADER_BINDING_SLOT slot = {SamplerStage(entry.samplerWord), reg, -1,
                                                archive->Name(entry.nameOffset)};
            // An entry can serve two codes, one in each half. A second code equal to the first
            // becomes 0, which means no slot, so the same code is not stored twice.
            const std::uint16_t codes[2] = {entry.primaryCode, entry.secondaryCode != entry.primaryCode
                                                                   ? entry.secondaryCode
                                                                   : std::uint16_t{0}};
            for (int half = 0; half < 2; ++half) {
                if (codes[half] == 0) continue;
                table->slots[half][ShaderBindingSlot(codes[half])] = slot;
                // Holds one more than the highest register in use: register 3 gives 4, and 0 means
                // none.
                if (reg != kNoRegister && reg + 1 > table->highestRegister) table->highestRegister = reg + 1;
                table->empty = 0;
            }
        }
    }
}

void CShader::BindSamplerNames(S_MATERIAL_PARAMETER_SET* list) {
    if (list == nullptr) return;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        S_MATERIAL_PARAMETER& parameter = (*list)[i];
        if (parameter.name == nullptr) continue;
        std::int32_t code = -1;
        if (parameterTables[0] != nullptr) {
            // The code already there is the hint: its low byte an index, bits 8-13 a place in a node.
            code = parameterTables[0]->FindParameterWithHint(parameter.Code(), parameter.name);
        }
        // Reached with a negative code only, so the shader's own table wins over the extra ones,
        // and among those the first match wins.
        for (std::int32_t t = 0; code < 0 && t < kMaxExtraTables; ++t) {
            const CShaderParameterTable* table = parameterTables[1 + t];
            const std::int32_t index =
                table != nullptr ? FindShaderParameterIndex(table->description, parameter.name) : -1;
            if (index >= 0) {
                code = static_cast<std::int32_t>((static_cast<std::uint32_t>(index) & kExtraTableIndexMask) +
                                                 ((static_cast<std::uint32_t>(t) + 1) << kExtraTableShift));
            }
        }
        // A name found nowhere gets the unbound code, so that no code from an earlier binding
        // survives.
        parameter.SetCode(code < 0 ? kUnboundParameter : static_cast<std::uint16_t>(code));
    }
}

namespace {

bool SetTableValue(CShaderParameterTable* table, std::int32_t index, std::int32_t typeCode,
                   std::int32_t count, const void* value) {
    // True tells the caller that the name was found, not that a value was written: null leaves the
    // entry as it is.
    if (value == nullptr) return true;
    if (table->Entry(index).source == kShaderSourceUnset ||
        table->Entry(index).source == kShaderSourceInline) {
        // Type codes count from 1 but the record form from 0, so code 3 is passed on as 2.
        if (typeCode >= 1 && typeCode <= 7) table->SetValueFromRecord(index, value, typeCode - 1);
    } else {
        table->SetValues(index, typeCode, count, value);
    }
    return true;
}

}  // namespace

bool CShader::SetParameterByName(const char* name, std::int32_t typeCode, std::int32_t, const void* value) {
    if (name == nullptr) return false;
    // Goes through table 0 and then the extra tables; the first one that knows the name takes the
    // value.
    for (CShaderParameterTable* table : parameterTables) {
        if (table == nullptr) continue;
        const std::int32_t index = FindShaderParameterIndex(table->description, name);
        if (index >= 0) return SetTableValue(table, index, typeCode, 1, value);
    }
    return false;
}

bool CShader::SetParameterByCode(std::uint32_t code, std::int32_t typeCode, std::int32_t count,
                                 const void* value, const char* name) {
    if (name == nullptr) return false;
    // The table number in the code's top two bits counts from 1, so the search starts at that
    // table and wraps around: 16389 has number 1, which gives start 0 and parameterTables[1]. The
    // index bits are not used, as the name decides.
    const std::uint32_t start = (((code >> kExtraTableShift) & 3u) + kMaxExtraTables - 1) % kMaxExtraTables;
    for (std::uint32_t k = 0; k < kMaxExtraTables; ++k) {
        CShaderParameterTable* table = parameterTables[1 + (start + k) % kMaxExtraTables];
        if (table == nullptr) continue;
        const std::int32_t index = FindShaderParameterIndex(table->description, name);
        if (index >= 0) return SetTableValue(table, index, typeCode, count, value);
    }
    return false;
}

namespace {

// The ";"-separated list a record names, bounded by the archive's resident part: its first byte and
// length, or null.
const char* NameList(const CShaderFile* archive, const void* record, std::uint32_t* length) {
    // The first 40 bytes of the record must be resident before the list offset at byte 36 may be
    // read.
    if (archive == nullptr || record == nullptr || !archive->ContainsResident(record, 40)) return nullptr;
    const std::uint32_t offset = LoadU32(static_cast<const std::uint8_t*>(record) + 36);
    if (offset == 0) return nullptr;
    const auto* base = static_cast<const std::uint8_t*>(record);
    const std::uint8_t* end = archive->Resident() + archive->ResidentSize();
    // The offset counts from the record itself. It may not lead past the resident part, and the
    // zero byte must be found before its end, so the length stays within the archive.
    if (offset > static_cast<std::uint64_t>(end - base)) return nullptr;
    const auto* list = reinterpret_cast<const char*>(base + offset);
    const void* terminator = std::memchr(list, 0, static_cast<std::size_t>(end - (base + offset)));
    if (terminator == nullptr) return nullptr;
    *length = static_cast<std::uint32_t>(static_cast<const char*>(terminator) - list);
    return list;
}

}  // namespace

std::int32_t CShader::CountNames(const void* record) {
    std::uint32_t length = 0;
    const char* list = NameList(archive, record, &length);
    if (list == nullptr) return 0;
    std::int32_t names = 0;
    std::uint32_t start = 0;
    // Runs one step past the text, so that the last name counts without a ";" behind it. "a;b"
    // gives 2, "a;" gives 1, and the empty name in "a;;b" counts too, giving 3.
    for (std::uint32_t i = 0; i <= length; ++i) {
        if (i == length || list[i] == ';') {
            // A trailing ";" adds no name.
            if (i > start || i < length) ++names;
            start = i + 1;
        }
    }
    return length == 0 ? 0 : names;
}

std::int32_t CShader::GetName(char* buffer, std::int32_t size, const void* record, std::int32_t i) {
    std::uint32_t length = 0;
    const char* list = NameList(archive, record, &length);
    if (list == nullptr || buffer == nullptr || i < 0 || i >= CountNames(record)) return 0;
    std::uint32_t start = 0;
    // Steps over i separators: in "a;b" with i = 1, start goes from 0 to 2.
    for (std::int32_t n = 0; n < i; ++n) {
        while (start < length && list[start] != ';') ++start;
        ++start;
    }
    std::uint32_t end = start;
    while (end < length && list[end] != ';') ++end;
    const auto nameLength = static_cast<std::int32_t>(end - start);
    // The terminator needs room too, so a 5-letter name takes a size of 6. A name that does not
    // fit is not cut short: the buffer stays untouched and the result is 0, as for an empty name.
    if (nameLength + 1 > size) return 0;
    std::memcpy(buffer, list + start, static_cast<std::size_t>(nameLength));
    buffer[nameLength] = '\0';
    return nameLength;
}

const void* CShader::GetDefaultParameterData() {
    if (archive == nullptr) return kEmptyDefaultData;
    std::uint32_t bytes = 0;
    // The length is dropped, so the caller has to know the extent of the data from its layout.
    return archive->DefaultParameterData(&bytes);
}

}  // namespace zuno
