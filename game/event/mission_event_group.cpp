/*
 * Builds a group of mission events from a block of the mission file, and saves, restores and frees
 * it. Build checks the whole block first, then makes the events with their conditions and actions,
 * and after them a fixed number of timers, counters, objectives and slots. SaveState writes these
 * parts in one set order, and LoadState walks the image with CheckState before ApplyState changes
 * a field. The group and its events keep the allocator they were built with, and a null allocator
 * means that they own nothing. The officer, area and cell tables are kept packed at the front,
 * with a count beside them.
 */
#include "game/event/mission_event_group.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/game_object.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/mission_file_format.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/scene/event_scene.h"

namespace {

constexpr std::uint16_t kActionTypeGroupMessage = 16;
constexpr std::uint16_t kActionTypeGroupLine = 17;
constexpr std::uint16_t kActionTypeRegisterObjective = 153;
constexpr std::int16_t kFreeObjectiveSlot = -1;
// Set in the task flags when an event is made.
constexpr std::uint8_t kEventTaskFlags = 0x02;

// Put together byte by byte, low byte first, so the address need not be aligned and the machine's
// byte order does not matter. The bytes 10 01 00 00 (hex) give 272.
std::uint32_t ReadU32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

std::uint16_t ReadU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// Moves the caller's pointer on by 4. The room must have been checked before.
void PutU32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t TakeU32(const std::uint8_t*& at) {
    const std::uint32_t value = ReadU32(at);
    at += 4;
    return value;
}

// The stream address rounded up to 4: the saved image aligns its counts.
template <class Byte>
Byte* Aligned(Byte* at) {
    // An address ending in 2 moves up by 2, one ending in 0 stays. It is the address that is
    // rounded, not the offset in the image, so an image must be read from a buffer with the same
    // alignment to 4 as the one it was written to.
    const auto misalign = reinterpret_cast<std::uintptr_t>(at) & 3u;
    return misalign == 0 ? at : at + (4 - misalign);
}

template <class T>
T* NewRecord(zuno::IMemoryAllocator* allocator) {
    return NewGameObject<T>(allocator);
}

// Takes the pointer by reference and clears it, so the owner's array keeps no pointer to a freed
// record.
template <class T>
void DestroyRecord(T*& record, zuno::IMemoryAllocator* allocator) {
    if (record == nullptr) return;
    record->Terminate();
    DeleteGameObject(record, allocator);
    record = nullptr;
}

// Empties officer entry `at` by moving the whole table's later entries up one place.
template <std::size_t N>
void RemoveOfficerAt(SRecordOfficer (&officers)[N], std::uint32_t at) {
    // The ranges overlap, which a forward copy allows because the target lies before the source.
    // Removing entry 0 from 5, 8, 9 leaves 8, 9 and an empty last place. The caller lowers the
    // count.
    std::copy(officers + at + 1, officers + N, officers + at);
    officers[N - 1] = {kRecordNoOfficer, 0, 0};
}

// Gives the first match or -1. The count is capped at the table's size, so a larger one cannot
// lead the search past the array.
template <std::size_t N>
int FindOfficer(const SRecordOfficer (&officers)[N], std::uint32_t count, std::uint16_t officer) {
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, N); ++i)
        if (officers[i].officer == officer) return static_cast<int>(i);
    return -1;
}

// Takes out the first match and lowers the count itself, unlike RemoveOfficerAt. An area entered
// twice stays in the table once.
template <std::size_t N>
void RemoveAreaFrom(SRecordArea (&areas)[N], std::uint8_t& count, std::uint8_t area) {
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, N); ++i) {
        if (areas[i].area != area) continue;
        std::copy(areas + i + 1, areas + N, areas + i);
        areas[N - 1] = {kRecordNoArea, kRecordNoAreaValue, 0};
        --count;
        return;
    }
}

template <std::size_t N>
void AddAreaTo(SRecordArea (&areas)[N], std::uint8_t& count, std::uint8_t area, std::uint8_t value) {
    // A full table or a value above the limit drops the entry without notice. Duplicates are not
    // looked for.
    if (count >= N || value > kRecordMaxAreaValue) return;
    areas[count++] = {area, value, 0};
}

template <std::size_t N>
void AddOfficerTo(SRecordOfficer (&officers)[N], std::uint8_t& count, std::uint16_t officer,
                  std::uint8_t flag) {
    if (count >= N) return;
    // The flag is stored as 0 or 1, whatever non-zero value came in.
    officers[count++] = {officer, static_cast<std::uint8_t>(flag != 0 ? 1 : 0), 0};
}

