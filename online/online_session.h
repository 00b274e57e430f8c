// The one record of the current online session, made on the online message pool by the network system, which
// keeps the only pointer to it: its status, the two session players with their status records, the peer slots
// a search found and the seed both sides use for the battle. Beside it the four mode predicates the whole
// game asks, and the poll of the states that wait for the session before a battle.
#pragma once

#include <cstddef>
#include <cstdint>

// One of the two session players.
struct COnlinePlayerEntry {
    // Bits of the flags.
    static constexpr std::uint32_t kReady = 0x1;
    static constexpr std::uint32_t kConfirmed = 0x4;
    // Set by the online screens; tested by PollOnlineConnection.
    static constexpr std::uint32_t kFlag8 = 0x8;
    static constexpr std::uint32_t kFlag10 = 0x10;
    static constexpr std::uint32_t kFlag40 = 0x40;

    std::uint32_t country;
    std::int32_t characterEntry;
    std::uint32_t recordByte;
    std::int32_t rankValue;
    std::uint32_t confirmedValue;
    std::int32_t playerIndex;
    std::uint32_t flags;
};
static_assert(sizeof(COnlinePlayerEntry) == 28);

// A player's status block as the two machines exchange it, raw: its 16-bit growth value is little-endian.
struct COnlineStatusRecord {
    static constexpr std::size_t kBlockBytes = 16;
    // Places in the block.
    static constexpr std::size_t kGrowthValue = 0;
    static constexpr std::size_t kDefaultCharacter = 2;
    static constexpr std::size_t kSkillValue = 4;
    // The option bits (0 to 3) of the player's character record (its byte 126).
    static constexpr std::size_t kOptionBits = 5;

    std::uint8_t block[kBlockBytes];
    // 1 whenever the block is written.
    std::uint32_t written;
    // Non-zero once the block is valid.
    std::uint32_t filled;
};
static_assert(sizeof(COnlineStatusRecord) == 24);

// A peer slot: the transport's words, then whether the slot holds a found peer.
struct COnlinePeerSlot {
    static constexpr int kWords = 38;
    std::uint32_t words[kWords];

    bool IsPresent() const { return words[kWords - 1] != 0; }
};
static_assert(sizeof(COnlinePeerSlot) == 152);

class COnlineSession {
public:
    static constexpr std::int32_t kPlayerCount = 2;
    static constexpr std::int32_t kPeerSlotCount = 50;
    // Status: 0 not set up, 1 set up and ready; the transport reports the others (9: both sides joined).
    static constexpr std::int32_t kStatusNotSetUp = 0;
    static constexpr std::int32_t kStatusReady = 1;
    static constexpr std::int32_t kStatusEstablished = 9;
    // Session flags: 0x40 from SetUp; 0x80 while player entry 0 holds the local profile.
    static constexpr std::uint32_t kFlagSetUp = 0x40;
    static constexpr std::uint32_t kFlagLocalProfile = 0x80;
    // Set when this side may start the online battle.
    static constexpr std::uint32_t kFlagStarted = 0x8;
    // A character entry stored as 0.
    static constexpr std::int32_t kNoCharacterEntry = 999;
    // A peer name keeps at most this many bytes before its terminator.
    static constexpr std::size_t kPeerNameLimit = 23;
    // The failing polls between two sends of the local status block.
    static constexpr std::int32_t kPollResend = 60;
    static constexpr int kHostParamWords = 20;
    // Bits of the second flag word: a notice for the title to answer; a request to restart the one it
    // answers; a third bit cleared with the second whenever a notice starts.
    static constexpr std::uint32_t kNoticeShow = 0x1;
    static constexpr std::uint32_t kNoticeRestart = 0x2;
    static constexpr std::uint32_t kNotice4 = 0x4;

    // What the transport knows of a session member: its own id (opaque, never an index) and whether the
    // member is present.
    struct SMember {
        std::uint32_t id = 0;
        std::uint8_t present = 0;
    };

    // The host's session parameters start from their defaults.
    COnlineSession();
    virtual ~COnlineSession();

