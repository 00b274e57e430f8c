// The roster's block of the mid-battle image: the fixed fields as they are, then one part per table in which
// every reference to another roster object is its table index. The reader checks the whole block before it
// builds anything, so that a damaged block leaves the roster as Create left it.
#include "game/roster/battle_roster.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"

// HeadBytes copies the head without swapping bytes, while CheckBlock loads the same counts with
// LoadU16 and the other parts go through PutU16 and PutU32, which put the low byte first. The two
// ways agree only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the raw head is copied as the roster holds it");

namespace {

// The 4 bytes in front are the pool index that WriteSnapshot puts there and ReadSnapshot hands to
// TakeController. The controller's own WriteSnapshot has to produce the rest, 212 bytes, or every
// later part is found at the wrong place.
constexpr std::uint32_t kControllerEntryBytes = 4 + SUnitControllerRecord::kSize + 4;
// The fixed part of a squad: its leading block, a 16-bit pool index per member slot and a 16-bit
// follower count. The follower indices come after it and are not counted here, so a squad with two
// followers takes 226 + 4 = 230 bytes.
constexpr std::uint32_t kSquadRecordBytes = CSquad::kLeadingBlockBytes + 2 * CSquad::kSlots + 2;
constexpr std::uint32_t kSquadLeaderOffset = 10;
// CheckBlock uses this to reach the one-byte site indices that follow an area's own block without
// building the area. The gate indices follow the site indices directly, so a change of kMaxSites
// moves them.
constexpr std::uint32_t kAreaSiteIndicesOffset = CBattleArea::kBlockSize;
constexpr std::uint32_t kAreaGateIndicesOffset = kAreaSiteIndicesOffset + CBattleArea::kMaxSites;
constexpr std::uint32_t kEffectCopyBytes = 16;
constexpr std::uint32_t kPlayerRecordBytes = CBattlePlayer::kLeadingBytes + 10;
// Marks an empty member slot. ReadSnapshot tests for it before it treats the number as a pool
// index.
constexpr std::uint16_t kNoIndex = 999;
constexpr std::uint8_t kNoByteIndex = 255;
// An officer in either retreat has no unit worth saving.
constexpr std::uint64_t kRetreatBits = COfficer::kStateRetreating | COfficer::kStateRetreatAfterDefeat;

static_assert(kControllerEntryBytes == 216);
static_assert(kSquadRecordBytes == 226);
static_assert(COfficer::kSnapshotSize == 548);
static_assert(kPlayerRecordBytes == 42);
// Only the first 16 bytes of the first officer effect are copied in either direction, and this
// keeps that copy inside the object.
static_assert(sizeof(COfficerEffect) >= kEffectCopyBytes);

// Rounds up to a multiple of 4: 226 becomes 228, and 228 stays 228. Sums within 3 of 2^32 would
// wrap to 0, so the callers keep their offsets well below that.
std::uint32_t Align4(std::uint32_t n) {
    return (n + 3u) & ~3u;
}

// Moves the caller's pointer on past the value. There is no bounds test here, because
// WriteSnapshot compares the size of the whole block with the limit before it writes a byte.
void PutU16(std::uint8_t*& at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at += 2;
}

void PutU32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    at += 4;
}

// The head is the run of kSnapshotHeadSize bytes that starts at snapshotControllers. CheckBlock
// uses offsets from the start of the roster as offsets in the block, so snapshotControllers has to
// stay at offset 0 and the head fields must keep their order and types.
std::uint8_t* HeadBytes(CBattleRoster& roster) {
    return reinterpret_cast<std::uint8_t*>(&roster.snapshotControllers);
}

std::uint8_t* EffectBytes(COfficerEffect& effect) {
    return reinterpret_cast<std::uint8_t*>(&effect);
}

// A controller the snapshot keeps: not defeated, and its officer in neither retreat.
bool IsSaved(const CUnitController* controller) {
    // A null entry counts as not saved, so that empty member slots can be passed in directly. A
    // controller without an officer is kept as long as it is not defeated.
    if (controller == nullptr || controller->IsDefeated() != 0) return false;
    return controller->officer == nullptr || controller->officer->HasState(kRetreatBits) == 0;
}

