#include "engine/render/shader_accessory.h"

#include <cstring>

namespace zuno {
namespace {

// The registered creators in ascending hash order.
CShaderAccessoryCreator* g_creators = nullptr;

}  // namespace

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
    CShaderAccessoryCreator** link = &g_creators;
    while (*link != nullptr && (*link)->hash < hash) link = &(*link)->next;
    next = *link;
    *link = this;
}

CShaderAccessoryCreator::~CShaderAccessoryCreator() {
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

bool CShaderAccessory::IsNamed(const char* name, std::uint32_t nameHash) const {
    return entry != nullptr && entry->nameHash == nameHash &&
           std::strcmp(GetAccessoryName(*entry), name) == 0;
}

}  // namespace zuno
