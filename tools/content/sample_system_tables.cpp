#include "tools/content/sample_system_tables.h"

#include "tools/content/battle_param_table_writer.h"
#include "tools/content/content_index_writer.h"
#include "tools/content/motion_mask_writer.h"
#include "tools/content/stage_table_writer.h"

namespace content {

namespace {
// The sample battle parameters: the gauge share of a plain and of a focused officer (1, 2) and the gauge
// scale (12) the roster's snapshot reads, a squad's follower capacity (16) and the regeneration per second
// (67).
const std::vector<std::pair<std::uint32_t, float>> kSampleBattleParams = {
    {1, 0.5f}, {2, 1.0f}, {12, 100.0f}, {16, 8.0f}, {67, 20.0f}};
}  // namespace

void AddSampleSystemTables(ArchiveContent& archives) {
    archives[kBattleParamTableFileId] = {WriteBattleParamTable(kSampleBattleParams)};
    archives[kMotionMaskFileId] = {CMotionMaskWriter(1).Image()};
    archives[kContentIndexFileId] = {WriteContentIndex({})};
    archives[kStageTableFileId] = {WriteStageTable(1, 0)};
    archives[kStageCameraTableFileId] = {WriteStageCameraTable(1)};
}

}  // namespace content