// Null entries are left out, just as WriteSquad leaves them out when it writes the indices. The
// stored count, the size computed in WriteSnapshot and the bytes written all depend on that match.
std::uint32_t FollowerCount(const CSquad& squad) {
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < squad.followers.count; ++i) count += squad.followers.items[i] != nullptr ? 1 : 0;
    return count;
}

// A member that IsSaved rejects is written as kNoIndex although its slot is filled, because the
// controller part has no entry for it. Followers are written by ownIndex, which therefore has to
// equal the squad's position in squadTable.
std::uint8_t* WriteSquad(std::uint8_t* at, const CSquad& squad) {
    squad.WriteLeadingBlock(at);
    at += CSquad::kLeadingBlockBytes;
    for (const CUnitController* member : squad.members)
        PutU16(at, IsSaved(member) ? static_cast<std::uint16_t>(member->index) : kNoIndex);
    PutU16(at, static_cast<std::uint16_t>(FollowerCount(squad)));
    for (std::int32_t i = 0; i < squad.followers.count; ++i) {
        if (const auto* follower = static_cast<const CSquad*>(squad.followers.items[i]))
            PutU16(at, static_cast<std::uint16_t>(follower->ownIndex));
    }
    return at;
}

// The counts of the raw head and where each part starts, from a block that was checked to hold them all.
struct SLayout {
    std::uint32_t controllers = 0;
    std::uint32_t squads = 0;
    std::uint32_t officers = 0;
    std::uint32_t areas = 0;
    std::uint32_t sites = 0;
    std::uint32_t gates = 0;
    std::uint32_t handovers = 0;
    std::uint32_t players = 0;
    // Offset just past the last part, with no padding after it. It bounds the reader in
    // ReadSnapshot and gives that method its return value.
    std::uint32_t end = 0;
};

