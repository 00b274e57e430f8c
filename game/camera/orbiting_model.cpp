#include "game/camera/orbiting_model.h"

#include "game/camera/unit_model.h"
#include "game/seams/seam_log.h"

int COrbitingModel::Spawn(std::int32_t propType, const zuno::S_VECTOR4& at, const void* /*resource*/,
                          std::int32_t /*silent*/) {
    RecordSeamCall("COrbitingModel::Spawn");
    Despawn();
    type = static_cast<std::uint8_t>(propType);
    position = at;
    matrix = {};
    matrix.m[0][0] = matrix.m[1][1] = matrix.m[2][2] = matrix.m[3][3] = 1.0f;
    matrix.m[3][0] = at.x;
    matrix.m[3][1] = at.y;
    matrix.m[3][2] = at.z;
    age = 0.0f;
    tag = 0;
    collected = 0;
    return 1;
}

void COrbitingModel::Despawn() {
    RecordSeamCall("COrbitingModel::Despawn");
    model = nullptr;
    collected = 0;
}

int COrbitingModel::Update(float step, std::int32_t /*fadeGlowNow*/) {
    RecordSeamCall("COrbitingModel::Update");
    age += step;
    return 1;
}

void ReleaseModelHolder(CUnitModel* holder) {
    RecordSeamCall("ReleaseModelHolder");
    if (holder != nullptr) holder->instance = nullptr;
}
