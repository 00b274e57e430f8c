#include "game/event/event_condition.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/memory_allocator.h"
#include "game/event/event_condition_field.h"
#include "game/event/event_condition_mission.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kConditionAllocInfo = {CEventCondition::kAllocationTag, 0};

template <typename T>
CEventCondition* Make(zuno::IMemoryAllocator* allocator) {
    void* memory = allocator->Allocate(static_cast<std::int32_t>(sizeof(T)), &kConditionAllocInfo);
    return memory != nullptr ? new (memory) T() : nullptr;
}

// The catalogue: the class of every condition type; null for a type it does not hold.
CEventCondition* MakeForType(zuno::IMemoryAllocator* allocator, std::uint32_t type) {
    switch (type) {
        case 0:
            return Make<OfficerInCellRect>(allocator);
        case 1:
            return Make<OfficerKoCount>(allocator);
        case 2:
            return Make<PlayerKoSinceCounter>(allocator);
        case 3:
            return Make<OfficerDefeatedBy>(allocator);
        case 4:
            return Make<OfficerSquadStrength>(allocator);
        case 5:
            return Make<OfficerUnitState>(allocator);
        case 6:
            return Make<OfficerStatus>(allocator);
        case 7:
            return Make<EventStarted>(allocator);
        case 8:
            return Make<OfficerInBlockRect>(allocator);
        case 9:
            return Make<TeamOfficerInBlockRect>(allocator);
        case 10:
            return Make<OfficerAlertBit>(allocator);
        case 11:
            return Make<OfficerDistance>(allocator);
        case 12:
            return Make<OfficerExtFlag>(allocator);
        case 13:
            return Make<OfficerTeam>(allocator);
        case 14:
            return Make<GroupTimerElapsed>(allocator);
        case 15:
            return Make<GroupCounterValue>(allocator);
        case 16:
            return Make<GroupCounterRatio>(allocator);
        case 17:
            return Make<MissionSwitch>(allocator);
        case 18:
            return Make<Inert18>(allocator);
        case 19:
            return Make<PlayerCount>(allocator);
        case 20:
            return Make<SceneMode>(allocator);
        case 21:
            return Make<Inert21>(allocator);
        case 22:
            return Make<Inert22>(allocator);
        case 23:
            return Make<Inert23>(allocator);
        case 24:
            return Make<Inert22>(allocator);
        case 25:
            return Make<GateState>(allocator);
        case 26:
            return Make<Inert26>(allocator);
        case 27:
            return Make<MapObjectsStateInRect>(allocator);
        case 28:
            return Make<Inert28>(allocator);
        case 29:
            return Make<OfficerUnitChainIndex>(allocator);
        case 30:
            return Make<ProgressLevel>(allocator);
        case 31:
            return Make<ProgressStateBit>(allocator);
        case 32:
            return Make<PlayerCharacter>(allocator);
        case 33:
            return Make<MapObjectsDisplayInRect>(allocator);
        case 34:
            return Make<AreaOwner>(allocator);
        case 35:
            return Make<TeamAreaCount>(allocator);
        case 36:
            return Make<AreaActive>(allocator);
        case 37:
            return Make<AreaCaptainStatus>(allocator);
        case 38:
            return Make<MapObjectDisplayState>(allocator);
        case 39:
            return Make<StageSequenceActive>(allocator);
        case 40:
            return Make<OfficerInArea>(allocator);
        case 41:
            return Make<AreaKind>(allocator);
        case 42:
            return Make<OfficerUnitVariant>(allocator);
        case 43:
            return Make<Inert43>(allocator);
        case 44:
            return Make<Constant>(allocator);
        case 45:
            return Make<ObjectiveState>(allocator);
        case 46:
            return Make<ObjectiveCount>(allocator);
        case 47:
            return Make<MapObjectGateState>(allocator);
        case 48:
            return Make<AreaFirstFlagBit>(allocator);
        case 49:
            return Make<AreaSecondFlagBit>(allocator);
        case 50:
            return Make<OfficerUnitActionAttribute>(allocator);
        case 51:
            return Make<PlayerFocus>(allocator);
        case 52:
            return Make<EventFinished>(allocator);
        case 53:
            return Make<Inert22>(allocator);
        case 54:
            return Make<ConstantCompare>(allocator);
        case 55:
            return Make<Inert55>(allocator);
        case 56:
            return Make<OfficerUnitAttributeOne>(allocator);
        case 57:
            return Make<DefeatCount>(allocator);
        case 58:
            return Make<CommanderState>(allocator);
        case 59:
            return Make<OfficerCharacterReady>(allocator);
        case 60:
            return Make<CollectionEntryFlag>(allocator);
        case 61:
            return Make<AreaStatus>(allocator);
        case 62:
            return Make<AreaSecondFlagBitWide>(allocator);
        case 63:
            return Make<GroupResultCount>(allocator);
        case 64:
            return Make<GroupResult>(allocator);
        case 65:
            return Make<OpenCounter>(allocator);
        case 66:
            return Make<OfficersLinked>(allocator);
        case 67:
            return Make<OfficerNearStagePoint>(allocator);
        case 68:
            return Make<TeamOfficerCount>(allocator);
        case 69:
            return Make<TeamOfficerInArea>(allocator);
        case 70:
            return Make<ControllerEventCount>(allocator);
        case 71:
            return Make<OfficerInTeamSlot>(allocator);
        case 72:
            return Make<OfficerAiWord>(allocator);
        case 73:
            return Make<Inert73>(allocator);
        case 74:
            return Make<ObjectiveSlotFlag>(allocator);
        case 75:
            return Make<MapObjectValue>(allocator);
        case 76:
            return Make<AreaHealthPercent>(allocator);
        case 77:
            return Make<OfficerCharacter>(allocator);
        case 78:
            return Make<OfficerInAreaByIds>(allocator);
        case 79:
            return Make<SubModeValue>(allocator);
        case 80:
            return Make<RouteToAreaByIds>(allocator);
        case 81:
            return Make<RouteBetweenOfficers>(allocator);
        case 82:
            return Make<OfficerUnitChainStep>(allocator);
        case 83:
            return Make<RouteToArea>(allocator);
        case 84:
            return Make<OfficerUnitActionKind>(allocator);
        case kConditionTypeAnyOf:
        case kConditionTypeAllOf:
            return Make<ConditionGroup>(allocator);
        default:
            return nullptr;
    }
}

