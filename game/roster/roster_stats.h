// The stats the roster gives its characters: a player's three stats from the battle copy of the player's
// character, and a character definition's stats scaled by the battle level.
#pragma once

#include <cstdint>

// The three base stats of a character definition: strength, attack and defence.
struct SStatDefinition {
    std::int32_t stat0;
    std::int32_t stat1;
    std::int32_t stat2;
};

// Player p's computed stat plus the base value of the same stat, both from the battle copy of the player's
// character; 0 for a player other than 0 and 1 or without a progress record. In an online battle stat 0 of
// the remote player is the value received from the peer plus the base value.
std::int32_t GetPlayerStat0(std::uint32_t player);
std::int32_t GetPlayerStat1(std::uint32_t player);
std::int32_t GetPlayerStat2(std::uint32_t player);

// The definition's stat scaled by the percentage p of the battle level's row: stat x 10 at the hardest
// difficulty while p is below 1,000, else trunc(p / 100 x stat). p is 100 without a parameter database.
std::int32_t ScaleStatByLevel0(const SStatDefinition& def);
std::int32_t ScaleStatByLevel1(const SStatDefinition& def);
std::int32_t ScaleStatByLevel2(const SStatDefinition& def);