// Walks the block without building anything: the counts within the roster's capacities, every part within
// the block, the pool indices of part 1 naming distinct controllers of the pool, and the site and gate
// indices of the area records naming sites and gates of the block. False for anything else.
bool CheckBlock(const std::uint8_t* start, std::uint32_t size, SLayout& layout) {
    // Must come first, since the loads below read from the head without a test of their own.
    if (size < CBattleRoster::kSnapshotHeadSize) return false;
    layout.controllers = zuno::LoadU16(start + offsetof(CBattleRoster, snapshotSavedControllers));
    layout.squads = zuno::LoadU16(start + offsetof(CBattleRoster, snapshotSquads));
    layout.officers = zuno::LoadU16(start + offsetof(CBattleRoster, snapshotOfficers));
    layout.areas = start[offsetof(CBattleRoster, snapshotAreas)];
    layout.sites = start[offsetof(CBattleRoster, snapshotSites)];
    layout.gates = start[offsetof(CBattleRoster, snapshotGates)];
    layout.handovers = start[offsetof(CBattleRoster, snapshotHandovers)];
    layout.players = start[offsetof(CBattleRoster, snapshotPlayers)];
    // The active count is only held to its limit and not kept in the layout. The reader goes by
    // the saved count, which can be smaller because defeated and retreating units are left out.
    const std::uint32_t active = zuno::LoadU16(start + offsetof(CBattleRoster, snapshotControllers));
    if (active > CBattleRoster::kControllerCount || layout.controllers > CBattleRoster::kControllerCount ||
        layout.squads > CBattleRoster::kSquadCapacity || layout.officers > CBattleRoster::kOfficerCapacity ||
        layout.areas > CBattleRoster::kAreaCount || layout.handovers > CBattleRoster::kHandoverCount ||
        layout.players > CBattleRoster::kPlayerCapacity) {
        return false;
    }
    // Each step stays far below 2^32 with the counts above, so the sums cannot wrap.
    std::uint32_t at = Align4(CBattleRoster::kSnapshotHeadSize);
    // The test of `at` has to stand first, because Align4 may have moved it past the end. With
    // size 1,001 and `at` 1,004, size - at would wrap to 4,294,967,293 and almost any length would
    // seem to fit.
    const auto fits = [&](std::uint64_t bytes) { return at <= size && bytes <= size - at; };

    // The entries have one fixed size, so a single test covers the part and the loop below can
    // load without further tests.
    if (!fits(std::uint64_t{layout.controllers} * kControllerEntryBytes)) return false;
    bool taken[CBattleRoster::kControllerCount] = {};
    for (std::uint32_t i = 0; i < layout.controllers; ++i, at += kControllerEntryBytes) {
        const std::uint32_t pool = zuno::LoadU32(start + at);
        // The range test comes before the lookup, since `pool` is the subscript of `taken`. A
        // second entry with the same pool index is refused as well, so each entry stands for a
        // controller of its own.
        if (pool >= CBattleRoster::kControllerCount || taken[pool]) return false;
        taken[pool] = true;
    }

    at = Align4(at);
    // Squad records differ in length, so each is tested in two steps: first the fixed part, which
    // holds the follower count in its last two bytes, then the indices that this count announces.
    for (std::uint32_t i = 0; i < layout.squads; ++i) {
        if (!fits(kSquadRecordBytes)) return false;
        const std::uint32_t followers = zuno::LoadU16(start + at + kSquadRecordBytes - 2);
        // Limits the count but not the follower indices themselves. ReadSnapshot resolves those
        // through EntryOrFirst and drops a null result.
        if (followers > layout.squads) return false;
        at += kSquadRecordBytes;
        if (!fits(2u * followers)) return false;
        at += 2u * followers;
    }

    at = Align4(at);
    if (!fits(std::uint64_t{layout.officers} * COfficer::kSnapshotSize)) return false;
    at += layout.officers * COfficer::kSnapshotSize;

    at = Align4(at);
    if (!fits(std::uint64_t{layout.areas} * CBattleArea::kSnapshotSize)) return false;
    for (std::uint32_t i = 0; i < layout.areas; ++i, at += CBattleArea::kSnapshotSize) {
        const std::uint8_t* sites = start + at + kAreaSiteIndicesOffset;
        const std::uint8_t* gates = start + at + kAreaGateIndicesOffset;
        // 255 stands for an empty slot and passes whatever the count is. With three sites in the
        // block, 0, 1, 2 and 255 pass and 3 is refused; with none, only 255 passes. The gates
        // below follow the same rule.
        for (std::uint32_t s = 0; s < CBattleArea::kMaxSites; ++s) {
            if (sites[s] != kNoByteIndex && sites[s] >= layout.sites) return false;
        }
        for (std::uint32_t g = 0; g < CBattleArea::kMaxGates; ++g) {
            if (gates[g] != kNoByteIndex && gates[g] >= layout.gates) return false;
        }
    }

    // The order of these sizes must be the order in which WriteSnapshot writes the parts. Only
    // their lengths are tested here; a gate can still be refused by its own ReadSnapshot later.
    const std::uint32_t tail[] = {layout.sites * CAreaSite::kSnapshotSize, layout.gates * CAreaGate::kSnapshotSize,
                                  layout.handovers * COfficerHandover::kSize, kEffectCopyBytes,
                                  layout.players * kPlayerRecordBytes};
    for (std::uint32_t bytes : tail) {
        at = Align4(at);
        if (!fits(bytes)) return false;
        at += bytes;
    }
    layout.end = at;
    return true;
}

// Skips to the next multiple of 4 counted from the start of the block, as the writer pads. At
// offset 226 it skips 2 bytes. At 228 the inner result is 4, and the outer remainder turns that
// into 0.
void AlignReader(zuno::CByteReader& in) {
    in.Skip((4u - in.GetOffset() % 4u) % 4u);
}

// Makes `count` objects with `make` and pushes them in index order; false when one cannot be made.
template <class T, class Make>
bool CreateObjects(CPtrArray& table, std::uint32_t count, zuno::IMemoryAllocator* allocator, Make make) {
    // Objects pushed before a failure stay in the table, and the caller has to remove them with
    // DiscardSnapshotObjects. Only the object that the table did not accept is deleted here, since
    // nothing else refers to it.
    for (std::uint32_t i = 0; i < count; ++i) {
        T* object = make(i);
        if (object == nullptr) return false;
        if (!table.PushBack(object)) {
            DeleteGameObject(object, allocator);
            return false;
        }
    }
    return true;
}

