/*
 * Defines the wire form of the online records and the table that finds a kind by its type number.
 * Each Serialize here serves both directions: the stream's mode decides whether a field is written
 * or read, so one list of fields keeps sender and receiver in step. An override calls the base
 * first, because the header leads the record, then passes its body fields in wire order. Changing
 * that order, a field's width or an array's length changes the format for both peers, and the
 * record size in the kind's template arguments must follow. IsWellFormed is a separate check on
 * values after reading.
 */
#include "online/net_message.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/game_session_param.h"
#include "online/net_stream.h"
#include "online/network_system.h"

namespace {

// Type numbers fit in the registry's 128 entries.
constexpr std::int32_t kTypeNumbers = 128;

// Builds an empty record in a pool block. The block goes back through CNetMessage's operator
// delete, so a record made here is released with a plain delete, also through a base pointer,
// since the destructor is virtual.
template <typename Kind>
CNetMessage* CreateRecord() {
    void* place = AllocOnlineBlock(static_cast<std::int32_t>(sizeof(Kind)));
    // A full pool is reported as null and must be checked before the placement new, which would
    // otherwise construct at address zero.
    if (place == nullptr) return nullptr;
    auto* record = new (place) Kind;
    record->headerValue = CNetMessage::kHeaderFromFactory;
    return record;
}

// The entry holds the address of the kind's static typeNumber, so a number stored through the
// table is what GetType returns for all records of that kind.
template <typename Kind>
constexpr SNetMessageKind Entry() {
    return {Kind::kNumber, Kind::kRecordBytes, &Kind::typeNumber, CreateRecord<Kind>};
}

// The length is deduced from the array, so resizing a member also changes how many elements
// travel.
template <typename T, std::size_t N>
void Fields(CNetStream& stream, T (&values)[N]) {
    for (T& value : values) stream.Field(value);
}

// Rejects NaN as well as both infinities; an empty range passes.
bool AllFinite(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

// A position here is not a type number: 3 and 27 have no kind, so index 3 holds
// CNetMsgBattleStart, number 4. A new kind needs an entry here and a higher kNetMessageKindCount.
const SNetMessageKind kNetMessageKinds[kNetMessageKindCount] = {
    Entry<CNetMsgPeerName>(),         Entry<CNetMsgPlayerInfo>(),      Entry<CNetMsgStatusBlock>(),
    Entry<CNetMsgBattleStart>(),      Entry<CNetMsgConfirm>(),         Entry<CNetMsgReady>(),
    Entry<CNetMsgStatus>(),           Entry<CNetMsgAllReady>(),        Entry<CNetMsgEventBatch>(),
    Entry<CNetMsgBattleResult>(),     Entry<CNetMsgSquadTargets>(),    Entry<CNetMsgMemberDefeated>(),
    Entry<CNetMsgPlayerUnitState>(),  Entry<CNetMsgSquadWeakened>(),   Entry<CNetMsgAreaEvent>(),
    Entry<CNetMsgGroupAddSquad>(),    Entry<CNetMsgAreaCounter>(),     Entry<CNetMsgOfficerPlacement>(),
    Entry<CNetMsgOfficerHandover>(),  Entry<CNetMsgGroupOrder>(),      Entry<CNetMsgSquadEvent>(),
    Entry<CNetMsgOfficerRecover>(),   Entry<CNetMsgUnused23>(),        Entry<CNetMsgGimmickTrigger>(),
    Entry<CNetMsgPlayerSpecial>(),    Entry<CNetMsgPlayerLinkFlag>(),  Entry<CNetMsgCommand>(),
    Entry<CNetMsgUnused29>(),         Entry<CNetMsgUnitState>(),       Entry<CNetMsgSquadDamage>(),
    Entry<CNetMsgUnitMotion>(),       Entry<CNetMsgUnitMove>(),        Entry<CNetMsgSquadPosition>(),
    Entry<CNetMsgUnused35>(),         Entry<CNetMsgAreaCaptains>(),    Entry<CNetMsgOfficerValue>(),
};

const SNetMessageKind* FindNetMessageKind(std::int32_t type) {
    // Every received record asks: a table by type number, not a search.
    static const auto byType = [] {
        // The braces set all 128 places to null, which is what the gaps keep. Two kinds with the
        // same number would leave only the later one reachable.
        std::array<const SNetMessageKind*, kTypeNumbers> table{};
        for (const SNetMessageKind& kind : kNetMessageKinds) table[static_cast<std::size_t>(kind.number)] = &kind;
        return table;
    }();
    // The range is tested before the cast, as -1 would turn into a huge index. So -1 and 128 are
    // stopped by the test, while 3 and 40 find a null place.
    return type >= 0 && type < kTypeNumbers ? byType[static_cast<std::size_t>(type)] : nullptr;
}

// Counterpart of the AllocOnlineBlock call in CreateRecord; a record living on the stack never
// comes here.
void CNetMessage::operator delete(void* pointer) {
    FreeOnlineBlock(pointer);
}

// This is the whole wire form of CNetMsgAllReady, which has no body and does not override it.
void CNetMessage::Serialize(CNetStream& stream) {
    if (stream.Mode() == CNetStream::kModeWrite) {
        // Just the low byte is kept, so a kind not yet registered, with type -1, writes 255, a
        // number FindNetMessageKind has no kind for.
        stream.Write8(static_cast<std::uint8_t>(GetType()));
        stream.Write8(static_cast<std::uint8_t>(headerValue));
        return;
    }
    // The type byte chose the kind already; it is only consumed.
    std::uint8_t type = 0;
    stream.Read8(type);
    // Read as a signed byte so that the factory's -1, written as 255, comes back as -1 and not as
    // 255.
    std::int8_t value = 0;
    stream.Field(value);
    // A header cut short leaves 0, which is neither the factory's -1 nor the sender's 1.
    headerValue = stream.Failed() ? 0 : value;
}

// The record is not const because Serialize also reads into it. The caller owns the buffer, and a
// failed stream gives 0 even if some bytes were already placed in it.
std::int32_t WriteNetRecord(CNetMessage& record, std::uint8_t* buffer, std::int32_t capacity) {
    CNetStream stream(buffer, capacity);
    record.Serialize(stream);
    // Failure and position are taken before the stream gives up the buffer.
    const std::int32_t written = stream.Failed() ? 0 : stream.Position();
    stream.ReleaseBuffer();
    return written;
}

void CNetMsgPeerName::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Block(name, sizeof(name));
    stream.Field(keepFlag);
}

// The name may fill at most 15 of its 16 bytes. The search is bounded by the array, so a name
// without a terminator is not read past its end.
bool CNetMsgPeerName::IsWellFormed() const {
    return std::memchr(name, '\0', sizeof(name)) != nullptr;
}

CNetMsgPlayerInfo::CNetMsgPlayerInfo() {
    CGameSessionParam defaults;
    defaults.Reset();
    // Stops the build if the session parameters change size, since the copy below and the 80 bytes
    // on the wire both rely on it.
    static_assert(sizeof(defaults.words) == sizeof(sessionParams));
    std::memcpy(sessionParams, defaults.words, sizeof(sessionParams));
}

void CNetMsgPlayerInfo::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Block(sessionParams, sizeof(sessionParams));
    Fields(stream, leading);
    stream.Field(country);
    stream.Field(characterEntry);
    stream.Field(recordByte);
    stream.Field(rankValue);
    Fields(stream, flags);
    Fields(stream, trailing);
}

