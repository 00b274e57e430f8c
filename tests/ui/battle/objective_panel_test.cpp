#include "ui/battle/objective_panel.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/archive_fixture.h"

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
void PutText(Bytes& image, std::size_t at, const char* text) {
    std::memcpy(image.data() + at, text, std::strlen(text) + 1);
}

// The panel's image laid out by hand: the marker, the record's fields in order from byte 4, 8 zero bytes
// and the trailing int at 2,684.
Bytes PanelImage() {
    Bytes image(2688, 0);
    Put32(image, 0, 0x11223344);
    Put32(image, 4, 1);                       // state shown
    PutText(image, 8, "Hold the gate");       // current text
    PutText(image, 520, "Defeat the guard");  // slot 0
    PutText(image, 520 + 512 * 2, "Hold the gate");
    for (int i = 0; i < 4; ++i) {
        Put32(image, 2568 + 4 * i, static_cast<std::uint32_t>(10 + i));  // groups
        Put32(image, 2584 + 4 * i, static_cast<std::uint32_t>(20 + i));  // entries
    }
    Put32(image, 2600, 2);  // current index
    PutFloat(image, 2604, 1.5f);
    Put32(image, 2608, 40);   // slide
    Put32(image, 2612, 102);  // transparency
    Put32(image, 2616, 0xFFFFFFFF);
    PutFloat(image, 2620, 0.25f);
    Put32(image, 2624 + 12 * 2 + 4, 1);  // slot 2 shows side 1's areas
    PutFloat(image, 2672, 0.5f);
    Put32(image, 2684, 77);
    return image;
}

const std::uint8_t* End(const Bytes& image) {
    return image.data() + image.size();
}

TEST(ObjectivePanelImage, RestoresTheHandBuiltImageAndSavesTheSameBytes) {
    const Bytes image = PanelImage();
    CHudObjectivePanelWidget panel;
    EXPECT_EQ(RestoreObjectivePanelState(&panel, image.data(), End(image)), End(image));

    const SObjectiveRecord& record = panel.GetRecord();
    EXPECT_EQ(record.state, SObjectiveRecord::kStateShown);
    EXPECT_STREQ(record.currentText, "Hold the gate");
    EXPECT_STREQ(record.texts[0], "Defeat the guard");
    EXPECT_STREQ(record.texts[1], "");
    EXPECT_EQ(record.group[3], 13);
    EXPECT_EQ(record.entry[1], 21);
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    EXPECT_EQ(record.slide, 40);
    EXPECT_EQ(record.transparency, 102);
    EXPECT_EQ(record.officerIcon, -1);
    EXPECT_EQ(record.counterFlags[2][1], 1);
    EXPECT_FLOAT_EQ(record.arrowTime, 0.5f);
    EXPECT_EQ(panel.trailing, 77);

    Bytes saved(2688, 0xEE);
    EXPECT_EQ(SaveObjectivePanelState(&panel, saved.data()), saved.data() + saved.size());
    EXPECT_EQ(saved, image);
}

