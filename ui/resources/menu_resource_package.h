// Least form: the packages load nothing yet; Load only marks them loaded and Release unmarks them.
// The menu resource package (the images and strips the menus of a scene state need) and the holder of the
// menus' texture set, two of the UI resource group sets. Loaded on the "CStateMenuLoad" worker thread while
// the main thread reads the loaded flags.
#pragma once

#include <atomic>
#include <cstdint>

class CMenuTextureSetHolder {
public:
    int IsLoaded() const { return loaded.load(std::memory_order_acquire); }
    int Load();
    void Release();

private:
    std::atomic<std::int32_t> loaded{0};
};

class CMenuResourcePackage {
public:
    int IsLoaded() const { return loaded.load(std::memory_order_acquire); }
    // For the scene state the menus are loaded for.
    int Load(std::int32_t sceneState);
    void Release();

private:
    std::atomic<std::int32_t> loaded{0};
};

CMenuTextureSetHolder& GetMenuTextureSetHolder();
CMenuResourcePackage& GetMenuResourcePackage();

// The character preview's draw callback: the menu backdrop into the current target, then the depth buffer
// cleared, so that the preview model is drawn over the menu background. Main thread.
void DrawPreviewBackdrop();
