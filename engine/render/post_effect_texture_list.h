// The textures a post effect's functors read and write, by the pack's texture index: each entry keeps its
// names and their hashes and holds one reference on its texture. The list is built in place in its post
// effect's block over entry storage placed behind it. Render thread only.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CDX9Texture;

inline constexpr std::uint32_t kPostEffectTextureFree = 0x7FFFFFFF;

struct SPostEffectTextureEntry {
    std::uint32_t id = kPostEffectTextureFree;  // the pack's texture index
    const char* name = nullptr;
    const char* semantic = nullptr;
    std::uint32_t nameHash = 0;  // 0 for an absent name
    std::uint32_t semanticHash = 0;
    CDX9Texture* texture = nullptr;  // one reference
};

class CPostEffectTextureList : public CResource {
public:
    // Over capacity entries of storage, which outlives the list.
    CPostEffectTextureList(SPostEffectTextureEntry* storage, std::uint32_t capacity);
    CPostEffectTextureList(const CPostEffectTextureList&) = delete;
    CPostEffectTextureList& operator=(const CPostEffectTextureList&) = delete;

    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    // Releases the textures; the memory is the post effect's.
    void Destroy() override;

    // Replaces the entry of that id (names, hashes and texture, which gains a reference) or appends one;
    // false when the list is full.
    bool SetEntry(std::uint32_t id, CDX9Texture* texture, const char* name, const char* semantic);
    CDX9Texture* FindById(std::uint32_t id) const;
    // Gives the entry of that id the texture (which gains a reference) and hands the caller the list's
    // reference on the texture it held; without such an entry nothing changes and null is answered.
    CDX9Texture* ReplaceTexture(std::uint32_t id, CDX9Texture* texture);
    // The texture of the entry whose semantic is "INPUT_SCENE"; null without one.
    CDX9Texture* GetInputScene() const;
    // Gives the input-scene entry this texture; false when the list has no such entry.
    bool SetInputScene(CDX9Texture* texture);

    std::uint32_t GetCount() const { return count; }
    std::uint32_t GetCapacity() const { return capacity; }
    const SPostEffectTextureEntry& GetEntry(std::uint32_t i) const { return entries[i]; }

private:
    ~CPostEffectTextureList() override = default;
    SPostEffectTextureEntry* FindInputScene() const;

    std::int32_t refCount = 1;
    std::uint32_t capacity;
    std::uint32_t count = 0;
    SPostEffectTextureEntry* entries;
};

}  // namespace zuno
