#include "ui/ui_overlay.h"

#include "game/seams/seam_log.h"

void SetUi2DState(std::uint32_t flags) {
    RecordSeamCall(flags == 16 ? "SetUi2DState(16)" : flags == 15 ? "SetUi2DState(15)" : "SetUi2DState");
}

CUiOverlayTextureList* GetUiOverlayTextureList() {
    static CUiOverlayTextureList list;
    return &list;
}
