/*
 * Checks that Reset itself writes all twenty words: the object is first filled with 0xAB bytes, so
 * a word left untouched by Reset would not match the table.
 */
#include "app/game_session_param.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

namespace {

TEST(GameSessionParamTest, ResetWritesTheDefaults) {
    CGameSessionParam param;
    std::memset(&param, 0xAB, sizeof(param));
    param.Reset();
    const std::uint32_t expected[20] = {255, 499, 32,  256, 256, 256, 255, 255, 255, 64,
                                        499, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), param.words));
}

}  // namespace
