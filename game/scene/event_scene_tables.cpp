/*
 * Maps a set number to its loader and passes that loader's result on unchanged.
 */
#include "game/scene/event_scene_tables.h"

#include "game/scene/event_scene.h"

int LoadEventSceneTables(std::int32_t set) {
    switch (set) {
        case 0:
            return LoadScenePlacementMarkers();
        case 1:
            return 1;
        default:
            return 0;
    }
}
