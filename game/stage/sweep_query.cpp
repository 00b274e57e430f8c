#include "game/stage/sweep_query.h"

#include "game/seams/seam_log.h"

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
