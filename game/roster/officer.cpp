/*
 * Creates and releases an officer, keeps its position cells in step, answers the tests other game
 * code asks, and saves and restores its state. The tests read the state word and the two extended
 * flag sets, and some also walk the squad ring down to the leader controller's unit. A snapshot
 * passes the leading block through one shared field visitor in both directions, then stores squads
 * and officers as table indices instead of pointers. Restoring therefore needs the roster's squad
 * and officer tables filled first, and an officer whose ring and lists are empty, because entries
 * are appended. The helpers at the end are bounds-checked reads of parameter rows, tuning values
 * and the officer table.
 */
#include "game/roster/officer.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_param_table.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer_ai.h"
#include "game/roster/officer_local.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

namespace {

// Battle parameters of the substitute gauge that a snapshot writes while a player's special state runs.
constexpr std::int32_t kParamGaugeLevel2 = 1;
constexpr std::int32_t kParamGaugeLevel3 = 2;
constexpr std::int32_t kParamGaugeScale = 12;
// The level byte has to agree with the points written beside it. Level L starts at threshold L -
// 1, so level 3 goes with parameter 2 and level 2 with parameter 1.
constexpr std::uint8_t kSubstituteLevelOwn = 3;
constexpr std::uint8_t kSubstituteLevelOther = 2;
// This machine is the host of an online battle.
constexpr std::uint32_t kOnlineHostFlag = 0x100;
// A battle whose set-up game mode byte is 2 maps fixed-area officers through the grid-neighbour lookup.
constexpr std::uint8_t kGridNeighbourStageMode = 2;
// The unit flag of a body that is out of the fight.
constexpr std::uint32_t kUnitOutFlag = CUnitStatus::kRetreated;

// One of these bits is enough to keep the officer off the map, because HasState answers 1 for any
// bit of its mask.
constexpr std::uint64_t kShownOnMapExcluded =
    COfficer::kStatePlayerOfficer | COfficer::kStateDefeated | COfficer::kStateNoTargetGate |
    COfficer::kStatePlayerSide | COfficer::kStateGarrison | COfficer::kStateAreaBound |
    COfficer::kStatePlayerEscort | COfficer::kStateBehaviourBound | COfficer::kStateStandby1 |
    COfficer::kStateStandby2 | COfficer::kStateStandby3 | COfficer::kStateReserve;

// Every field of the leading block in declaration order; f is called with each scalar or array.
template <class Officer, class Visitor>
void VisitBlock(Officer& o, Visitor&& f) {
    // This order is the snapshot format: writer and reader both follow it, and WriteSnapshot
    // patches bytes by offsetof. The visited sizes must therefore add up to kBlockSize without
    // gaps, which is why the reserved fields are visited too. The first three words take 24 bytes,
    // so gaugeFlags lands at byte 24, its offset in the class. A field left out here would shift
    // everything after it.
    f(o.state), f(o.extA), f(o.extB), f(o.gaugeFlags), f(o.warningBits), f(o.spareWord);
    f(o.homePos), f(o.pos), f(o.moveTarget), f(o.waypoints), f(o.waypointReached), f(o.waypointCount);
    f(o.routeCell), f(o.fineCell), f(o.areaCell);
    f(o.facing8), f(o.behaviour), f(o.targetArea), f(o.targetGate), f(o.followerCount), f(o.moveClass);
    f(o.eventGroupA), f(o.eventGroupB), f(o.leader), f(o.ownSquadIndex), f(o.defeaterTeam), f(o.reserved161);
    f(o.defeater), f(o.homeArea), f(o.playerIndex), f(o.playerBound), f(o.strengthValue), f(o.eventBytesA);
    f(o.followers), f(o.pendingPos), f(o.pendingFacing), f(o.eventBytesB), f(o.pendingQuiet);
    f(o.rankPosition), f(o.handoverSlot), f(o.presetBreaker), f(o.presetParam), f(o.standbyTimer);
    f(o.specialTimer), f(o.taggedBy), f(o.specialBlocked), f(o.moveFlag), f(o.eventOrder);
    f(o.standingEffect), f(o.reserved222), f(o.koCount), f(o.timedValue), f(o.timedValueTimer);
    f(o.setupLayer), f(o.entryRow), f(o.entryClass), f(o.variantByte1), f(o.variantByte2), f(o.lineSet);
    f(o.unitTag), f(o.reserved243), f(o.nameIndex), f(o.unitKills), f(o.linkedOfficer);
    f(o.appearanceIndex), f(o.appearance), f(o.reserved254), f(o.gaugePoints), f(o.gaugeLevel);
    f(o.reserved261), f(o.rallyTimer), f(o.stanceAnchor), f(o.stanceDir), f(o.fixedPlace), f(o.fixedTurn);
    f(o.entryAction), f(o.reserved317), f(o.spawnWord0), f(o.spawnWord1), f(o.reserved322);
    f(o.requestWord), f(o.specialBytes), f(o.characterId), f(o.characterWord), f(o.trooperId);
    f(o.trooperWord), f(o.leaderLevel), f(o.trooperLevel), f(o.stanceValue), f(o.moodClass);
    f(o.gradeByte), f(o.levelByte), f(o.levelRise), f(o.unitStance), f(o.memberStance);
    f(o.unitStanceDir), f(o.memberStanceDir), f(o.spawnCharacterId), f(o.team), f(o.spawnTeam);
    f(o.sideCode), f(o.kind), f(o.dropKind), f(o.squadCount), f(o.fromSetup), f(o.dropFlag);
    f(o.altCharacterId), f(o.lineCursor), f(o.metByPlayer), f(o.toldPlayers), f(o.present);
    f(o.messageLatch), f(o.areaCellByte), f(o.firstWarning), f(o.secondWarning), f(o.rallyShown);
    f(o.rallyGrade), f(o.warningCooldown), f(o.rallyCooldown), f(o.marchTime), f(o.marchDelay);
    f(o.marchDirection), f(o.unitByteA), f(o.guardByte), f(o.speechByte), f(o.eventWord), f(o.eventWordNext);
    f(o.scriptFlags), f(o.reserved432), f(o.behaviourBytes), f(o.stageByte), f(o.eventByte), f(o.reserved444);
}

// The bits of a scalar as an unsigned word of its width.
template <class T>
using Bits =
    std::conditional_t<sizeof(T) == 8, std::uint64_t,
                       std::conditional_t<sizeof(T) == 4, std::uint32_t,
                                          std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>;

// Appends fields to a byte buffer, low byte first. It has no bounds check, so the caller must
// provide room for the whole block.
class CBlockWriter {
public:
    explicit CBlockWriter(std::uint8_t* out) : at(out) {}

