/*
 * Checks that a pooled model object reads its bone matrices from a drawn array it is pointed at
 * and its bind matrices from a linked record's model, and that releasing its model gives back the
 * cloth set's memory. Each test starts from a default object and sets its fields directly.
 * Translations sit in the fourth matrix row, so the checks read m[3].
 */
#include "game/render/pooled_model_object.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "math/matrix_math.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "tests/engine/scene/model_fixture.h"

namespace {

using zuno::S_MATRIX44;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

S_MATRIX44 Translation(float x, float y, float z) {
    S_MATRIX44 m;
    const zuno::S_VECTOR4 t = {x, y, z, 1};
    MakeTranslationMatrix(&m, &t);
    return m;
}

class PooledModelObjectTest : public CModelTest {};

TEST_F(PooledModelObjectTest, AttachPointsReadTheDrawnArrayDirectly) {
    CPooledModelObject part;
    S_MATRIX44 out = Translation(9, 9, 9);
    EXPECT_EQ(part.GetMatrixPointer(1), nullptr);
    part.MultiplyMatrix(1, &out, &kIdentity);
    EXPECT_EQ(out.m[3][0], 9.0f) << "nothing without a drawn array";

    S_MATRIX44 drawn[3] = {Translation(1, 0, 0), Translation(0, 2, 0), Translation(0, 0, 3)};
    part.drawnMatrices = drawn;
    // The index 0x80000002 becomes 2, and the result points into the array itself, not at a copy.
    EXPECT_EQ(part.GetMatrixPointer(0x80000002), &drawn[2]) << "bit 31 is cleared";
    part.GetMatrix(1, &out);
    EXPECT_EQ(out.m[3][1], 2.0f);
    // Matrix 2 moves by 3 along z, so its inverse moves by -3.
    part.GetInverseMatrix(2, &out);
    EXPECT_EQ(out.m[3][2], -3.0f);
    const S_MATRIX44 in = Translation(1, 1, 1);
    // Moves by (1, 1, 1) and (1, 0, 0) combine to (2, 1, 1). Pure translations give the same
    // result in either order.
    part.MultiplyMatrix(0, &out, &in);
    EXPECT_EQ(out.m[3][0], 2.0f);
    EXPECT_EQ(out.m[3][1], 1.0f);
}

TEST_F(PooledModelObjectTest, BindMatricesComeFromTheLinkedRecord) {
    CPooledModelObject part;
    S_MATRIX44 out = Translation(5, 5, 5);
    // A null result does not mean that the output is untouched: the 5s are overwritten with the
    // identity.
    EXPECT_EQ(part.GetBindMatrix(1, &out), nullptr);
    EXPECT_EQ(out.m[3][0], 0.0f) << "the identity without a linked record";

    zuno::CModelData* body = Load(content::WriteSampleModel());
    ASSERT_NE(body, nullptr);
    zuno::S_MODEL_OBJECT linked;
    linked.modelData = body;
    part.record.linked = &linked;
    EXPECT_EQ(part.GetBindMatrix(2, &out), &out);
    EXPECT_EQ(out.m[3][1], 90.0f) << "bone 2 composed up its parents";
    EXPECT_EQ(part.GetBindMatrix(3, &out), nullptr) << "beyond the id map";
    body->Release();
}

TEST_F(PooledModelObjectTest, ReleasingTheModelFreesTheClothSet) {
    zuno::CModelData* model = Load(content::WriteSampleClothModel());
    ASSERT_NE(model, nullptr);
    // Measured after the model is loaded, so the later comparisons see just what the cloth set
    // adds.
    const std::int32_t modelBytes = heap.BytesInUse();
    CPooledModelObject part;
    part.SetModel(model, nullptr);
    part.clothSet = zuno::S_CLOTH_SET::Create(&part.record, &part, &heap);
    ASSERT_NE(part.clothSet, nullptr);
    EXPECT_GT(heap.BytesInUse(), modelBytes);
    part.ReleaseModel();
    EXPECT_EQ(part.clothSet, nullptr);
    EXPECT_EQ(part.record.modelData, nullptr);
    EXPECT_EQ(heap.BytesInUse(), modelBytes) << "the set, its objects and the arena are gone";
    // A count of zero means that the object gave back its own reference to the model.
    EXPECT_EQ(model->Release(), 0);
}

}  // namespace
