#include "engine/effect/effect_image_validator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/effect/effect_format.h"
#include "tools/content/effect_image_builder.h"

namespace zuno {
namespace {

namespace table = effect_format::table;
using Bytes = std::vector<std::uint8_t>;

Bytes SampleImage() {
    return content::EffectImageBuilder()
        .Controller(Bytes(16, 1))
        .Instance(Bytes(12, 2))
        .Record(1, Bytes(24))
        .Record(11, Bytes(10))
        .Modifier(Bytes(8, 3))
        .Fade(1, 2.0f)
        .Build();
}

template <class T>
void Put(Bytes& image, std::uint32_t at, T value) {
    std::memcpy(image.data() + at, &value, sizeof(value));
}
std::int32_t Get(const Bytes& image, std::uint32_t at) {
    std::int32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}
// Where entry i of table field `field` stands.
std::uint32_t EntryAt(const Bytes& image, std::uint32_t field, std::uint32_t i) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(field) + Get(image, field)) + 4 * i;
}

TEST(EffectImageValidatorTest, BuiltImagesPass) {
    S_EFFECT_IMAGE_CHECK check;
    const Bytes image = SampleImage();
    EXPECT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check));
    const Bytes empty = content::EffectImageBuilder().Build();
    EXPECT_EQ(empty.size(), table::kHeadSize);
    EXPECT_TRUE(ValidateEffectTableImage(empty.data(), static_cast<std::uint32_t>(empty.size()), &check));
}

struct FaultCase {
    const char* name;
    std::function<void(Bytes&)> corrupt;
    EEffectImageFault fault;
    std::int32_t table;
};

class EffectImageFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EffectImageFaultTest, RefusedWithTheFaultAndWhere) {
    const FaultCase& c = GetParam();
    Bytes image = SampleImage();
    c.corrupt(image);
    S_EFFECT_IMAGE_CHECK check;
    EXPECT_FALSE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check));
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.table, c.table);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EffectImageFaultTest,
    ::testing::Values(
        FaultCase{"SizeWordLarger", [](Bytes& b) { Put(b, 0, static_cast<std::uint32_t>(b.size() + 4)); },
                  EEffectImageFault::kSizeMismatch, -1},
        FaultCase{"CountAboveLimit", [](Bytes& b) { Put(b, table::kModifierCount, 65536u); },
                  EEffectImageFault::kCountTooLarge, 3},
        FaultCase{"HugeCountOverflowsTheImage", [](Bytes& b) { Put(b, table::kRecordCount, 65535u); },
                  EEffectImageFault::kTableOutside, 2},
        FaultCase{"TableInTheHead", [](Bytes& b) { Put(b, table::kInstanceTable, -8); },
                  EEffectImageFault::kTableOutside, 1},
        FaultCase{"TableFarPastTheEnd", [](Bytes& b) { Put(b, table::kControllerTable, 0x7FFFFFF0); },
                  EEffectImageFault::kTableOutside, 0},
        FaultCase{"TablesOverlap",
                  [](Bytes& b) {
                      // The record table pointed at the instance table.
                      const std::int32_t instances =
                          static_cast<std::int32_t>(table::kInstanceTable) + Get(b, table::kInstanceTable);
                      Put(b, table::kRecordTable, instances - static_cast<std::int32_t>(table::kRecordTable));
                  },
                  EEffectImageFault::kTablesOverlap, 2},
        FaultCase{"ItemPastTheEnd",
                  [](Bytes& b) {
                      const std::uint32_t at = EntryAt(b, table::kModifierTable, 0);
                      Put(b, at, static_cast<std::int32_t>(b.size() - at - 2));
                  },
                  EEffectImageFault::kItemOutside, 3},
        FaultCase{"ItemBeforeTheImage",
                  [](Bytes& b) {
                      const std::uint32_t at = EntryAt(b, table::kControllerTable, 0);
                      Put(b, at, -static_cast<std::int32_t>(at) - 4);
                  },
                  EEffectImageFault::kItemOutside, 0},
        FaultCase{"ItemInsideATable",
                  [](Bytes& b) {
                      // The entry names itself: an offset of 0 is a cycle onto the table.
                      Put(b, EntryAt(b, table::kInstanceTable, 0), 0);
                  },
                  EEffectImageFault::kItemOutside, 1},
        FaultCase{"RecordNamedTwice",
                  [](Bytes& b) {
                      const std::uint32_t first = EntryAt(b, table::kRecordTable, 0);
                      Put(b, first + 4, Get(b, first) - 4);
                  },
                  EEffectImageFault::kItemRepeated, 2},
        FaultCase{"RecordTypeTwelve",
                  [](Bytes& b) {
                      const std::uint32_t at = EntryAt(b, table::kRecordTable, 1);
                      Put(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(at) + Get(b, at)) + 4, 12u);
                  },
                  EEffectImageFault::kBadRecordType, 2}),
    [](const auto& info) { return info.param.name; });

TEST(EffectImageValidatorTest, EveryTruncationIsRefused) {
    const Bytes image = SampleImage();
    for (std::uint32_t n = 0; n < image.size(); ++n) {
        // The bytes a short file gives, in a buffer of exactly that size.
        const Bytes cut(image.begin(), image.begin() + n);
        S_EFFECT_IMAGE_CHECK check;
        EXPECT_FALSE(ValidateEffectTableImage(cut.data(), n, &check)) << n;
        EXPECT_NE(check.fault, EEffectImageFault::kNone) << n;
    }
}

}  // namespace
}  // namespace zuno
