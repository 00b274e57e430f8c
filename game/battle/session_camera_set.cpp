/*
 * Logs each call under its method's name, with a null bind logged as a detach, and stores the
 * table pointer without copying the table.
 */
#include "game/battle/session_camera_set.h"

#include "game/seams/seam_log.h"

int CSessionCameraSet::Setup() {
    RecordSeamCall("CSessionCameraSet::Setup");
    return 1;
}

void CSessionCameraSet::BindStageCameraTable(const std::uint8_t* table) {
    RecordSeamCall(table != nullptr ? "CSessionCameraSet::BindStageCameraTable"
                                    : "CSessionCameraSet::Detach");
    stageCameraTable = table;
}

void CSessionCameraSet::Reset() {
    RecordSeamCall("CSessionCameraSet::Reset");
}
