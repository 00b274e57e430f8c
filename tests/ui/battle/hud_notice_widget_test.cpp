#include "ui/battle/hud_notice_widget.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void PutFloat(Bytes& image, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put32(image, at, bits);
}

// By hand: marker, state, time, shown time, slide, transparency, the text from 24, the 16 timer bytes from
// 536, the display time at 552 and the id at 556.
Bytes NoticeImage() {
    Bytes image(560, 0);
    Put32(image, 0, 0x11122233);
    Put32(image, 4, 1);
    PutFloat(image, 8, 0.75f);
    PutFloat(image, 12, 3.0f);
    Put32(image, 16, 0);
    Put32(image, 20, 0);
    std::memcpy(image.data() + 24, "Press SELECT", 13);
    image[536] = 0x5A;
    PutFloat(image, 552, 45.0f);
    Put32(image, 556, 12);
    return image;
}

TEST(NoticeImage, RestoresTheHandBuiltImageAndSavesTheSameBytes) {
    const Bytes image = NoticeImage();
    CHudNoticeWidget notice;
    notice.Init(2, 0);
    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), image.data() + image.size()), image.data() + 560);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateShown);
    EXPECT_FLOAT_EQ(notice.shownTime, 3.0f);
    EXPECT_STREQ(notice.text, "Press SELECT");
    EXPECT_FLOAT_EQ(notice.displayTime, 45.0f);
    EXPECT_EQ(notice.id, 12);

    Bytes saved(560, 0xEE);
    EXPECT_EQ(SaveNoticeState(&notice, saved.data()), saved.data() + 560);
    EXPECT_EQ(saved, image);
}

TEST(NoticeImage, ForeignShortOrOddImagesKeepTheBuiltNotice) {
    CHudNoticeWidget notice;
    notice.Init(2, 0);
    Bytes image = NoticeImage();
    const std::uint8_t* end = image.data() + image.size();

    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), end - 1), nullptr);
    Put32(image, 0, 0x89abcdef);
    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), end), end);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateHidden);
    EXPECT_EQ(notice.text[0], '\0');

    // An image that says too much is brought back into range: a known state, a slide and transparency in
    // their bounds, a text that ends.
    Put32(image, 0, 0x11122233);
    Put32(image, 4, 40);
    Put32(image, 16, 1000);
    Put32(image, 20, static_cast<std::uint32_t>(-1));
    std::memset(image.data() + 24, 'x', 512);
    PutFloat(image, 552, -2.0f);
    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), end), end);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateHidden);
    EXPECT_EQ(notice.slide, 100);
    EXPECT_EQ(notice.transparency, 0);
    EXPECT_EQ(std::strlen(notice.text), 511u);
    EXPECT_FLOAT_EQ(notice.displayTime, CHudNoticeWidget::kNoTimeLimit);
}

TEST(NoticeBox, ClosingStartsOnlyForAnOpenNotice) {
    CHudNoticeWidget notice;
    notice.Init(2, 0);
    notice.CloseNotice();
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateHidden) << "a hidden notice stays hidden";
    notice.ShowNotice("Hold the gate", 4, 2.0f);
    notice.CloseNotice();
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateClosing);
    EXPECT_STREQ(notice.text, "Hold the gate") << "the text stays while it closes";
}

}  // namespace
