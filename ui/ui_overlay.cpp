/*
 * Hands out one static list and records each request for it.
 */
#include "ui/ui_overlay.h"

#include "game/seams/seam_log.h"

CUiOverlayTextureList* GetUiOverlayTextureList() {
    RecordSeamCall("GetUiOverlayTextureList");
    static CUiOverlayTextureList list;
    return &list;
}
