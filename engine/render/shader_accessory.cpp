/*
 * Keeps the creators of shader accessories in one global list sorted by name hash, and gives
 * accessories their default hooks and their access to the shader they belong to. A creator links
 * itself in when constructed and out when destroyed, so it must be alive whenever an archive entry
 * is looked up. The base hooks accept and change nothing, so a derived accessory overrides just
 * what it needs. The free functions at the end read the shader, its state manager and its material
 * block, or place a texture on a stage for the next commit. The list is changed without a lock.
 */
#include "engine/render/shader_accessory.h"

#include <cstring>

#include "engine/core/dx9_tex_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {
namespace {

// The registered creators in ascending hash order.
CShaderAccessoryCreator* g_creators = nullptr;

}  // namespace

// Options are matched by hash alone, and the first match wins. On a miss *value is left untouched,
// which GetAccessoryOption relies on for its fallback.
bool FindAccessoryOption(const S_SHADER_ACCESSORY_HEAD& entry, const char* key, std::int32_t* value) {
    const std::uint32_t keyHash = HashAccessoryName(key);
    const S_SHADER_ACCESSORY_OPTION* options = GetAccessoryOptions(entry);
    for (std::uint32_t i = 0; i < entry.parameterCount; ++i) {
        if (options[i].nameHash == keyHash) {
            *value = static_cast<std::int32_t>(options[i].value);
            return true;
        }
    }
    return false;
}

std::int32_t GetAccessoryOption(const S_SHADER_ACCESSORY_HEAD& entry, const char* key,
                                std::int32_t fallback) {
    std::int32_t value = fallback;
    FindAccessoryOption(entry, key, &value);
    return value;
}

CShaderAccessoryCreator::CShaderAccessoryCreator(const char* name)
    : hash(HashAccessoryName(name)), name(name) {
    // Walking the links rather than the nodes lets the head be replaced like any other link. The
    // walk stops at the first hash that is not lower, so a creator with an equal hash goes in
    // front of the older one and is found first when the names match too.
    CShaderAccessoryCreator** link = &g_creators;
    while (*link != nullptr && (*link)->hash < hash) link = &(*link)->next;
    next = *link;
    *link = this;
}

CShaderAccessoryCreator::~CShaderAccessoryCreator() {
    // Leaves the list as it is when this creator is not in it.
    for (CShaderAccessoryCreator** link = &g_creators; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            return;
        }
    }
}

std::int32_t CShaderAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return 0;
}

const CShaderAccessoryCreator* CShaderAccessoryCreator::Find(const S_SHADER_ACCESSORY_HEAD& entry) {
    // The ascending order lets the search stop at the first hash above the entry's. The name is
    // compared as well, since two names can share a hash.
    for (const CShaderAccessoryCreator* creator = g_creators;
         creator != nullptr && creator->hash <= entry.nameHash; creator = creator->next) {
        if (creator->hash == entry.nameHash && std::strcmp(creator->name, GetAccessoryName(entry)) == 0)
            return creator;
    }
    return nullptr;
}

const S_SHADER_PARAMETER_DESC_NODE* CShaderAccessory::AttachParameters(
    const S_SHADER_PARAMETER_DESC_NODE* previous) {
    return previous;
}

CShaderParameterTable* CShaderAccessory::GetExtraParameterTable(IMemoryAllocator*) {
    return nullptr;
}

bool CShaderAccessory::Setup(CShader*) {
    return true;
}

bool CShaderAccessory::Begin(CShader*) {
    return true;
}

void CShaderAccessory::End(CShader*) {}

void CShaderAccessory::Apply(CShader*) {}

void CShaderAccessory::OnRegister(CShader*) {}

void CShaderAccessory::SetEffectParameter(std::int32_t, const S_TEXTURE_RECORD*, CDX9TexContext*, CShader*) {}

// The cheap hash test comes before the string compare. An accessory without an entry matches no
// name.
bool CShaderAccessory::IsNamed(const char* name, std::uint32_t nameHash) const {
    return entry != nullptr && entry->nameHash == nameHash &&
           std::strcmp(GetAccessoryName(*entry), name) == 0;
}

CParameterShaderAccessory::CParameterShaderAccessory(const S_SHADER_PARAMETER_DESC* descriptions,
                                                     std::uint32_t count)
    : node{nullptr, 0, count, descriptions} {}

// Numbers this node's parameters after those of the previous ones: with counts 3, 2 and 4 the
// nodes start at 0, 3 and 5. The returned node is a member, so the accessory must outlive the
// chain.
const S_SHADER_PARAMETER_DESC_NODE* CParameterShaderAccessory::AttachParameters(
    const S_SHADER_PARAMETER_DESC_NODE* previous) {
    node.next = previous;
    node.first = previous != nullptr ? previous->first + previous->count : 0;
    return &node;
}

