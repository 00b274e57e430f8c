// The roster side of a mission objective: the enemy officers it picks as targets at run time, one per side
// slot, tagged while some objective still needs them; and clearing its officer, area and cell lists.
#include "game/event/mission_event_group.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/application.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"

namespace {

// gaugeFlags: the officer is someone's target; its special state's effects run (targeting skips it).
constexpr std::uint32_t kTargetTag = 0x200000;
constexpr std::uint32_t kSpecialEffectsOn = 0x2000000;
// An officer that no objective may pick.
constexpr std::uint64_t kUnpickableState = COfficer::kStateDefeated | COfficer::kStateWithdrawn |
                                           COfficer::kStatePlayerOfficer | COfficer::kStatePlayerSide;
// Bit number passed to HasExtFlagBit in PickTarget; a kind 2 officer without this bit never
// becomes a candidate.
constexpr std::uint32_t kExtPickableKind2 = 44;
// Bounds of PickTarget's two stack arrays. Once a list is full, later officers of the roster are
// passed over, so they cannot be drawn in that pick.
constexpr std::uint32_t kListACapacity = 30;
constexpr std::uint32_t kListBCapacity = 27;
// SetMode empties the leader slots for modes 2 to 5, but PickTarget treats only objectives in
// states 2 to 4 as having picks to hand over or forget.
constexpr std::uint8_t kReleaseFirst = 2;
constexpr std::uint8_t kReleaseLast = 5;
// Releasing objectives whose earlier pick slot 0 takes over.
constexpr std::uint8_t kPickedLast = 4;
// Battle mode (the set-up's game mode) in which hunting changes the music, and the mission switch that
// keeps it.
constexpr std::uint8_t kMusicGameMode = 2;
constexpr std::uint32_t kMissionSwitchKeepMusic = 0x4000;
constexpr float kMusicBusySeconds = 180.0f;
constexpr std::int32_t kNoMusicTrack = 255;
// Battle map icons: an officer (keyed by its own squad), an area, a cell.
constexpr std::int32_t kOfficerIcon = 38;
constexpr std::int32_t kAreaIcon = 37;
constexpr std::int32_t kCellIcon = 38;
// Cell coordinates count squares of this size and icons sit at their centres: cell x = 3 gives (3
// + 0.5) * 500 = 1750.
constexpr float kCellUnits = 500.0f;

COfficer* OfficerAt(std::uint32_t index) {
    // Answers null for an index outside the table, and the table itself may hold null. PickTarget
    // passes a stored target here without testing it for kNoLeader first, so it depends on this
    // check.
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || index >= static_cast<std::uint32_t>(roster->officerTable.count)) return nullptr;
    return static_cast<COfficer*>(roster->officerTable.items[index]);
}

// Calls f(objective) for every objective of every event group of the mission.
template <class F>
void ForEachObjective(F&& f) {
    // The walk cannot be stopped early: f runs for each objective found, so callers that search
    // keep their own "already found" variable. Without a mission or its groups f is not called at
    // all.
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || mission->eventGroups == nullptr) return;
    for (std::uint32_t g = 0; g < mission->eventGroupCount; ++g) {
        const CMissionEventGroup* group = mission->eventGroups[g];
        for (std::uint32_t i = 0; group != nullptr && i < CMissionEventGroup::kObjectives; ++i) {
            if (CMissionObjective* objective = group->GetObjective(i)) f(*objective);
        }
    }
}

bool IsReleasing(const CMissionObjective& objective, std::uint8_t last) {
    return objective.state >= kReleaseFirst && objective.state <= last;
}

bool IsCommander(const COfficer& officer) {
    return officer.IsLeader() != 0;
}

std::uint8_t BattleGameMode() {
    // Without a progress record the answer is 0, which differs from kMusicGameMode; SetMode then
    // picks nothing for slot 0 and leaves the music alone.
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

// The officer becomes a target: tagged, a team-0 officer may reach its top gauge level, and it is the team
// target of the objective.
void TagTarget(CMissionObjective& objective, COfficer& officer) {
    officer.gaugeFlags |= kTargetTag;
    if (officer.team == 0) officer.UnlockTopLevel();
    // The entry is chosen by the officer's own team, not by the slot the caller is filling.
    // PickTarget sets leaders separately, and ReleaseTarget later empties only leaders, so this
    // entry outlives a release.
    if (officer.team < CMissionObjective::kTargetSlots)
        objective.secondLeaders[officer.team] = static_cast<std::uint16_t>(officer.ownIndex);
}

// Once a hunted computer side has lost a commander, the battle music changes: the battle row's track.
void ChangeMusicForHunt() {
    const CBattleMission* mission = GetBattleMission();
    const CBattleRoster* roster = GetBattleRoster();
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    // A track that has played for less than 180 seconds is left to run on; silence or a
    // longer-playing track lets the change go ahead.
    if (roster == nullptr || (music.IsPlaying() && music.battleSeconds < kMusicBusySeconds)) return;
    if (mission != nullptr && (mission->switchBits & kMissionSwitchKeepMusic) != 0) return;
    bool commanderLost = false;
    for (std::int32_t i = 0; i < roster->officerTable.count && !commanderLost; ++i) {
        const auto* officer = static_cast<const COfficer*>(roster->officerTable.items[i]);
        // Team 0 is not looked at. One commander of another team without an active squad is
        // enough, and the loop ends there.
        commanderLost = officer != nullptr && officer->team != 0 && IsCommander(*officer) &&
                        officer->IsActiveWithSquad() == 0;
    }
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    if (!commanderLost || database == nullptr || record == nullptr) return;
    const std::uint32_t entry = record->battle.setup.stageEntry;
    if (entry >= std::size(database->battleRows)) return;
    const std::int32_t track = database->battleRows[entry].MusicTrack();
    if (track != kNoMusicTrack) music.Play(track, 0);
}

}  // namespace