    // Chosen over the scalar overload for arrays and recursive for nested ones: waypoints, 5 by 2
    // floats, unrolls into ten scalars and 40 bytes.
    template <class T, std::size_t N>
    void operator()(const T (&array)[N]) {
        for (const T& item : array) (*this)(item);
    }
    template <class T>
    void operator()(const T& value) {
        // Rejects pointers and structs at compile time; their bytes would mean nothing in a saved
        // record.
        static_assert(std::is_arithmetic_v<T>);
        Bits<T> bits;
        // Copying the bits keeps a float exact, and the shifts below make the byte order
        // independent of the machine. The 16-bit value 999 (0x03E7) is written as E7 03.
        std::memcpy(&bits, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) *at++ = static_cast<std::uint8_t>(bits >> (8 * i));
    }

    std::uint8_t* at;
};

// The mirror of CBlockWriter. It does not stop on a read error; ReadBlock checks the length
// beforehand and the reader's error state afterwards.
class CBlockReader {
public:
    explicit CBlockReader(zuno::CByteReader& in) : in(in) {}

    template <class T, std::size_t N>
    void operator()(T (&array)[N]) {
        for (T& item : array) (*this)(item);
    }
    template <class T>
    void operator()(T& value) {
        static_assert(std::is_arithmetic_v<T>);
        std::uint8_t bytes[sizeof(T)] = {};
        in.ReadBytes(bytes, sizeof(T));
        Bits<T> bits = 0;
        // Each byte is widened to the field's own width before the shift. Byte 7 of a 64-bit field
        // moves by 56 bits, which a plain int could not hold.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits |= static_cast<Bits<T>>(Bits<T>{bytes[i]} << (8 * i));
        std::memcpy(&value, &bits, sizeof(T));
    }

