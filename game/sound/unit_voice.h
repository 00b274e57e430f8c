// Least form: the record keeps only the unit's current voice line; nothing of the unit's sounds, streamed
// clips or pending answers runs yet.
// The sounds and voices of one battle unit.
#pragma once

class CSeRequest;

class CUnitVoice {
public:
    // Gives the current request back to the pool and keeps the new one (or none).
    void SetCurrentRequest(CSeRequest* request);

    CSeRequest* currentRequest = nullptr;  // the line being said
};
