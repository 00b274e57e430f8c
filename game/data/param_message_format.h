// Where the parameter database's rows keep their battle message fields, in bytes that no other reader of
// those rows uses: an entry row's (12852/1) speaker rank (0..2 speak freely, 3 and above only when forced),
// special-text number and message block number (u16, from its byte tail), and a battle row's (12862/1) stage
// class (2..11), which chooses the opening and decided battle message lines.
#pragma once

#include <cstdint>

struct SEntryRowMessageLayout {
    static constexpr std::uint32_t kSpeakerRank = 51;
    static constexpr std::uint32_t kSpecialText = 55;
    static constexpr std::uint32_t kMessageBlock = 56;
};

inline constexpr std::uint32_t kBattleRowStageClass = 26;
