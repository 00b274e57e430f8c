/*
 * Chooses where a profile goes next. The first Update after Enter pushes the introduction scene if
 * one is due; otherwise Update replaces this state with character select. After the scene pops,
 * Resume has cleared `firstPass`, so the next Update goes on to character select instead of
 * pushing the scene again.
 */
#include "flow/state_hub_entry.h"

#include <cstring>
#include <iterator>

#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"

namespace {

constexpr std::int32_t kCharacterSelectId = 33;
constexpr std::int32_t kEventSceneId = 14;
constexpr std::uint32_t kDueItemState = 2;
constexpr std::int32_t kDueSlotValue = 36;

const SProfileBlock* CurrentSlot() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? &record->profile.Current() : nullptr;
}

}  // namespace

bool IsHubIntroductionDue() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    const SProfileBlock* slot = CurrentSlot();
    if (record == nullptr || database == nullptr || slot == nullptr) return false;
    const std::uint32_t character = slot->selectedItem;
    // The range check must come first, because the second half indexes itemRows with the same
    // value. A row whose value0 is not 0 has no introduction due.
    if (character >= std::size(database->itemRows) || database->itemRows[character].value0 != 0) return false;
    return record->profile.GetItemState(character) == kDueItemState &&
           record->profile.FindSlotValue(character) == kDueSlotValue;
}

std::int32_t GetHubIntroductionScene() {
    const CParamDatabase* database = GetParamDatabase();
    const SProfileBlock* slot = CurrentSlot();
    if (database == nullptr || slot == nullptr) return -1;
    const auto& rows = database->file12907Table1;
    if (slot->entryRow >= rows.size()) return -1;
    std::int32_t scene = 0;
    // The scene number is the first four bytes of the row, copied out so that the row needs no
    // particular alignment.
    std::memcpy(&scene, rows[slot->entryRow].data(), sizeof(scene));
    return scene;
}

void CStateHubEntry::Enter(std::int32_t a, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    argument = a;
    firstPass = 1;
}

std::int32_t CStateHubEntry::Update(float /*step*/) {
    CSceneStateManager& manager = GetSceneStateManager();
    // Only an argument of 1 can lead to the introduction; other values go straight to character
    // select.
    if (firstPass == 1 && argument == 1 && IsHubIntroductionDue()) {
        // The event scene pops back here, and Resume clears the first pass.
        manager.RequestPush(kEventSceneId);
        manager.CommitTransition(GetHubIntroductionScene(), 0, 0, 0);
        return 0;
    }
    manager.RequestReplace(kCharacterSelectId);
    // The argument received in Enter is handed on as the second value.
    manager.CommitTransition(1, argument, 0, 0);
    return 0;
}

void CStateHubEntry::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    firstPass = 0;
}
