#include "game/scene/event_scene.h"

#include "game/seams/seam_log.h"

void CEventScene::Unload(std::int32_t /*full*/) {
    RecordSeamCall("CEventScene::Unload");
    state = kStateClosed;
}

void CEventScene::DrawCaption(std::int32_t /*player*/) {
    RecordSeamCall("CEventScene::DrawCaption");
}