void CAccessoryTexture::Keep(const S_TEXTURE_RECORD* newTexture, CDX9TexContext* newOwner) {
    // The new owner is referenced before the old one is released, so keeping the same owner again
    // cannot drop its count to 0 in between.
    if (newOwner != nullptr) newOwner->AddRef();
    if (owner != nullptr) owner->Release();
    texture = newTexture;
    owner = newOwner;
}

CShaderParameterTable* GetAccessoryParameterTable(CShader* shader) {
    return shader->parameterTables[0];
}

CShaderParameterTable* GetAccessoryStateTable(CShader* shader) {
    return shader->stateManager != nullptr ? shader->stateManager->drawTable : nullptr;
}

const S_CAMERA* GetAccessoryCamera(CShader* shader) {
    const CShaderStateManager* manager = shader->stateManager;
    return manager != nullptr && manager->viewBlock != nullptr ? manager->viewBlock->camera : nullptr;
}

// On false, *out is not written.
bool GetAccessoryWorldMatrix(CShader* shader, S_MATRIX44* out) {
    const CShaderStateManager* manager = shader->stateManager;
    if (manager == nullptr || manager->constantBuffers == nullptr) return false;
    // The first bone's slot holds the model's world matrix as the first three rows of its transpose.
    const S_VECTOR4* columns = manager->constantBuffers->mL2W;
    // Transposes back: each stored vector becomes a column, so its w lands in the bottom row. A
    // first vector of (1, 0, 0, 5) gives m[0][0] = 1 and m[3][0] = 5, the x translation.
    for (int c = 0; c < 3; ++c) {
        out->m[0][c] = columns[c].x;
        out->m[1][c] = columns[c].y;
        out->m[2][c] = columns[c].z;
        out->m[3][c] = columns[c].w;
    }
    out->m[0][3] = 0.0f;
    out->m[1][3] = 0.0f;
    out->m[2][3] = 0.0f;
    out->m[3][3] = 1.0f;
    return true;
}

bool GetAccessoryShadowMatrix(CShader* shader, S_MATRIX44* out) {
    const CShaderStateManager* manager = shader->stateManager;
    if (manager == nullptr || manager->constantBuffers == nullptr) return false;
    *out = manager->constantBuffers->mW2S[0];
    return true;
}

const S_SHADER_BINDING_HEAD* GetAccessoryBindingDescription(CShader* shader) {
    return shader->binding;
}

std::int32_t GetAccessoryMaterialSamplerCount(CShader* shader) {
    return shader->materialSamplerCount;
}

// Searches just the entries after the stage entries: with stageCount 2 and entryCount 5, entries 2
// to 4. When several match, the last one with a record wins.
const S_TEXTURE_RECORD* FindAccessoryMaterialTexture(CShader* shader, std::uint16_t code) {
    const CDX9TexContext* set = shader->textureSet;
    if (set == nullptr) return nullptr;
    // SetMaterialBlock keeps no block of more than 16 entries or with more stage entries than entries.
    const S_MATERIAL_BLOCK& block = shader->materialBlock;
    const S_TEXTURE_RECORD* found = nullptr;
    for (std::uint32_t i = block.stageCount; i < block.entryCount; ++i) {
        const S_MATERIAL_TEXTURE_ENTRY& entry = block.entries[i];
        if (entry.primaryCode != code || entry.textureIndex < 0) continue;
        const S_TEXTURE_RECORD* texture = set->GetRecord(static_cast<std::uint32_t>(entry.textureIndex));
        if (texture != nullptr) found = texture;
    }
    return found;
}

bool HasAccessoryMaterialTexture(CShader* shader, std::uint16_t code) {
    return FindAccessoryMaterialTexture(shader, code) != nullptr;
}

void SetAccessoryStageTexture(CShader* shader, std::uint16_t code, const S_TEXTURE_RECORD* texture) {
    const std::uint32_t slot = ShaderBindingSlot(code);
    // Code 0 is refused, and the slot is checked before it indexes the table. A slot without a
    // stage holds 16, which SetAccessorySamplerTexture then ignores.
    if (code == 0 || slot >= kShaderBindingSlots) return;
    SetAccessorySamplerTexture(shader, shader->slotTable.slots[0][slot].samplerStage, texture);
}

void SetAccessorySamplerTexture(CShader* shader, std::int32_t stage, const S_TEXTURE_RECORD* texture) {
    if (stage < 0 || stage >= CShader::kSamplerStages) return;
    shader->stageTextures[stage] = texture;
    // A known stage reaches the device at the shader's next commit.
    shader->unknownStages &= ~(1u << stage);
}

bool IsAccessoryLightMapSwitchOn(CShader*) {
    return true;
}

}  // namespace zuno
