/*
 * Turns the 32-byte entry of a mission event into a live condition object and gives the
 * per-officer conditions their shared evaluation. CreateEventCondition reads the type from the
 * first two bytes, picks the class from a table indexed by that type, copies the entry into the
 * new object and then lets Init take its parameters from that copy through Param. Evaluation later
 * leaves its answer in the result byte, as plain met or as one bit per player. Objects made here
 * go back through DestroyEventCondition with the same allocator, which is also the way out when
 * Init refuses.
 */
#include "game/event/event_condition.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "engine/core/memory_allocator.h"
#include "game/event/event_condition_area.h"
#include "game/event/event_condition_mission.h"
#include "game/event/event_condition_officer.h"
#include "game/event/event_condition_presence.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kConditionAllocInfo = {CEventCondition::kAllocationTag, 0};

// Placement new leaves the memory with the allocator, so the object must end in
// DestroyEventCondition and not in delete. A failed allocation comes back as null and no
// constructor runs.
template <typename T>
CEventCondition* Make(zuno::IMemoryAllocator* allocator) {
    void* memory = allocator->Allocate(static_cast<std::int32_t>(sizeof(T)), &kConditionAllocInfo);
    return memory != nullptr ? new (memory) T() : nullptr;
}

using ConditionMaker = CEventCondition* (*)(zuno::IMemoryAllocator* allocator);

// The catalogue: the class of every condition type below kUnsetType, at its type.
constexpr ConditionMaker kConditionMakers[] = {
    Make<COfficerInCellRect>,           // 0
    Make<COfficerKoCount>,              // 1
    Make<CPlayerKoSinceCounter>,        // 2
    Make<COfficerDefeatedBy>,           // 3
    Make<COfficerSquadStrength>,        // 4
    Make<COfficerUnitState>,            // 5
    Make<COfficerStatus>,               // 6
    Make<CEventStarted>,                // 7
    Make<COfficerInBlockRect>,          // 8
    Make<CTeamOfficerInBlockRect>,      // 9
    Make<COfficerAlertBit>,             // 10
    Make<COfficerDistance>,             // 11
    Make<COfficerExtFlag>,              // 12
    Make<COfficerTeam>,                 // 13
    Make<CGroupTimerElapsed>,           // 14
    Make<CGroupCounterValue>,           // 15
    Make<CGroupCounterRatio>,           // 16
    Make<CMissionSwitch>,               // 17
    Make<CNeverMetCondition>,           // 18
    Make<CPlayerCount>,                 // 19
    Make<CSceneMode>,                   // 20
    Make<CNeverMetCondition>,           // 21
    Make<CNeverMetCondition>,           // 22
    Make<CNeverMetCondition>,           // 23
    Make<CNeverMetCondition>,           // 24
    Make<CGateState>,                   // 25
    Make<CNeverMetCondition>,           // 26
    Make<CMapObjectsStateInRect>,       // 27
    Make<CNeverMetNineParams>,          // 28
    Make<COfficerUnitChainIndex>,       // 29
    Make<CProgressLevel>,               // 30
    Make<CProgressStateBit>,            // 31
    Make<CPlayerCharacter>,             // 32
    Make<CMapObjectsDisplayInRect>,     // 33
    Make<CAreaOwner>,                   // 34
    Make<CTeamAreaCount>,               // 35
    Make<CAreaActive>,                  // 36
    Make<CAreaCaptainStatus>,           // 37
    Make<CMapObjectDisplayState>,       // 38
    Make<CStageSequenceActive>,         // 39
    Make<COfficerInArea>,               // 40
    Make<CAreaKind>,                    // 41
    Make<COfficerUnitVariant>,          // 42
    Make<CNeverMetTwoParams>,           // 43
    Make<CConstant>,                    // 44
    Make<CObjectiveState>,              // 45
    Make<CObjectiveCount>,              // 46
    Make<CMapObjectGateState>,          // 47
    Make<CAreaFirstFlagBit>,            // 48
    Make<CAreaSecondFlagBit>,           // 49
    Make<COfficerUnitActionAttribute>,  // 50
    Make<CPlayerFocus>,                 // 51
    Make<CEventFinished>,               // 52
    Make<CNeverMetCondition>,           // 53
    Make<CConstantCompare>,             // 54
    Make<CNeverMetCondition>,           // 55
    Make<COfficerUnitAttributeOne>,     // 56
    Make<CDefeatCount>,                 // 57
    Make<CCommanderState>,              // 58
    Make<COfficerCharacterReady>,       // 59
    Make<CCollectionEntryFlag>,         // 60
    Make<CAreaStatus>,                  // 61
    Make<CAreaSecondFlagBitWide>,       // 62
    Make<CGroupResultCount>,            // 63
    Make<CGroupResult>,                 // 64
    Make<COpenCounter>,                 // 65
    Make<COfficersLinked>,              // 66
    Make<COfficerNearStagePoint>,       // 67
    Make<CTeamOfficerCount>,            // 68
    Make<CTeamOfficerInArea>,           // 69
    Make<CControllerEventCount>,        // 70
    Make<COfficerInTeamSlot>,           // 71
    Make<COfficerAiWord>,               // 72
    Make<CNeverMetOneParam>,            // 73
    Make<CObjectiveSlotFlag>,           // 74
    Make<CMapObjectValue>,              // 75
    Make<CAreaHealthPercent>,           // 76
    Make<COfficerCharacter>,            // 77
    Make<COfficerInAreaByIds>,          // 78
    Make<CSubModeValue>,                // 79
    Make<CRouteToAreaByIds>,            // 80
    Make<CRouteBetweenOfficers>,        // 81
    Make<COfficerUnitChainStep>,        // 82
    Make<CRouteToArea>,                 // 83
    Make<COfficerUnitActionKind>,       // 84
};
// A condition's type is its row number, so the table must hold exactly 85 rows. A missing or extra
// row stops the build here; two swapped rows do not, and would give entries the wrong class.
static_assert(std::size(kConditionMakers) == CEventCondition::kUnsetType);

