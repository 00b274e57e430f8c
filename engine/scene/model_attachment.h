// The attach-point interface: what effects, cameras and models ask of whatever they hang on. An index
// names an attach point (for a model, a global bone id); each implementation says what a missing one gives.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class IModelAttachment {
public:
    // The deleting form frees through the global delete.
    virtual ~IModelAttachment() = default;

    virtual void GetMatrix(std::uint32_t index, S_MATRIX44* out) = 0;
    virtual void GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) = 0;
    // out = in x the attach point's matrix.
    virtual void MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) = 0;
    // The attach point's bind matrix; answers out, or null when there is none (out then holds the identity).
    virtual S_MATRIX44* GetBindMatrix(std::uint32_t index, S_MATRIX44* out) = 0;
    // Where the attach point's matrix is kept, or null when it is not kept anywhere.
    virtual S_MATRIX44* GetMatrixPointer(std::uint32_t index) = 0;
};

}  // namespace zuno
