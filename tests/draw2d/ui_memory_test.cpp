/*
 * Checks that NewUiObject takes its memory from the UI pool and that DeleteUiObject runs the
 * destructor, returns the bytes and clears the caller's pointer. The test types count constructor
 * and destructor runs in two globals, which SetUp sets to zero, and the tests hold these counts
 * against the pool's bytes in use.
 */
#include "draw2d/ui_memory.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"

namespace {

int g_constructed = 0;
int g_destroyed = 0;

class CCounted {
public:
    explicit CCounted(std::int32_t start) : value(start) { ++g_constructed; }
    // Virtual, so that deleting through this base destroys the whole derived object; it also makes
    // the type polymorphic, which dynamic_cast<void*> needs.
    virtual ~CCounted() { ++g_destroyed; }

    std::int32_t value;
};

class CTagged {
public:
    virtual ~CTagged() = default;
    std::int32_t tag = 7;
};

// The counted part sits behind another base, so that a pointer to it is not the block's start.
class CTaggedCounted final : public CTagged, public CCounted {
public:
    CTaggedCounted() : CCounted(3) {}
};

// Larger than the UI pool.
struct SOversized {
    SOversized() { ++g_constructed; }
    std::uint8_t bytes[4 << 20];
};

class UiMemoryTest : public CArchiveFixture {
protected:
    UiMemoryTest() : CArchiveFixture("ui_memory_") {}
    void SetUp() override {
        CArchiveFixture::SetUp();
        g_constructed = 0;
        g_destroyed = 0;
    }
    static std::int64_t UiBytes() { return GetPool(kUiPool)->BytesInUse(); }
};

TEST_F(UiMemoryTest, AnObjectLivesInTheUiPoolUntilItIsDeleted) {
    const std::int64_t before = UiBytes();
    CCounted* object = NewUiObject<CCounted>(41);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->value, 41);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_GE(UiBytes(), before + static_cast<std::int64_t>(sizeof(CCounted)));

    DeleteUiObject(object);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(UiBytes(), before);
    DeleteUiObject(object);
    EXPECT_EQ(g_destroyed, 1) << "null is left alone";
}

TEST_F(UiMemoryTest, APointerToASecondBaseFreesTheWholeBlock) {
    const std::int64_t before = UiBytes();
    CCounted* counted = NewUiObject<CTaggedCounted>();
    ASSERT_NE(counted, nullptr);
    // Guards the premise: if both addresses were equal, freeing the pointer as given would work
    // too and the test would prove nothing.
    ASSERT_NE(static_cast<void*>(counted), dynamic_cast<void*>(counted));
    DeleteUiObject(counted);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(UiBytes(), before);
}

TEST_F(UiMemoryTest, AFullPoolGivesNullAndConstructsNothing) {
    EXPECT_EQ(NewUiObject<SOversized>(), nullptr);
    // The constructor must not run when there is no block to build the object in.
    EXPECT_EQ(g_constructed, 0);
}

}  // namespace
