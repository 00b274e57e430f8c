/*
 * Leaves every character without a victory scene and marks the shared scene request ready to
 * start.
 */
#include "game/scene/event_scene_start.h"

#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"

std::int32_t PickVictoryEventScene(std::uint32_t /*characterId*/) {
    RecordSeamCall("PickVictoryEventScene");
    return kNoVictoryScene;
}

void ArmEventSceneStart() {
    EventSceneRequest.startReady = 1;
}
