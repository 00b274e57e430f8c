// The online message records: one base with its two-byte header {type, header value} and the 36 kinds, each
// with the type number the registry gives it (-1 before RegisterNetMessageFactories), its body in wire order
// and the size of its record on the wire, header included. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CNetStream;

class CNetMessage {
public:
    // The two header bytes: the type and the header value.
    static constexpr std::int32_t kHeaderBytes = 2;
    // Made by a factory of the registry; a sender's records carry 1.
    static constexpr std::int32_t kHeaderFromFactory = -1;
    static constexpr std::int32_t kHeaderFromSender = 1;

    virtual ~CNetMessage() = default;
    // The type number the registry assigned to the kind; -1 before registration.
    virtual std::int32_t GetType() const = 0;
    // Applies a received record from session player 0 or 1; 1, or 0 for a record refused.
    virtual std::int32_t Apply(std::int32_t sourcePlayer) = 0;
    // Writes or reads the record by the stream's mode: the header, then the body's fields in wire order.
    virtual void Serialize(CNetStream& stream);
    // After reading: false when a value the peer sent cannot describe a record (a count past its table, a
    // name without its terminator, a position that is no number); such a record is never applied.
    virtual bool IsWellFormed() const { return true; }

    // Records come from the online message pool and go back to it.
    static void* operator new(std::size_t, void* place) { return place; }
    static void operator delete(void* pointer);

    std::int32_t headerValue = kHeaderFromSender;
};

// One kind: its number in the registry and the largest record it puts on the wire.
template <std::int32_t Number, std::int32_t RecordBytes>
class CNetMessageKind : public CNetMessage {
public:
    static constexpr std::int32_t kNumber = Number;
    static constexpr std::int32_t kRecordBytes = RecordBytes;
    inline static std::int32_t typeNumber = -1;

    std::int32_t GetType() const override { return typeNumber; }
};

inline constexpr std::int32_t kNetStatusBlockBytes = 16;
inline constexpr std::int32_t kNetPeerNameBytes = 16;
inline constexpr std::int32_t kNetSessionParamBytes = 80;
inline constexpr std::uint16_t kNetNone = 999;

class CNetMsgPeerName : public CNetMessageKind<0, 19> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;
    bool IsWellFormed() const override;

    char name[kNetPeerNameBytes] = {};
    std::uint8_t keepFlag = 0;
};

class CNetMsgPlayerInfo : public CNetMessageKind<1, 126> {
public:
    static constexpr int kFlagBytes = 12;
    static constexpr int kTrailingBytes = 16;
    // Places in the flag bytes.
    static constexpr int kFlagPlayer8 = 0;
    static constexpr int kFlagLocalProfile = 1;
    static constexpr int kFlag40 = 3;
    static constexpr int kFlag10 = 4;

    // The session parameters start from their defaults.
    CNetMsgPlayerInfo();
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t sessionParams[kNetSessionParamBytes] = {};
    std::uint32_t leading[2] = {};
    std::uint16_t country = 0;
    std::uint8_t characterEntry = 0;
    std::uint8_t recordByte = 0;
    std::int32_t rankValue = 0;
    std::uint8_t flags[kFlagBytes] = {};
    std::uint8_t trailing[kTrailingBytes] = {};
};

class CNetMsgStatusBlock : public CNetMessageKind<2, 18> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t block[kNetStatusBlockBytes] = {};
};

class CNetMsgBattleStart : public CNetMessageKind<4, 40> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint32_t sharedSeed = 0;
    std::uint8_t blocks[2][kNetStatusBlockBytes] = {};
    std::uint8_t statusWords[2] = {};
};

class CNetMsgConfirm : public CNetMessageKind<5, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint32_t value = 0;
};

class CNetMsgReady : public CNetMessageKind<6, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::int32_t value = 0;
};

class CNetMsgStatus : public CNetMessageKind<7, 24> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t block[kNetStatusBlockBytes] = {};
    std::uint32_t randomState = 0;
    std::uint16_t growthValue = 0;
};

class CNetMsgAllReady : public CNetMessageKind<8, 2> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
};

