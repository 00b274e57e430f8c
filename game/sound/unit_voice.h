// Least form: the record keeps only the unit's current voice line and the channel of its streamed clip;
// nothing of the unit's sounds, streamed clips or pending answers runs yet.
// The sounds and voices of one battle unit.
#pragma once

#include <cstdint>

class CSeRequest;

class CUnitVoice {
public:
    // Gives the current request back to the pool and keeps the new one (or none).
    void SetCurrentRequest(CSeRequest* request);

    CSeRequest* currentRequest = nullptr;  // the line being said
    // The voice stream channel playing the unit's streamed clip (4: none) and the clip's voice id (-1: none).
    std::int16_t streamChannel = 4;
    std::int16_t streamVoice = -1;
};