template <class T>
void DeleteObjects(CPtrArray& table, zuno::IMemoryAllocator* allocator, bool keepStorage) {
    // Runs from the last entry to the first and goes by the count, so it also handles a table that
    // was filled only in part or not at all. With keepStorage the array's storage is not released.
    for (std::int32_t i = table.count - 1; i >= 0; --i) DeleteGameObject(At<T>(table, i), allocator);
    table.count = 0;
    if (!keepStorage) ReleaseArrayStorage(&table);
}

}  // namespace

// Computes the full size first and returns null if the block does not fit, before any field of the
// roster or byte of the buffer has changed. Otherwise returns the position just past the last
// part.
std::uint8_t* CBattleRoster::WriteSnapshot(std::uint8_t* start, std::uint8_t* limit) {
    if (start == nullptr || limit == nullptr || start > limit) return nullptr;
    std::uint32_t saved = 0;
    // Counts with the same test as the writing loop below. If the two differed, the stored count
    // would not match the entries that follow.
    for (std::int32_t i = 0; i < activeControllers.count; ++i) saved += IsSaved(At<CUnitController>(activeControllers, i));
    std::uint64_t squadBytes = 0;
    for (std::int32_t i = 0; i < squadTable.count; ++i)
        squadBytes += kSquadRecordBytes + 2u * FollowerCount(*At<CSquad>(squadTable, i));
    std::uint64_t bytes = Align4(kSnapshotHeadSize) + std::uint64_t{saved} * kControllerEntryBytes;
    const std::uint64_t parts[] = {squadBytes,
                                   std::uint64_t{static_cast<std::uint32_t>(officerTable.count)} * COfficer::kSnapshotSize,
                                   std::uint64_t{static_cast<std::uint32_t>(areaTable.count)} * CBattleArea::kSnapshotSize,
                                   std::uint64_t{static_cast<std::uint32_t>(siteTable.count)} * CAreaSite::kSnapshotSize,
                                   std::uint64_t{static_cast<std::uint32_t>(gateTable.count)} * CAreaGate::kSnapshotSize,
                                   std::uint64_t{static_cast<std::uint32_t>(handoverTable.count)} * COfficerHandover::kSize,
                                   kEffectCopyBytes,
                                   std::uint64_t{static_cast<std::uint32_t>(playerTable.count)} * kPlayerRecordBytes};
    // Pads before each part exactly as `align` does below: a running total of 1,002 becomes 1,004
    // before the next size is added. A part added to the writing code needs its entry in `parts`,
    // or the limit test passes for a block that is too long.
    for (std::uint64_t part : parts) bytes = ((bytes + 3) & ~std::uint64_t{3}) + part;
    if (bytes > static_cast<std::uint64_t>(limit - start)) return nullptr;

    // The counts go into the roster's own fields first, because the copy below takes the head
    // straight from the object.
    snapshotControllers = static_cast<std::uint16_t>(activeControllers.count);
    snapshotSavedControllers = static_cast<std::uint16_t>(saved);
    snapshotSquads = static_cast<std::uint16_t>(squadTable.count);
    snapshotOfficers = static_cast<std::uint16_t>(officerTable.count);
    snapshotAreas = static_cast<std::uint8_t>(areaTable.count);
    snapshotSites = static_cast<std::uint8_t>(siteTable.count);
    snapshotGates = static_cast<std::uint8_t>(gateTable.count);
    snapshotHandovers = static_cast<std::uint8_t>(handoverTable.count);
    snapshotPlayers = static_cast<std::uint8_t>(playerTable.count);
    std::memcpy(start, HeadBytes(*this), kSnapshotHeadSize);

    // Aligns the offset from the start of the block and not the address, so the layout is the same
    // wherever the buffer lies. The skipped bytes are not written and keep what the buffer held.
    const auto align = [start](std::uint8_t* at) { return start + Align4(static_cast<std::uint32_t>(at - start)); };
    std::uint8_t* at = align(start + kSnapshotHeadSize);
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        CUnitController* controller = At<CUnitController>(activeControllers, i);
        if (!IsSaved(controller)) continue;
        controller->CaptureUnitState();
        // Stores the controller's pool index and not its position in activeControllers. The
        // entries left out therefore do not shift the numbers that the squads' member slots refer
        // to.
        PutU32(at, static_cast<std::uint32_t>(controller->index));
        at = controller->WriteSnapshot(at, limit);
    }
    at = align(at);
    for (std::int32_t i = 0; i < squadTable.count; ++i) at = WriteSquad(at, *At<CSquad>(squadTable, i));
    at = align(at);
    for (std::int32_t i = 0; i < officerTable.count; ++i) at = At<COfficer>(officerTable, i)->WriteSnapshot(at);
    at = align(at);
    for (std::int32_t i = 0; i < areaTable.count; ++i) at = At<CBattleArea>(areaTable, i)->WriteSnapshot(at);
    at = align(at);
    for (std::int32_t i = 0; i < siteTable.count; ++i) at = At<CAreaSite>(siteTable, i)->WriteSnapshot(at);
    at = align(at);
    for (std::int32_t i = 0; i < gateTable.count; ++i) at = At<CAreaGate>(gateTable, i)->WriteSnapshot(at);
    at = align(at);
    for (std::int32_t i = 0; i < handoverTable.count; ++i) {
        At<COfficerHandover>(handoverTable, i)->Write(at);
        at += COfficerHandover::kSize;
    }
    at = align(at);
    std::memcpy(at, EffectBytes(officerEffects[0]), kEffectCopyBytes);
    at += kEffectCopyBytes;
    at = align(at);
    for (std::int32_t i = 0; i < playerTable.count; ++i) {
        // The player also gets its own offset within the block, which the other records are not
        // given.
        at = At<CBattlePlayer>(playerTable, i)->WriteSnapshot(at, static_cast<std::uint32_t>(at - start));
    }
    return at;
}

