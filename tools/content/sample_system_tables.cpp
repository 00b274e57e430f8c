#include "tools/content/sample_system_tables.h"

#include "tools/content/content_index_writer.h"
#include "tools/content/motion_mask_writer.h"
#include "tools/content/override_table_writer.h"
#include "tools/content/stage_table_writer.h"

namespace content {

void AddSampleSystemTables(ArchiveContent& archives) {
    archives[kOverrideTableFileId] = {WriteEmptyOverrideTable()};
    archives[kMotionMaskFileId] = {CMotionMaskWriter(1).Image()};
    archives[kContentIndexFileId] = {WriteContentIndex({})};
    archives[kStageTableFileId] = {WriteStageTable(1, 0)};
    archives[kStageCameraTableFileId] = {WriteStageCameraTable(1)};
}

}  // namespace content
