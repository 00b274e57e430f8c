#include "engine/render/post_effect_param_hash.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace zuno_test {
namespace {

using zuno::HashPostEffectParamName;

// The first byte enters twice: once alone and once times 31.
static_assert(HashPostEffectParamName("a") == 3104);

TEST(PostEffectParamHash, NamesHashWithTheFirstByteTwice) {
    struct SCase {
        const char* name;
        std::uint32_t hash;
    };
    const SCase cases[] = {
        {"a", 3104},
        {"abc", 3046591},
        {"AB", 65506},
        {"", 0},
        {nullptr, 0},
        {"\xff", 0xFFFFFFE0u},          // bytes are signed: -1 + -1 x 31
        {"zzzzzzzzzzzz", 3957015802u},  // wraps at 32 bits
        {"PostEffectFunctorAppDefault", 3160470958u},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(HashPostEffectParamName(c.name), c.hash) << (c.name != nullptr ? c.name : "null");
    }
}

}  // namespace
}  // namespace zuno_test
