// Least form: there is no transport; creating the system only sets its network heap aside, and its status
// words and its lobby's state change only when tests set them.
// The online session's network system: the words the application and the system message window read and
// write of it every frame, its session machine and its lobby.
#pragma once

#include <cstdint>

class COnlineLobby;
class COnlineSessionMachine;

class CNetworkSystem {
public:
    static constexpr std::int32_t kHeapSize = 1253376;
    // Values of the first and second status words.
    static constexpr std::uint32_t kStatusOk = 1;
    static constexpr std::uint32_t kStatusFailed = 2;
    // Bit of the flag word set while the connection flow runs.
    static constexpr std::uint32_t kFlagConnecting = 0x20;
    static constexpr int kModePredicateCount = 4;

    // Sets up the network heap from pool 1 once; always 1.
    static int Create();
    // Destroys the session machine and the lobby and releases the heap; nothing when it was not made.
    static void Release();

    // The session machine (its words zero, four of them -1) unless one exists; the machine, or null when
    // there is no room.
    COnlineSessionMachine* CreateSessionMachine();
    // Destroys the session machine; nothing when there is none.
    void DestroySessionMachine();
    // The lobby unless one exists; the lobby, or null when there is no room.
    COnlineLobby* CreateLobby();
    // A non-zero lobby state becomes 0; the lobby is freed and forgotten.
    void DestroyLobby();
    // The fourth mode predicate: by default, whether the progress record's online flags have bit 0x2.
    bool IsLocalSession() const;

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
    // Advanced by WaitSessionShutdown (0, 1, 2); the window puts it back to 0.
    std::int32_t shutdownPhase = 0;
    bool (*modePredicates[kModePredicateCount])() = {};
    COnlineSessionMachine* sessionMachine = nullptr;
    COnlineLobby* lobby = nullptr;
};

CNetworkSystem& GetNetworkSystem();

// Set while online play is on; only then does the application honour the request word.
inline std::int32_t OnlineModeFlag = 0;
// Bit 1 asks for a reset of the scene state stack; the application clears bits 1 and 2 after acting on it.
inline std::uint32_t OnlineRequestWord = 0;
inline constexpr std::uint32_t kOnlineRequestReset = 0x2;
inline constexpr std::uint32_t kOnlineRequestHandled = 0x6;