// Registers an objective id of a type-153 action in the next free objective slot, flagged when the progress
// record has the objective's entry reached; a sixteenth is ignored.
void RegisterObjective(std::int16_t id) {
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return;
    // The number of used slots serves as the index of the next free one, which holds as long as
    // the used slots lie together at the front.
    const std::uint32_t slot = CountObjectiveSlots(*mission);
    if (slot >= CBattleMission::kFlaggedIds) return;
    const std::uint8_t flag = IsProgressEntryEnabled(id) != 0 ? 1 : 0;
    mission->flaggedIds[slot] = {id, 0, flag};
}

}  // namespace

// ---- group records ----------------------------------------------------------------------------------------

int CGroupTimer::Init(std::uint32_t group, std::uint32_t index) {
    // State and value are not set here; Build starts timer 0 itself afterwards.
    groupIndex = static_cast<std::uint16_t>(group);
    timerIndex = static_cast<std::uint16_t>(index);
    return 1;
}

void CGroupTimer::Terminate() {}

int CGroupCounter::Init() {
    value = 0;
    return 1;
}

void CGroupCounter::Terminate() {}

// Returns the value from before the addition. The sum is made in 64 bits, so it cannot overflow
// before it is clamped: 2147483600 plus 100 stores 2147483647 and returns 2147483600.
std::int32_t CGroupCounter::AddSaturating(std::int32_t amount) {
    const std::int32_t before = value;
    const std::int64_t sum = std::int64_t{value} + amount;
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
    return before;
}

// The image part starts zeroed, since SaveState copies it out byte for byte.
CMissionObjective::CMissionObjective() : SMissionObjectiveImage{} {}

int CMissionObjective::Init(std::uint32_t group, std::uint32_t index) {
    // Clears the image part as a whole. This has to come first, because the "none" markers set
    // below are not zero and would be wiped out by it.
    static_cast<SMissionObjectiveImage&>(*this) = {};
    panelEntry = -1;
    groupIndex = static_cast<std::uint8_t>(group);
    objectiveIndex = static_cast<std::uint8_t>(index);
    std::fill(std::begin(officers), std::end(officers), SRecordOfficer{kRecordNoOfficer, 0, 0});
    std::fill(std::begin(areas), std::end(areas), SRecordArea{kRecordNoArea, kRecordNoAreaValue, 0});
    announcer = kRecordNoOfficer;
    std::fill(std::begin(leaders), std::end(leaders), kNoLeader);
    std::fill(std::begin(secondLeaders), std::end(secondLeaders), kNoLeader);
    variableMode = 0;
    variableGroup = 0;
    std::fill(std::begin(variables), std::end(variables), std::uint8_t{0});
    return 1;
}

void CMissionObjective::Terminate() {}

void CMissionObjective::AddOfficer(std::uint16_t officer, std::uint8_t flag) {
    AddOfficerTo(officers, officerCount, officer, flag);
}

// Besides the table entry, this takes the objective mark off the officer in the roster. An officer
// not in the table leaves both alone.
void CMissionObjective::RemoveOfficer(std::uint16_t officer) {
    const int at = FindOfficer(officers, officerCount, officer);
    if (at < 0) return;
    RemoveOfficerAt(officers, static_cast<std::uint32_t>(at));
    --officerCount;
    const CBattleRoster* roster = GetBattleRoster();
    // The count is known to be positive after this, so the cast to unsigned below keeps its value.
    if (roster == nullptr || roster->officerTable.count <= 0) return;
    // An id at or past the table's count uses entry 0, which keeps the index inside the table.
    const std::uint32_t index =
        officer < static_cast<std::uint32_t>(roster->officerTable.count) ? officer : 0;
    if (auto* entry = static_cast<COfficer*>(roster->officerTable.items[index])) {
        entry->extA &= ~COfficer::kExtObjectiveMark;
        entry->extB &= ~COfficer::kExtObjectiveMark;
    }
}

void CMissionObjective::AddArea(std::uint8_t area, std::uint8_t value) {
    AddAreaTo(areas, areaCount, area, value);
}

void CMissionObjective::RemoveArea(std::uint8_t area) {
    RemoveAreaFrom(areas, areaCount, area);
}

CGroupSlot::CGroupSlot() : SGroupSlotImage{} {}

