#include "game/data/entry_availability.h"

#include "game/seams/seam_log.h"

int IsEntryAvailable(std::uint32_t /*character*/) {
    RecordSeamCall("IsEntryAvailable");
    return 1;
}

int IsExtraCharacterAllowed() {
    RecordSeamCall("IsExtraCharacterAllowed");
    return 0;
}
