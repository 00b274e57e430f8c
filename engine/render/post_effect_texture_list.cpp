/*
 * Keeps a post effect's textures in a fixed array filled from the front: entries below count are
 * in use, and lookups scan them in order. SetEntry adds or rewrites an entry by id, while the
 * input scene is found by the hash of its semantic. SetEntry and SetInputScene swap references
 * through Hold, whereas ReplaceTexture passes the old reference to its caller.
 */
#include "engine/render/post_effect_texture_list.h"

#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_param_hash.h"

namespace zuno {

namespace {

void Hold(CDX9Texture** slot, CDX9Texture* texture) {
    // Add before release: if the slot already holds this texture with its last reference, the
    // opposite order would destroy it.
    if (texture != nullptr) texture->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = texture;
}

}  // namespace

CPostEffectTextureList::CPostEffectTextureList(SPostEffectTextureEntry* storage, std::uint32_t capacity)
    : capacity(capacity), entries(storage) {
    for (std::uint32_t i = 0; i < capacity; ++i) entries[i] = {};
}

std::int32_t CPostEffectTextureList::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CPostEffectTextureList::Destroy() {
    // Entries are never removed, so those past count still hold null and need no release.
    for (std::uint32_t i = 0; i < count; ++i) Hold(&entries[i].texture, nullptr);
    count = 0;
    this->~CPostEffectTextureList();
}

bool CPostEffectTextureList::SetEntry(std::uint32_t id, CDX9Texture* texture, const char* name,
                                      const char* semantic) {
    SPostEffectTextureEntry* entry = nullptr;
    for (std::uint32_t i = 0; i < count && entry == nullptr; ++i) {
        if (entries[i].id == id) entry = &entries[i];
    }
    if (entry == nullptr) {
        if (count >= capacity) return false;
        entry = &entries[count++];
        entry->id = id;
    }
    // Only the pointers are stored, so both strings must outlive the entry.
    entry->name = name;
    entry->semantic = semantic;
    entry->nameHash = HashPostEffectParamName(name);
    entry->semanticHash = HashPostEffectParamName(semantic);
    Hold(&entry->texture, texture);
    return true;
}

CDX9Texture* CPostEffectTextureList::FindById(std::uint32_t id) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (entries[i].id == id) return entries[i].texture;
    }
    return nullptr;
}

CDX9Texture* CPostEffectTextureList::ReplaceTexture(std::uint32_t id, CDX9Texture* texture) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (entries[i].id != id) continue;
        // The old texture is not released here, as its reference now belongs to the caller. A null
        // answer can also mean that the entry was found but held no texture.
        CDX9Texture* old = entries[i].texture;
        if (texture != nullptr) texture->AddRef();
        entries[i].texture = texture;
        return old;
    }
    return nullptr;
}

SPostEffectTextureEntry* CPostEffectTextureList::FindInputScene() const {
    const std::uint32_t hash = HashPostEffectParamName("INPUT_SCENE");
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first match wins if several entries share the semantic.
        if (entries[i].semanticHash == hash) return &entries[i];
    }
    return nullptr;
}

CDX9Texture* CPostEffectTextureList::GetInputScene() const {
    const SPostEffectTextureEntry* entry = FindInputScene();
    return entry != nullptr ? entry->texture : nullptr;
}

bool CPostEffectTextureList::SetInputScene(CDX9Texture* texture) {
    SPostEffectTextureEntry* entry = FindInputScene();
    if (entry == nullptr) return false;
    Hold(&entry->texture, texture);
    return true;
}

}  // namespace zuno