    zuno::CByteReader& in;
};

// Must keep the byte order of CBlockWriter, since it overwrites words that class has already
// written.
void StoreU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An index too large for 16 bits becomes the free mark instead of being cut: 70000 would otherwise
// be stored as 4464 and name a different entry.
void PutIndex(std::uint8_t*& at, std::uint32_t index) {
    const std::uint16_t value =
        index < COfficer::kFreeSlot ? static_cast<std::uint16_t>(index) : COfficer::kFreeSlot;
    *at++ = static_cast<std::uint8_t>(value);
    *at++ = static_cast<std::uint8_t>(value >> 8);
}

// Writes up to `slots` table indices of the pointer array's entries, 0xFFFF past its count.
template <class T>
void PutIndices(std::uint8_t*& at, const CPtrArray& array, std::uint32_t slots) {
    // Always writes all the slots, so the record has a fixed size. Entries of the array beyond the
    // slots are not saved.
    for (std::uint32_t i = 0; i < slots; ++i) {
        const T* item =
            i < static_cast<std::uint32_t>(array.count) ? static_cast<const T*>(array.items[i]) : nullptr;
        PutIndex(at, item != nullptr ? item->ownIndex : COfficer::kFreeSlot);
    }
}

// Whole points of a product of two table values; the table is content, so the product may be anything.
std::uint32_t GaugePoints(float points) {
    constexpr float kLimit = 4294967040.0f;  // the largest float below 2^32
    // Written as a negated comparison so that NaN gives 0 as well, along with zero and negative
    // products.
    if (!(points > 0.0f)) return 0;
    // Converting a float of 2^32 or more to a 32-bit word is undefined, hence the clamp before the
    // cast. In range the fraction is dropped: 1234.9 gives 1234.
    return points >= kLimit ? static_cast<std::uint32_t>(kLimit)
                            : static_cast<std::uint32_t>(std::trunc(points));
}

bool HasUnitOutFlag(const CUnit* unit) {
    return unit->status.statusFlags.HasAny(kUnitOutFlag, 0);
}

// A table entry by index: entry 0 for an index past the count, null for an empty table.
template <class T>
T* TableEntry(const CPtrArray& table, std::uint32_t index) {
    // The fallback below reads entry 0, so there must be one. With 40 entries, index 39 gives the
    // last entry and index 40 gives entry 0.
    if (table.count <= 0) return nullptr;
    return static_cast<T*>(table.items[index < static_cast<std::uint32_t>(table.count) ? index : 0]);
}

// Member slot 0 is the squad's leader. Squad, controller and unit may each be missing, and every
// gap gives null.
CUnit* LeaderUnit(const CSquad* squad) {
    const CUnitController* leader = squad != nullptr ? squad->members[0] : nullptr;
    return leader != nullptr ? leader->unit : nullptr;
}

}  // namespace

COfficer* COfficer::Create(zuno::IMemoryAllocator* allocator) {
    void* block = allocator != nullptr ? allocator->Allocate(sizeof(COfficer), &kGameAllocInfo) : nullptr;
    if (block == nullptr) return nullptr;
    COfficer* officer = new (block) COfficer();
    if (officer->Reset() == 0) {
        // The officer was built by placement new in the allocator's block, so it is destroyed by
        // hand, and before the block is freed, because the destructor still releases the arrays.
        officer->~COfficer();
        allocator->Free(block);
        return nullptr;
    }
    return officer;
}

COfficer::COfficer() = default;

