#include "online/net_command.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(NetCommand, SerialisesTypeOneWithBothWordsLittleEndianInOrder) {
    TakeNetMessages();
    SendNetCommand(kNetCommandSkipMovie, 0);
    SendNetCommand(0x01020304, -2);
    const std::vector<SNetMessage> sent = TakeNetMessages();
    ASSERT_EQ(sent.size(), 2u);
    const std::vector<std::uint8_t> skip(sent[0].bytes, sent[0].bytes + SNetMessage::kBytes);
    EXPECT_EQ(skip, (std::vector<std::uint8_t>{1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
    const std::vector<std::uint8_t> other(sent[1].bytes, sent[1].bytes + SNetMessage::kBytes);
    EXPECT_EQ(other, (std::vector<std::uint8_t>{1, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(TakeNetMessages().empty());
}

}  // namespace
