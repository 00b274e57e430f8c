#include "game/sound/unit_voice.h"

#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"

void CUnitVoice::Stop() {
    RecordSeamCall("CUnitVoice::Stop");
    if (currentRequest != nullptr) SetCurrentRequest(nullptr);
}

void CUnitVoice::SetCurrentRequest(CSeRequest* request) {
    RecordSeamCall("CUnitVoice::SetCurrentRequest");
    if (currentRequest != nullptr) GetSeManager().GetRequestPool().Release(currentRequest);
    currentRequest = request;
}
