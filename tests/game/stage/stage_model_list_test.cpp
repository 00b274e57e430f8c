/*
 * Checks how a list of models shares ownership: a reference is added or dropped for each filled
 * place, and a place is cleared when its model is destroyed. Loading puts a new model at the end
 * while there is room, and a refused load leaves the count alone. Both tests end by checking that
 * the heap is back at its starting level.
 */
#include "game/stage/stage_model_list.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/scene/model_data.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/model_writer.h"

namespace {

// The engine system gives the lock the counts change under and the allocator loaded models come from.
class StageModelListTest : public CEngineFixture {};

TEST_F(StageModelListTest, ReleasingDestroysOnlyModelsWhoseCountReachesZero) {
    CFailingAllocator heap(1 << 16);
    zuno::CModelData* models[3] = {zuno::CModelData::CreateEmpty(&heap), nullptr,
                                   zuno::CModelData::CreateEmpty(&heap)};
    ASSERT_NE(models[0], nullptr);
    ASSERT_NE(models[2], nullptr);
    StageModelList list{3, 3, models};
    // The extra reference makes the counts 1 and 2. AddRefModels raises them to 2 and 3, and two
    // releases leave 0 and 1, so only the first place is cleared before the third release.
    models[2]->AddRef();
    AddRefModels(&list);
    EXPECT_EQ(models[0]->GetRefCount(), 2);
    EXPECT_EQ(models[2]->GetRefCount(), 3);
    ReleaseModels(&list);
    ReleaseModels(&list);
    EXPECT_EQ(models[0], nullptr);
    ASSERT_NE(models[2], nullptr);
    EXPECT_EQ(models[2]->GetRefCount(), 1);
    ReleaseModels(&list);
    EXPECT_EQ(models[2], nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(StageModelListTest, LoadingAppendsTheModelAndRefusesBadStreamsAndAFullList) {
    // The engine may already hold memory here, so the end is compared with this level and not with
    // zero.
    const std::int32_t inUse = Heap()->BytesInUse();
    std::vector<std::uint8_t> bytes = content::WriteModel();
    zuno::CModelData* models[1] = {};
    StageModelList list{0, 1, models};
    zuno::CByteArrayInputStream stream;
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    zuno::CModelData* model = LoadStageModel(&stream, &list);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(models[0], model);

    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(LoadStageModel(&stream, &list), nullptr) << "full";
    EXPECT_EQ(list.count, 1u);

    // Room for two rules out a full list as the reason for the refusal. The array still has one
    // element, so the load must fail before it stores anything.
    list.capacity = 2;
    bytes[0] = 'X';
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(LoadStageModel(&stream, &list), nullptr) << "not a model";
    EXPECT_EQ(list.count, 1u);
    list.capacity = 1;
    ReleaseModels(&list);
    EXPECT_EQ(models[0], nullptr);
    EXPECT_EQ(Heap()->BytesInUse(), inUse);
}

}  // namespace
