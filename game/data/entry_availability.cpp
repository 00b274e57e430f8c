/*
 * Records the question, then answers 0 whatever the game's state is.
 */
#include "game/data/entry_availability.h"

#include "game/seams/seam_log.h"

int IsExtraCharacterAllowed() {
    RecordSeamCall("IsExtraCharacterAllowed");
    return 0;
}