class CNetMsgEventBatch : public CNetMessageKind<9, 6 + 40 * 12> {
public:
    static constexpr std::int32_t kMaxEntries = 12;
    static constexpr std::int32_t kEntryBytes = 40;
    static constexpr std::int32_t kNoSource = -1;
    struct SEntry {
        std::int32_t id;
        std::uint16_t value;
        std::uint8_t kind;
        std::uint8_t spare;
        std::int32_t sourceId;
        std::uint8_t sourceBytes[4];
        std::uint16_t values[12];
    };

    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;
    bool IsWellFormed() const override { return count >= 0 && count <= kMaxEntries; }

    std::int32_t count = 0;
    SEntry entries[kMaxEntries] = {};
};

class CNetMsgBattleResult : public CNetMessageKind<10, 18> {
public:
    static constexpr std::int32_t kResultWon = 2;
    static constexpr std::int32_t kResultLost = 3;

    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::int32_t resultKind = kResultLost;
    std::int32_t clockValue = 0;
    std::int32_t reserved = 0;
    std::int32_t messageFlag = 0;
};

class CNetMsgSquadTargets : public CNetMessageKind<11, 18> {
public:
    static constexpr int kPairs = 4;
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::int16_t squads[kPairs] = {-1, -1, -1, -1};
    std::int16_t targets[kPairs] = {-1, -1, -1, -1};
};

class CNetMsgMemberDefeated : public CNetMessageKind<12, 7> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t squad = 0;
    std::uint16_t attackerSquad = kNetNone;
    std::uint8_t memberSlot = 0;
};

class CNetMsgPlayerUnitState : public CNetMessageKind<13, 5> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t value = 0;
    std::uint8_t kind = 0;
};

class CNetMsgSquadWeakened : public CNetMessageKind<14, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t squad = 0;
    std::uint16_t value = 0;
};

class CNetMsgAreaEvent : public CNetMessageKind<15, 10> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t area = 0;
    std::uint16_t officer = kNetNone;
    std::uint8_t kind = 0;
    std::uint8_t team = 0;
    std::uint16_t secondOfficer = kNetNone;
};

class CNetMsgGroupAddSquad : public CNetMessageKind<16, 8> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t area = 255;
    std::uint16_t group = 0;
    std::uint16_t squad = 0;
};

class CNetMsgAreaCounter : public CNetMessageKind<17, 7> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t area = 0;
    std::uint16_t value = 0;
    std::uint8_t team = 0;
};

class CNetMsgOfficerPlacement : public CNetMessageKind<18, 11> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t kind = 0;
    std::uint16_t officer = 0;
    std::uint16_t area = 0;
    std::uint16_t team = 0;
    std::uint8_t cellX = 0;
    std::uint8_t cellZ = 0;
};

class CNetMsgOfficerHandover : public CNetMessageKind<19, 7> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t kind = 0;
    std::uint16_t handover = 0;
    std::uint16_t officer = 0;
};

class CNetMsgGroupOrder : public CNetMessageKind<20, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t group = 0;
    std::uint8_t value = 0;
    std::uint8_t kind = 0;
    std::uint8_t reserved = 0;
};

class CNetMsgSquadEvent : public CNetMessageKind<21, 9> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t squad = 0;
    std::uint16_t counter = 0;
    std::uint16_t opponentSquad = kNetNone;
    std::uint8_t kind = 0;
};

class CNetMsgOfficerRecover : public CNetMessageKind<22, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t squad = 0;
    std::uint16_t amount = 0;
};

class CNetMsgUnused23 : public CNetMessageKind<23, 5> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t value = 0;
    std::uint8_t kind = 0;
};

class CNetMsgGimmickTrigger : public CNetMessageKind<24, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t controllerGroup = 0;
    std::uint16_t controller = 0;
};

class CNetMsgPlayerSpecial : public CNetMessageKind<25, 36> {
public:
    static constexpr int kOfficers = 16;
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t player = 0;
    std::uint8_t on = 0;
    std::uint16_t officers[kOfficers] = {};
};

class CNetMsgPlayerLinkFlag : public CNetMessageKind<26, 3> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint8_t player = 0;
};

