// The game's pooled drawable model part: an engine model object whose attach points read a bone-matrix
// array of its own (the block the model draw manager draws this frame) and which owns the part's cloth set.
#pragma once

#include <cstdint>

#include "engine/scene/model_object.h"

namespace zuno {
struct S_CLOTH_SET;
}

class CPooledModelObject : public zuno::CModelObject {
public:
    // The index (bit 31 cleared) selects a matrix of the drawn array directly; identity without one.
    void GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    void GetInverseMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    // Nothing without a drawn array.
    void MultiplyMatrix(std::uint32_t index, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override;
    // The linked record's bind matrix of the index mapped through its id map; the identity and null
    // without a linked record.
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    // Null without a drawn array.
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t index) override;
    // Releases the cloth set first.
    void ReleaseModel() override;

    zuno::S_CLOTH_SET* clothSet = nullptr;
    zuno::S_MATRIX44* drawnMatrices = nullptr;  // set by the model draw manager
};
