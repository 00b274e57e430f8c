#include "game/scene/event_scene_context.h"

#include "game/seams/seam_log.h"

namespace {
CEventSceneContext g_context;
bool g_created = false;
}  // namespace

int CEventSceneContext::Prepare(std::int32_t /*option*/) {
    RecordSeamCall("CEventSceneContext::Prepare");
    return 1;
}

void CEventSceneContext::LoadScene(std::int32_t /*scene*/) {
    RecordSeamCall("CEventSceneContext::LoadScene");
}

int CreateEventSceneContext(std::int32_t /*option*/) {
    RecordSeamCall("CreateEventSceneContext");
    g_created = true;
    return 1;
}

CEventSceneContext* GetEventSceneContext() {
    return g_created ? &g_context : nullptr;
}

void ReleaseEventSceneContext() {
    g_created = false;
}

void LoadEventSceneTexture() {
    RecordSeamCall("LoadEventSceneTexture");
}

void LoadEventScene(std::int32_t /*scene*/) {
    RecordSeamCall("LoadEventScene");
}

void FinishEventSceneLoad() {
    RecordSeamCall("FinishEventSceneLoad");
}