// Leaves the slot empty and free: kFreeKey marks it as unused, and the tables get their "none"
// entries.
int CGroupSlot::Init(std::uint32_t group, std::uint32_t index) {
    std::fill(std::begin(cells), std::end(cells), SCell{0, 0});
    cellCount = 0;
    groupIndex = static_cast<std::uint8_t>(group);
    slotIndex = static_cast<std::uint8_t>(index);
    key = kFreeKey;
    std::fill(std::begin(officers), std::end(officers), SRecordOfficer{kRecordNoOfficer, 0, 0});
    std::fill(std::begin(areas), std::end(areas), SRecordArea{kRecordNoArea, kRecordNoAreaValue, 0});
    officerCount = 0;
    areaCount = 0;
    return 1;
}

void CGroupSlot::Terminate() {}

void CGroupSlot::AddOfficer(std::uint16_t officer, std::uint8_t flag) {
    AddOfficerTo(officers, officerCount, officer, flag);
}

// Returns the place the officer had, or -1 if it was not there. The entries behind it have moved
// up by one, so places noted earlier are out of date. The roster is not touched, unlike in the
// objective's version.
int CGroupSlot::RemoveOfficer(std::uint16_t officer) {
    const int at = FindOfficer(officers, officerCount, officer);
    if (at < 0) return -1;
    RemoveOfficerAt(officers, static_cast<std::uint32_t>(at));
    --officerCount;
    return at;
}

void CGroupSlot::AddArea(std::uint8_t area, std::uint8_t value) {
    AddAreaTo(areas, areaCount, area, value);
}

void CGroupSlot::RemoveArea(std::uint8_t area) {
    RemoveAreaFrom(areas, areaCount, area);
}

void CGroupSlot::RemoveCell(std::int32_t x, std::int32_t z) {
    // Empty cells read as 0, 0, so cellCount and not the contents tells which cells are in use.
    // Stopping at the count keeps a search for 0, 0 from matching an empty cell.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(cellCount, kCells); ++i) {
        if (cells[i].x != x || cells[i].z != z) continue;
        std::copy(cells + i + 1, cells + kCells, cells + i);
        cells[kCells - 1] = {0, 0};
        --cellCount;
        return;
    }
}

// Looks at the whole table rather than stopping at the first free slot, so a gap would not end the
// count.
std::uint32_t CountObjectiveSlots(const CBattleMission& mission) {
    std::uint32_t used = 0;
    for (const SFlaggedId& slot : mission.flaggedIds)
        if (slot.id != kFreeObjectiveSlot) ++used;
    return used;
}

// ---- events -----------------------------------------------------------------------------------------------

CMissionEvent::CMissionEvent() {
    taskClass = kTypeEvent;
}

CMissionEvent::~CMissionEvent() {
    // ReleaseParts clears partsAllocator_, so an event whose parts are already released frees
    // nothing a second time.
    if (partsAllocator_ != nullptr) ReleaseParts(partsAllocator_);
}

