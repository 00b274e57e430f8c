#include "game/roster/roster_stats.h"

std::int32_t GetPlayerStat0(std::uint32_t) {
    return 0;
}
std::int32_t GetPlayerStat1(std::uint32_t) {
    return 0;
}
std::int32_t GetPlayerStat2(std::uint32_t) {
    return 0;
}

std::int32_t ScaleStatByLevel0(const SStatDefinition& def) {
    return def.stat0;
}
std::int32_t ScaleStatByLevel1(const SStatDefinition& def) {
    return def.stat1;
}
std::int32_t ScaleStatByLevel2(const SStatDefinition& def) {
    return def.stat2;
}
