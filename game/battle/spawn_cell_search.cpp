#include "game/battle/spawn_cell_search.h"

#include "game/seams/seam_log.h"

void BuildRingTemplate() {
    RecordSeamCall("BuildRingTemplate");
}