// Reads the record without bounds checks: Build has made sure that the head and all its entries
// lie inside the block. The arrays and counts must be empty on entry, because the parts are
// appended.
int CMissionEvent::Init(zuno::IMemoryAllocator* allocator, const std::uint8_t* record, std::uint32_t group,
                        std::uint32_t index, std::uint32_t officers, std::uint32_t base, int rebuild) {
    // Kept so that the destructor can give the parts back.
    partsAllocator_ = allocator;
    eventIndex = index;
    groupIndex = static_cast<std::uint8_t>(group);
    officerCount = static_cast<std::uint8_t>(officers);
    officerBase = static_cast<std::uint8_t>(base);
    priority = record[SEventRecordLayout::kKind];
    flags = record[SEventRecordLayout::kFlags];
    const std::uint32_t nc = record[SEventRecordLayout::kConditionCount];
    const std::uint32_t na = record[SEventRecordLayout::kActionCount];
    // Conditions and actions share one run of entries of equal size, the conditions first.
    const std::uint8_t* entry = record + SEventRecordLayout::kEntries;

    if (nc != 0)
        conditions = static_cast<CEventCondition**>(allocator->AllocateZeroed(
            static_cast<std::int32_t>(nc * sizeof(CEventCondition*)), &kGameAllocInfo));
    // The entry pointer moves on in the loop head, even past an entry that gives no condition.
    // After the loop it therefore stands on the first action.
    for (std::uint32_t i = 0; i < nc; ++i, entry += SEventRecordLayout::kEntryBytes) {
        if (conditions == nullptr) continue;
        if (CEventCondition* made = CreateEventCondition(allocator, entry, group, base, officers))
            conditions[conditionCount++] = made;
    }
    speechCount = 0;
    if (na != 0)
        actions = static_cast<CEventAction**>(allocator->AllocateZeroed(
            static_cast<std::int32_t>(na * sizeof(CEventAction*)), &kGameAllocInfo));
    for (std::uint32_t i = 0; i < na; ++i, entry += SEventRecordLayout::kEntryBytes) {
        if (actions == nullptr) continue;
        // Passes the action's position in the record, not its place in the packed array. If the
        // second of three actions cannot be made, the third is told 2 but stored at 1.
        CEventAction* made = CreateEventAction(allocator, entry, group, index, i, base, officers);
        if (made == nullptr) continue;
        actions[actionCount++] = made;
        const std::uint16_t type = ReadU16(entry + SEventEntryLayout::kType);
        // Both types add to the number that GetSpeechCount returns.
        if (type == kActionTypeGroupMessage || type == kActionTypeGroupLine) ++speechCount;
        // On a rebuild the objective ids are not registered again, which would use up further
        // slots.
        if (type == kActionTypeRegisterObjective && rebuild == 0)
            RegisterObjective(static_cast<std::int16_t>(ReadU16(entry + SEventEntryLayout::kParams)));
    }
    heldBudget = 0;
    actionIndex = 0;
    // Used by the group passes: when a branch header fails, this many events after it are skipped.
    blockLength = ReadU32(record + SEventRecordLayout::kBlockLength);
    parent = ReadU32(record + SEventRecordLayout::kParent);
    taskFlags = kEventTaskFlags;
    playerMask = 0;
    return 1;
}

// Must be given the allocator that Init used. Parts go in reverse order, and each is taken out of
// the array before it is destroyed, so the event never lists a dead one.
void CMissionEvent::ReleaseParts(zuno::IMemoryAllocator* allocator) {
    while (conditionCount != 0) {
        CEventCondition* condition = conditions[--conditionCount];
        conditions[conditionCount] = nullptr;
        DestroyEventCondition(allocator, condition);
    }
    while (actionCount != 0) {
        CEventAction* action = actions[--actionCount];
        actions[actionCount] = nullptr;
        action->Terminate();
        DestroyEventAction(allocator, action);
    }
    if (conditions != nullptr) allocator->Free(conditions);
    if (actions != nullptr) allocator->Free(actions);
    conditions = nullptr;
    actions = nullptr;
    actionIndex = 0;
    // Marks the event as owning nothing, so the destructor does not come here again.
    partsAllocator_ = nullptr;
}

// Writes the event's state and returns the position after it, or null if it does not fit. The
// field order has to match ApplyState.
std::uint8_t* CMissionEvent::SaveState(std::uint8_t* out, std::uint8_t* limit) const {
    if (out == nullptr) return nullptr;
    // The image's length depends on where it starts: its two counts are aligned in the stream.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(out);
    // The full length is worked out before the first byte is written, so an event that does not
    // fit writes nothing. From an aligned start, 3 conditions and 2 actions take the 32 head bytes
    // written below, then 4 + 12 and 4 + 16, together 68.
    std::uint64_t end = start + kStateHeadBytes;
    end = (end + 3) / 4 * 4 + 4 + 4 * std::uint64_t{conditionCount};
    end = (end + 3) / 4 * 4 + 4 + 8 * std::uint64_t{actionCount};
    // The order of the two pointers is tested first, since a negative difference would turn into a
    // huge unsigned number.
    if (limit < out || static_cast<std::uint64_t>(limit - out) < end - start) return nullptr;
    std::uint8_t* at = out;
    *at++ = taskClass;
    *at++ = taskFlags;
    *at++ = 0;
    *at++ = 0;
    PutU32(at, static_cast<std::uint32_t>(priority));
    PutU32(at, static_cast<std::uint32_t>(onlineGroup));
    PutU32(at, static_cast<std::uint32_t>(onlineEvent));
    PutU32(at, static_cast<std::uint32_t>(randomState));
    *at++ = sent;
    for (int i = 0; i < 3; ++i) *at++ = 0;
    *at++ = flags;
    *at++ = playerMask;
    *at++ = actionIndex;
    *at++ = speechCount;
    PutU32(at, static_cast<std::uint32_t>(heldBudget));
    at = Aligned(at);
    // The counts are stored so that CheckState can tell whether the image fits the event it is
    // loaded into.
    PutU32(at, conditionCount);
    for (std::uint32_t i = 0; i < conditionCount; ++i) {
        *at++ = conditions[i]->result;
        // Filled up to 4 bytes per condition, the size that CheckState counts with.
        for (int k = 0; k < 3; ++k) *at++ = 0;
    }
    at = Aligned(at);
    PutU32(at, actionCount);
    for (std::uint32_t i = 0; i < actionCount; ++i) {
        const CEventAction& action = *actions[i];
        *at++ = action.playerMask;
        *at++ = action.phase;
        *at++ = 0;
        *at++ = 0;
        std::uint32_t delay = 0;
        // Copies the bits of the delay instead of converting it, so the exact value comes back on
        // load.
        std::memcpy(&delay, &action.delayLeft, sizeof(delay));
        PutU32(at, delay);
    }
    return at;
}

