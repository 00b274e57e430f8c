/*
 * Fills a camera request with different sets of unit pointers and flags and checks by address
 * which unit it gives back as its target.
 */
#include "game/camera/camera_request.h"

#include <gtest/gtest.h>

#include "game/unit/unit.h"

namespace {

TEST(CameraRequestTest, TheTargetIsTheFlaggedSpecialTargetElseTheLockedUnitElseTheTargetUnit) {
    CUnit special;
    CUnit locked;
    CUnit target;
    const struct {
        const char* name;
        // The flag and the pointer have to be there together: a special target without the flag is
        // passed over for the locked unit, and so is the flag with a null special target.
        std::uint32_t flags;
        CUnit* special;
        CUnit* locked;
        CUnit* target;
        CUnit* expected;
    } cases[] = {
        {"flagged special target", CCameraRequest::kFlagSpecialTarget, &special, &locked, &target, &special},
        {"special target without its flag", 0, &special, &locked, &target, &locked},
        {"flag without a special target", CCameraRequest::kFlagSpecialTarget, nullptr, &locked, &target,
         &locked},
        {"no locked unit", CCameraRequest::kFlagSpecialTarget, nullptr, nullptr, &target, &target},
        {"nothing", 0, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CCameraRequest request;
        request.flags = test.flags;
        request.specialTarget = test.special;
        request.lockedUnit = test.locked;
        request.targetUnit = test.target;
        EXPECT_EQ(request.GetTargetUnit(), test.expected);
    }
}

}  // namespace
