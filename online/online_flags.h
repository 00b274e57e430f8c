// Bits of the progress record's online flags word, which the online code keeps and the session and movie
// code read.
#pragma once

#include <cstdint>

struct SOnlineFlags {
    // No online messaging: the game plays on its own.
    static constexpr std::uint32_t kOffline = 0x2;
    // The second dialog argument of the screen manager's session requests (dialog kinds 4 and 5).
    static constexpr std::uint32_t kRequestOption = 0x4;
    // A session with a remote player is running.
    static constexpr std::uint32_t kPlaying = 0x10;
    // The session start was asked for and has not completed; cleared with 0x40 once the player information
    // is sent.
    static constexpr std::uint32_t kStartRequested = 0x20;
    static constexpr std::uint32_t kStartAnswered = 0x40;
    // The session's players were committed to the record's player-id slots.
    static constexpr std::uint32_t kPlayersCommitted = 0x100;
    // Show the result row (the online block's first word) once no screen transition runs.
    static constexpr std::uint32_t kResultRowPending = 0x200;
    // A movie skip was relayed to the other player; cleared when the movie stops.
    static constexpr std::uint32_t kSkipRelayed = 0x400;
    // The local unit's retreat was sent; cleared once the unit is back.
    static constexpr std::uint32_t kRetreatSent = 0x2000;
    // The local unit's defeat was sent, once per battle.
    static constexpr std::uint32_t kDefeatSent = 0x10000;
    // An online battle has ended; the session end sets it.
    static constexpr std::uint32_t kBattleEnded = 0x20000;
};