// Empties the three lists and takes their icons off the map. An officer also listed in keep
// retains its marks and icon, but area and cell icons are removed whatever keep holds. keep may be
// null.
void CMissionObjective::ClearTargetLists(const CMissionObjective* keep) {
    IBattleHudService* hud = GetBattleHudService();
    for (SRecordOfficer& entry : officers) {
        const std::uint16_t index = entry.officer;
        // The index is read before this reset, since the marks and the icon below are still found
        // through it.
        entry = {kRecordNoOfficer, 0, 0};
        if (index == kRecordNoOfficer) continue;
        const bool kept =
            keep != nullptr && std::any_of(std::begin(keep->officers), std::end(keep->officers),
                                           [index](const SRecordOfficer& e) { return e.officer == index; });
        COfficer* officer = OfficerAt(index);
        if (kept || officer == nullptr) continue;
        officer->extA &= ~COfficer::kExtObjectiveMark;
        officer->extB &= ~COfficer::kExtObjectiveMark;
        if (hud != nullptr) hud->RemoveMapIcon(kOfficerIcon, officer->ownSquadIndex);
    }
    officerCount = 0;
    for (SRecordArea& entry : areas) {
        if (entry.area != kRecordNoArea && hud != nullptr) hud->RemoveMapIcon(kAreaIcon, entry.area);
        entry = {kRecordNoArea, kRecordNoAreaValue, 0};
    }
    areaCount = 0;
    for (std::uint32_t i = 0; i < kCells; ++i) {
        // Only the first cellCount entries have an icon to remove. The rest are merely reset,
        // because {0, 0} is also a possible cell and the values alone do not show whether an entry
        // is used.
        if (i < cellCount && hud != nullptr)
            hud->RemoveMapIconAt(kCellIcon, (cells[i].x + 0.5f) * kCellUnits,
                                 (cells[i].z + 0.5f) * kCellUnits);
        cells[i] = {0, 0};
    }
    cellCount = 0;
}

// Removes the first matching cell and closes the gap, so used entries stay contiguous from the
// front. With cells A, B, C, removing B leaves A, C and a count of 2. The map icon is not touched
// here.
void CMissionObjective::RemoveCell(std::int32_t x, std::int32_t z) {
    const std::uint32_t count = std::min<std::uint32_t>(cellCount, kCells);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (cells[i].x != x || cells[i].z != z) continue;
        // Source and destination overlap; std::copy allows this because the destination starts
        // before the source. For the last entry the range is empty and only the reset below acts.
        std::copy(cells + i + 1, cells + kCells, cells + i);
        cells[kCells - 1] = {0, 0};
        --cellCount;
        return;
    }
}

// Ids from kRecordNoOfficer upwards and slots out of range are ignored without notice. No tag is
// set here, unlike in PickTarget.
void CMissionObjective::SetTarget(std::uint16_t officer, std::uint32_t slot) {
    if (officer < kRecordNoOfficer && slot < kTargetSlots) leaders[slot] = officer;
}

// A slot out of range reads the same as an empty one.
std::uint16_t CMissionObjective::GetTarget(std::uint32_t slot) const {
    return slot < kTargetSlots ? leaders[slot] : kNoLeader;
}

void CMissionObjective::SetMode(std::uint8_t mode) {
    // Stored before any pick, because PickTarget walks the mission's objectives and judges them by
    // their state, which can include this one.
    state = mode;
    if (mode == kModeHunt) {
        for (std::uint32_t slot = 0; slot < kTargetSlots; ++slot) {
            // A slot that already has a leader keeps it, so setting the hunt mode again fills only
            // the gaps. Slot 0 is filled only in game mode 2.
            if (leaders[slot] != kNoLeader || (slot == 0 && BattleGameMode() != kMusicGameMode)) continue;
            PickTarget(slot);
        }
        if (BattleGameMode() == kMusicGameMode) ChangeMusicForHunt();
        return;
    }
    if (mode < kReleaseFirst || mode > kReleaseLast) return;
    for (std::uint32_t slot = 0; slot < kTargetSlots; ++slot) {
        if (leaders[slot] != kNoLeader) ReleaseTarget(slot, mode == kModeKeepTags);
    }
}