// Walks the image without changing the event and returns the position after it. Both counts must
// equal those of the built event, because ApplyState fills the existing conditions and actions and
// makes no new ones.
const std::uint8_t* CMissionEvent::CheckState(const std::uint8_t* in, const std::uint8_t* end) const {
    if (in == nullptr || end < in || end - in < std::ptrdiff_t{kStateHeadBytes}) return nullptr;
    const std::uint8_t* at = Aligned(in + kStateHeadBytes);
    // Rounding up may have moved the position past the end; the difference is then negative and
    // fails this test too.
    if (end - at < 4 || ReadU32(at) != conditionCount) return nullptr;
    at += 4;
    // Compared as a byte count before the pointer moves, so the pointer is not taken beyond the
    // buffer by a large count.
    if (static_cast<std::uint64_t>(end - at) < 4 * std::uint64_t{conditionCount}) return nullptr;
    at = Aligned(at + 4 * std::ptrdiff_t{conditionCount});
    if (end < at || end - at < 4 || ReadU32(at) != actionCount) return nullptr;
    at += 4;
    if (static_cast<std::uint64_t>(end - at) < 8 * std::uint64_t{actionCount}) return nullptr;
    return at + 8 * std::ptrdiff_t{actionCount};
}

const std::uint8_t* CMissionEvent::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    // A failed check returns null and leaves the event as it was.
    return CheckState(in, end) != nullptr ? ApplyState(in) : nullptr;
}

// Reads without bounds checks, so CheckState must have accepted the same bytes for this event.
// Pointers, the event's index and its branch fields are not in the image and stay as Init set
// them.
const std::uint8_t* CMissionEvent::ApplyState(const std::uint8_t* in) {
    const std::uint8_t* at = in;
    taskClass = at[0];
    taskFlags = at[1];
    // Steps over the two bytes read above and the two zero bytes that SaveState put after them.
    at += 4;
    priority = static_cast<std::int32_t>(TakeU32(at));
    onlineGroup = static_cast<std::int32_t>(TakeU32(at));
    onlineEvent = static_cast<std::int32_t>(TakeU32(at));
    randomState = static_cast<std::int32_t>(TakeU32(at));
    sent = at[0];
    at += 4;
    flags = at[0];
    playerMask = at[1];
    // Held back until the end, where it is limited to the number of actions.
    const std::uint8_t savedIndex = at[2];
    speechCount = at[3];
    at += 4;
    heldBudget = static_cast<std::int32_t>(TakeU32(at));
    // The counts were checked against the built event's.
    at = Aligned(at) + 4;
    for (std::uint32_t i = 0; i < conditionCount; ++i, at += 4) conditions[i]->result = at[0];
    at = Aligned(at) + 4;
    for (std::uint32_t i = 0; i < actionCount; ++i, at += 8) {
        CEventAction& action = *actions[i];
        action.playerMask = at[0];
        action.phase = at[1];
        const std::uint32_t delay = ReadU32(at + 4);
        std::memcpy(&action.delayLeft, &delay, sizeof(delay));
    }
    // With 5 actions a saved cursor of 9 becomes 5, one past the last action, so it cannot point
    // beyond the list.
    actionIndex = static_cast<std::uint8_t>(std::min<std::uint32_t>(savedIndex, actionCount));
    return at;
}

int CMissionEvent::CanQueue() const {
    return 1;
}

std::uint32_t CMissionEvent::GetSpeechCount() const {
    return speechCount;
}