// Frees only the arrays of pointers, not the squads or officers they point to. The squad ring's
// storage goes here, since Release leaves it alone.
COfficer::~COfficer() {
    // An officer torn down without its Release still returns its handle.
    COfficerAi::Give(aiHandle);
    ReleaseArrayStorage(&contacts);
    ReleaseArrayStorage(&spareList);
    ReleaseArrayStorage(&squads);
}

// Leaves the leading block, ownSquad and aiHandle as they are. The ring gets no room reserved
// here, which is why AddSquad has to check its append.
int COfficer::Reset() {
    squads.count = 0;
    contacts.count = 0;
    spareList.count = 0;
    std::memset(reach, 0, sizeof(reach));
    return contacts.Reserve(kContactCapacity) && spareList.Reserve(kSpareCapacity) ? 1 : 0;
}

void COfficer::Release() {
    COfficerAi::Give(aiHandle);
    // Cleared so that the destructor or a later ReadSnapshot does not give the same handle back a
    // second time.
    aiHandle = nullptr;
    ownIndex = kNone16;
    ReleaseArrayStorage(&contacts);
    ReleaseArrayStorage(&spareList);
}

// All three grids are derived from the same point here, so code that writes pos directly leaves
// the cells behind.
void COfficer::SetPosition(float x, float z) {
    pos[0] = x;
    pos[1] = z;
    routeCell[0] = WorldToCell(x, kRouteCellFactor);
    routeCell[1] = WorldToCell(z, kRouteCellFactor);
    fineCell[0] = WorldToCell(x, kFineCellFactor);
    fineCell[1] = WorldToCell(z, kFineCellFactor);
    areaCell[0] = WorldToCell(x, kAreaCellFactor);
    areaCell[1] = WorldToCell(z, kAreaCellFactor);
    // Only the low byte of the cell is kept, so these bytes match areaCell for cells 0 to 255.
    // UpdateCellCentre works from them.
    areaCellByte[0] = static_cast<std::uint8_t>(areaCell[0]);
    areaCellByte[1] = static_cast<std::uint8_t>(areaCell[1]);
}

void COfficer::SyncPositionFromSquads() {
    const CSquad* first = GetSquad(0);
    // The byte cells follow ring position 0 alone, while the loop below takes the first active
    // squad wherever it stands in the ring.
    if (first != nullptr && first->IsActive() != 0) {
        areaCellByte[0] = static_cast<std::uint8_t>(WorldToCell(first->position[0], kAreaCellFactor));
        areaCellByte[1] = static_cast<std::uint8_t>(WorldToCell(first->position[1], kAreaCellFactor));
    }
    // Stops at the first active squad. With none active, pos and the cells keep their last values.
    for (std::uint32_t i = 0; i < GetSquadCount(); ++i) {
        const CSquad* squad = GetSquad(i);
        if (squad == nullptr || squad->IsActive() == 0) continue;
        pos[0] = squad->position[0];
        pos[1] = squad->position[1];
        for (int axis = 0; axis < 2; ++axis) {
            routeCell[axis] = squad->routeCell[axis];
            fineCell[axis] = squad->areaCell[axis];
            areaCell[axis] = squad->areaCell[axis];
        }
        return;
    }
}

int COfficer::HasExtFlagBit(std::uint32_t n) const {
    // Shifting a 64-bit value by 64 or more is undefined, so such bit numbers answer 0.
    if (n >= 64) return 0;
    return ((extA | extB) & (1ull << n)) != 0 ? 1 : 0;
}

int COfficer::HasAnyExtFlag(std::uint32_t maskLow, std::uint32_t maskHigh) const {
    // Bits 32 to 63 are tested through maskHigh, counted from 0 again: extended bit 35 is maskHigh
    // 0x8.
    const std::uint64_t either = extA | extB;
    return (static_cast<std::uint32_t>(either) & maskLow) != 0 ||
                   (static_cast<std::uint32_t>(either >> 32) & maskHigh) != 0
               ? 1
               : 0;
}

