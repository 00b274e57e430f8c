/*
 * Checks that COM initialisation is counted separately for each thread.
 */
#include "platform/win32/win32_com.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace win32;

TEST(Com, FirstInitialiseIsOkThenFalseAndEachMustBeBalanced) {
    // A new thread starts with a count of zero, whatever other tests did. The count goes 1, 2, 1,
    // 0; the extra uninitialise must not take it below zero, or the last CoInitialize would not
    // return S_OK.
    std::thread([] {
        EXPECT_FALSE(IsComInitializedOnThread());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        EXPECT_TRUE(IsComInitializedOnThread());
        CoUninitialize();
        EXPECT_FALSE(IsComInitializedOnThread());
        CoUninitialize();  // unbalanced: ignored
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

TEST(Com, InitialisationBelongsToTheThread) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    bool otherThreadSees = true;
    std::thread([&] { otherThreadSees = IsComInitializedOnThread(); }).join();
    EXPECT_FALSE(otherThreadSees);
    CoUninitialize();
}

}  // namespace
