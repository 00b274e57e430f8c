// The bones of one unit as effects see them: this frame's bone matrices of its model. A bone the model
// does not have answers the identity and has no stored matrix.
#pragma once

#include <cstdint>

#include "engine/scene/model_attachment.h"

class CUnit;

class CUnitBoneSource : public zuno::IModelAttachment {
public:
    void GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    void GetInverseMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    void MultiplyMatrix(std::uint32_t index, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override;
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t index) override;

    bool HasBone(std::int32_t bone) const;

    const CUnit* unit = nullptr;
};