void CMissionEvent::GetId(STaskId& out) const {
    out.taskClass = taskClass;
    // The event's index fills the upper 16 bits and the group the lower ones: event 3 of group 2
    // gives 196610. Only the low 16 bits of the index are kept, so ids are distinct for indexes up
    // to 65535.
    out.id = (eventIndex & 0xFFFFu) << 16 | groupIndex;
}

// ---- groups -----------------------------------------------------------------------------------------------

CMissionEventGroup::~CMissionEventGroup() {
    // Null if the group was never built or if a failed build has already been released.
    if (allocator_ != nullptr) {
        ReleaseParts(allocator_);
        FreeArrays();
    }
}

// Returns 1 with the group complete, or 0. It must start from a group without events or records:
// eventCount is set to 0 without releasing anything, and the record arrays are filled from their
// current counts on.
int CMissionEventGroup::Build(zuno::IMemoryAllocator* allocator, const std::uint8_t* block,
                              std::uint32_t blockBytes, std::uint32_t group, std::uint32_t officers,
                              std::uint32_t base, int rebuild) {
    if (allocator == nullptr) return 0;
    // Set before any part is made, because ReleaseParts and FreeArrays do nothing for the parts
    // while it is null.
    allocator_ = allocator;
    // An array that is already large enough is kept and used again.
    if (eventCapacity < kReservedEvents) {
        auto* grown = static_cast<CMissionEvent**>(allocator->AllocateZeroed(
            static_cast<std::int32_t>(kReservedEvents * sizeof(CMissionEvent*)), &kGameAllocInfo));
        if (grown == nullptr) return 0;
        if (events != nullptr) allocator->Free(events);
        events = grown;
        eventCapacity = kReservedEvents;
    }
    eventCount = 0;
    groupIndex = static_cast<std::uint8_t>(group);
    officerCount = static_cast<std::uint8_t>(officers);
    officerBase = static_cast<std::uint8_t>(base);

    // An empty block holds no events; any other must hold its count, its offsets and every record whole.
    if (blockBytes != 0 && (block == nullptr || blockBytes < SEventGroupBlockLayout::kOffsets))
        return ReleaseFailedBuild(allocator);
    // With an empty block the count is 0, but the timers, counters, objectives and slots are still
    // made.
    const std::uint32_t count = blockBytes != 0 ? ReadU32(block) : 0;
    // The division gives the number of offsets that fit, without a product that could overflow: 40
    // bytes after the head allow at most 10 events.
    if (count > (blockBytes - std::min(blockBytes, SEventGroupBlockLayout::kOffsets)) / 4)
        return ReleaseFailedBuild(allocator);
    // All records are checked before the first event is made, so the second loop and
    // CMissionEvent::Init can read them without further tests.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = ReadU32(block + SEventGroupBlockLayout::kOffsets + 4 * i);
        // The offset is tested first, which keeps the subtraction from wrapping. The record's
        // fixed head must fit before its two counts are read below.
        if (offset > blockBytes || blockBytes - offset < SEventRecordLayout::kEntries)
            return ReleaseFailedBuild(allocator);
        const std::uint8_t* record = block + offset;
        const std::uint64_t bytes =
            SEventRecordLayout::kEntries +
            std::uint64_t{SEventRecordLayout::kEntryBytes} *
                (record[SEventRecordLayout::kConditionCount] + record[SEventRecordLayout::kActionCount]);
        if (bytes > blockBytes - offset) return ReleaseFailedBuild(allocator);
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        if (eventCount >= eventCapacity) {
            // Grows by 64 places at a time. The pointers are copied before the old array is freed,
            // and the events themselves do not move.
            const std::uint32_t capacity = eventCapacity + 64;
            auto* grown = static_cast<CMissionEvent**>(allocator->AllocateZeroed(
                static_cast<std::int32_t>(capacity * sizeof(CMissionEvent*)), &kGameAllocInfo));
            if (grown == nullptr) return ReleaseFailedBuild(allocator);
            std::copy(events, events + eventCount, grown);
            allocator->Free(events);
            events = grown;
            eventCapacity = capacity;
        }
        CMissionEvent* event = NewGameObject<CMissionEvent>(allocator);
        if (event == nullptr) return ReleaseFailedBuild(allocator);
        const std::uint8_t* record = block + ReadU32(block + SEventGroupBlockLayout::kOffsets + 4 * i);
        event->Init(allocator, record, group, i, officers, base, rebuild);
        event->taskClass = CBattleTask::kTypeEvent;
        events[eventCount++] = event;
    }

    for (std::uint32_t k = 0; k < kTimers; ++k) {
        CGroupTimer* timer = NewRecord<CGroupTimer>(allocator);
        if (timer == nullptr) return ReleaseFailedBuild(allocator);
        // Entered and counted before Init, so a failing Init still has the timer released with the
        // rest. The loops below do the same with their records.
        timers[timerCount++] = timer;
        if (timer->Init(group, k) == 0) return ReleaseFailedBuild(allocator);
    }
    // Timer 0 measures the time since the battle started.
    timers[0]->state = CGroupTimer::kCountingUp;
    for (std::uint32_t k = 0; k < kCounters; ++k) {
        CGroupCounter* counter = NewRecord<CGroupCounter>(allocator);
        if (counter == nullptr) return ReleaseFailedBuild(allocator);
        counters[counterCount++] = counter;
        if (counter->Init() == 0) return ReleaseFailedBuild(allocator);
    }
    for (std::uint32_t k = 0; k < kObjectives; ++k) {
        CMissionObjective* objective = NewRecord<CMissionObjective>(allocator);
        if (objective == nullptr) return ReleaseFailedBuild(allocator);
        objectives[objectiveCount++] = objective;
        if (objective->Init(group, k) == 0) return ReleaseFailedBuild(allocator);
    }
    for (std::uint32_t k = 0; k < kSlots; ++k) {
        CGroupSlot* slot = NewRecord<CGroupSlot>(allocator);
        if (slot == nullptr) return ReleaseFailedBuild(allocator);
        slots[slotCount++] = slot;
        if (slot->Init(group, k) == 0) return ReleaseFailedBuild(allocator);
    }
    return 1;
}

