#include "game/camera/game_camera.h"

#include "game/seams/seam_log.h"

CGameCamera::CGameCamera(const CGameCamera& source) : zuno::CCamera() {
    *this = source;
}

CGameCamera& CGameCamera::operator=(const CGameCamera& source) {
    CopyCameraBase(source);
    rotation = source.rotation;
    requestedAspect = source.requestedAspect;
    carriedWord = source.carriedWord;
    rotationValid = source.rotationValid;
    return *this;
}

void CGameCamera::CopyCameraBase(const zuno::CCamera& source) {
    RecordSeamCall("CGameCamera::CopyCameraBase");
    CopyCameraData(source);
}
