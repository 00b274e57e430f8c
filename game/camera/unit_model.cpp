#include "game/camera/unit_model.h"

#include "game/seams/seam_log.h"

int CUnitModel::Create(CUnit* /*unit*/, std::int32_t type, std::int32_t costumeId, std::uint32_t /*options*/) {
    RecordSeamCall("CUnitModel::Create");
    modelTypeId = static_cast<std::int16_t>(type);
    costume = static_cast<std::int16_t>(costumeId);
    return 1;
}
