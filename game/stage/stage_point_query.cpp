#include "game/stage/stage_point_query.h"

#include <cstring>

#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_manager.h"

std::int32_t CStagePointQuery::Begin(const CStageManager* owner, const float* at, const void* /*unitOwner*/) {
    RecordSeamCall("CStagePointQuery::Begin");
    stage = owner;
    std::memcpy(point, at, sizeof(point));
    height = owner != nullptr ? owner->defaultHeight : 0.0f;
    attribute = kDefaultAttribute;
    object = nullptr;
    surface = 0;
    const CAreaGrid* grid = owner != nullptr ? owner->areaGrid : nullptr;
    inside = grid != nullptr && at[0] >= 0.0f && at[2] >= 0.0f &&
                     at[0] * grid->scale < static_cast<float>(grid->width) &&
                     at[2] * grid->scale < static_cast<float>(grid->height)
                 ? 1
                 : 0;
    return inside;
}

void CStagePointQuery::Resolve() {
    ResolveHeight();
}

void CStagePointQuery::ResolveHeight() {
    if (inside == 0 || stage == nullptr) return;
    float ground = height;
    if (stage->QueryGround(point, &ground, nullptr, nullptr) != 0) height = ground;
}

namespace {

StagePointQueryContext g_queryContext;

}  // namespace

void PublishStageQueryContext(const StagePointQueryContext& context) {
    g_queryContext = context;
}

const StagePointQueryContext& GetStagePointQueryContext() {
    return g_queryContext;
}
