// Least form: no kind writes, reads or applies its record yet (Apply answers 1 and changes nothing).
// The online message records: one base and the 36 kinds, each with the type number the registry gives it
// (-1 before RegisterNetMessageFactories) and the size of its record on the wire, header included.
#pragma once

#include <cstddef>
#include <cstdint>

class CNetMessage {
public:
    // The two header bytes: the type and the header value.
    static constexpr std::int32_t kHeaderBytes = 2;
    // Made by a factory of the registry; a sender's records carry 1.
    static constexpr std::int32_t kHeaderFromFactory = -1;

    virtual ~CNetMessage() = default;
    // The type number the registry assigned to the kind; -1 before registration.
    virtual std::int32_t GetType() const = 0;
    // Applies a received record from session player 0 or 1; 1.
    virtual std::int32_t Apply(std::int32_t sourcePlayer);

    // Records come from the online message pool and go back to it.
    static void* operator new(std::size_t, void* place) { return place; }
    static void operator delete(void* pointer);

    std::int32_t headerValue = 1;
};

// One kind: its number in the registry and the largest record it puts on the wire. The body stays raw bytes
// until the kind's fields are written out.
template <std::int32_t Number, std::int32_t RecordBytes>
class CNetMessageKind : public CNetMessage {
public:
    static constexpr std::int32_t kNumber = Number;
    static constexpr std::int32_t kRecordBytes = RecordBytes;
    inline static std::int32_t typeNumber = -1;

    std::int32_t GetType() const override { return typeNumber; }

    std::uint8_t body[RecordBytes - kHeaderBytes] = {};
};

using CNetMsgPeerName = CNetMessageKind<0, 19>;
using CNetMsgPlayerInfo = CNetMessageKind<1, 126>;
using CNetMsgStatusBlock = CNetMessageKind<2, 18>;
using CNetMsgBattleStart = CNetMessageKind<4, 40>;
using CNetMsgConfirm = CNetMessageKind<5, 6>;
using CNetMsgReady = CNetMessageKind<6, 6>;
using CNetMsgStatus = CNetMessageKind<7, 24>;
using CNetMsgAllReady = CNetMessageKind<8, 2>;
// 6 + 40 bytes per entry, at most 12 entries.
using CNetMsgEventBatch = CNetMessageKind<9, 486>;
using CNetMsgBattleResult = CNetMessageKind<10, 18>;
using CNetMsgSquadTargets = CNetMessageKind<11, 18>;
using CNetMsgMemberDefeated = CNetMessageKind<12, 7>;
using CNetMsgPlayerUnitState = CNetMessageKind<13, 5>;
using CNetMsgSquadWeakened = CNetMessageKind<14, 6>;
using CNetMsgAreaEvent = CNetMessageKind<15, 10>;
using CNetMsgGroupAddSquad = CNetMessageKind<16, 8>;
using CNetMsgAreaCounter = CNetMessageKind<17, 7>;
using CNetMsgOfficerPlacement = CNetMessageKind<18, 11>;
using CNetMsgOfficerHandover = CNetMessageKind<19, 7>;
using CNetMsgGroupOrder = CNetMessageKind<20, 6>;
using CNetMsgSquadEvent = CNetMessageKind<21, 9>;
using CNetMsgOfficerRecover = CNetMessageKind<22, 6>;
using CNetMsgUnused23 = CNetMessageKind<23, 5>;
using CNetMsgGimmickTrigger = CNetMessageKind<24, 6>;
using CNetMsgPlayerSpecial = CNetMessageKind<25, 36>;
using CNetMsgPlayerLinkFlag = CNetMessageKind<26, 3>;
using CNetMsgCommand = CNetMessageKind<28, 10>;
using CNetMsgUnused29 = CNetMessageKind<29, 10>;
// 6 to 28 bytes by the state kind; 28 for kind 0.
using CNetMsgUnitState = CNetMessageKind<30, 28>;
using CNetMsgSquadDamage = CNetMessageKind<31, 10>;
using CNetMsgUnitMotion = CNetMessageKind<32, 36>;
using CNetMsgUnitMove = CNetMessageKind<33, 37>;
using CNetMsgSquadPosition = CNetMessageKind<34, 6>;
using CNetMsgUnused35 = CNetMessageKind<35, 6>;
using CNetMsgAreaCaptains = CNetMessageKind<36, 7>;
using CNetMsgOfficerValue = CNetMessageKind<37, 12>;

// What the registry needs of a kind.
struct SNetMessageKind {
    std::int32_t number;
    std::int32_t recordBytes;
    std::int32_t* typeNumber;
    // An empty record (header value -1) on the online message pool; null when the pool has no room.
    CNetMessage* (*create)();
};

inline constexpr int kNetMessageKindCount = 36;
extern const SNetMessageKind kNetMessageKinds[kNetMessageKindCount];

// The bookkeeping of the battle kinds that ResetOnlineMessageState clears: whether a battle result waits to
// be sent (type 10), the result kind it carries, and the squad target pairs gathered for type 11.
struct SNetMessageBookkeeping {
    static constexpr std::int32_t kDefaultResultKind = 3;

    std::int32_t battleEndPending = 0;
    std::int32_t battleResultKind = kDefaultResultKind;
    std::int32_t squadTargetsPending = 0;
};
SNetMessageBookkeeping& GetNetMessageBookkeeping();