TEST(ObjectivePanelImage, DamagedImagesLeaveThePanelOrComeBackInRange) {
    struct SCase {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::size_t length;
        bool readPast;  // the reader moves past the image
        bool copied;
    };
    const SCase cases[] = {
        {"wrong marker", [](Bytes& i) { Put32(i, 0, 0x11223345); }, 2688, true, false},
        {"one byte short", [](Bytes&) {}, 2687, false, false},
        {"no bytes", [](Bytes&) {}, 0, false, false},
        {"values out of range",
         [](Bytes& i) {
             Put32(i, 4, 9);
             Put32(i, 2600, 7);
             Put32(i, 2608, 500);
             Put32(i, 2612, static_cast<std::uint32_t>(-3));
             std::memset(i.data() + 520, 'x', 512);  // slot 0 without its end
         },
         2688, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = PanelImage();
        c.damage(image);
        CHudObjectivePanelWidget panel;
        ASSERT_EQ(panel.AddText(1, 2, "Standing", 0), 0);
        const std::uint8_t* after = RestoreObjectivePanelState(&panel, image.data(), image.data() + c.length);
        EXPECT_EQ(after, c.readPast ? image.data() + 2688 : nullptr);
        if (!c.copied) {
            EXPECT_STREQ(panel.GetRecord().texts[0], "Standing");
            EXPECT_EQ(panel.GetCurrentIndex(), 0);
            continue;
        }
        const SObjectiveRecord& record = panel.GetRecord();
        EXPECT_EQ(record.state, SObjectiveRecord::kStateChooseNext);
        EXPECT_EQ(record.currentIndex, SObjectiveRecord::kNoIndex);
        EXPECT_EQ(record.slide, 100);
        EXPECT_EQ(record.transparency, 0);
        EXPECT_EQ(std::strlen(record.texts[0]), 511u);
    }
}

TEST(ObjectiveStateBlockImage, RoundTripsAndSkipsAForeignImage) {
    SObjectiveStateBlock block;
    InitObjectiveStateBlock(&block);
    block.entries[1] = {1, 4, 9};
    block.currentIndex = 1;
    block.officerSlots[199] = 0x2;
    block.officerSelfSlots[0] = 0x8;

    Bytes image(464, 0);
    ASSERT_EQ(SaveObjectiveStateBlock(&block, image.data()), End(image));
    EXPECT_EQ(image[0], 0x78);
    EXPECT_EQ(image[3], 0x12);
    // Entry 1 at 16, the current index at 52, the officer tables at 60 and 260.
    EXPECT_EQ(image[16], 1);
    EXPECT_EQ(image[20], 4);
    EXPECT_EQ(image[24], 9);
    EXPECT_EQ(image[52], 1);
    EXPECT_EQ(image[60 + 199], 0x2);
    EXPECT_EQ(image[260], 0x8);

    SObjectiveStateBlock restored;
    InitObjectiveStateBlock(&restored);
    EXPECT_EQ(RestoreObjectiveStateBlock(&restored, image.data(), End(image)), End(image));
    EXPECT_EQ(restored.entries[1].group, 4);
    EXPECT_EQ(restored.entries[0].group, -1);
    EXPECT_EQ(restored.currentIndex, 1);
    EXPECT_EQ(restored.officerSlots[199], 0x2);

    Put32(image, 0, 0);
    SObjectiveStateBlock untouched;
    InitObjectiveStateBlock(&untouched);
    EXPECT_EQ(RestoreObjectiveStateBlock(&untouched, image.data(), End(image)), End(image));
    EXPECT_EQ(untouched.currentIndex, -1);
    EXPECT_EQ(RestoreObjectiveStateBlock(&untouched, image.data(), End(image) - 1), nullptr);
}

TEST(ObjectiveTexts, FillFourSlotsAndTrackTheShownOne) {
    CHudObjectivePanelWidget panel;
    SObjectiveStateBlock block;
    InitObjectiveStateBlock(&block);

    EXPECT_EQ(AddObjectiveText(&panel, &block, 3, 1, "First", 0), 0);
    // A negative show-now keeps the text for the rotation but gives no slot and no block entry.
    EXPECT_EQ(AddObjectiveText(&panel, &block, 3, 2, "Waiting", -1), -1);
    EXPECT_STREQ(panel.GetRecord().texts[1], "Waiting");
    EXPECT_EQ(block.entries[1].used, 0);
    const std::string longText(700, 'a');
    EXPECT_EQ(AddObjectiveText(&panel, &block, 3, 3, longText.c_str(), 1), 2);
    EXPECT_EQ(std::strlen(panel.GetRecord().currentText), 511u);
    EXPECT_EQ(panel.GetRecord().state, SObjectiveRecord::kStateOpening);
    EXPECT_EQ(AddObjectiveText(&panel, &block, 4, 0, "Fourth", 0), 3);
    EXPECT_EQ(AddObjectiveText(&panel, &block, 4, 1, "Fifth", 0), -1);
    EXPECT_EQ(panel.GetCurrentIndex(), 3);
    EXPECT_EQ(block.entries[3].group, 4);

    block.officerSlots[5] = 0x9;
    RemoveObjectiveText(&panel, &block, 3);
    EXPECT_EQ(block.entries[3].used, 0);
    EXPECT_EQ(block.entries[3].group, -1);
    EXPECT_EQ(block.officerSlots[5], 0x1);
    EXPECT_STREQ(panel.GetRecord().texts[3], "");
    EXPECT_EQ(panel.GetRecord().state, SObjectiveRecord::kStateClosing);
    RemoveObjectiveText(&panel, &block, 4);
    EXPECT_EQ(AddObjectiveText(nullptr, &block, 1, 1, "No panel", 0), -1);
    EXPECT_EQ(AddObjectiveText(&panel, nullptr, 1, 1, "No block", 0), -1);
}

class ObjectivePanelRingTest : public CArchiveFixture {
protected:
    ObjectivePanelRingTest() : CArchiveFixture("objective_") {}
};

TEST_F(ObjectivePanelRingTest, InitPlacesThePanelAndReleaseEmptiesIt) {
    auto* panel = NewUiObject<CHudObjectivePanelWidget>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Init(0, 0), 0);
    ASSERT_EQ(panel->Init(2, 0), 1);
    EXPECT_EQ(panel->x, 876);
    EXPECT_EQ(panel->y, 433);
    ASSERT_NE(panel->GetRing(), nullptr);
    EXPECT_EQ(panel->GetRing()[1].currentIndex, SObjectiveRecord::kNoIndex);
    EXPECT_EQ(panel->AddText(0, 0, "Shown", 0), 0);
    panel->Release();
    EXPECT_EQ(panel->GetRing(), nullptr);
    EXPECT_EQ(panel->slotCount, 0);
    EXPECT_STREQ(panel->GetRecord().texts[0], "");
    EXPECT_EQ(panel->GetCurrentIndex(), SObjectiveRecord::kNoIndex);
    EXPECT_EQ(panel->GetRecord().state, SObjectiveRecord::kStateClosing);
    DeleteUiObject(panel);
}

}  // namespace