int CMissionEventGroup::ReleaseFailedBuild(zuno::IMemoryAllocator* allocator) {
    // The parts have to go first, because FreeArrays clears allocator_, and without it
    // ReleaseParts returns at once.
    ReleaseParts(allocator);
    FreeArrays();
    return 0;
}

void CMissionEventGroup::ReleaseParts(zuno::IMemoryAllocator* allocator) {
    // Only what Build made belongs to the group.
    if (allocator_ == nullptr) return;
    while (counterCount != 0) DestroyRecord(counters[--counterCount], allocator);
    while (timerCount != 0) DestroyRecord(timers[--timerCount], allocator);
    while (objectiveCount != 0) DestroyRecord(objectives[--objectiveCount], allocator);
    while (slotCount != 0) DestroyRecord(slots[--slotCount], allocator);
    while (eventCount != 0) {
        CMissionEvent* event = events[--eventCount];
        events[eventCount] = nullptr;
        // Releases the event's conditions and actions with the given allocator and leaves its
        // destructor nothing to do. The events array itself stays for FreeArrays.
        event->ReleaseParts(allocator);
        DeleteGameObject(event, allocator);
    }
}

void CMissionEventGroup::FreeArrays() {
    if (events != nullptr && allocator_ != nullptr) allocator_->Free(events);
    events = nullptr;
    eventCount = 0;
    eventCapacity = 0;
    // From here on the group counts as not built, and the destructor leaves it alone.
    allocator_ = nullptr;
}

