// Linking a program's binding slots to the shader's tables, the state manager's program-set check, its
// register dirty ranges and its material constants.
#include "engine/render/shader_state_manager.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/dx9_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_registers.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace zuno {

namespace {

// Walks the table once and gives each entry that has the stage and passes the mask the next
// record, whether or not the program uses it, so slot numbers depend on the tables and the mask
// alone. Without a program or constant table, those records are filled as unused. On failure the
// records filled so far stay and *next is not written.
bool LinkTable(CShaderProgramEntry* entry, const CShaderParameterTable* table, std::uint32_t firstSlot,
               std::uint64_t mask, std::uint32_t* next, std::uint8_t stage) {
    std::uint32_t slot = firstSlot;
    d3d9::ID3DXConstantTable* constants =
        entry->program != nullptr ? entry->program->GetConstantTable() : nullptr;
    for (std::uint32_t index = 0; index < table->entryCount; ++index) {
        // The mask has only 64 bits, so an index from 64 on cannot be tested by a shift; it passes
        // only with the all-ones mask.
        if (index < 64 ? (mask >> index & 1u) == 0 : mask != ~std::uint64_t{0}) continue;
        const S_SHADER_PARAMETER_DESC* desc = table->FindDescription(static_cast<std::int32_t>(index));
        if (desc == nullptr || (desc->stages & stage) == 0) continue;
        // Checked only once an entry needs a record, so a table with nothing for this stage links
        // even when firstSlot equals recordCount.
        if (slot >= entry->recordCount) return false;
        S_SHADER_CONSTANT_RECORD record = {0, kNoShaderRegister, 0};
        const d3d9::D3DXHANDLE handle =
            constants != nullptr ? constants->GetConstantByName(0, desc->name) : 0;
        d3d9::D3DXCONSTANT_DESC found{};
        if (handle != 0 && constants->GetConstantDesc(handle, &found, nullptr) == d3d9::D3D_OK) {
            // A matrix takes one register per row or column, so the register count is divided to
            // get elements: three 4x4 matrices in 12 registers give 12 / 4 = 3. Other classes
            // count one register per element.
            const std::uint32_t perElement = found.Class == d3d9::D3DXPC_MATRIX_ROWS      ? found.Rows
                                             : found.Class == d3d9::D3DXPC_MATRIX_COLUMNS ? found.Columns
                                                                                          : 1;
            // Register set 2 with index 10 packs to 0x200A.
            record = {handle, static_cast<std::uint16_t>(found.RegisterSet << 12 | found.RegisterIndex),
                      static_cast<std::uint16_t>(perElement != 0 ? found.RegisterCount / perElement : 0)};
        }
        entry->records[slot++] = record;
    }
    *next = slot;
    return true;
}

}  // namespace

bool CShaderProgramEntry::LinkVertexTable(const CShaderParameterTable* table, std::uint32_t firstSlot,
                                          std::uint64_t mask, std::uint32_t* next) {
    return LinkTable(this, table, firstSlot, mask, next, kShaderStageVertex);
}

bool CShaderProgramEntry::LinkPixelTable(const CShaderParameterTable* table, std::uint32_t firstSlot,
                                         std::uint64_t mask, std::uint32_t* next) {
    return LinkTable(this, table, firstSlot, mask, next, kShaderStagePixel);
}

// Chains the five shared tables: each call starts at the slot where the previous one stopped. The
// order must match the order of the register table's context, because records are found by
// position. The first four tables link whole; the draw table links only what the shader's mask
// selects.
bool CShaderStateManager::LinkVertexConstants(CShaderProgramEntry* entry, const CShader* shader) {
    std::uint32_t slot = 0;
    for (const CShaderParameterTable* table : {objectTable, materialTable, lightTable, cameraTable}) {
        if (!entry->LinkVertexTable(table, slot, ~std::uint64_t{0}, &slot)) return false;
    }
    return entry->LinkVertexTable(drawTable, slot, shader->GetDrawParameterMask(), &slot);
}

bool CShaderStateManager::LinkPixelConstants(CShaderProgramEntry* entry, const CShader* shader) {
    std::uint32_t slot = 0;
    for (const CShaderParameterTable* table : {objectTable, materialTable, lightTable, cameraTable}) {
        if (!entry->LinkPixelTable(table, slot, ~std::uint64_t{0}, &slot)) return false;
    }
    return entry->LinkPixelTable(drawTable, slot, shader->GetDrawParameterMask(), &slot);
}

// Adds up the vertex slots of the same five tables that LinkVertexConstants walks, which gives the
// first slot of the shader's own tables.
std::uint32_t CShaderStateManager::GetVertexTableBase(const CShader* shader) const {
    return objectTable->vertexSlots + materialTable->vertexSlots + lightTable->vertexSlots +
           cameraTable->vertexSlots + CountDrawVertexSlots(drawTable, shader->GetDrawParameterMask());
}

std::uint32_t CShaderStateManager::GetPixelTableBase(const CShader* shader) const {
    return objectTable->pixelSlots + materialTable->pixelSlots + lightTable->pixelSlots +
           cameraTable->pixelSlots + CountDrawPixelSlots(drawTable, shader->GetDrawParameterMask());
}

bool CShaderStateManager::BindProgramSet(S_SHADER_PROGRAM_SET* set) {
    if (set == nullptr || currentShader == nullptr) return false;
    // The set has to agree with the current shader in draw mask and in both binding counts;
    // otherwise the call fails and the set bound before stays bound with its count unchanged.
    if (set->constantMask != currentShader->GetDrawParameterMask() ||
        set->vertexBindingCount != currentShader->CountVertexBindings() ||
        set->pixelBindingCount != currentShader->CountPixelBindings()) {
        return false;
    }
    // The new reference is taken before the old one is dropped, so binding the same set again
    // leaves its count as it was and never lowers it in between.
    ++set->refCount;
    if (programSet != nullptr) --programSet->refCount;
    programSet = set;
    return true;
}