int COfficer::IsAreaBound() const {
    if (HasState(kStateAreaLinked | kStateHoldsArea) != 0) return 1;
    return behaviour >= 2 && behaviour <= 6 ? 1 : 0;
}

// Not the opposite of IsAreaBound. Without the two state bits, behaviours 4 and 5 pass both tests,
// 2, 3 and 6 only the area test, 0 and 10 only this one, and 1 neither.
int COfficer::IsFreeRoaming() const {
    if (HasState(kStateAreaLinked | kStateHoldsArea) != 0) return 0;
    return behaviour == 0 || behaviour == 4 || behaviour == 5 || behaviour == 10 ? 1 : 0;
}

// Needs a kind of 0 to 2, extended bit 34 clear in both sets and none of the excluded state bits.
int COfficer::IsShownOnMap() const {
    return kind < 3 && HasExtFlagBit(kExtGateSeeking) == 0 && HasState(kShownOnMapExcluded) == 0 ? 1 : 0;
}

CSquad* COfficer::GetSquad(std::uint32_t i) const {
    return i < GetSquadCount() ? static_cast<CSquad*>(squads.items[i]) : nullptr;
}

int COfficer::HasActiveSquad() const {
    for (std::uint32_t i = 0; i < GetSquadCount(); ++i) {
        const CSquad* squad = GetSquad(i);
        if (squad != nullptr && squad->IsActive() != 0) return 1;
    }
    return 0;
}

int COfficer::IsActiveWithSquad() const {
    return IsOfficerAliveAndVisible(this) != 0 && HasActiveSquad() != 0 ? 1 : 0;
}

int COfficer::IsFollowerWithController() const {
    return IsLeader() == 0 && ownSquad != nullptr && ownSquad->members[0] != nullptr ? 1 : 0;
}

// Registration is the player's special-state bit in gaugeFlags. WriteSnapshot strips both bits, so
// an officer restored from a snapshot is registered for nobody until a bit is set again.
bool COfficer::IsRegisteredForPlayer(std::int32_t player) const {
    if (player == 0) return (gaugeFlags & kGaugeSpecialPlayer0) != 0;
    if (player == 1) return (gaugeFlags & kGaugeSpecialPlayer1) != 0;
    return false;
}

int COfficer::IsEligibleForPlayer() const {
    constexpr std::uint8_t kLowestCompanionLevel = 2;
    return team <= 1 && hidden == 0 && gaugeLevel >= kLowestCompanionLevel && IsRetreating() == 0 &&
                   HasActiveSquad() != 0 && HasExtFlagBit30() == 0
               ? 1
               : 0;
}

int COfficer::IsActiveAndEligible() const {
    return IsActiveWithSquad() != 0 && IsEligibleForPlayer() != 0 ? 1 : 0;
}

CUnit* COfficer::GetUnit() const {
    return LeaderUnit(ownSquad);
}

int COfficer::IsOwnUnitInMode2() const {
    const CUnit* unit = GetUnit();
    return unit != nullptr && unit->mode == CUnit::kModeSpecialReady ? 1 : 0;
}

std::uint16_t COfficer::GetCurrentArea() const {
    const CProgressRecord* record = GetProgressRecord();
    // The signed layer must be above 0, so the cast below never turns a negative layer into a huge
    // one. The mapped index is only returned; homeArea stays the lookup key.
    const bool mapped = record != nullptr && record->battle.setup.gameMode == kGridNeighbourStageMode &&
                        setupLayer > 0 && HasExtFlagBit(kExtFixedArea) != 0;
    if (!mapped || homeArea == CBattleRoster::kNoArea) return homeArea;
    return FindGridNeighbourIndex(static_cast<std::uint32_t>(setupLayer), homeArea);
}

bool COfficer::IsCellInArea(std::int32_t cx, std::int32_t cz) const {
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* area = roster != nullptr ? roster->GetArea(GetCurrentArea()) : nullptr;
    return area != nullptr && area->ContainsCell(cx, cz) != 0;
}

