// The online session's network system: the online message pool that holds every online object, the message
// registry, the session and its channel, the words the application and the system message window read and
// write of it every frame, its session machine and its lobby.
#pragma once

#include <cstdint>

class CNetMessage;
class COnlineLobby;
class COnlineSession;
class COnlineSessionMachine;

namespace zuno {
class CMemoryAllocator;
}

// One end of the channel, a block of the online message pool that only a transport would make.
struct COnlineEndpoint {
    // An endpoint in state 0, 1 or 4 is healthy; 3 is the state the session machine waits for.
    static constexpr std::int32_t kStateReady = 3;

    std::int32_t words[2];
    std::int32_t state;
    std::int32_t word3;
    // Non-zero once the peer is connected through it.
    std::int32_t connected;

    bool IsHealthy() const { return state == 0 || state == 1 || state == 4; }
};

// The channel to the other machine. Only a transport would make its endpoints, so both stay null and every
// sender that needs one reports failure.
class COnlineChannel {
public:
    static constexpr std::int32_t kStateNone = 0;
    static constexpr std::int32_t kStateCreated = 1;
    // The peer at the other end is lost.
    static constexpr std::int32_t kStatePeerLost = 5;

    virtual ~COnlineChannel() { ReleaseEndpoints(); }
    // With a non-zero state: returns each endpoint present to the pool and sets the state to 0.
    void ReleaseEndpoints();

    COnlineEndpoint* endpointA = nullptr;
    COnlineEndpoint* endpointB = nullptr;
    std::int32_t state = kStateNone;
};

// The message registry: a factory per type number; an empty entry is null.
class CNetMessageFactoryTable {
public:
    static constexpr std::int32_t kCapacity = 128;
    using Factory = CNetMessage* (*)();

    // The factory of a type number; null for an empty entry or a number outside the table.
    Factory Find(std::int32_t type) const;

    Factory* factories = nullptr;
    std::int32_t capacity = kCapacity;
};

class CNetworkSystem {
public:
    // The block taken from pool 1 for the online message pool.
    static constexpr std::int32_t kPoolBlockSize = 0x132000;
    // Values of the first and second status words.
    static constexpr std::uint32_t kStatusOk = 1;
    static constexpr std::uint32_t kStatusFailed = 2;
    // Bit of the flag word set while the connection flow runs.
    static constexpr std::uint32_t kFlagConnecting = 0x20;

    // Clears the status words and the two words the frame reads.
    CNetworkSystem();

    // Sets the online message pool up once, on a block of pool 1; 1 (also when pool 1 has no room: every
    // online allocation then answers null).
    int InitMessagePool();
    // Forgets every object the pool holds (the session, the channel, the session machine, the lobby and the
    // registry, whose type numbers go back to -1) without destroying them, then empties the pool and returns
    // its block when there is one.
    void ReleaseMessagePool();
    // Makes an empty session (status 0) on the pool; the session, or null when the pool has no room.
    COnlineSession* CreateSession();
    // Makes a channel without endpoints (state 0) on the pool; the channel, or null.
    COnlineChannel* CreateChannel();

    // The session machine (idle, its timer unstarted) unless one exists; the machine, or null when
    // there is no room.
    COnlineSessionMachine* CreateSessionMachine();
    // Destroys the session machine and forgets it; nothing when there is none.
    void ReleaseSessionMachine();
    // The lobby unless one exists; the lobby, or null when there is no room.
    COnlineLobby* CreateLobby();
    // A non-zero lobby state becomes 0; the lobby is freed and forgotten.
    void DestroyLobby();
    // The fourth mode predicate, IsOnlineMessagingOff.
    bool IsLocalSession() const;

    // The block of pool 1 under the online message pool; null while there is no pool.
    void* poolBlock = nullptr;
    CNetMessageFactoryTable* factoryTable = nullptr;
    COnlineSession* session = nullptr;
    COnlineChannel* channel = nullptr;
    COnlineSessionMachine* sessionMachine = nullptr;
    COnlineLobby* lobby = nullptr;

    std::uint32_t firstStatus = 0;
    std::uint32_t secondStatus = 0;
    std::uint32_t thirdStatus = 0;
    // Bit 0 selects the results 14 over 12 and 13 of the window's lobby modes.
    std::uint32_t modeWord = 0;
    std::int32_t readyWord = 0;
    // 1 host, 0 join, set before the session machine starts.
    std::int32_t roleWord = 0;
    std::uint32_t shutdownFlags = 0;
    std::uint32_t flagWord = 0;
    // The shutdown step of StepOnlineShutdown (0, 1, 2); the window puts it back to 0.
    std::int32_t shutdownPhase = 0;
    // The transport has reported the peer gone; it outlives the session machine's shutdown.
    std::int32_t peerLost = 0;
    // The peer's name from its name record (type 0), as SanitisePeerName keeps it; empty until one came.
    static constexpr int kReceivedNameBytes = 16;
    char receivedPeerName[2 * kReceivedNameBytes + 1] = {};
    // Move orders for remote units that the remote follow has dropped since the program started: it drops
    // the first 30 of the process.
    std::int32_t droppedMoveOrders = 0;
};

CNetworkSystem& GetNetworkSystem();
// The online message pool while it exists, else null; for inspection only, every call on it belongs inside
// the functions below.
zuno::CMemoryAllocator* GetOnlineMessagePool();

// size bytes (4 for 0) aligned to 16 from the online message pool; null without a pool or room.
void* AllocOnlineBlock(std::int32_t size);
// Returns a block to the online message pool; null does nothing.
void FreeOnlineBlock(void* block);

// Fills the message registry once: every kind's type number and factory. Without a pool the registry stays
// unmade and the type numbers -1.
void RegisterNetMessageFactories();
// Clears the message bookkeeping before an online session or battle.
void ResetOnlineMessageState();

// The lock held around every call on the online message pool: the engine's global lock. A test may put its
// own in place (null puts the engine's back); the hooks must outlive their use.
struct SOnlinePoolLock {
    void (*enter)(void* context);
    void (*leave)(void* context);
    void* context;
};
void SetOnlinePoolLockForTest(const SOnlinePoolLock* lock);

// Set while online play is on; only then does the application honour the request word.
inline std::int32_t OnlineModeFlag = 0;
// Bit 1 asks for a reset of the scene state stack; the application clears bits 1 and 2 after acting on it.
inline std::uint32_t OnlineRequestWord = 0;
inline constexpr std::uint32_t kOnlineRequestReset = 0x2;
inline constexpr std::uint32_t kOnlineRequestHandled = 0x6;