// Null for a type the catalogue does not hold.
CEventCondition* MakeForType(zuno::IMemoryAllocator* allocator, std::uint32_t type) {
    // The bound is checked first because type indexes the table directly; the group types 254 and
    // 255 lie far past its end and share one class.
    if (type < std::size(kConditionMakers)) return kConditionMakers[type](allocator);
    if (type == kConditionTypeAnyOf || type == kConditionTypeAllOf) return Make<CConditionGroup>(allocator);
    return nullptr;
}

// Has to accept the same types as MakeForType: the factory asks here before it allocates, so a
// null from MakeForType afterwards means that memory ran out.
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

// Reads the low byte first: bytes 0x34 0x12 give 0x1234. Numbering starts at 1, so parameter 3
// begins 4 bytes after kParams. Zero and numbers past kParamCount answer 0, which a caller cannot
// tell from a stored 0.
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
    // The placeholder is the index one past the officer range: with officerBase 10 and
    // officerCount 4 it is 14, while 10 to 13 name single officers.
    if (!IsPlayerPlaceholder(officerIndex)) {
        if (TestOfficer(TableOfficer(roster, officerIndex)) != 0) result = kMet;
        return 1;
    }
    // Gathered in a local so that result is replaced as a whole, which clears the bits of players
    // who no longer pass. Players 0 and 2 passing give 1 + 4 = 5; players 0 and 1 give 3, the same
    // value as kMet.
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
    // Starts as met and is only ever lowered, so without a roster, players or player officers the
    // result is 3. One failing player makes it 0, and the loop still tests the rest.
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
    // Has to come before Init, which reads its parameters from this copy through Param.
    std::memcpy(condition->entry, entry, CEventCondition::kEntryBytes);
    condition->type = type;
    condition->groupIndex = static_cast<std::uint8_t>(groupIndex);
    condition->officerBase = static_cast<std::uint8_t>(officerBase);
    condition->officerCount = static_cast<std::uint8_t>(officerCount);
    if (condition->Init(entry) != 0) return condition;
    // Terminate runs here even though Init refused, so an override must cope with fields that Init
    // did not get to fill.
    DestroyEventCondition(allocator, condition);
    return nullptr;
}

// Null does nothing. The order matters: Terminate is virtual and needs the object alive, the
// virtual destructor then ends the derived class, and only after that may the block go back.
void DestroyEventCondition(zuno::IMemoryAllocator* allocator, CEventCondition* condition) {
    if (condition == nullptr) return;
    condition->Terminate();
    condition->~CEventCondition();
    allocator->Free(condition);
}

// Answers by type alone, without looking at the entry. Type 37, for example, reads a recheck
// parameter in its Init and still gets 0 here. Types from 85 up, the groups 254 and 255 among
// them, reach the default and also get 0.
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

// The count is taken as the entry gives it, 0 to 65535; 0 makes a group without children.
int CConditionGroup::Init(const std::uint8_t* /*entry*/) {
    childCount = Param(1);
    return 1;
}

// Does not look at the children: the group knows only their number, which GetChildCount hands to
// the code that combines their results.
int CConditionGroup::Evaluate() {
    result = kMet;
    return 1;
}

std::uint32_t CConditionGroup::GetChildCount() const {
    return childCount;
}
