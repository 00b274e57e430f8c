/*
 * Checks that the second target pool is created once, empty and not held, that a repeated request
 * leaves it alone, and that a release resets the global.
 */
#include "game/render/screen_target_pool.h"

#include <gtest/gtest.h>

#include "tests/support/graphics_device_fixture.h"

namespace {

class ScreenTargetPoolTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        ASSERT_NE(MakeDevice(), nullptr);
    }
    void TearDown() override {
        // Also runs after a test that has released the pools itself, so a second release must do
        // nothing.
        ReleaseTaggedPools();
        GraphicsDeviceTest::TearDown();
    }
};

TEST_F(ScreenTargetPoolTest, TheSecondPoolIsMadeOnce) {
    ASSERT_TRUE(CreateTargetPool(system->GetAllocator()));
    CTaggedPool* made = PlainTargetPool;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetNodeCount(), 0);
    EXPECT_FALSE(made->held);
    EXPECT_FALSE(CreateTargetPool(system->GetAllocator()));
    EXPECT_EQ(PlainTargetPool, made);

    ASSERT_TRUE(made->Create(system->GetAllocator()));
    ReleaseTaggedPools();
    EXPECT_EQ(PlainTargetPool, nullptr);
}

}  // namespace
