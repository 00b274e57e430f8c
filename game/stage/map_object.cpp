#include "game/stage/map_object.h"

#include "game/seams/seam_log.h"

void CMapObject::TakeViewEntry(StageRenderContext* /*context*/, const void* /*entry*/) {
    RecordSeamCall("CMapObject::TakeViewEntry");
}

void CMapObject::OnNotSeen() {}

void CMapObject::OnStageLoaded(StageRenderContext* /*context*/) {
    RecordSeamCall("CMapObject::OnStageLoaded");
}

void CMapObject::UpdateViewVisibility(std::int32_t /*view*/) {}

const float* CMapObject::GetLightRecord() const {
    return nullptr;
}

std::int32_t CMapObject::GetDisplayState() const {
    const bool a = (instanceFlags & kDisplayFlagA) != 0;
    const bool b = (instanceFlags & kDisplayFlagB) != 0;
    if (a && b) return 2;
    if (a) return 1;
    if (b) return 0;
    return 3;
}

void CMapObject::SetDisplayState(std::int32_t state) {
    constexpr std::uint32_t kStateFlags[4] = {kDisplayFlagB, kDisplayFlagA, kDisplayFlagA | kDisplayFlagB,
                                              kDisplayFlagHidden3};
    if (state < 0 || state > 3) return;
    instanceFlags = (instanceFlags & ~(kDisplayFlagA | kDisplayFlagB | kDisplayFlagHidden3)) | kStateFlags[state];
}

void CMapObject::SetGateState(std::int32_t state) {
    if (type == kGateType) gateState = state;
}

void UpdateNearestMapObjects(float /*frames*/) {
    RecordSeamCall("UpdateNearestMapObjects");
}