// Fills one leader slot. Slot 0 first tries to inherit a target; otherwise the roster is filtered
// into two lists and one officer is drawn at random. If nobody qualifies, the slot keeps its
// value.
void CMissionObjective::PickTarget(std::uint32_t slot) {
    if (slot >= kTargetSlots) return;
    if (slot == 0) {
        // Side 0 first takes over a target that an objective being released picked before.
        COfficer* taken = nullptr;
        // The first usable officer in group and objective order wins. Its target tag is not
        // tested, since an officer handed over may well still carry it.
        ForEachObjective([&taken](const CMissionObjective& other) {
            if (taken != nullptr || !IsReleasing(other, kPickedLast)) return;
            COfficer* officer = OfficerAt(other.secondLeaders[0]);
            if (officer != nullptr && (officer->gaugeFlags & kSpecialEffectsOn) == 0 &&
                officer->HasStateBit0() != 0 &&
                officer->HasState(COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut) == 0 &&
                officer->HasActiveSquad() != 0)
                taken = officer;
        });
        if (taken != nullptr) {
            TagTarget(*this, *taken);
            if (taken->ownIndex < kRecordNoOfficer) leaders[0] = static_cast<std::uint16_t>(taken->ownIndex);
            // Leaving here skips the clearing of secondLeaders further down, so the objective that
            // gave up the target still names it.
            return;
        }
    }
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    COfficer* listA[kListACapacity];
    COfficer* listB[kListBCapacity];
    std::uint32_t countA = 0;
    std::uint32_t countB = 0;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        auto* officer = static_cast<COfficer*>(roster->officerTable.items[i]);
        // Commanders are open to slot 0 only. The tag test keeps out officers that are already
        // targets.
        if (officer == nullptr || officer->team != slot || (slot != 0 && IsCommander(*officer)) ||
            officer->HasState(kUnpickableState) != 0 || officer->HasExtFlagBit31() != 0 ||
            officer->HasExtFlagBit30() != 0 || (officer->gaugeFlags & kTargetTag) != 0)
            continue;
        bool named = false;
        ForEachObjective([&](const CMissionObjective& other) {
            // An officer named for this slot by an objective is refused even after its tag is
            // gone, which stops a hunt from returning at once to a target just released.
            named = named || other.secondLeaders[slot] == officer->ownIndex;
        });
        if (named) continue;
        // Kinds 0 and 1 go to the preferred list; kind 2 needs its extra flag and goes to the
        // reserve. Other kinds are dropped.
        if (officer->kind <= 1 && countA < kListACapacity) {
            listA[countA++] = officer;
        } else if (officer->kind == 2 && officer->HasExtFlagBit(kExtPickableKind2) != 0 &&
                   countB < kListBCapacity) {
            listB[countB++] = officer;
        }
    }
    // Must follow the scan above, which still needs these names to refuse the old picks. They are
    // forgotten even when no candidate was found, so a later pick may choose those officers again.
    ForEachObjective([slot](CMissionObjective& other) {
        if (IsReleasing(other, kPickedLast)) other.secondLeaders[slot] = kNoLeader;
    });
    // The reserve counts only when the preferred list is empty: with 3 officers in listA and 5 in
    // listB, the draw is among the 3.
    COfficer** list = countA != 0 ? listA : listB;
    const std::uint32_t count = countA != 0 ? countA : countB;
    if (count == 0) return;
    // A single candidate is taken without drawing a random number.
    COfficer* chosen = list[count > 1 ? RandomBelow(static_cast<std::int32_t>(count)) : 0];
    TagTarget(*this, *chosen);
    if (chosen->ownIndex < kRecordNoOfficer) leaders[slot] = static_cast<std::uint16_t>(chosen->ownIndex);
}

void CMissionObjective::ReleaseTarget(std::uint32_t slot, bool keepTag) {
    if (slot >= kTargetSlots) return;
    const std::uint16_t released = leaders[slot];
    // Emptied before the search below, so that this objective's own entry does not count as
    // another holder of the officer.
    leaders[slot] = kNoLeader;
    if (released == kNoLeader || keepTag) return;
    bool named = false;
    ForEachObjective(
        [&](const CMissionObjective& other) { named = named || other.leaders[slot] == released; });
    COfficer* officer = OfficerAt(released);
    // The tag goes only when no objective has the officer as leader in this slot. Commanders keep
    // theirs, as do officers released with keepTag.
    if (!named && officer != nullptr && !IsCommander(*officer)) officer->gaugeFlags &= ~kTargetTag;
}

void CMissionObjective::CopyTargets(const CMissionObjective* source) {
    if (source == nullptr) return;
    // This list is copied whole, empty entries included, while the leaders below are overwritten
    // only where the source holds a valid officer. Tags are left as they are.
    std::copy(std::begin(source->secondLeaders), std::end(source->secondLeaders), std::begin(secondLeaders));
    for (std::uint32_t slot = 0; slot < kTargetSlots; ++slot) {
        if (source->leaders[slot] < kRecordNoOfficer) leaders[slot] = source->leaders[slot];
    }
}