// Expects the tables as Create left them, because the indices in the block count from the first
// object made here. Makes all objects first and then fills them, so that a record can refer to an
// object whose own record comes later. Returns the position just past the block, or null if the
// block is refused or an object cannot be made.
const std::uint8_t* CBattleRoster::ReadSnapshot(const std::uint8_t* start, const std::uint8_t* end) {
    if (start == nullptr || end == nullptr || end < start) return nullptr;
    // The difference is capped before it is narrowed; otherwise a range over 4 GB would wrap to a
    // small size.
    const auto size = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(end - start, UINT32_MAX));
    SLayout layout;
    if (!CheckBlock(start, size, layout)) return nullptr;

    // The head as Create left it, for a build that fails part-way.
    std::uint8_t previousHead[kSnapshotHeadSize];
    std::memcpy(previousHead, HeadBytes(*this), kSnapshotHeadSize);
    std::memcpy(HeadBytes(*this), start, kSnapshotHeadSize);

    zuno::IMemoryAllocator* const owner = allocator;
    // The chain stops at the first table that fails and leaves the rest empty. `made` then keeps
    // the controller loop below from running and leads to the discard.
    const bool made =
        CreateObjects<CSquad>(squadTable, layout.squads, owner,
                              [owner](std::uint32_t) -> CSquad* {
                                  CSquad* squad = CSquad::Create(owner);
                                  if (squad == nullptr) return nullptr;
                                  squad->handle = NewGameObject<CSquadAi>(owner);
                                  if (squad->handle != nullptr) return squad;
                                  // The squad is not in the table yet when its CSquadAi cannot be
                                  // made, so DiscardSnapshotObjects would not find it and it has
                                  // to be destroyed here.
                                  CSquad::Destroy(squad, owner);
                                  return nullptr;
                              }) &&
        CreateObjects<COfficer>(officerTable, layout.officers, owner,
                                [owner](std::uint32_t) { return COfficer::Create(owner); }) &&
        CreateObjects<CBattleArea>(areaTable, layout.areas, owner,
                                   [owner](std::uint32_t i) {
                                       auto* area = NewGameObject<CBattleArea>(owner);
                                       if (area != nullptr) area->Init(i);
                                       return area;
                                   }) &&
        CreateObjects<CAreaSite>(siteTable, layout.sites, owner,
                                 [owner](std::uint32_t i) {
                                     auto* site = NewGameObject<CAreaSite>(owner);
                                     if (site != nullptr) site->Init(i);
                                     return site;
                                 }) &&
        CreateObjects<CAreaGate>(gateTable, layout.gates, owner,
                                 [owner](std::uint32_t i) {
                                     auto* gate = NewGameObject<CAreaGate>(owner);
                                     if (gate != nullptr) gate->Init(i);
                                     return gate;
                                 }) &&
        CreateObjects<COfficerHandover>(handoverTable, layout.handovers, owner,
                                        [owner](std::uint32_t i) {
                                            return NewGameObject<COfficerHandover>(
                                                owner, static_cast<std::uint8_t>(i), COfficerHandover::kNoTeam);
                                        }) &&
        CreateObjects<CBattlePlayer>(playerTable, layout.players, owner, [owner](std::uint32_t) {
            auto* player = NewGameObject<CBattlePlayer>(owner);
            if (player != nullptr) player->Init();
            return player;
        });

    zuno::CByteReader in(start, layout.end);
    in.Skip(Align4(kSnapshotHeadSize));
    bool read = made;
    // Controllers come before the squads because the member slots name them by pool index, and
    // only those taken here can be found in byPool.
    for (std::uint32_t i = 0; read && i < layout.controllers; ++i) {
        CUnitController* controller = TakeController(in.ReadU32());
        read = controller != nullptr && controller->ReadSnapshot(in) != 0;
    }
    if (!read) {
        DiscardSnapshotObjects();
        std::memcpy(HeadBytes(*this), previousHead, kSnapshotHeadSize);
        return nullptr;
    }

    // The active controllers by pool index; a member slot that names none takes the first active one.
    CUnitController* byPool[kControllerCount] = {};
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        CUnitController* controller = At<CUnitController>(activeControllers, i);
        // The cast turns a negative index into a very large number, so one comparison excludes
        // both ends of the range.
        if (static_cast<std::uint32_t>(controller->index) < kControllerCount) byPool[controller->index] = controller;
    }
    CUnitController* const firstActive = EntryOrFirst<CUnitController>(activeControllers, 0);

    AlignReader(in);
    for (std::uint32_t i = 0; i < layout.squads; ++i) {
        CSquad* squad = At<CSquad>(squadTable, static_cast<std::int32_t>(i));
        squad->ReadLeadingBlock(in);
        // The officers exist by now but have not been read, so only the pointer may be used here.
        // The cast makes an officerIndex of -1 into 65,535 before the lookup.
        squad->leader = EntryOrFirst<COfficer>(officerTable, static_cast<std::uint16_t>(squad->officerIndex));
        for (CUnitController*& member : squad->members) {
            const std::uint16_t pool = in.ReadU16();
            if (pool == kNoIndex) {
                member = nullptr;
            } else {
                member = pool < kControllerCount && byPool[pool] != nullptr ? byPool[pool] : firstActive;
            }
        }
        const std::uint16_t followers = in.ReadU16();
        for (std::uint16_t f = 0; f < followers; ++f) {
            // The index is read inside the condition, so the reader moves on 2 bytes even when no
            // squad is found. Without that, every later record would be read from the wrong
            // offset.
            if (CSquad* follower = EntryOrFirst<CSquad>(squadTable, in.ReadU16())) squad->followers.PushBack(follower);
        }
        // Set from the position in the table, whatever the leading block held, because WriteSquad
        // writes followers by this number. The route fields are likewise reset after the block has
        // been read.
        squad->ownIndex = i;
        squad->routeSlot = -1;
        squad->routeCode = CSquad::kNoRouteCode;
        // The squad and its CSquadAi were made separately, so the link back and the leader are set
        // here, once the leader is known.
        squad->handle->squad = squad;
        squad->handle->officer = squad->leader;
    }
    AlignReader(in);
    for (std::uint32_t i = 0; i < layout.officers; ++i) At<COfficer>(officerTable, static_cast<std::int32_t>(i))->ReadSnapshot(in, i);
    AlignReader(in);
    // An area can still refuse its record although CheckBlock has accepted its site and gate
    // indices. The result is carried to the test after the gates.
    for (std::int32_t i = 0; read && i < areaTable.count; ++i) read = At<CBattleArea>(areaTable, i)->ReadSnapshot(in) != 0;
    AlignReader(in);
    for (std::int32_t i = 0; i < siteTable.count; ++i) At<CAreaSite>(siteTable, i)->ReadSnapshot(in);
    AlignReader(in);
    for (std::int32_t i = 0; read && i < gateTable.count; ++i) read = At<CAreaGate>(gateTable, i)->ReadSnapshot(in) != 0;
    if (!read) {
        // An owner or team out of range: refused as any damaged block is.
        DiscardSnapshotObjects();
        // The head was overwritten before the objects were made, so the saved copy has to be put
        // back on this path too.
        std::memcpy(HeadBytes(*this), previousHead, kSnapshotHeadSize);
        return nullptr;
    }
    AlignReader(in);
    for (std::int32_t i = 0; i < handoverTable.count; ++i) At<COfficerHandover>(handoverTable, i)->Read(in);
    AlignReader(in);
    // Read only after the last point at which the block can be refused, since
    // DiscardSnapshotObjects does not restore the effect bytes.
    in.ReadBytes(EffectBytes(officerEffects[0]), kEffectCopyBytes);
    AlignReader(in);
    // Players come last and are given the roster itself, whose other tables are filled by now.
    for (std::int32_t i = 0; i < playerTable.count; ++i) At<CBattlePlayer>(playerTable, i)->ReadSnapshot(in, *this);

    officerCursor = 0;
    squadCursor = 0;
    controllerCursor = 0;
    // Called last, when the controllers, squads, officers and areas have their final contents.
    UpdateTeamStrength();
    return start + layout.end;
}