void COfficer::SetArea(std::uint16_t index) {
    // An officer with extended bit 33 silently keeps its area, because GetCurrentArea uses
    // homeArea as the key for its layer lookup.
    if (HasExtFlagBit(kExtFixedArea) == 0) homeArea = index;
}

// One member's unit without the out flag is enough for 0. Squads that do not track members, empty
// slots and members without a unit are passed over, so with state bit 3 set and no units at all
// the answer is 1.
int COfficer::AreSpawnedUnitsDown() const {
    if (HasState(kStateAllSquadsOut) == 0) return 0;
    for (std::uint32_t i = 0; i < GetSquadCount(); ++i) {
        const CSquad* squad = GetSquad(i);
        if (squad == nullptr || squad->TracksMembers() == 0) continue;
        for (const CUnitController* member : squad->members) {
            if (member != nullptr && member->unit != nullptr && !HasUnitOutFlag(member->unit)) return 0;
        }
    }
    return 1;
}

int COfficer::IsOutOfAction() const {
    // Three cases follow. An ordinary officer must be defeated first, and then counts as out when
    // its unit is gone or flagged. A player's officer, or one with extended bit 23 or 24, is
    // judged by its leader unit's flag even when not defeated.
    const bool extBound = HasExtFlagBit23() != 0 || HasExtFlagBit24() != 0;
    if (!extBound && IsPlayerOfficer() == 0) {
        if (HasStateBit4() == 0) return 0;
        const CUnit* unit = GetUnit();
        return unit == nullptr || unit->TestActionAttributes(kUnitOutFlag, 0) ? 1 : 0;
    }
    if (const CUnit* unit = LeaderUnit(ownSquad)) return HasUnitOutFlag(unit) ? 1 : 0;
    // Without a unit to ask, the record decides: the body-out bit for extended bits 23 and 24, the
    // defeat bit for a player's officer.
    return extBound ? HasState(kStateBodyOut) : HasStateBit4();
}

// A null squad or a failed append changes nothing, so ownSquad is always in the ring when set
// here. The squad's state bit is read at this moment and must already be set; if several squads
// carry it, the last one added becomes ownSquad.
void COfficer::AddSquad(CSquad* squad) {
    if (squad == nullptr || !squads.PushBack(squad)) return;
    if (squad->HasStateBit2() != 0) {
        ownSquad = squad;
        ownSquadIndex = static_cast<std::uint16_t>(squad->ownIndex);
    }
}

void COfficer::WriteBlock(std::uint8_t* out) const {
    VisitBlock(*this, CBlockWriter(out));
}

bool COfficer::ReadBlock(zuno::CByteReader& in) {
    // Checked before the first field is read, so a short record cannot leave the officer half
    // filled.
    if (in.GetRemaining() < kBlockSize) {
        in.Skip(kBlockSize);
        return false;
    }
    VisitBlock(*this, CBlockReader(in));
    return !in.HasError();
}

