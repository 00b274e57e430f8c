#include "engine/render/shader_accessory.h"

#include <cstring>

namespace zuno {
namespace {

// The registered creators in ascending hash order.
CShaderAccessoryCreator* g_creators = nullptr;

}  // namespace

std::uint32_t HashAccessoryName(const char* name) {
    std::uint32_t hash = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        hash =
            hash * 27u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
    }
    return hash;
}

bool S_SHADER_ACCESSORY_ENTRY::FindOption(const char* key, std::int32_t* value) const {
    const std::uint32_t keyHash = HashAccessoryName(key);
    for (std::uint32_t i = 0; i < optionCount; ++i) {
        if (options[i].hash == keyHash) {
            *value = options[i].value;
            return true;
        }
    }
    return false;
}

std::int32_t S_SHADER_ACCESSORY_ENTRY::GetOption(const char* key, std::int32_t fallback) const {
    std::int32_t value = fallback;
    FindOption(key, &value);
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

std::int32_t CShaderAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_ENTRY&) const {
    return 0;
}

const CShaderAccessoryCreator* CShaderAccessoryCreator::Find(const S_SHADER_ACCESSORY_ENTRY& entry) {
    for (const CShaderAccessoryCreator* creator = g_creators;
         creator != nullptr && creator->hash <= entry.hash; creator = creator->next) {
        if (creator->hash == entry.hash && std::strcmp(creator->name, entry.name) == 0) return creator;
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
    return entry != nullptr && entry->hash == nameHash && std::strcmp(entry->name, name) == 0;
}

}  // namespace zuno
