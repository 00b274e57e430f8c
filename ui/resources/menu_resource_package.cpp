#include "ui/resources/menu_resource_package.h"

#include "engine/core/dx9_graphics_device.h"
#include "game/seams/seam_log.h"
#include "ui/draw/command_buffer_2d.h"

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

void DrawPreviewBackdrop() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    if (device->Begin2D()) {
        Flush2DCommands(device);
        device->End2D();
    }
    // Applies targets flagged as changed and draws a pending batch before the clear.
    device->ClearView(zuno::kClearDepth, 0, 1.0f);
}
