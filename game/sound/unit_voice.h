// Least form: the record keeps only the unit's current voice line, the channel of its streamed clip and its
// pending cues; nothing of the unit's sounds, streamed clips or pending answers plays yet, a stop only
// gives back the current line, and the frame's update does nothing.
// The sounds and voices of one battle unit.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CSeRequest;
class CUnit;

// A sound cue waiting for the voice state's step: where it sounds, its id (below 0: a common cue) and its
// mode (0 from the unit, -1 at a position).
struct SPendingCue {
    zuno::S_VECTOR4 position;
    std::int16_t id;
    std::int16_t mode;
};

class CUnitVoice {
public:
    // Gives the current request back to the pool and keeps the new one (or none).
    void SetCurrentRequest(CSeRequest* request);
    // Stops what the voice plays: its current line goes back to the pool.
    void Stop();
    // The frame's sounds of `unit` (null for the battle's world attacks): timed sounds, the current line,
    // motion sounds, voice lines and the queued cues.
    void Update(float step, CUnit* unit);

    static constexpr std::uint8_t kMaxPendingCues = 4;

    // Appends a cue at the source's position ((0, 0, 0, 1) without a source); null, and nothing queued, when
    // four are pending.
    SPendingCue* QueueCue(const zuno::S_VECTOR4* source, std::int16_t mode, std::int16_t id);

    // Keeps the request of `unit` to say `line` at `priority` with its extra word, for the voice services.
    void SetRequest(CUnit* unit, std::int32_t line, std::int16_t priority, std::int32_t extra);

    // The call-out of `unit` (voice key `caller`) to the support character it brought in (voice key `called`):
    // `line` is 48 + the called key's place in the voice-line table's pair list, or -1 when it is not listed.
    // The line is kept as the voice's request and, when listed, said as the caller's pair line to `called`.
    void PlayCallOut(CUnit* unit, std::int32_t line, std::int32_t caller, std::int32_t called);

    CSeRequest* currentRequest = nullptr;  // the line being said
    // The line requested last: who says it (null: none), the line, its priority and extra word.
    CUnit* requestUnit = nullptr;
    std::int32_t requestLine = -1;
    std::int16_t requestPriority = 0;
    std::int32_t requestExtra = 0;
    // The voice stream channel playing the unit's streamed clip (4: none) and the clip's voice id (-1: none).
    std::int16_t streamChannel = 4;
    std::int16_t streamVoice = -1;
    SPendingCue pendingCues[kMaxPendingCues] = {};
    std::uint8_t pendingCueCount = 0;
    // Set on a support unit whose caller called it out by name; cleared when the unit is released.
    std::uint8_t calledOut = 0;
};
