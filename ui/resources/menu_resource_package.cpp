#include "ui/resources/menu_resource_package.h"

#include "game/seams/seam_log.h"

namespace {

CMenuTextureSetHolder g_menuTextureSetHolder;
CMenuResourcePackage g_menuResourcePackage;

}  // namespace

int CMenuTextureSetHolder::Load() {
    RecordSeamCall("CMenuTextureSetHolder::Load");
    loaded.store(1, std::memory_order_release);
    return 1;
}

void CMenuTextureSetHolder::Release() {
    RecordSeamCall("CMenuTextureSetHolder::Release");
    loaded.store(0, std::memory_order_release);
}

int CMenuResourcePackage::Load(std::int32_t /*sceneState*/) {
    RecordSeamCall("CMenuResourcePackage::Load");
    loaded.store(1, std::memory_order_release);
    return 1;
}

void CMenuResourcePackage::Release() {
    RecordSeamCall("CMenuResourcePackage::Release");
    loaded.store(0, std::memory_order_release);
}

CMenuTextureSetHolder& GetMenuTextureSetHolder() {
    return g_menuTextureSetHolder;
}

CMenuResourcePackage& GetMenuResourcePackage() {
    return g_menuResourcePackage;
}
