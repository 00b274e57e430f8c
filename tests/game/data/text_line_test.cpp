/*
 * Checks that Reset writes the fields of a text line itself: the line is first filled with 0x5A
 * bytes, so a field that Reset skipped would not read as zero.
 */
#include "game/data/text_line.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

namespace {

TEST(TextLine, ResetShowsTheEmptyTextWithModeThreeAndTheResetColour) {
    static char shown[] = "shown";
    CTextLine line;
    std::memset(static_cast<void*>(&line), 0x5A, sizeof(line));
    // The fill has ruined the pointer, so it gets a real string before Reset runs.
    line.text = shown;
    line.Reset();
    EXPECT_STREQ(line.text, "");
    EXPECT_EQ(line.mode, 3u);
    EXPECT_EQ(line.colour, 0xFFFF0000u);
    const auto zero = [](const auto& words) {
        return std::all_of(std::begin(words), std::end(words), [](auto word) { return word == 0; });
    };
    EXPECT_TRUE(zero(line.counters));
    EXPECT_TRUE(zero(line.head));
    EXPECT_TRUE(zero(line.layout));
    EXPECT_TRUE(zero(line.position));
    EXPECT_TRUE(zero(line.buffer));
    EXPECT_TRUE(zero(line.tail));
}

}  // namespace
