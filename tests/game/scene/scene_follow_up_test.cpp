/*
 * Runs the load of a scene's follow-up record against an archive built for the test, where the
 * first byte of a record tells which file it came from. The fixture writes the archives, then
 * creates the file manager and the scene context, and gives the context a table address. The tests
 * load by number into the context or a local pointer, then check the record, the pool's bytes in
 * use and the cases where nothing may load.
 */
#include "game/scene/scene_follow_up.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/scene/event_scene_context.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"

namespace {

constexpr std::uint32_t kFollowUpBase = 14543;

class SceneFollowUpTest : public CArchiveFixture {
protected:
    SceneFollowUpTest() : CArchiveFixture("follow_up_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        // Each record's first byte names its file.
        content::ArchiveContent entries;
        for (std::uint32_t n = 0; n <= 50; ++n)
            entries[kFollowUpBase + n] = {{static_cast<std::uint8_t>(n), 1, 2, 3}};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateEventSceneContext(0), 1);
        context = GetEventSceneContext();
        context->sceneTable = &kTable;
    }
    void TearDown() override {
        ReleaseEventSceneContext();
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    static constexpr std::uint8_t kTable = 0;
    CEventSceneContext* context = nullptr;
};

TEST_F(SceneFollowUpTest, TheNumberPicksTheFileAndTheLastRecordIsGivenBack) {
    const struct {
        std::int32_t number;
        std::uint8_t file;
    } cases[] = {{0, 0}, {24, 24}, {25, 17}, {58, 50}, {59, 0}, {1000, 0}, {-3, 0}};
    zuno::IMemoryAllocator* pool = GetPool(1);
    for (const auto& c : cases) {
        LoadSceneFollowUpData(c.number, &context->followUpData);
        ASSERT_NE(context->followUpData, nullptr) << c.number;
        EXPECT_EQ(*static_cast<const std::uint8_t*>(context->followUpData), c.file) << c.number;
    }
    const std::int32_t held = pool->BytesInUse();
    // The records are equally large, so an unchanged byte count shows that the earlier record was
    // given back.
    LoadSceneFollowUpData(3, &context->followUpData);
    EXPECT_EQ(pool->BytesInUse(), held);
    context->Release();
    EXPECT_LT(pool->BytesInUse(), held);
}

TEST_F(SceneFollowUpTest, NothingLoadsWithoutASceneTableOrAContext) {
    context->sceneTable = nullptr;
    void* record = nullptr;
    LoadSceneFollowUpData(3, &record);
    EXPECT_EQ(record, nullptr);
    // The context pointer is stale after this, so the last load goes through the local pointer
    // only.
    ReleaseEventSceneContext();
    LoadSceneFollowUpData(3, &record);
    EXPECT_EQ(record, nullptr);
}

}  // namespace
