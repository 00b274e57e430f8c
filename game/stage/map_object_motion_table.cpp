#include "game/stage/map_object_motion_table.h"

#include "game/seams/seam_log.h"

const std::uint8_t* FindMotion(std::uint32_t /*modelId*/) {
    RecordSeamCall("FindMotion");
    return nullptr;
}
