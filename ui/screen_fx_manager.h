// The screen effect layers; for now a stand-in that records its calls.
#pragma once

#include "game/flow/seam_log.h"

class CScreenFxManager {
public:
    // Resets the fade layer's record, places it in its slot with its mode and jumps it to the idle end:
    // the screen is uncovered.
    void ClearFade() { RecordSeamCall("CScreenFxManager::ClearFade"); }
};

inline CScreenFxManager* GetScreenFxManager() {
    static CScreenFxManager manager;
    return &manager;
}