std::uint8_t* COfficer::WriteSnapshot(std::uint8_t* out) const {
    WriteBlock(out);
    const std::uint32_t special = gaugeFlags & (kGaugeSpecialPlayer0 | kGaugeSpecialPlayer1);
    if (special != 0) {
        // If both bits are set, player 0 decides.
        const std::uint32_t player = (special & kGaugeSpecialPlayer0) != 0 ? 0 : 1;
        const CBattleManager* manager = GetBattleManager();
        const CUnit* unit = manager != nullptr ? manager->playerUnit[player] : nullptr;
        // A unit can only have come from a manager, so the second line may use manager without its
        // own null check.
        const bool own = unit != nullptr && unit->stateFlags.HasAny(0, CUnit::kState1Linked) &&
                         manager->focusOfficer[player] == this;
        const CBattleParamTable* table = GetBattleParamTable();
        const float* factor =
            table != nullptr ? table->GetFloat(own ? kParamGaugeLevel3 : kParamGaugeLevel2) : nullptr;
        const float* scale = table != nullptr ? table->GetFloat(kParamGaugeScale) : nullptr;
        // A missing table or value gives 0 points, though the level byte is still replaced. With a
        // factor of 2.5 and a scale of 1000 the record gets 2500.
        const float points = factor != nullptr && scale != nullptr ? *factor * *scale : 0.0f;
        // Patches the written bytes only. The offsets of the class serve as buffer positions
        // because the block is written without gaps.
        StoreU32(out + offsetof(COfficer, gaugeFlags),
                 gaugeFlags & ~(kGaugeSpecialPlayer0 | kGaugeSpecialPlayer1));
        StoreU32(out + offsetof(COfficer, gaugePoints), GaugePoints(points));
        out[offsetof(COfficer, gaugeLevel)] = own ? kSubstituteLevelOwn : kSubstituteLevelOther;
    }
    // The block is followed by 10 + 32 + 8 indices of two bytes, so the returned pointer is out +
    // 448 + 100.
    std::uint8_t* at = out + kBlockSize;
    PutIndices<CSquad>(at, squads, kRingIndexCount);
    PutIndices<COfficer>(at, contacts, kContactCapacity);
    PutIndices<COfficer>(at, spareList, kSpareCapacity);
    return at;
}

int COfficer::ReadSnapshot(zuno::CByteReader& in, std::uint32_t index) {
    // Tests for the whole record at once, so neither ReadBlock nor the index loops below can run
    // short.
    if (in.GetRemaining() < kSnapshotSize) {
        in.Skip(kSnapshotSize);
        return 0;
    }
    ReadBlock(in);
    const CBattleRoster* roster = GetBattleRoster();
    // Stands in for both tables when there is no roster. TableEntry then gives null, the indices
    // are still consumed, and the ring and lists get nothing.
    const CPtrArray empty;
    const CPtrArray& squadTable = roster != nullptr ? roster->squadTable : empty;
    const CPtrArray& officerTable = roster != nullptr ? roster->officerTable : empty;
    for (std::uint32_t i = 0; i < kRingIndexCount; ++i) {
        const std::uint16_t squad = in.ReadU16();
        // Going through AddSquad also restores ownSquad, a pointer the record does not hold. For
        // that the squads must have their state back before their officers are read.
        if (squad != kFreeSlot) AddSquad(TableEntry<CSquad>(squadTable, squad));
    }
    for (std::uint32_t i = 0; i < kContactCapacity; ++i) {
        const std::uint16_t officer = in.ReadU16();
        if (COfficer* contact = officer != kFreeSlot ? TableEntry<COfficer>(officerTable, officer) : nullptr)
            contacts.PushBack(contact);
    }
    for (std::uint32_t i = 0; i < kSpareCapacity; ++i) {
        const std::uint16_t officer = in.ReadU16();
        if (COfficer* entry = officer != kFreeSlot ? TableEntry<COfficer>(officerTable, officer) : nullptr)
            spareList.PushBack(entry);
    }
    ownIndex = index;
    // The old handle goes back before a new one is taken, so the officer never holds two places in
    // the pool.
    COfficerAi::Give(aiHandle);
    aiHandle = COfficerAi::Take(this);
    return in.HasError() ? 0 : 1;
}

// Stricter than IsOfficerAliveAndVisible: a defeated officer fails here, and at least one squad
// must be active.
int IsOfficerAvailable(const COfficer* officer) {
    constexpr std::uint64_t kAway = COfficer::kStateAllSquadsOut | COfficer::kStateDefeated | COfficer::kStateWithdrawn;
    return officer != nullptr && officer->HasState(COfficer::kStateExists) != 0 && officer->HasState(kAway) == 0 &&
                   officer->HasActiveSquad() != 0
               ? 1
               : 0;
}

int CanOfficerSpeak(const COfficer* officer) {
    constexpr std::uint32_t kMutedBit = 14;
    return officer != nullptr && officer->HasExtFlagBit(kMutedBit) == 0 ? 1 : 0;
}

