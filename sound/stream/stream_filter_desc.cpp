/*
 * Rejects a filter description that is null, has a type past the table, or holds a value out of
 * range in a field its type tests. The type picks a set of bits from a table, and each set bit
 * turns on one range test.
 */
#include "sound/stream/stream_filter_desc.h"

namespace {

constexpr std::uint8_t kTestsFrequency = 0x1;
constexpr std::uint8_t kTestsQ = 0x2;
constexpr std::uint8_t kTestsGain = 0x4;

// Type 0 passes with anything in its fields, and type 9 passes with a Q of 0, because their
// entries leave those tests out.
constexpr std::uint8_t kTestedFields[16] = {
    0,                                       // 0
    kTestsFrequency | kTestsQ,               // 1
    kTestsFrequency | kTestsQ,               // 2
    kTestsFrequency | kTestsGain,            // 3
    kTestsFrequency | kTestsQ,               // 4
    kTestsFrequency | kTestsQ,               // 5
    kTestsFrequency | kTestsGain,            // 6
    kTestsFrequency | kTestsGain,            // 7
    kTestsFrequency | kTestsQ | kTestsGain,  // 8
    kTestsFrequency,                         // 9
    kTestsFrequency,                         // 10
    kTestsFrequency | kTestsQ,               // 11
    kTestsFrequency | kTestsQ,               // 12
    kTestsFrequency | kTestsQ,               // 13
    kTestsFrequency | kTestsQ | kTestsGain,  // 14
    kTestsFrequency | kTestsQ | kTestsGain,  // 15
};

// NaN fails because both comparisons are false for it; testing for "outside" instead would let it
// through.
bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

}  // namespace

bool ValidateStreamFilterDesc(const StreamFilterDesc* description) {
    // The type indexes the table below, so it is bounded first.
    if (description == nullptr || description->type >= 16) return false;
    const std::uint8_t tested = kTestedFields[description->type];
    if ((tested & kTestsFrequency) != 0 && !InRange(description->frequency, 20.0f, 20000.0f)) return false;
    if ((tested & kTestsQ) != 0 && !InRange(description->q, 0.5f, 10.0f)) return false;
    if ((tested & kTestsGain) != 0 && !InRange(description->gain, 0.1f, 10.0f)) return false;
    return true;
}
