/*
 * Keeps one player's battle entry: the objects bound to the player, the area effects waiting to be
 * spawned, and the saving and restoring of both. Init frees the queue entries and so has to run
 * before the first QueueAreaEffect. Requests then wait until FlushAreaEffects finds the player's
 * controller in a suitable area. WriteSnapshot turns object pointers into indices and ReadSnapshot
 * resolves them against the roster it is given, so the two must agree on field order, widths and
 * padding.
 */
#include "game/roster/battle_player.h"

#include <cstring>

#include "math/byte_reader.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"

namespace {

constexpr SPendingAreaEffect kFreeEntry = {SPendingAreaEffect::kFree, 0, 0, 0xFFFF, 0};
// Mission events place area effects only in areas of the players' side.
constexpr std::int32_t kAreaEffectOwner = 1;

}  // namespace

// A default-constructed entry has effect 0, which differs from kFree and counts as in use, so
// storing kFreeEntry here is what makes room for requests. The pointers are dropped without
// touching the objects.
void CBattlePlayer::Init() {
    attackTime = 0.0f;
    defenceTime = 0.0f;
    attackBonus = 0;
    defenceBonus = 0;
    countdown = 0;
    pad11 = 0;
    for (SPendingAreaEffect& entry : pendingEffects) entry = kFreeEntry;
    pending = 0;
    for (std::uint8_t& byte : pad29) byte = 0;
    officer = nullptr;
    squad = nullptr;
    controller = nullptr;
    secondOfficer = nullptr;
    thirdOfficer = nullptr;
    spare = nullptr;
}

// The effect must not be kFree: such an entry would still count as free and be skipped by the
// flush.
void CBattlePlayer::QueueAreaEffect(std::uint16_t effect, std::int8_t first, std::int8_t second,
                                    std::uint16_t third) {
    for (SPendingAreaEffect& entry : pendingEffects) {
        if (entry.effect != SPendingAreaEffect::kFree) continue;
        entry = {effect, first, second, third, 0};
        pending = 1;
        return;
    }
}

void CBattlePlayer::FlushAreaEffects(const CBattleRoster& roster) {
    // The controller is tested before its position is read; requests queued without one stay
    // queued.
    if (pending == 0 || controller == nullptr) return;
    CBattleArea* area = roster.FindAreaAt(controller->position);
    // Returning here leaves the entries and the pending mark as they are, so a later call tries
    // the same requests again.
    if (area == nullptr || area->owner != kAreaEffectOwner || (area->flags & CBattleArea::kReleased) != 0)
        return;
    for (SPendingAreaEffect& entry : pendingEffects) {
        if (entry.effect != SPendingAreaEffect::kFree)
            area->SpawnAreaEffects(entry.effect, entry.first != 0, entry.second != 0);
        entry = kFreeEntry;
    }
    pending = 0;
}

namespace {

constexpr std::uint8_t kPlayers = 2;
constexpr std::uint16_t kNoReference = 0xFFFF;
constexpr std::uint16_t kNoOfficer = 999;

// Both "none" values are caught before the lookup, which would otherwise turn an index past the
// table into the first officer.
COfficer* OptionalOfficer(const CPtrArray& table, std::uint16_t i) {
    if (i == kNoReference || i == kNoOfficer) return nullptr;
    return EntryOrFirst<COfficer>(table, i);
}

// Low byte first: 999 (0x03E7) is stored as E7 03.
std::uint8_t* PutU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    return out + 2;
}

// Copies the bit pattern instead of converting the number: 1.0f (0x3F800000) is stored as 00 00 80
// 3F.
std::uint8_t* PutF32(std::uint8_t* out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return out + 4;
}

}  // namespace

int CBattlePlayer::Bind(COfficer* playerOfficer, const CBattleRoster& roster) {
    officer = playerOfficer;
    // The officer is already stored at this point, even when 0 is returned; the squad then keeps
    // its previous value.
    if (playerOfficer == nullptr || playerOfficer->playerIndex >= kPlayers) return 0;
    playerOfficer->state |= COfficer::kStatePlayerOfficer;
    playerOfficer->playerBound = 1;
    squad = EntryOrFirst<CSquad>(roster.squadTable, playerOfficer->ownSquadIndex);
    if (squad != nullptr) {
        squad->flags |= CSquad::kSpawned | CSquad::kPlayerSquad;
        squad->memberCount = 0;
        squad->membersLeft = 0;
    }
    return 1;
}

