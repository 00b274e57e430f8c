#include "game/battle/stage_setup.h"

#include <algorithm>

#include "app/game_object.h"
#include "game/event/mission_file_format.h"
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

namespace {

std::uint32_t ReadU32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

// The officer placement count at the start of section 0; 0 when the file does not hold it.
std::uint32_t ReadPlacementCount(const std::uint8_t* file, std::uint32_t bytes) {
    const std::uint32_t descriptor =
        SMissionFileLayout::kSectionTable +
        SMissionFileLayout::kSectionSetup * SMissionFileLayout::kSectionDescriptorBytes;
    if (file == nullptr || bytes < descriptor + 8) return 0;
    const std::uint32_t offset = ReadU32(file + descriptor);
    const std::uint32_t length = ReadU32(file + descriptor + 4);
    if (length < 4 || offset > bytes || bytes - offset < 4) return 0;
    return std::min(ReadU32(file + offset + SMissionSetupSectionLayout::kPlacementCount),
                    CStageSetup::kMaxPlacements);
}

}  // namespace

CStageSetup* LoadStageSetup(const std::uint8_t* missionData, std::uint32_t /*layoutResourceId*/,
                            std::uint32_t prepareMode, std::uint32_t missionBytes) {
    RecordSeamCall("LoadStageSetup");
    if (g_slots[g_current] != nullptr) return nullptr;
    CStageSetup* setup = NewGameObject<CStageSetup>(GetDefaultGameAllocator());
    if (setup == nullptr) return nullptr;
    setup->prepareMode = prepareMode;
    setup->officerPlacementCount = ReadPlacementCount(missionData, missionBytes);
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

CStageSetup* StageSetup() {
    return IsStageSetupLoaded() != 0 ? g_slots[g_current] : nullptr;
}

int IsStageSetupLoaded() {
    return g_slots[g_current] != nullptr && g_loaded[g_current] != 0 ? 1 : 0;
}
