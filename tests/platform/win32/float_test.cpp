// The floating-point mode of a thread: denormal results and operands count as zero once it is set, on
// that thread only.
#include "platform/win32/win32_float.h"

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace win32 {
namespace {

struct SArithmetic {
    float halfOfSmallestNormal;  // a result below the normal range
    float denormalTimesOne;      // a denormal operand
};

// Volatile operands keep the compiler from folding the arithmetic away.
SArithmetic Compute() {
    volatile float smallest = std::numeric_limits<float>::min();
    volatile float denormal = std::numeric_limits<float>::denorm_min() * 8;
    volatile float half = 0.5f;
    volatile float one = 1.0f;
    return {smallest * half, denormal * one};
}

TEST(FloatModeTest, FlushedThreadsTreatDenormalsAsZeroAndOthersDoNot) {
    SArithmetic flushed{};
    std::thread([&flushed] {
        FlushDenormalsOnCurrentThread();
        flushed = Compute();
    }).join();
    EXPECT_EQ(flushed.halfOfSmallestNormal, 0.0f);
    EXPECT_EQ(flushed.denormalTimesOne, 0.0f);

    const SArithmetic plain = Compute();
    EXPECT_EQ(std::fpclassify(plain.halfOfSmallestNormal), FP_SUBNORMAL);
    EXPECT_EQ(plain.denormalTimesOne, std::numeric_limits<float>::denorm_min() * 8);
}

}  // namespace
}  // namespace win32