class CNetMsgCommand : public CNetMessageKind<28, 10> {
public:
    static constexpr std::uint32_t kLastCommand = 8;
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint32_t command = 0;
    std::int32_t value = 0;
};

class CNetMsgUnused29 : public CNetMessageKind<29, 10> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// 6 to 28 bytes by the state kind: kind 0 carries the whole state, kind 1 the strength, others nothing.
class CNetMsgUnitState : public CNetMessageKind<30, 28> {
public:
    static constexpr std::uint16_t kKindFull = 0;
    static constexpr std::uint16_t kKindStrength = 1;
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;
    bool IsWellFormed() const override;

    std::uint16_t officer = 0;
    std::uint16_t kind = 0;
    float x = 0;
    float y = 0;
    float z = 0;
    float facing = 0;
    std::uint16_t strength = 0;
    std::uint16_t counter = 0;
    std::uint8_t motion = 0;
    std::uint8_t flag = 0;
};

class CNetMsgSquadDamage : public CNetMessageKind<31, 10> {
public:
    // The member slot travels as the slot plus this.
    static constexpr std::uint8_t kSlotBias = 127;
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t squad = 0;
    std::uint16_t attackerSquad = kNetNone;
    std::uint16_t amount = 0;
    std::uint8_t memberSlot = kSlotBias;
    std::uint8_t finalBlow = 0;
};

class CNetMsgUnitMotion : public CNetMessageKind<32, 36> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;
    bool IsWellFormed() const override;

    std::uint16_t reserved = 0;
    // x, z, facing, motion angle and the motion's two values.
    float values[6] = {};
    std::uint16_t motionId = 0;
    std::uint16_t motionSet = 0;
    std::uint8_t category = 0;
    std::uint8_t lowValue = 0;
    std::uint16_t targetOfficer = 0;
};

class CNetMsgUnitMove : public CNetMessageKind<33, 37> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;
    bool IsWellFormed() const override;

    std::uint16_t reserved = 0;
    // x, y, z, facing, motion angle and the motion's two values.
    float values[7] = {};
    std::uint16_t motionId = 0;
    std::uint16_t motionSet = 0;
    std::uint8_t category = 0;
};

class CNetMsgSquadPosition : public CNetMessageKind<34, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t squad = 0;
    std::uint8_t cellX = 0;
    std::uint8_t cellZ = 0;
};

class CNetMsgUnused35 : public CNetMessageKind<35, 6> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint32_t value = 0;
};

class CNetMsgAreaCaptains : public CNetMessageKind<36, 7> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint16_t area = 0;
    std::uint16_t captains = 0;
    std::uint8_t team = 0;
};

class CNetMsgOfficerValue : public CNetMessageKind<37, 12> {
public:
    std::int32_t Apply(std::int32_t sourcePlayer) override;
    void Serialize(CNetStream& stream) override;

    std::uint32_t kind = 0;
    std::int32_t value = 0;
    std::uint16_t officer = 0;
};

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
// The kind of a type number; null for 3, 27 and numbers past the table.
const SNetMessageKind* FindNetMessageKind(std::int32_t type);
// The largest record of every kind: an event batch of 12 entries.
inline constexpr std::int32_t kNetLargestRecordBytes = CNetMsgEventBatch::kRecordBytes;

// The bookkeeping of the battle kinds that ResetOnlineMessageState clears: whether a battle result waits to
// be sent (type 10), the result kind it carries, and the squad target pairs gathered for type 11.
struct SNetMessageBookkeeping {
    static constexpr std::int32_t kDefaultResultKind = 3;

    std::int32_t battleEndPending = 0;
    std::int32_t battleResultKind = kDefaultResultKind;
    std::int32_t squadTargetsPending = 0;
};
SNetMessageBookkeeping& GetNetMessageBookkeeping();

// The sending pattern's write step: the record serialised into the buffer. The bytes written, or 0 when the
// stream failed (the buffer is short).
std::int32_t WriteNetRecord(CNetMessage& record, std::uint8_t* buffer, std::int32_t capacity);
