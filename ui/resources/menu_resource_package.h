// The menu resource packages: one call loads everything a family of menu screens draws (a texture set with
// its layout, single pictures, the UI texture list, UI resource set members, icon strips, voices and the
// extra text table) and one call releases it. The menu texture set holder and the menu package are group
// sets 0 and 2, loaded on the "CStateMenuLoad" worker thread while the main thread reads the loaded flags;
// the hub package is loaded and released by its scene state on the main thread. Loading a loaded package
// and releasing an unloaded one do nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuno {
class CDX9TexContext;
class IMemoryAllocator;
}  // namespace zuno
class CTextureSet;

class CMenuTextureSetHolder {
public:
    static constexpr std::uint32_t kTextureBase = 3591;

    int IsLoaded() const { return loaded.load(std::memory_order_acquire); }
    // The texture set from the UI pool; 0 when it cannot be made or loaded.
    int Load();
    void Release();
    const CTextureSet* GetTextureSet() const { return textureSet; }

private:
    CTextureSet* textureSet = nullptr;
    std::atomic<std::int32_t> loaded{0};
};

class CMenuResourcePackage {
public:
    static constexpr std::uint32_t kTextureBase = 3585;
    static constexpr std::int32_t kPictureCount = 3;

    int IsLoaded() const { return loaded.load(std::memory_order_acquire); }
    // For the scene state the menus are loaded for; 0 only when the texture set cannot be made or loaded,
    // with what was loaded before it left in place.
    int Load(std::int32_t sceneState);
    void Release();
    const CTextureSet* GetTextureSet() const { return textureSet; }
    // Pictures 3797, 3798 and the language's of 3799 to 3803; null when missing.
    zuno::CDX9TexContext* GetPicture(std::int32_t index) const { return pictures[index]; }

private:
    zuno::IMemoryAllocator* ownerPool = nullptr;
    CTextureSet* textureSet = nullptr;
    zuno::CDX9TexContext* pictures[kPictureCount] = {};
    std::atomic<std::int32_t> loaded{0};
};

class CHubResourcePackage {
public:
    static constexpr std::uint32_t kTextureBase = 3587;

    int IsLoaded() const { return loaded; }
    // 0 only when the texture set cannot be made or loaded.
    int Load();
    void Release();
    const CTextureSet* GetTextureSet() const { return textureSet; }

private:
    CTextureSet* textureSet = nullptr;
    zuno::IMemoryAllocator* ownerPool = nullptr;
    std::int32_t loaded = 0;
};

CMenuTextureSetHolder& GetMenuTextureSetHolder();
CMenuResourcePackage& GetMenuResourcePackage();
CHubResourcePackage& GetHubResourcePackage();

// Drops the voice preload block, then preloads the 37 menu voices 3207 + 7i into the large pool.
void PreloadMenuVoices();

// Frees the menu screens' character preview, when one exists, after draining the background reader so that
// no job still uses it.
void DropCurrentPreview();
// The character preview's draw callback: the menu backdrop into the current target, then the depth buffer
// cleared, so that the preview model is drawn over the menu background. Main thread.
void DrawPreviewBackdrop();
