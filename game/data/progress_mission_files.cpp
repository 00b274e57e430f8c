/*
 * Reads the running battle's set-up out of the progress record and turns its additional entries
 * into mission data numbers through the entry table.
 */
#include "game/data/progress_mission_files.h"

#include <algorithm>

#include "math/byte_reader.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"

SMissionFileNumbers GetMissionFileNumbers() {
    SMissionFileNumbers files = {};
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return files;
    const SBattleSetupArea& setup = record->battle.setup;
    files.mission = setup.stageId;
    files.setup = setup.stageEntry;
    // Capped before the loop because subMissions holds 13 numbers: an entryCount of 20 still fills
    // just 13.
    files.subMissionCount = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(setup.entryCount, SMissionFileNumbers::kMaxSubMissions));
    const CParamDatabase* database = GetParamDatabase();
    for (std::uint32_t i = 0; i < files.subMissionCount; ++i) {
        const std::uint16_t entry = setup.entries[i];
        files.subMissions[i] = entry;
        // The table row's 32-bit id replaces the entry number, cut to its low 16 bits.
        if (database != nullptr && entry < database->file12863Table2.size())
            files.subMissions[i] = static_cast<std::uint16_t>(
                zuno::LoadU32(database->file12863Table2[entry].data() + SEntryTableRowLayout::kId));
    }
    return files;
}
