// Least form: there is no transport, so nothing makes or fills the session in a run; tests do.
// The online session as the session code sees it: whether online play is on, the shared random seed and
// the session parameters the host sent.
#pragma once

#include <cstdint>

class COnlineSession {
public:
    static constexpr int kParamWords = 20;

    // Copied into the game's random generator when a play session starts.
    std::uint32_t sharedSeed = 0;
    // The 80-byte session parameter record received from the host.
    std::uint32_t hostParams[kParamWords] = {};
    // Three further values the host sent with them; a guest's progress record keeps them.
    std::uint32_t hostValues[3] = {};
    // Non-zero while the session plays online.
    std::uint8_t onlinePlay = 0;
};

// The session, or null when none exists.
COnlineSession* GetOnlineSession();
// Makes the session current (null: none). The online code owns the object.
void SetOnlineSession(COnlineSession* session);

// Online play is on: the progress record's online flags word has bit 0x2 clear and bit 0x10 set. False
// without a record.
bool IsOnlinePlay();
