// Material binding: keeping a mesh material's texture description, choosing the texture-layout record that
// fits it, placing its textures and coordinate sets into the sampler stages and the register table, and
// uploading the coordinate-set constants and texture-coordinate transforms.
#include "engine/render/shader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/dx9_tex_context.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {

namespace {

// Axis index of the texture-layout records in the presence bits. Several() gates the search for
// another record, while Present() gates the calls that need a record at all.
constexpr std::uint32_t kAxisE = 4;
// Indices into the draw parameter table, used by the constant uploads below. They must match the
// order in which that table defines its parameters.
constexpr std::int32_t kParamStageCount = 5;
constexpr std::int32_t kParamCoordinateSets = 6;
constexpr std::int32_t kParamTextureTransforms = 7;
constexpr std::int32_t kParamSpecularMap = 8;
constexpr std::int32_t kParamMapping = 9;
// A slot's samplerStage below 16 is a real stage; 16 means the slot has no sampler. kNoRegister
// plays the same part for the eight coordinate registers, 0 to 7.
constexpr std::uint8_t kNoStage = 16;
constexpr std::uint8_t kNoRegister = 8;

// The rows of the texture-coordinate transform table, by layout word 0 to 7.
constexpr float kTransformRows[8][5] = {
    {0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 1, 1, -1, 0},
    {0, 0, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0},
};

// A negative index means no texture. It has to be caught before the cast, since -1 would otherwise
// become 4294967295.
const S_TEXTURE_RECORD* MaterialTexture(const CDX9TexContext* set, std::int32_t index) {
    if (set == nullptr || index < 0) return nullptr;
    return set->GetRecord(static_cast<std::uint32_t>(index));
}

// The default entry when it lies inside the block, else -1.
std::int32_t DefaultEntry(const S_MATERIAL_BLOCK& block) {
    return block.defaultEntry >= 0 && block.defaultEntry < block.entryCount ? block.defaultEntry : -1;
}

// True when stage i reads coordinate set i for the whole stage range, so sets 0, 1, 2 pass and 0,
// 1, 1 fail. A block without stages passes.
bool CoordinatesInOrder(const S_MATERIAL_BLOCK& block) {
    for (std::uint32_t i = 0; i < block.stageCount; ++i) {
        if (block.entries[i].coordinateSet != i) return false;
    }
    return true;
}

// Turns a secondary binding code into the four-float mapping constant. Pixel models below 2.0 get
// every component halved, so code 4's 2.007874 is sent as 1.003937 there. Callers pass model 0
// when there is no archive.
S_VECTOR4 MappingConstant(std::uint16_t word, std::uint32_t pixelModel) {
    S_VECTOR4 value;
    switch (word) {
        case 4:
            value = {-1.007874f, 1.9921875f, 0.0f, 2.007874f};
            break;
        case 2:
            value = {0, 0, 1, 1};
            break;
        case 0:
            value = {1, 0, 1, 0};
            break;
        default:
            value = {1, 1, 0, 0};
            break;
    }
    if (pixelModel < kPixelModel20) value = {value.x * 0.5f, value.y * 0.5f, value.z * 0.5f, value.w * 0.5f};
    return value;
}

// The slot a binding code names, or null for code 0 and slots past the table (which bind nothing).
const S_SHADER_BINDING_SLOT* SlotOf(const S_SHADER_SLOT_TABLE& table, int half, std::uint16_t code) {
    if (code == 0) return nullptr;
    const std::uint32_t slot = ShaderBindingSlot(code);
    return slot < kShaderBindingSlots ? &table.slots[half][slot] : nullptr;
}

// Checks the entries after the stages, which are bound through slots. A slot's coordinate register
// must equal the entry's set, because without flag bits 0x208 UploadCoordinateSets sends nothing
// that could redirect it. A slot on register 2 with an entry using set 1 therefore fails. Entries
// that reach no slot, or a slot without a register, don't count against the record.
bool RegistersAgree(const S_MATERIAL_BLOCK& block, const S_SHADER_SLOT_TABLE& table) {
    for (std::uint32_t i = block.stageCount; i < block.entryCount; ++i) {
        const S_MATERIAL_TEXTURE_ENTRY& entry = block.entries[i];
        const S_SHADER_BINDING_SLOT* slots[2] = {SlotOf(table, 0, entry.primaryCode),
                                                 SlotOf(table, 1, entry.secondaryCode)};
        for (const S_SHADER_BINDING_SLOT* slot : slots) {
            if (slot != nullptr && slot->coordinateRegister != kNoRegister &&
                slot->coordinateRegister != entry.coordinateSet) {
                return false;
            }
        }
    }
    return true;
}

// Decides whether the record can serve the block's default entry. There are three cases: no
// default entry, a default entry with a sampler of its own, and a default entry that is also stage
// 0.
bool SpecularAgrees(const S_MATERIAL_BLOCK& block, const S_SHADER_TEXTURE_RECORD& record,
                    const S_SHADER_SLOT_TABLE& table) {
    const std::uint32_t ef = record.flags;
    const std::int32_t e = DefaultEntry(block);
    // With no default entry the record must either take the choice from a constant (0x10) or use
    // neither 0x20 nor 0x40.
    if (e < 0) return (ef & 0x10) != 0 || (ef & 0x60) == 0;
    if (e != 0 || block.stageCount == 0) {
        if ((ef & 0x20) == 0) return false;
        // Bits 0x208 mean coordinate sets come from uploaded constants, so any set will do.
        // Without them set 0 fits, and another set fits only if the record has 0x80 and the slot's
        // register already equals it.
        if ((ef & 0x208) != 0) return true;
        const std::uint16_t coordinate = block.entries[e].coordinateSet;
        if (coordinate == 0) return true;
        return (ef & 0x80) != 0 && (ef & 0x140) == 0 && coordinate == table.slots[1][2].coordinateRegister;
    }
    return (ef & 0x160) != 0 && ((ef & 0x208) != 0 || (ef & 0x80) == 0);
}

}  // namespace