void CNetMsgStatusBlock::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Block(block, sizeof(block));
}

void CNetMsgBattleStart::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(sharedSeed);
    // Each block is followed by its own status byte, unlike the member order, where both blocks
    // come first: 2 + 4 + 2 * (16 + 1) = 40 bytes.
    for (int record = 0; record < 2; ++record) {
        stream.Block(blocks[record], sizeof(blocks[record]));
        stream.Field(statusWords[record]);
    }
}

void CNetMsgConfirm::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(value);
}

void CNetMsgReady::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(value);
}

void CNetMsgStatus::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Block(block, sizeof(block));
    stream.Field(randomState);
    stream.Field(growthValue);
}

// The length follows the count: 3 entries take 6 + 3 * 40 = 126 bytes. The count must come first,
// as a reader needs it to know how many entries follow.
void CNetMsgEventBatch::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(count);
    // A count the table cannot hold stops the record here; IsWellFormed refuses it.
    if (count < 0 || count > kMaxEntries) return;
    for (std::int32_t i = 0; i < count; ++i) {
        // The fields add up to kEntryBytes: 4 + 2 + 1 + 1 + 4 + 4 + 12 * 2 = 40.
        SEntry& entry = entries[i];
        stream.Field(entry.id);
        stream.Field(entry.value);
        stream.Field(entry.kind);
        stream.Field(entry.spare);
        stream.Field(entry.sourceId);
        Fields(stream, entry.sourceBytes);
        Fields(stream, entry.values);
    }
}

void CNetMsgBattleResult::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(resultKind);
    stream.Field(clockValue);
    stream.Field(reserved);
    stream.Field(messageFlag);
}

void CNetMsgSquadTargets::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    // Squad and target alternate on the wire although they are two arrays in memory. All four
    // pairs travel; unused ones hold their starting -1.
    for (int pair = 0; pair < kPairs; ++pair) {
        stream.Field(squads[pair]);
        stream.Field(targets[pair]);
    }
}

void CNetMsgMemberDefeated::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(squad);
    stream.Field(attackerSquad);
    stream.Field(memberSlot);
}

