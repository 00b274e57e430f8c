#include "game/scene/event_scene.h"

#include "game/seams/seam_log.h"

namespace {
constexpr std::int32_t kEntryFlagCount = 256;
constexpr std::uint8_t kEntryReached = 0x20;
std::uint8_t g_entryFlags[kEntryFlagCount + 1] = {};
}  // namespace

void CEventScene::Unload(std::int32_t /*full*/) {
    RecordSeamCall("CEventScene::Unload");
    state = kStateClosed;
}

void CEventScene::BeginLoad(std::int32_t /*scene*/, void* /*object*/) {
    RecordSeamCall("CEventScene::BeginLoad");
    loaded = 0;
    loadPending = 1;
}

int CEventScene::PollLoad() {
    RecordSeamCall("CEventScene::PollLoad");
    if (loadPending != 0) {
        loadPending = 0;
        loaded = 1;
    }
    return loaded;
}

void CEventScene::DrawCaption(std::int32_t /*player*/) {
    RecordSeamCall("CEventScene::DrawCaption");
}

void CEventScene::Skip() {
    RecordSeamCall("CEventScene::Skip");
}

std::uint8_t& ProgressEntryFlag(std::int32_t entry) {
    return entry >= 0 && entry < kEntryFlagCount ? g_entryFlags[entry] : g_entryFlags[kEntryFlagCount];
}

int IsProgressEntryEnabled(std::int32_t entry) {
    return entry >= 0 && entry < kEntryFlagCount && (g_entryFlags[entry] & kEntryReached) != 0 ? 1 : 0;
}

std::int32_t CEventScene::Start(CStageManager*) {
    RecordSeamCall("CEventScene::Start");
    if (startable == 0) return 0;
    state = kStatePlaying;
    return 1;
}

std::int32_t CEventScene::Update(float /*seconds*/) {
    RecordSeamCall("CEventScene::Update");
    if (state != kStatePlaying) return 0;
    state = kStateFinished;
    finished = 1;
    return 1;
}

void CEventScene::StartRequestScene(CStageManager* /*stage*/) {
    RecordSeamCall("CEventScene::StartRequestScene");
}

void CEventScene::EndRequestScene() {
    RecordSeamCall("CEventScene::EndRequestScene");
}

void CEventScene::StartPrepared(std::int32_t /*scene*/) {
    RecordSeamCall("CEventScene::StartPrepared");
}

std::int32_t CEventScene::IsReady() const {
    return 1;
}

void CEventScene::StopPrepared() {
    RecordSeamCall("CEventScene::StopPrepared");
}

void CEventScene::BindResources() {
    RecordSeamCall("CEventScene::BindResources");
}

void CEventScene::UnbindResources() {
    RecordSeamCall("CEventScene::UnbindResources");
}

void CEventScene::SetUpReplay() {
    RecordSeamCall("CEventScene::SetUpReplay");
}

void CEventScene::CleanUp() {
    RecordSeamCall("CEventScene::CleanUp");
}

void CEventScene::PlaceCamera() {
    RecordSeamCall("CEventScene::PlaceCamera");
}

void RequestEventScene(std::int32_t scene, std::int32_t argument) {
    RecordSeamCall("RequestEventScene");
    EventSceneCurrent = scene;
    EventSceneArgument = argument;
    EventSceneRequested = 1;
}
