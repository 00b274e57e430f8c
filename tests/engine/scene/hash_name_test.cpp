/*
 * Pins the name hash to known values, its limit on length, and its agreement with the post-effect
 * hash on short names.
 */
#include "engine/scene/hash_name.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/render/post_effect_param_hash.h"

namespace {

static_assert(zuno::HashName("abc") == 3046591);

TEST(HashName, TheFirstCharacterCountsTwice) {
    // The characters weigh 31, 961, 29791 and so on, and the first is added once more: "abc" gives
    // 97 * 32 + 98 * 961 + 99 * 29791 = 3046591. The byte 0xff counts as -1, giving -32, which is
    // 0xFFFFFFE0.
    const struct {
        const char* name;
        std::uint32_t hash;
    } cases[] = {{"abc", 3046591}, {"a", 3104}, {"", 0}, {nullptr, 0}, {"\xff", 0xFFFFFFE0u}};
    for (const auto& c : cases)
        EXPECT_EQ(zuno::HashName(c.name), c.hash) << (c.name != nullptr ? c.name : "null");
}

TEST(HashName, NamesCountAtMost33Positions) {
    const std::string name = "ObjectSTD_Character_Costume_Variant_01";  // 38 characters
    EXPECT_EQ(zuno::HashName(name.c_str()), zuno::HashName(name.substr(0, 33).c_str()));
    EXPECT_NE(zuno::HashName(name.substr(0, 33).c_str()), zuno::HashName(name.substr(0, 32).c_str()));
    // The post-effect names take the same sum without a limit.
    EXPECT_NE(zuno::HashPostEffectParamName(name.c_str()), zuno::HashName(name.c_str()));
    EXPECT_EQ(zuno::HashPostEffectParamName("abc"), zuno::HashName("abc"));
}

TEST(HashName, AFieldWithoutItsNulHashesOnlyItsBytes) {
    // Bytes 18 and 19 stay zero, so the limit of 33 meets a NUL inside the array.
    const char field[20] = {'O', 'b', 'j', 'e', 'c', 't', 'S', 'T', 'D',
                            'P', 'a', 't', 't', 'e', 'r', 'n', 'X', 'Y'};
    EXPECT_EQ(zuno::HashNamePositions(field, 16), zuno::HashName("ObjectSTDPattern"));
    EXPECT_NE(zuno::HashNamePositions(field, 33), zuno::HashName("ObjectSTDPattern"));
}

}  // namespace