// Compares what affects the choice of a layout record and leaves textureIndex out, so swapping
// textures alone doesn't trigger a new selection. The count is clamped to keep reads inside the
// entry array.
bool CompareMaterialBlockLayout(const S_MATERIAL_BLOCK* a, const S_MATERIAL_BLOCK* b) {
    if (a->entryCount != b->entryCount || a->stageCount != b->stageCount ||
        a->defaultEntry != b->defaultEntry)
        return false;
    const std::uint32_t count = std::min<std::uint32_t>(a->entryCount, S_MATERIAL_BLOCK::kMaxEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const S_MATERIAL_TEXTURE_ENTRY& x = a->entries[i];
        const S_MATERIAL_TEXTURE_ENTRY& y = b->entries[i];
        if (x.coordinateSet != y.coordinateSet || x.primaryCode != y.primaryCode ||
            x.secondaryCode != y.secondaryCode || x.layoutWords[0] != y.layoutWords[0] ||
            x.layoutWords[1] != y.layoutWords[1]) {
            return false;
        }
    }
    return true;
}

// Returns 1 for a match and 0 for a difference, the reverse of memcmp. It looks at textures and
// binding codes but ignores coordinate sets and layout words, since its result decides whether the
// sampler cache is reset.
std::uint32_t CompareMaterialBlocks(const S_MATERIAL_BLOCK* a, const S_MATERIAL_BLOCK* b) {
    if (a->entryCount != b->entryCount || a->stageCount != b->stageCount ||
        a->defaultEntry != b->defaultEntry)
        return 0;
    const std::uint32_t count = std::min<std::uint32_t>(a->entryCount, S_MATERIAL_BLOCK::kMaxEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const S_MATERIAL_TEXTURE_ENTRY& x = a->entries[i];
        const S_MATERIAL_TEXTURE_ENTRY& y = b->entries[i];
        if (x.textureIndex != y.textureIndex || x.primaryCode != y.primaryCode ||
            x.secondaryCode != y.secondaryCode) {
            return 0;
        }
    }
    return 1;
}