    // Once (nothing while the status is non-zero): 2 players, member count -1, 50 peer slots, found count 0,
    // the zeroed slots, player entries and status records from the online message pool, the shared seed from
    // the calendar clock, status 1 and session flags 0x40.
    void SetUp();
    // With a non-zero status: returns the arrays to the pool, clears the status and the session flags.
    void Release();
    // The slot index of the n-th present peer slot (from 0); 0 when there are fewer or no slot array.
    std::int32_t FindPresentPeer(std::int32_t n) const;
    // Player entries with the ready bit.
    std::int32_t CountReadyPlayers() const;
    // Fills player entry index (0 or 1; others are ignored) and marks it ready; a character entry below 0 or
    // of 999 and above is stored as 0; the flags set or clear bits 0x40 and 0x10.
    void SetPlayer(std::int32_t index, std::int32_t country, std::int32_t characterEntry,
                   std::int32_t recordByte, std::int32_t rankValue, std::int32_t flag40, std::int32_t flag10);
    // 1 when every ready player has confirmed.
    std::int32_t AllReadyPlayersConfirmed() const;
    // Status record 0 := the status block of the progress record's current character; nothing for an entry
    // row without a character.
    void BuildLocalStatus();
    // 1 when every ready player's status record is filled.
    std::int32_t AllStatusReceived() const;
    // 0: clears session flag 0x80. Otherwise sets it and fills player entry 0 from the local profile.
    void SetFromLocalProfile(std::int32_t on);
    // Sends the shared seed and both status records (type 4): 1 under the guard (alone in the session or
    // messaging off), else 0, also once written (its callers take no endpoint as its success).
    std::int32_t SendBattleStart();
    // Tells the peer every player is ready (type 8): 1 under the guard, 0 without a channel, else 1 when
    // endpoint A exists.
    std::int32_t SendAllReady();
    // Keeps a peer name as it came off the wire, made safe to show (SanitisePeerName, kPeerNameLimit bytes).
    void SetPeerName(const char* received, std::size_t size);

    std::int32_t status = kStatusNotSetUp;
    std::uint32_t sessionFlags = 0;
    COnlinePeerSlot* peerSlots = nullptr;
    COnlinePlayerEntry* playerEntries = nullptr;
    COnlineStatusRecord* statusRecords = nullptr;
    std::int32_t playerCount = 0;
    // -1 after SetUp; 1 alone in the session, more with others. Only a transport changes it.
    std::int32_t memberCount = 0;
    std::int32_t peerSlotCount = 0;
    // Sessions a search found.
    std::int32_t foundCount = 0;
    // The random seed of the online battle: copied into the game's random generator when a play session
    // starts.
    std::uint32_t sharedSeed = 0;
    // Room for every kept byte doubled.
    char peerName[2 * kPeerNameLimit + 1] = {};
    // Words only a transport uses: SetUp sets the first three to -1 and the other two to 0.
    std::int32_t transportWords[5] = {};
    SMember members[kPlayerCount];
    // Non-zero while the session plays online.
    std::uint8_t onlinePlay = 0;
    // The 80-byte session parameter record received from the host.
    std::uint32_t hostParams[kHostParamWords] = {};
    // Three further values the host sent with them; a guest's progress record keeps them.
    std::uint32_t hostValues[3] = {};
    // Failing polls since the local status block was last sent.
    std::int32_t failedPolls = 0;
    // The notice bits above.
    std::uint32_t secondFlags = 0;
    // Non-zero once a screen that answers notices (the title) watches the second flag word.
    std::int32_t noticeWatch = 0;
    // Each player's battle state as its machine last reported it; only a transport writes them.
    static constexpr std::int32_t kPeerEnded = 6;
    std::int32_t peerStates[kPlayerCount] = {};
};

// A peer name as it came off the wire (at most size bytes, not necessarily terminated), made safe to show:
// well-formed UTF-8 only, control bytes dropped, cut to limit bytes of the name at a character boundary,
// and each "[", which every text box would read as the start of a tag, doubled so that it shows as itself.
// It is only ever inserted as an argument, so "%" stays literal. out always ends terminated; the bytes
// written.
std::size_t SanitisePeerName(const char* received, std::size_t size, std::size_t limit, char* out,
                             std::size_t capacity);

// The session, or null when none exists (the network system's pointer).
COnlineSession* GetOnlineSession();
// Makes the session current (null: none).
void SetOnlineSession(COnlineSession* session);

// The mode predicates, each false without a progress record:
// the progress record's battle mode byte (158,496) is 1;
bool IsBattleModeFlagSet();
// online play is on: the online flags word has bit 0x2 clear and bit 0x10 set;
bool IsOnlinePlay();
// bit 0x2 is clear and the session's member count is 1 (false without a session);
bool IsAloneInSession();
// online messaging is off: bit 0x2 is set.
bool IsOnlineMessagingOff();
// The predicates in the order the game calls them through the table.
inline constexpr int kOnlineModePredicateCount = 4;
inline constexpr bool (*const OnlineModePredicates[kOnlineModePredicateCount])() = {
    IsBattleModeFlagSet, IsOnlinePlay, IsAloneInSession, IsOnlineMessagingOff};

// Keeps the online flags word in step with the session while a state waits for it; 1 when the session is
// complete this call, else 0 (also without a session).
std::int32_t PollOnlineConnection();

// The remote player's stat-0 value as its machine sent it: the growth value of status record 1 (record 0 is
// the local player's); 0 without a session or before the record was received.
std::int32_t GetRemotePlayerStat0();