// Defeat alone does not fail this test; a defeated officer passes until all its squads are out or
// it is withdrawn.
int IsOfficerAliveAndVisible(const COfficer* officer) {
    return officer != nullptr && officer->HasStateBit0() != 0 &&
                   officer->HasState(COfficer::kStateAllSquadsOut | COfficer::kStateWithdrawn) == 0
               ? 1
               : 0;
}

int COfficer::Deploy(std::int32_t /*mode*/, std::int32_t /*flags*/) {
    RecordSeamCall("COfficer::Deploy");
    return 1;
}

void COfficer::SetSquadHoldFlags(bool /*a*/, bool /*b*/) {
    RecordSeamCall("COfficer::SetSquadHoldFlags");
}

std::uint16_t COfficer::GetNameIndex() const {
    // The stored nameIndex is untouched, so the real name returns once the bit is clear in both
    // sets.
    return HasExtFlagBit(kExtHiddenName) != 0 ? kHiddenNameIndex : nameIndex;
}

// Works from the byte cells, not from pos, so it is only as fresh as their last update. Byte 12
// gives 12 x 500 + 250 = 6250. The returned pointer is the officer's own mapPoint, which the next
// call overwrites.
const float* COfficer::UpdateCellCentre() {
    for (int axis = 0; axis < 2; ++axis)
        mapPoint[axis] = static_cast<float>(areaCellByte[axis]) * kAreaCellSize + kAreaCellSize / 2.0f;
    return mapPoint;
}

namespace officer_detail {

const EntryRow* EntryRowAt(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    return database != nullptr && row < std::size(database->entryRows) ? &database->entryRows[row] : nullptr;
}

const SFile12850Row* CharacterRowAt(std::uint32_t character) {
    const CParamDatabase* database = GetParamDatabase();
    return database != nullptr && character < std::size(database->file12850Table1)
               ? &database->file12850Table1[character]
               : nullptr;
}

// A missing row and a stored 0 look the same to the caller.
std::uint16_t CharacterWordOf(std::uint32_t character) {
    const SFile12850Row* row = CharacterRowAt(character);
    return row != nullptr ? row->value4 : 0;
}

// Probes the scale entry because every gauge threshold is multiplied by it.
bool HasTuningTable() {
    const CBattleParamTable* table = GetBattleParamTable();
    return table != nullptr && table->GetFloat(kParamGaugeScale) != nullptr;
}

// On failure value is left as it was, so the caller must test the result or set a default first.
bool TuningValue(std::int32_t k, float* value) {
    const CBattleParamTable* table = GetBattleParamTable();
    const float* at = table != nullptr ? table->GetFloat(k) : nullptr;
    if (at == nullptr) return false;
    *value = *at;
    return true;
}

// With a factor of 1.5 and a scale of 300 the threshold is 450. A missing value gives 0, which
// looks like a real threshold of 0.
std::uint32_t GaugeThreshold(std::int32_t k) {
    float factor = 0.0f;
    float scale = 0.0f;
    if (!TuningValue(k, &factor) || !TuningValue(kParamGaugeScale, &scale)) return 0;
    return GaugePoints(factor * scale);
}

bool IsOnlineBattleHost() {
    const CProgressRecord* record = GetProgressRecord();
    return IsOnlinePlay() && record != nullptr && (record->OnlineFlags() & kOnlineHostFlag) != 0;
}

// Everyone in online play who is not the host counts as a guest, including a machine that has no
// progress record yet.
bool IsOnlineBattleGuest() {
    return IsOnlinePlay() && !IsOnlineBattleHost();
}

// Unlike TableEntry, an index past the table gives null, not entry 0. The index 999 for no officer
// is therefore null as long as the table holds at most 999 entries.
COfficer* OfficerAt(std::uint32_t index) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || index >= static_cast<std::uint32_t>(roster->officerTable.count)) return nullptr;
    return static_cast<COfficer*>(roster->officerTable.items[index]);
}

}  // namespace officer_detail