std::uint8_t* CBattlePlayer::WriteSnapshot(std::uint8_t* out, std::uint32_t position) const {
    std::uint8_t* at = PutF32(out, attackTime);
    at = PutF32(at, defenceTime);
    *at++ = attackBonus;
    *at++ = defenceBonus;
    *at++ = countdown;
    *at++ = pad11;
    for (const SPendingAreaEffect& entry : pendingEffects) {
        at = PutU16(at, entry.effect);
        *at++ = static_cast<std::uint8_t>(entry.first);
        *at++ = static_cast<std::uint8_t>(entry.second);
        at = PutU16(at, entry.third);
        at = PutU16(at, entry.spare);
    }
    *at++ = pending;
    for (std::uint8_t byte : pad29) *at++ = byte;
    // The part before this is 32 bytes, so the parity of position decides: at position 7 the sum
    // is 39, a zero byte follows and the indices start at 40.
    if ((position + static_cast<std::uint32_t>(at - out)) % 2 != 0) *at++ = 0;
    const auto index = [](const COfficer* o) { return o != nullptr ? o->ownIndex : kNoReference; };
    at = PutU16(at, index(officer));
    at = PutU16(at, squad != nullptr ? static_cast<std::uint16_t>(squad->ownIndex) : kNoReference);
    // Stores the controller's own index, not its place among the active controllers, because
    // ReadSnapshot searches by that index.
    at = PutU16(at, controller != nullptr ? static_cast<std::uint16_t>(controller->index) : kNoReference);
    at = PutU16(at, index(secondOfficer));
    return PutU16(at, index(thirdOfficer));
}

int CBattlePlayer::ReadSnapshot(zuno::CByteReader& in, const CBattleRoster& roster) {
    // Reading into a local keeps this entry intact on failure. Fields outside the record, spare
    // and optionWord, take their default values on success.
    CBattlePlayer read;
    read.attackTime = in.ReadF32();
    read.defenceTime = in.ReadF32();
    read.attackBonus = in.ReadU8();
    read.defenceBonus = in.ReadU8();
    read.countdown = in.ReadU8();
    read.pad11 = in.ReadU8();
    for (SPendingAreaEffect& entry : read.pendingEffects) {
        entry.effect = in.ReadU16();
        entry.first = static_cast<std::int8_t>(in.ReadU8());
        entry.second = static_cast<std::int8_t>(in.ReadU8());
        entry.third = in.ReadU16();
        entry.spare = in.ReadU16();
    }
    read.pending = in.ReadU8();
    in.ReadBytes(read.pad29, sizeof(read.pad29));
    // Matches the writer's padding only if the reader's offset has the same parity as the position
    // given to WriteSnapshot.
    if (in.GetOffset() % 2 != 0) in.Skip(1);
    const std::uint16_t officerIndex = in.ReadU16();
    const std::uint16_t squadIndex = in.ReadU16();
    const std::uint16_t poolIndex = in.ReadU16();
    const std::uint16_t second = in.ReadU16();
    const std::uint16_t third = in.ReadU16();
    // Checked once after the last read, before any index is used for a lookup.
    if (in.HasError()) return 0;
    read.officer = EntryOrFirst<COfficer>(roster.officerTable, officerIndex);
    read.squad = EntryOrFirst<CSquad>(roster.squadTable, squadIndex);
    // The fallback is set first, and the search replaces it only when an active controller carries
    // the saved index.
    read.controller = EntryOrFirst<CUnitController>(roster.activeControllers, 0);
    for (std::int32_t i = 0; i < roster.activeControllers.count; ++i) {
        auto* candidate = static_cast<CUnitController*>(roster.activeControllers.items[i]);
        if (candidate->index == poolIndex) {
            read.controller = candidate;
            break;
        }
    }
    read.secondOfficer = OptionalOfficer(roster.officerTable, second);
    read.thirdOfficer = OptionalOfficer(roster.officerTable, third);
    *this = read;
    return 1;
}
