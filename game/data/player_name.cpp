#include "game/data/player_name.h"

#include "game/seams/seam_log.h"

// Logs each call as a seam, then returns a static literal.
const char* GetProgressPlayerName() {
    RecordSeamCall("GetProgressPlayerName");
    return "";
}