// Undoes ReadSnapshot from any stage, in the reverse of the order in which it makes things:
// players first and squads after the officers. It leaves the head alone, so both callers restore
// that themselves.
void CBattleRoster::DiscardSnapshotObjects() {
    DeleteObjects<CBattlePlayer>(playerTable, allocator, true);
    DeleteObjects<COfficerHandover>(handoverTable, allocator, true);
    DeleteObjects<CAreaGate>(gateTable, allocator, false);
    DeleteObjects<CAreaSite>(siteTable, allocator, false);
    DeleteObjects<CBattleArea>(areaTable, allocator, false);
    // Officers need a loop of their own because each must be released before it is deleted, which
    // DeleteObjects does not do.
    for (std::int32_t i = officerTable.count - 1; i >= 0; --i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        officer->Release();
        DeleteGameObject(officer, allocator);
    }
    officerTable.count = 0;
    for (std::int32_t i = squadTable.count - 1; i >= 0; --i) CSquad::Destroy(At<CSquad>(squadTable, i), allocator);
    squadTable.count = 0;
    // Taken controllers go back to the pool in index order, as Create made it. Only a controller that refused
    // its checked entry can get here, which none does today.
    while (activeControllers.count > 0) {
        CUnitController* controller = At<CUnitController>(activeControllers, activeControllers.count - 1);
        activeControllers.Remove(controller);
        controllerPool.PushBack(controller);
    }
    // Returned controllers land at the end of the pool, so it has to be sorted again. With 0, 1,
    // 3, 4 in the pool and 5 and then 2 taken, the loop gives 0, 1, 3, 4, 2, 5, and the sort
    // restores 0 to 5.
    std::sort(controllerPool.items, controllerPool.items + controllerPool.count, [](void* a, void* b) {
        return static_cast<CUnitController*>(a)->index < static_cast<CUnitController*>(b)->index;
    });
}