bool IsCatalogueType(std::uint32_t type) {
    return type < CEventCondition::kUnsetType || type == kConditionTypeAnyOf || type == kConditionTypeAllOf;
}

}  // namespace

CEventCondition::CEventCondition()
    : result(kNotMet), type(kUnsetType), groupIndex(0), officerBase(0), officerCount(0), entry{} {}

void CEventCondition::Terminate() {}

int CEventCondition::WantsRecheck() const {
    return 0;
}

std::uint32_t CEventCondition::GetChildCount() const {
    return 0;
}

int CEventCondition::TestOfficer(COfficer* /*officer*/) {
    return 0;
}

std::uint16_t CEventCondition::Param(std::uint32_t n) const {
    if (n < 1 || n > SEventEntryLayout::kParamCount) return 0;
    const std::uint32_t at = SEventEntryLayout::kParams + 2 * (n - 1);
    return static_cast<std::uint16_t>(entry[at] | (entry[at + 1] << 8));
}

namespace {

// The roster's player entries (none without a roster; a result byte holds one bit for each of at most
// eight), and the officer table's entry of an index.
std::int32_t PlayerEntries(const CBattleRoster* roster) {
    return roster != nullptr ? std::min(roster->playerTable.count, 8) : 0;
}

COfficer* TableOfficer(const CBattleRoster* roster, std::uint32_t index) {
    return roster != nullptr ? roster->GetOfficer(index) : nullptr;
}

}  // namespace

int CEventCondition::EvaluateForOfficer(std::uint32_t officerIndex) {
    CBattleRoster* roster = GetBattleRoster();
    if (!IsPlayerPlaceholder(officerIndex)) {
        if (TestOfficer(TableOfficer(roster, officerIndex)) != 0) result = kMet;
        return 1;
    }
    std::uint8_t bits = 0;
    for (std::int32_t i = 0; i < PlayerEntries(roster); ++i) {
        COfficer* officer = roster->GetPlayerOfficer(static_cast<std::uint32_t>(i));
        if (officer != nullptr && TestOfficer(officer) != 0) bits |= static_cast<std::uint8_t>(1u << i);
    }
    result = bits;
    return 1;
}

int CEventCondition::EvaluateForEveryPlayer(std::uint32_t officerIndex) {
    CBattleRoster* roster = GetBattleRoster();
    if (!IsPlayerPlaceholder(officerIndex)) {
        if (TestOfficer(TableOfficer(roster, officerIndex)) != 0) result = kMet;
        return 1;
    }
    std::uint8_t every = kMet;
    for (std::int32_t i = 0; i < PlayerEntries(roster); ++i) {
        COfficer* officer = roster->GetPlayerOfficer(static_cast<std::uint32_t>(i));
        if (officer != nullptr && TestOfficer(officer) == 0) every = kNotMet;
    }
    result = every;
    return 1;
}

CEventCondition* CreateEventCondition(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                      std::uint32_t groupIndex, std::uint32_t officerBase,
                                      std::uint32_t officerCount) {
    if (allocator == nullptr || entry == nullptr) return nullptr;
    const std::uint32_t type = static_cast<std::uint32_t>(entry[0] | (entry[1] << 8));
    if (!IsCatalogueType(type)) return nullptr;
    CEventCondition* condition = MakeForType(allocator, type);
    if (condition == nullptr) return nullptr;
    std::memcpy(condition->entry, entry, CEventCondition::kEntryBytes);
    condition->type = type;
    condition->groupIndex = static_cast<std::uint8_t>(groupIndex);
    condition->officerBase = static_cast<std::uint8_t>(officerBase);
    condition->officerCount = static_cast<std::uint8_t>(officerCount);
    if (condition->Init(entry) != 0) return condition;
    DestroyEventCondition(allocator, condition);
    return nullptr;
}

void DestroyEventCondition(zuno::IMemoryAllocator* allocator, CEventCondition* condition) {
    if (condition == nullptr) return;
    condition->Terminate();
    condition->~CEventCondition();
    allocator->Free(condition);
}

int IsRecheckableConditionType(std::uint32_t type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 18:
        case 19:
        case 20:
        case 30:
        case 32:
        case 36:
        case 37:
        case 39:
        case 44:
        case 64:
        case 70:
        case 73:
        case 74:
        case 77:
        case 79:
        case 82:
            return 0;
        default:
            return type < CEventCondition::kUnsetType ? 1 : 0;
    }
}

int ConditionGroup::Init(const std::uint8_t* /*entry*/) {
    childCount = Param(1);
    return 1;
}

int ConditionGroup::Evaluate() {
    result = kMet;
    return 1;
}

std::uint32_t ConditionGroup::GetChildCount() const {
    return childCount;
}
