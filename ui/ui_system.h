// The UI system's process-wide state; for now a stand-in that records its calls.
#pragma once

#include "game/flow/seam_log.h"

// Clears the UI's start record (and with it the per-state resource mask table) for a new run.
inline void ResetUiStartRecord() {
    RecordSeamCall("ResetUiStartRecord");
}