// Stores the block and takes a reference on the texture set. False has two meanings: a malformed
// block is refused before anything changes, while a false from SelectTextureLayout means the block
// is stored but only an inexact record was found.
bool CShader::SetMaterialBlock(const S_MATERIAL_BLOCK* block, CDX9TexContext* set,
                               std::int32_t textureOffset) {
    if (block == nullptr || block->entryCount > S_MATERIAL_BLOCK::kMaxEntries ||
        block->stageCount > block->entryCount)
        return false;
    S_MATERIAL_BLOCK next = *block;
    if (textureOffset != 0) {
        for (S_MATERIAL_TEXTURE_ENTRY& entry : next.entries)
            entry.textureIndex = static_cast<std::int16_t>(entry.textureIndex + textureOffset);
    }
    // Both comparisons need the old materialBlock, so they must run before it is overwritten
    // below.
    if (set != textureSet || (CompareMaterialBlocks(&next, &materialBlock) & 0xFF) == 0) ResetSamplerCache();
    // The flag stays set until SelectTextureLayout consumes it, so a pending check isn't lost when
    // a later block equals the stored one. Comparing the block without its texture offset is
    // enough, as the layout comparison ignores texture indices.
    if ((presence & Several(kAxisE)) != 0 && (flags & kFlagCheckLayout) == 0 &&
        !CompareMaterialBlockLayout(block, &materialBlock)) {
        flags |= kFlagCheckLayout;
    }
    materialBlock = next;
    // The new reference is taken before the old one is dropped. When both are the same set,
    // releasing first could destroy it.
    if (set != nullptr) set->AddRef();
    if (textureSet != nullptr) textureSet->Release();
    textureSet = set;
    if (lightRecord.shadowWord != 0) {
        flags |= kFlagShadowSamplers;
    } else {
        flags &= ~kFlagShadowSamplers;
    }
    flags |= kFlagRebindTextures | kFlagRegistersRebuilt;
    if ((presence & Present(kAxisE)) != 0 && (flags & kFlagOwnMaterialForm) == 0)
        return SelectTextureLayout(&materialBlock, textureSet);
    return true;
}

// Tests whether the current record can draw the block, which saves a new variant search. It checks
// stage count, first stage, later stages, coordinate registers and the default entry in turn.
bool CShader::LayoutFitsCurrentRecord(const S_MATERIAL_BLOCK* block) const {
    const S_SHADER_TEXTURE_RECORD& r = textureRecord;
    const std::uint32_t ef = r.flags;
    const std::uint32_t n = block->stageCount;
    // Bit 1 makes the record's texture count an upper limit. A record with 4 textures then accepts
    // 3 stages; without the bit it accepts exactly 4.
    if ((ef & 1) != 0 ? r.textureCount < n : r.textureCount != n) return false;
    if (n != 0) {
        const S_MATERIAL_TEXTURE_ENTRY& first = block->entries[0];
        if ((ef & 0x100) == 0 && first.secondaryCode == 4) return false;
        if (!(first.secondaryCode == 2 || r.pairs[0][1] != 0) && first.layoutWords[1] != 0) return false;
    }
    // With bit 2 the layout words reach the shader as constants through UploadTextureTransforms,
    // so they needn't match the record. Otherwise each stage after the first must match its pair,
    // and a ninth stage fails because the record has eight pairs.
    if ((ef & 2) == 0) {
        for (std::uint32_t i = 1; i < n; ++i) {
            if (i >= 8 || block->entries[i].layoutWords[0] != r.pairs[i][0] ||
                block->entries[i].layoutWords[1] != r.pairs[i][1]) {
                return false;
            }
        }
    }
    if ((ef & 0x208) == 0 && (!CoordinatesInOrder(*block) || !RegistersAgree(*block, slotTable)))
        return false;
    return SpecularAgrees(*block, r, slotTable);
}

