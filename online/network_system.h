// Least form: there is no transport; creating the system only sets its network heap aside.
// The online session's network system and the words the application reads of it every frame.
#pragma once

#include <cstdint>

class CNetworkSystem {
public:
    static constexpr std::int32_t kHeapSize = 1253376;

    // Sets up the network heap from pool 1 once; always 1.
    static int Create();
    // Releases the heap; nothing when it was not made.
    static void Release();
};

// Set while online play is on; only then does the application honour the request word.
inline std::int32_t OnlineModeFlag = 0;
// Bit 1 asks for a reset of the scene state stack; the application clears bits 1 and 2 after acting on it.
inline std::uint32_t OnlineRequestWord = 0;
inline constexpr std::uint32_t kOnlineRequestReset = 0x2;
inline constexpr std::uint32_t kOnlineRequestHandled = 0x6;
