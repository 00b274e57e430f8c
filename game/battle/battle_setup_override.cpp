#include "game/battle/battle_setup_override.h"

#include <algorithm>
#include <cstring>
#include <iterator>

void ResetBattleSetupOverrideRecord() {
    SBattleSetupOverrideRecord& record = BattleSetupOverrideRecord;
    std::fill(std::begin(record.fields), std::end(record.fields), kOverrideUnset);
    record.value = kOverrideUnset;
}

void ResetBattleSetupOverrideTable() {
    SBattleSetupOverrideTable& table = BattleSetupOverrideTable;
    std::memset(&table, 0, sizeof(table));
    for (auto& entry : table.entries) std::fill(std::begin(entry), std::end(entry), kOverrideUnset);
    std::fill(std::begin(table.pairs), std::end(table.pairs),
              std::uint32_t{kOverrideUnset} << 16 | kOverrideUnset);
}