// Picks a record if a layout check is pending, then uploads the constants that the chosen record
// reads. Returns false only when a search ran and its last pick was not exact.
bool CShader::SelectTextureLayout(const S_MATERIAL_BLOCK* block, CDX9TexContext* set) {
    bool exact = true;
    if ((presence & Several(kAxisE)) != 0 && (flags & kFlagCheckLayout) != 0) {
        flags &= ~kFlagCheckLayout;
        if (!LayoutFitsCurrentRecord(block)) {
            // The search key is built like a record: flags for the default entry, bit 8 for
            // coordinate sets out of order, the stage count and the layout word pairs. A default
            // entry of 2 using set 1 gives 0x20 | 0x80 = 0xA0.
            S_SHADER_TEXTURE_RECORD key{};
            const std::int32_t e = DefaultEntry(*block);
            if (e >= 0) {
                if (e != 0 || block->stageCount == 0) {
                    key.flags = 0x20 | (block->entries[e].coordinateSet != 0 ? 0x80u : 0u);
                } else {
                    key.flags = block->entries[0].secondaryCode == 4 ? 0x100u : 0x40u;
                }
            }
            if (!CoordinatesInOrder(*block)) key.flags |= 8;
            key.textureCount = block->stageCount;
            for (std::uint32_t i = 0; i < std::min<std::uint32_t>(block->stageCount, 8); ++i) {
                key.pairs[i][0] = block->entries[i].layoutWords[0];
                key.pairs[i][1] = block->entries[i].layoutWords[1];
            }
            std::uint32_t words[10];
            // The search takes the key as ten 32-bit words, so the record's first 40 bytes must
            // keep their order and size.
            std::memcpy(words, &key, sizeof(words));
            S_VARIANT_PICK pick = SelectTextureVariant(words);
            // The fit is tested again against the record and slot table as they stand after the
            // first pick. If the registers or default entry still disagree, bit 8 asks for a
            // record that reads its coordinate sets from constants.
            if ((textureRecord.flags & 0x208) == 0 &&
                (!RegistersAgree(*block, slotTable) || !SpecularAgrees(*block, textureRecord, slotTable))) {
                key.flags |= 8;
                std::memcpy(words, &key, sizeof(words));
                pick = SelectTextureVariant(words);
            }
            exact = pick.exact;
        }
    }
    CShaderParameterTable* draw = stateManager != nullptr ? stateManager->drawTable : nullptr;
    if (draw == nullptr) return exact;
    // Read only now, because the upload choices must follow the record selected above.
    const std::uint32_t ef = textureRecord.flags;
    const float stages = set != nullptr ? static_cast<float>(block->stageCount) : 0.0f;
    SetShaderParamFloats(draw, kParamStageCount, &stages, 1);
    if ((ef & 2) != 0) UploadTextureTransforms(block);
    // Bit 0x10 lets one shader handle all default-entry cases by constant: {0, 0, 1, 1} for none,
    // {0, 1, 0, 1} when stage 0 supplies it, and {1, 0, 1, 0} for a sampler of its own.
    if ((ef & 0x10) != 0) {
        const std::int32_t e = DefaultEntry(*block);
        S_VECTOR4 value = {1, 0, 1, 0};
        if (e < 0) {
            value = {0, 0, 1, 1};
        } else if (e == 0 && block->stageCount != 0 && (ef & 0x140) != 0) {
            value = {0, 1, 0, 1};
        }
        SetShaderParamFloat4(draw, kParamSpecularMap, &value);
    }
    if ((ef & 0x102) != 0) {
        const std::uint16_t word = block->entryCount != 0 ? block->entries[0].secondaryCode : 0;
        const S_VECTOR4 value = MappingConstant(word, archive != nullptr ? archive->Header().pixelModel : 0);
        SetShaderParamFloat4(draw, kParamMapping, &value);
    }
    return exact;
}

// Expands the layout words of stages 1 and up into three vectors each; stage 0 has none. Callers
// must make sure drawTable is set, and n stays within kMaxEntries because SetMaterialBlock checks
// it.
void CShader::UploadTextureTransforms(const S_MATERIAL_BLOCK* block) {
    const std::uint32_t n = block->stageCount;
    if (n <= 1 || stateManager == nullptr) return;
    // Zeroed in full, including row 0 and the unused tail, so that the memcmp over the whole array
    // depends only on the words in use.
    std::uint16_t words[S_MATERIAL_BLOCK::kMaxEntries][2] = {};
    for (std::uint32_t i = 1; i < n; ++i) {
        words[i][0] = block->entries[i].layoutWords[0];
        words[i][1] = block->entries[i].layoutWords[1];
    }
    // The last words sent are kept in the state manager, so an unchanged layout skips the upload.
    // Anything else that writes these constants must also invalidate this copy.
    if (stateManager->transformEntryCount == n &&
        std::memcmp(stateManager->transformWords, words, sizeof(words)) == 0) {
        return;
    }
    std::memcpy(stateManager->transformWords, words, sizeof(words));
    stateManager->transformEntryCount = n;
    S_VECTOR4 vectors[(S_MATERIAL_BLOCK::kMaxEntries - 1) * 3] = {};
    for (std::uint32_t i = 1; i < n; ++i) {
        const std::uint16_t a = words[i][0];
        const std::uint16_t b = words[i][1];
        S_VECTOR4* out = &vectors[(i - 1) * 3];
        // Words past the table give zero vectors.
        if (a > 7 || b > 7) continue;
        const float* ta = kTransformRows[a];
        const float* tb = kTransformRows[b];
        // Interleaves the two table rows. Words 0 and 1 give {0, 1, 0, 0}, {1, 0, 0, 0} and a zero
        // vector. With n = 3, stage 2 starts at vector 3 and six vectors are sent.
        out[0] = {ta[0], tb[0], tb[1], ta[1]};
        out[1] = {ta[2], tb[2], tb[3], ta[3]};
        out[2] = {ta[4], ta[4], ta[4], tb[4]};
    }
    stateManager->drawTable->SetVectorArray(kParamTextureTransforms, static_cast<std::int32_t>((n - 1) * 3),
                                            vectors);
}