void CNetMsgPlayerUnitState::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(value);
    stream.Field(kind);
}

void CNetMsgSquadWeakened::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(squad);
    stream.Field(value);
}

void CNetMsgAreaEvent::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(area);
    stream.Field(officer);
    stream.Field(kind);
    stream.Field(team);
    stream.Field(secondOfficer);
}

void CNetMsgGroupAddSquad::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(area);
    stream.Field(group);
    stream.Field(squad);
}

void CNetMsgAreaCounter::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(area);
    stream.Field(value);
    stream.Field(team);
}

// The one-byte kind puts the officer at offset 3 of the record, an odd place. Going field by field
// leaves out the padding that the members have in memory.
void CNetMsgOfficerPlacement::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(kind);
    stream.Field(officer);
    stream.Field(area);
    stream.Field(team);
    stream.Field(cellX);
    stream.Field(cellZ);
}

void CNetMsgOfficerHandover::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(kind);
    stream.Field(handover);
    stream.Field(officer);
}

void CNetMsgGroupOrder::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(group);
    stream.Field(value);
    stream.Field(kind);
    stream.Field(reserved);
}

void CNetMsgSquadEvent::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(squad);
    stream.Field(counter);
    stream.Field(opponentSquad);
    stream.Field(kind);
}

void CNetMsgOfficerRecover::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(squad);
    stream.Field(amount);
}

void CNetMsgUnused23::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(value);
    stream.Field(kind);
}

void CNetMsgGimmickTrigger::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(controllerGroup);
    stream.Field(controller);
}

void CNetMsgPlayerSpecial::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(player);
    stream.Field(on);
    // All 16 officers travel whatever the on byte says, so the record is always 36 bytes.
    Fields(stream, officers);
}

void CNetMsgPlayerLinkFlag::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(player);
}

// Any command number passes here; the limit kLastCommand is tested by SendNetCommand, not by the
// wire form.
void CNetMsgCommand::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(command);
    stream.Field(value);
}

void CNetMsgUnused29::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(first);
    stream.Field(second);
}

void CNetMsgUnitState::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(officer);
    stream.Field(kind);
    // When reading, kind has just come from the stream, so it must stay ahead of this branch. The
    // full state takes 28 bytes, the strength alone 8 and other kinds 6; members that do not
    // travel keep the values they had.
    if (kind == kKindFull) {
        stream.Field(x);
        stream.Field(y);
        stream.Field(z);
        stream.Field(facing);
        stream.Field(strength);
        stream.Field(counter);
        stream.Field(motion);
        stream.Field(flag);
    } else if (kind == kKindStrength) {
        stream.Field(strength);
    }
}

// Checks the four floats for every kind. A freshly made record of a shorter kind still has zeros
// there and passes.
bool CNetMsgUnitState::IsWellFormed() const {
    const float position[] = {x, y, z, facing};
    return AllFinite(position, std::size(position));
}

void CNetMsgSquadDamage::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(squad);
    stream.Field(attackerSquad);
    stream.Field(amount);
    // The slot goes out with its bias still on, so slot 3 travels as 130; this method neither adds
    // nor removes kSlotBias.
    stream.Field(memberSlot);
    stream.Field(finalBlow);
}

void CNetMsgUnitMotion::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(reserved);
    Fields(stream, values);
    stream.Field(motionId);
    stream.Field(motionSet);
    stream.Field(category);
    stream.Field(lowValue);
    stream.Field(targetOfficer);
}

// Covers only the six floats; motion ids and the target officer are not checked here.
bool CNetMsgUnitMotion::IsWellFormed() const {
    return AllFinite(values, std::size(values));
}

// Carries seven floats, one more than CNetMsgUnitMotion, but no low value or target: 2 + 2 + 28 +
// 5 = 37 bytes.
void CNetMsgUnitMove::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(reserved);
    Fields(stream, values);
    stream.Field(motionId);
    stream.Field(motionSet);
    stream.Field(category);
}

bool CNetMsgUnitMove::IsWellFormed() const {
    return AllFinite(values, std::size(values));
}

void CNetMsgSquadPosition::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(squad);
    stream.Field(cellX);
    stream.Field(cellZ);
}

void CNetMsgUnused35::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(value);
}

void CNetMsgAreaCaptains::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(area);
    stream.Field(captains);
    stream.Field(team);
}

void CNetMsgOfficerValue::Serialize(CNetStream& stream) {
    CNetMessage::Serialize(stream);
    stream.Field(kind);
    stream.Field(value);
    stream.Field(officer);
}

// Returns the one shared instance, made with its defaults on the first call. Callers change it
// through the reference, as SendBattleResult does when it clears the pending flag, so a copy would
// lose the change.
SNetMessageBookkeeping& GetNetMessageBookkeeping() {
    static SNetMessageBookkeeping bookkeeping;
    return bookkeeping;
}
