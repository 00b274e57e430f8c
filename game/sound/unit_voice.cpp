/*
 * Holds one pooled sound request for a unit, with a short list of pending cues and the last line
 * asked for; replacing the request releases the old one to the pool, while call-outs go to the
 * voice-line table.
 */
#include "game/sound/unit_voice.h"

#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/sound/voice_line_table.h"

void CUnitVoice::Stop() {
    RecordSeamCall("CUnitVoice::Stop");
    if (currentRequest != nullptr) SetCurrentRequest(nullptr);
}

void CUnitVoice::Update(float, CUnit*) {
    RecordSeamCall("CUnitVoice::Update");
}

// The new request must differ from the held one, which goes back to the pool before the pointer is
// replaced.
void CUnitVoice::SetCurrentRequest(CSeRequest* request) {
    RecordSeamCall("CUnitVoice::SetCurrentRequest");
    if (currentRequest != nullptr) GetSeManager().GetRequestPool().Release(currentRequest);
    currentRequest = request;
}

SPendingCue* CUnitVoice::QueueCue(const zuno::S_VECTOR4* source, std::int16_t mode, std::int16_t id) {
    if (pendingCueCount >= kMaxPendingCues) return nullptr;
    // The count is also the next free slot: with three pending, the cue fills slot 3.
    SPendingCue& cue = pendingCues[pendingCueCount++];
    cue.position = source != nullptr ? *source : zuno::S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    cue.id = id;
    cue.mode = mode;
    return &cue;
}

void CUnitVoice::SetRequest(CUnit* unit, std::int32_t line, std::int16_t priority, std::int32_t extra) {
    requestUnit = unit;
    requestLine = line;
    requestPriority = priority;
    requestExtra = extra;
}

void CUnitVoice::PlayCallOut(CUnit* unit, std::int32_t line, std::int32_t caller, std::int32_t called) {
    constexpr std::int16_t kCallOutPriority = 0;
    constexpr std::int32_t kCallOutKind = 1;
    SetRequest(unit, line, kCallOutPriority, called);
    CVoiceLineTable* lines = GetVoiceLineTable();
    if (line >= 0 && lines != nullptr) lines->PlayPairLine(0, caller, called, kCallOutKind, unit);
}
