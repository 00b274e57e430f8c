#include "game/stage/sweep_query.h"

#include "game/seams/seam_log.h"
#include "game/stage/stage_shape_library.h"

std::uint32_t SweepCamera(const zuno::S_VECTOR4& /*from*/, const zuno::S_VECTOR4& /*to*/, float /*radius*/,
                          zuno::S_VECTOR4* /*out*/, float* /*scale*/) {
    RecordSeamCall("SweepCamera");
    return 0;
}

std::int32_t SweepPath(const zuno::S_VECTOR4& /*start*/, const zuno::S_VECTOR4& /*end*/, float /*radius*/,
                       float /*lift*/) {
    RecordSeamCall("SweepPath");
    return 1;
}

std::int32_t PointInShapeXZ(const StageShape& box, const float* point) {
    constexpr float kMargin = 0.1f;
    return box.x0 - kMargin < point[0] && point[0] < box.x1 + kMargin && box.z0 - kMargin < point[2] &&
                   point[2] < box.z1 + kMargin
               ? 1
               : 0;
}
