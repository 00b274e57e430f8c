#include "game/unit/unit.h"

#include "game/seams/seam_log.h"

void CUnit::AssignToPlayer(std::int32_t to) {
    RecordSeamCall("CUnit::AssignToPlayer");
    player = to;
}

void CUnit::ReleaseFromPlayer() {
    RecordSeamCall("CUnit::ReleaseFromPlayer");
    player = kNoPlayer;
}

void CUnit::AttachPlayerCamera(std::int32_t to, std::int32_t /*follow*/) {
    RecordSeamCall("CUnit::AttachPlayerCamera");
    cameraPlayer = to;
}

void CUnit::SetPlacement(const zuno::S_VECTOR4& where, const zuno::S_VECTOR4& facingTo) {
    RecordSeamCall("CUnit::SetPlacement");
    placement = where;
    facing = facingTo;
    position[0] = where.x;
    position[1] = where.y;
    position[2] = where.z;
}

void CUnit::SetModelDisplay(std::int32_t on) {
    RecordSeamCall("CUnit::SetModelDisplay");
    modelBits = on != 0 ? modelBits | kModelDisplayBits : modelBits & ~kModelDisplayBits;
}

void CUnit::SetModelHighlight(std::int32_t on) {
    RecordSeamCall("CUnit::SetModelHighlight");
    modelBits = on != 0 ? modelBits | kModelHighlightBit : modelBits & ~kModelHighlightBit;
}

void CUnit::RequestModelUpdate(std::int32_t half) {
    RecordSeamCall("CUnit::RequestModelUpdate");
    removalRequested = half != 0 ? half : 1;
}