// Fills the sampler stages and coordinate sets from the block, following either the record's stage
// order or, with kFlagOwnMaterialForm, a packed order of its own. Clearing a bit in unknownStages
// marks that stage as decided, even when its texture is null.
void CShader::BindMaterialTextures() {
    const S_MATERIAL_BLOCK& block = materialBlock;
    CShaderParameterTable* draw = stateManager != nullptr ? stateManager->drawTable : nullptr;
    std::uint32_t filled = 0;
    if ((flags & kFlagOwnMaterialForm) == 0) {
        const std::uint32_t t = std::min<std::uint32_t>(textureRecord.textureCount, kSamplerStages);
        const std::uint32_t n = block.stageCount;
        // Covers every stage of the record, not just those the block fills. With 4 record textures
        // and 2 block stages, stages 2 and 3 get null textures and their own index as coordinate
        // set, and filled is 2.
        for (std::uint32_t i = 0; i < t; ++i) {
            const bool present = i < n;
            stageTextures[i] = present ? MaterialTexture(textureSet, block.entries[i].textureIndex) : nullptr;
            coordinateSets[i] =
                present ? static_cast<float>(block.entries[i].coordinateSet) : static_cast<float>(i);
            unknownStages &= ~(1u << i);
        }
        filled = std::min(n, t);
        const std::uint32_t ef = textureRecord.flags;
        // The default entry's texture goes in the stage right after the record's own textures, so
        // there must be one left. It is null when there is no default entry or when stage 0
        // already supplies it (0x140). This stage isn't counted in filled.
        if ((ef & 0x20) != 0 && t < static_cast<std::uint32_t>(kSamplerStages)) {
            const std::int32_t e = DefaultEntry(block);
            const bool none = e < 0 || (e == 0 && block.entryCount != 0 && (ef & 0x140) != 0);
            stageTextures[t] = none ? nullptr : MaterialTexture(textureSet, block.entries[e].textureIndex);
            if ((ef & 0x80) != 0 && e >= 0)
                coordinateSets[t] = static_cast<float>(block.entries[e].coordinateSet);
            unknownStages &= ~(1u << t);
        }
    } else if (block.entryCount == 0) {
        if (draw != nullptr) {
            const float zero = 0.0f;
            SetShaderParamFloats(draw, kParamStageCount, &zero, 1);
        }
    } else {
        const S_MATERIAL_TEXTURE_ENTRY& first = block.entries[0];
        if (first.secondaryCode == 1 || first.secondaryCode == 4) {
            stageTextures[0] = MaterialTexture(textureSet, first.textureIndex);
            coordinateSets[0] = first.coordinateSet;
            unknownStages &= ~1u;
            filled = 1;
            if (draw != nullptr) {
                const S_VECTOR4 value = MappingConstant(
                    first.secondaryCode, archive != nullptr ? archive->Header().pixelModel : 0);
                SetShaderParamFloat4(draw, kParamMapping, &value);
            }
            // Matching entries are packed without gaps: if only entries 1 and 3 qualify, they land
            // in stages 1 and 2. The stage number therefore differs from the entry index.
            for (std::uint32_t i = 1;
                 i < block.entryCount && filled < static_cast<std::uint32_t>(kSamplerStages); ++i) {
                const S_MATERIAL_TEXTURE_ENTRY& entry = block.entries[i];
                if (entry.secondaryCode != 1 || entry.layoutWords[1] != 4) continue;
                stageTextures[filled] = MaterialTexture(textureSet, entry.textureIndex);
                coordinateSets[filled] = entry.coordinateSet;
                unknownStages &= ~(1u << filled);
                ++filled;
            }
        }
        if (draw != nullptr) {
            const float stages = static_cast<float>(filled);
            SetShaderParamFloats(draw, kParamStageCount, &stages, 1);
        }
        // The packed count is known only after the loop, so a record of another size is replaced
        // here. The key gives all eight pairs the word 4, the value the loop requires of
        // layoutWords[1].
        if ((presence & Present(kAxisE)) != 0 && textureRecord.textureCount != filled) {
            S_SHADER_TEXTURE_RECORD key{};
            key.flags = (CoordinatesInOrder(block) ? 0u : 8u) | (first.secondaryCode == 4 ? 0x100u : 0u);
            key.textureCount = filled;
            for (auto& pair : key.pairs) {
                pair[0] = 4;
                pair[1] = 4;
            }
            std::uint32_t words[10];
            std::memcpy(words, &key, sizeof(words));
            SelectTextureVariant(words);
        }
    }
    filledStages = filled;
    // UploadCoordinateSets uses this count to decide how many coordinate sets to compare.
    materialSamplerCount = static_cast<std::int32_t>(filled);
}

