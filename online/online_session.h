// Least form: there is no transport, so nothing makes or fills the session in a run; tests do. Sending the
// settings only records the call.
// The online session as the session code sees it: whether online play is on, the shared random seed, the
// session parameters the host sent, its state word and the two players.
#pragma once

#include <cstddef>
#include <cstdint>

class COnlineSession {
public:
    static constexpr int kParamWords = 20;
    static constexpr int kPlayerCount = 2;
    // The state word of a session both sides have joined.
    static constexpr std::int32_t kStateEstablished = 9;
    // A peer name keeps at most this many bytes before its terminator.
    static constexpr std::size_t kPeerNameLimit = 23;
    // Bits of a player's flags.
    static constexpr std::uint32_t kPlayerReady = 0x1;
    static constexpr std::uint32_t kPlayerFlag10 = 0x10;
    static constexpr std::uint32_t kPlayerFlag40 = 0x40;

    struct SPlayer {
        // The peer's id as the transport gave it; an opaque value, never an index.
        std::uint32_t id = 0;
        std::uint8_t present = 0;
        std::uint32_t flags = 0;
        std::int32_t values[4] = {};
    };

    // Players whose ready bit is set.
    std::int32_t CountReadyPlayers() const;
    // Stores the values of the player in the slot (0 or 1; others are ignored) and sets its ready bit. A
    // character below 0 or of 999 and above counts as 0; the flags set bits 0x40 and 0x10.
    void SetPlayerInfo(std::int32_t slot, std::int32_t value, std::int32_t character, std::int32_t first,
                       std::int32_t second, std::int32_t flag40, std::int32_t flag10);
    // Serialises the settings message: the seed word and both players' blocks.
    void SendSettings();
    // Keeps a peer name as it came off the wire, made safe to show: cut to kPeerNameLimit bytes at a
    // character boundary (a received name need not be terminated), and each "[", which every text box would
    // read as the start of a tag, doubled so that it shows as itself.
    void SetPeerName(const char* received, std::size_t size);

    // Copied into the game's random generator when a play session starts; the session settings carry it.
    std::uint32_t sharedSeed = 0;
    // The 80-byte session parameter record received from the host.
    std::uint32_t hostParams[kParamWords] = {};
    // Three further values the host sent with them; a guest's progress record keeps them.
    std::uint32_t hostValues[3] = {};
    // Non-zero while the session plays online.
    std::uint8_t onlinePlay = 0;
    std::int32_t state = 0;
    SPlayer players[kPlayerCount];
    // Room for every kept byte doubled.
    char peerName[2 * kPeerNameLimit + 1] = {};
};

// The session, or null when none exists.
COnlineSession* GetOnlineSession();
// Makes the session current (null: none). The online code owns the object.
void SetOnlineSession(COnlineSession* session);

// Online play is on: the progress record's online flags word has bit 0x2 clear and bit 0x10 set. False
// without a record.
bool IsOnlinePlay();
