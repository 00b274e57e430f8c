#include "game/scene/event_scene_tables.h"

#include "game/seams/seam_log.h"

int LoadEventSceneTables(std::int32_t set) {
    switch (set) {
        case 0:
            RecordSeamCall("LoadEventSceneTables(0)");
            return 1;
        case 1:
            RecordSeamCall("LoadEventSceneTables(1)");
            return 1;
        default:
            return 0;
    }
}