// Writes the head, the events and the fixed records, and returns the position after them or null.
// On null the buffer may already hold the first part of an image, so it must not be used.
std::uint8_t* CMissionEventGroup::SaveState(std::uint8_t* out, std::uint8_t* limit) const {
    if (out == nullptr || limit < out || limit - out < kStateHeadBytes) return nullptr;
    std::uint8_t* at = out;
    *at++ = static_cast<std::uint8_t>(fileNumber);
    *at++ = static_cast<std::uint8_t>(fileNumber >> 8);
    *at++ = 0;
    *at++ = 0;
    *at++ = groupFlags;
    *at++ = groupIndex;
    *at++ = officerCount;
    *at++ = officerBase;
    at = Aligned(at);
    if (limit < at || limit - at < 4) return nullptr;
    PutU32(at, eventCount);
    // Each event tests its own room; the first one that does not fit returns null and ends the
    // loop.
    for (std::uint32_t i = 0; i < eventCount && at != nullptr; ++i) at = events[i]->SaveState(at, limit);
    // One test covers all the fixed records, so the writes below need none of their own.
    if (at == nullptr || limit - at < kRecordsBytes) return nullptr;
    for (std::uint32_t i = 0; i < kTimers; ++i) {
        const CGroupTimer* timer = GetTimer(i);
        std::uint32_t value = 0;
        if (timer != nullptr) std::memcpy(&value, &timer->value, sizeof(value));
        // A missing timer is written as zeros, as are the other records below, so that the layout
        // keeps its size.
        PutU32(at, timer != nullptr ? timer->state : 0);
        PutU32(at, value);
    }
    for (std::uint32_t i = 0; i < kCounters; ++i) {
        const CGroupCounter* counter = GetCounter(i);
        PutU32(at, counter != nullptr ? static_cast<std::uint32_t>(counter->value) : 0);
    }
    for (std::uint32_t i = 0; i < kObjectives; ++i, at += sizeof(SMissionObjectiveImage)) {
        const CMissionObjective* objective = GetObjective(i);
        if (objective != nullptr) {
            // Copies the image part alone; what the class holds outside it is not saved.
            std::memcpy(at, static_cast<const SMissionObjectiveImage*>(objective), sizeof(SMissionObjectiveImage));
        } else {
            std::memset(at, 0, sizeof(SMissionObjectiveImage));
        }
    }
    for (std::uint32_t i = 0; i < kSlots; ++i, at += sizeof(SGroupSlotImage)) {
        const CGroupSlot* slot = GetSlot(i);
        if (slot != nullptr) {
            std::memcpy(at, static_cast<const SGroupSlotImage*>(slot), sizeof(SGroupSlotImage));
        } else {
            std::memset(at, 0, sizeof(SGroupSlotImage));
        }
    }
    return at;
}

const std::uint8_t* CMissionEventGroup::CheckState(const std::uint8_t* in, const std::uint8_t* end) const {
    if (in == nullptr || end < in || end - in < kStateHeadBytes) return nullptr;
    // The group the part was saved from: the same index, built from the same records.
    if (in[5] != groupIndex) return nullptr;
    const std::uint8_t* at = Aligned(in + kStateHeadBytes);
    if (end < at || end - at < 4 || ReadU32(at) != eventCount) return nullptr;
    at += 4;
    // Each event hands on the position after its own image, so one that does not match stops the
    // walk.
    for (std::uint32_t i = 0; i < eventCount && at != nullptr; ++i) at = events[i]->CheckState(at, end);
    if (at == nullptr || end - at < kRecordsBytes) return nullptr;
    return at + kRecordsBytes;
}

const std::uint8_t* CMissionEventGroup::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    // The whole image is checked before anything is applied, so a part that fails changes none of
    // the group's events or records.
    return CheckState(in, end) != nullptr ? ApplyState(in) : nullptr;
}

const std::uint8_t* CMissionEventGroup::ApplyState(const std::uint8_t* in) {
    // Of the head only the flags are taken over; the index and the officer range stay as Build set
    // them.
    groupFlags = in[4];
    // Steps over the event count, which CheckState has compared.
    const std::uint8_t* at = Aligned(in + kStateHeadBytes) + 4;
    for (std::uint32_t i = 0; i < eventCount; ++i) at = events[i]->ApplyState(at);
    // The position moves on in the loop head even if a record is missing, which keeps the records
    // after it in step with the image.
    for (std::uint32_t i = 0; i < kTimers; ++i, at += 8) {
        if (CGroupTimer* timer = GetTimer(i)) {
            timer->state = ReadU32(at);
            const std::uint32_t value = ReadU32(at + 4);
            std::memcpy(&timer->value, &value, sizeof(value));
        }
    }
    for (std::uint32_t i = 0; i < kCounters; ++i, at += 4) {
        if (CGroupCounter* counter = GetCounter(i)) counter->value = static_cast<std::int32_t>(ReadU32(at));
    }
    for (std::uint32_t i = 0; i < kObjectives; ++i, at += sizeof(SMissionObjectiveImage)) {
        if (CMissionObjective* objective = GetObjective(i))
            std::memcpy(static_cast<SMissionObjectiveImage*>(objective), at, sizeof(SMissionObjectiveImage));
    }
    for (std::uint32_t i = 0; i < kSlots; ++i, at += sizeof(SGroupSlotImage)) {
        if (CGroupSlot* slot = GetSlot(i)) std::memcpy(static_cast<SGroupSlotImage*>(slot), at, sizeof(SGroupSlotImage));
    }
    return at;
}
