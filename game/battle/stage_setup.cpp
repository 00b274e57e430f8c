#include "game/battle/stage_setup.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {

std::uint32_t g_current = 0;
CStageSetup* g_slots[kStageSetupSlots] = {};
std::uint8_t g_loaded[kStageSetupSlots] = {};

}  // namespace

CStageSetup::~CStageSetup() = default;

void SelectStageSetupSlot(std::uint32_t slot) {
    if (slot < kStageSetupSlots) g_current = slot;
}

std::uint32_t GetStageSetupSlot() {
    return g_current;
}

CStageSetup* LoadStageSetup(const std::uint8_t* missionData, std::uint32_t /*layoutResourceId*/,
                            std::uint32_t prepareMode) {
    RecordSeamCall("LoadStageSetup");
    if (g_slots[g_current] != nullptr) return nullptr;
    CStageSetup* setup = NewGameObject<CStageSetup>(GetDefaultGameAllocator());
    if (setup == nullptr) return nullptr;
    setup->prepareMode = prepareMode;
    g_slots[g_current] = setup;
    if (missionData == nullptr) ReleaseStageSetup();
    if (g_slots[g_current] != nullptr) g_loaded[g_current] = 1;
    return g_slots[g_current];
}

void ReleaseStageSetup() {
    RecordSeamCall("ReleaseStageSetup");
    CStageSetup* setup = g_slots[g_current];
    if (setup == nullptr) return;
    DeleteGameObject(setup, GetDefaultGameAllocator());
    g_slots[g_current] = nullptr;
    g_loaded[g_current] = 0;
}

int IsStageSetupLoaded() {
    return g_slots[g_current] != nullptr && g_loaded[g_current] != 0 ? 1 : 0;
}