// Clears the binding on either side that points at this entry, so a later entry at the same
// address cannot pass for the one already bound. The force flag is raised along with it.
void CShaderStateManager::ForgetProgram(const CShaderProgramEntry* entry) {
    if (vertexBinding == entry) {
        vertexBinding = nullptr;
        forceVertexRebind = 1;
    }
    if (pixelBinding == entry) {
        pixelBinding = nullptr;
        forcePixelRebind = 1;
    }
}

void CShaderStateManager::MarkRegisterRangeDirty(std::uint16_t code, std::uint32_t count) {
    MarkRegistersOccupied(&dirtyRegisters, code, count);
}

// True as soon as one register of the range is marked. A range that runs past its register set, or
// a set without a bitmap, also counts as dirty; a count of 0 does not.
bool CShaderStateManager::IsRegisterRangeDirty(std::uint16_t code, std::uint32_t count) const {
    return AreRegistersOccupied(&dirtyRegisters, code, count);
}

// The feature word holds one group of four bits per material vector, group g at bits 4g to 4g+3,
// and g is also the vector's parameter index. Bit 0 of a group says that its vector comes from
// constants; bit 1 goes into the source flags. Parameters that depend on the word alone are sent
// only when their byte of it changed.
void CShaderStateManager::BindMaterialConstants(std::uint32_t featureWord, const void* constants) {
    constexpr std::int32_t kColor0 = 0;
    constexpr std::int32_t kSources = 4;
    constexpr std::int32_t kValueSources = 5;
    constexpr std::int32_t kSpecularGroup = 6;
    const auto group = [](std::uint32_t word, std::uint32_t g) { return (word >> (4 * g)) & 0xFu; };
    const auto bit = [](std::uint32_t value, std::uint32_t b) {
        return static_cast<float>((value >> b) & 1u);
    };
    const std::uint32_t changed = featureWord ^ materialFeatureWord;
    if (changed != 0) {
        const std::uint32_t g0 = group(featureWord, 0);
        const std::uint32_t g1 = group(featureWord, 1);
        const std::uint32_t g2 = group(featureWord, 2);
        const std::uint32_t g3 = group(featureWord, 3);
        if ((changed & 0xFF) != 0) {
            // For the low byte 0x31, g0 is 1 and g1 is 3, so the flags are {0, 1, 0, 1}: bit 1 of
            // each group, then the complements in reverse order.
            const S_VECTOR4 sources = {bit(g0, 1), bit(g1, 1), 1.0f - bit(g1, 1), 1.0f - bit(g0, 1)};
            SetShaderParamFloat4(materialTable, kSources, &sources);
            for (std::uint32_t g = 0; g < 2; ++g) {
                if ((group(featureWord, g) & 1u) != 0) continue;
                SetShaderParamFloat4(materialTable, kColor0 + static_cast<std::int32_t>(g), &baseColor);
                // The parameter now holds the plain base color, which equals the base color times
                // one. Caching ones keeps the comparison below correct if the group later takes
                // its color from constants.
                cachedMaterialColors[g] = {1, 1, 1, 1};
            }
        }
        if ((changed & 0xFF00) != 0) {
            SetShaderParamInt(materialTable, kSpecularGroup, static_cast<std::int32_t>(g2));
            const S_VECTOR4 values = {bit(g2, 1), bit(g3, 1), 0, 0};
            SetShaderParamFloat4(materialTable, kValueSources, &values);
            // Groups 2 and 3 fall back to this vector when their bit 0 is clear, so no value from
            // an earlier material remains.
            const S_VECTOR4 none = {0, 0, 0, 1};
            if ((g2 & 1u) == 0) SetShaderParamFloat4(materialTable, 2, &none);
            if ((g3 & 1u) == 0) SetShaderParamFloat4(materialTable, 3, &none);
        }
        // Stored even if only bits above 15 differ, which send nothing.
        materialFeatureWord = featureWord;
    }
    // Null is accepted and updates just the parameters that follow from the feature word.
    if (constants == nullptr) return;
    S_VECTOR4 groups[4];
    // All four vectors are read whichever groups are in use, so the caller has to supply the full
    // block.
    std::memcpy(groups, constants, sizeof(groups));
    for (std::uint32_t g = 0; g < 4; ++g) {
        if ((group(featureWord, g) & 1u) == 0) continue;
        if (g < 2) {
            S_VECTOR4& cached = cachedMaterialColors[g];
            const S_VECTOR4& color = groups[g];
            // The cache holds the color before multiplication, so an unchanged color skips both
            // the product and the parameter update.
            if (cached.x == color.x && cached.y == color.y && cached.z == color.z && cached.w == color.w)
                continue;
            cached = color;
            // A base of (0.5, 0.5, 0.5, 1) and a color of (1, 0.5, 0, 1) send (0.5, 0.25, 0, 1).
            const S_VECTOR4 product = {baseColor.x * color.x, baseColor.y * color.y, baseColor.z * color.z,
                                       baseColor.w * color.w};
            SetShaderParamFloat4(materialTable, static_cast<std::int32_t>(g), &product);
        } else {
            // Groups 2 and 3 are neither scaled by the base color nor cached, so they are sent on
            // each call that supplies them.
            SetShaderParamFloat4(materialTable, static_cast<std::int32_t>(g), &groups[g]);
        }
    }
}

}  // namespace zuno
