// Least form: the record keeps only the unit's current voice line and the channel of its streamed clip;
// nothing of the unit's sounds, streamed clips or pending answers runs yet, and a stop only gives back the
// current line.
// The sounds and voices of one battle unit.
#pragma once

#include <cstdint>

class CSeRequest;

class CUnitVoice {
public:
    // Gives the current request back to the pool and keeps the new one (or none).
    void SetCurrentRequest(CSeRequest* request);
    // Stops what the voice plays: its current line goes back to the pool.
    void Stop();

    CSeRequest* currentRequest = nullptr;  // the line being said
    // The voice stream channel playing the unit's streamed clip (4: none) and the clip's voice id (-1: none).
    std::int16_t streamChannel = 4;
    std::int16_t streamVoice = -1;
};
