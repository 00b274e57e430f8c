/*
 * Checks that the two corners of a model's bounding box arrive in the caller's float arrays, four
 * components each.
 */
#include "ui/menu/hub/model_bounds.h"

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/scene/model_data.h"
#include "tests/support/archive_fixture.h"

namespace {

class ModelBoundsTest : public CArchiveFixture {
protected:
    ModelBoundsTest() : CArchiveFixture("model_bounds_") {}
};

TEST_F(ModelBoundsTest, CopiesTheBoxCorners) {
    zuno::CModelData* model = zuno::CModelData::CreateEmpty(GetPool(5));
    ASSERT_NE(model, nullptr);
    // The eight values differ from one another, so a swapped corner or component would show.
    model->boundsMin = {-1.5f, -2.0f, -3.25f, 1.0f};
    model->boundsMax = {4.0f, 5.5f, 6.0f, 0.5f};
    float min[4] = {};
    float max[4] = {};
    GetBoundsMinMax(model, min, max);
    EXPECT_EQ(min[0], -1.5f);
    EXPECT_EQ(min[1], -2.0f);
    EXPECT_EQ(min[2], -3.25f);
    EXPECT_EQ(min[3], 1.0f);
    EXPECT_EQ(max[0], 4.0f);
    EXPECT_EQ(max[1], 5.5f);
    EXPECT_EQ(max[2], 6.0f);
    EXPECT_EQ(max[3], 0.5f);
    // Released after the last read, because the test created the model itself.
    EXPECT_EQ(model->Release(), 0);
}

}  // namespace
