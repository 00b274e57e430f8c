#include "game/scene/event_scene.h"

#include "game/seams/seam_log.h"

void CEventScene::Unload(std::int32_t /*full*/) {
    RecordSeamCall("CEventScene::Unload");
    state = kStateClosed;
}

int CEventScene::PollLoad() {
    RecordSeamCall("CEventScene::PollLoad");
    return loaded;
}

std::int32_t CEventScene::Start(CStageManager*) {
    RecordSeamCall("CEventScene::Start");
    if (startable == 0) return 0;
    state = kStatePlaying;
    return 1;
}
