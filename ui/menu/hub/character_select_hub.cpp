/*
 * Start arms the hub, and the first Update after it asks the scene state manager for the way out:
 * a replace request for the menu loader, then the commit with the main menu's id. Before Start,
 * Update returns at once.
 */
#include "ui/menu/hub/character_select_hub.h"

#include "flow/scene_state_manager.h"
#include "game/seams/seam_log.h"

namespace {

constexpr std::int32_t kMenuLoadId = 29;
constexpr std::int32_t kMainMenuId = 23;

}  // namespace

std::int32_t CCharacterSelectHub::Init() {
    RecordSeamCall("CCharacterSelectHub::Init");
    return 1;
}

void CCharacterSelectHub::Start(std::int32_t /*page*/, std::int32_t argument, std::int32_t mode) {
    RecordSeamCall("CCharacterSelectHub::Start");
    started = 1;
    startArgument = argument;
    eventMode = mode;
    resultWord = 1;
    resetReady = 1;
}

void CCharacterSelectHub::Update(float /*step*/) {
    // Neither Start nor Release clears leaveRequested, so one hub object asks to leave at most
    // once.
    if (started == 0 || leaveRequested != 0) return;
    RecordSeamCall("CCharacterSelectHub::Leave");
    // Set before the requests, so the updates of later frames do not issue the transition again.
    leaveRequested = 1;
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestReplace(kMenuLoadId);
    manager.CommitTransition(kMainMenuId, 0, 0, 0);
}

void CCharacterSelectHub::PreDraw() {}

void CCharacterSelectHub::Draw(std::int32_t /*layer*/) {}

void CCharacterSelectHub::Release() {
    RecordSeamCall("CCharacterSelectHub::Release");
    started = 0;
}

void CCharacterSelectHub::RefreshCurrentPage() {}

void CCharacterSelectHub::RereadPages(std::int32_t /*refreshSelection*/) {}