// Binds the entries after the stages through their slots, the primary code in half 0 and the
// secondary code in half 1. One entry can fill two slots; if two entries name the same slot, the
// later one wins. It writes the same arrays as BindMaterialTextures, so for a shared stage the
// last call decides.
void CShader::ApplyMaterialEntries() {
    const S_MATERIAL_BLOCK& block = materialBlock;
    for (std::uint32_t i = block.stageCount; i < block.entryCount; ++i) {
        const S_MATERIAL_TEXTURE_ENTRY& entry = block.entries[i];
        const std::uint16_t codes[2] = {entry.primaryCode, entry.secondaryCode};
        for (int half = 0; half < 2; ++half) {
            if (codes[half] == 0) continue;
            const std::uint32_t index = ShaderBindingSlot(codes[half]);
            if (index >= kShaderBindingSlots) continue;
            S_SHADER_BINDING_SLOT& slot = slotTable.slots[half][index];
            if (slot.samplerStage < kNoStage) {
                stageTextures[slot.samplerStage] = MaterialTexture(textureSet, entry.textureIndex);
                unknownStages &= ~(1u << slot.samplerStage);
                samplerNames[slot.samplerStage] = slot.name;
            }
            if (slot.coordinateRegister < kNoRegister)
                coordinateSets[slot.coordinateRegister] = entry.coordinateSet;
            // Recorded even if the slot has neither a sampler nor a coordinate register.
            slot.materialEntry = static_cast<std::int16_t>(i);
        }
    }
    if (slotTable.highestRegister != 0) flags |= kFlagCoordinates;
}

// Sends the coordinate sets to the shader when the record reads them from constants (0x208). Run
// it after the methods that fill coordinateSets and materialSamplerCount, since later changes wait
// for the next call.
void CShader::UploadCoordinateSets() {
    if ((textureRecord.flags & 0x208) == 0 || stateManager == nullptr) return;
    // The larger of the two counts applies, capped at the eight floats available: 3 and 5 give 5,
    // while 3 and 12 give 8. The inner max keeps a negative sampler count from turning into a huge
    // unsigned value.
    const std::uint32_t count = std::min<std::uint32_t>(
        std::max<std::uint32_t>(std::min<std::uint32_t>(slotTable.highestRegister, 8),
                                static_cast<std::uint32_t>(std::max(materialSamplerCount, 0))),
        8);
    S_VECTOR4* stored = stateManager->constantBuffers->texIdx;
    float values[8];
    // Starts from the stored constants so that values past count go back unchanged, as both
    // vectors are always sent together.
    std::memcpy(values, stored, sizeof(values));
    bool changed = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (values[i] != coordinateSets[i]) {
            values[i] = coordinateSets[i];
            changed = true;
        }
    }
    if (!changed) return;
    S_VECTOR4 vectors[2];
    std::memcpy(vectors, values, sizeof(vectors));
    stateManager->drawTable->SetVectorArray(kParamCoordinateSets, 2, vectors);
}

}  // namespace zuno
