#include "game/data/progress_mission_files.h"

#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"

SMissionFileNumbers GetMissionFileNumbers() {
    RecordSeamCall("GetMissionFileNumbers");
    SMissionFileNumbers files = {};
    if (const CProgressRecord* record = GetProgressRecord()) files.mission = record->battle.setup.stageEntry;
    return files;
}
