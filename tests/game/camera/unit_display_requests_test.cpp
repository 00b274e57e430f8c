/*
 * Checks how a definition's display values land in a unit's requests and how they leave again:
 * applying one overwrites the values it carries for the parts in its mask, default fields leave
 * earlier values standing, and a reset puts the resting values back.
 */
#include "game/camera/unit_display_requests.h"

#include <gtest/gtest.h>

#include "game/camera/unit_effect_definition.h"

namespace {

UnitEffectDefinition DisplayDefinition() {
    UnitEffectDefinition definition;
    definition.partValue1 = 3;
    definition.partValue2 = 7;
    definition.partValueA = 1;
    definition.partValueB = 2;
    definition.partValueC = 200;
    return definition;
}

TEST(UnitDisplayRequests, DefinitionWritesTheSelectionsOfItsPartGroupOnly) {
    CUnitDisplayRequests requests;
    // Bits 0 and 31 are the two ends of the part mask, so a loop that stops one part early would
    // show; part 1 has its bit clear and must keep 32 and 150.
    requests.ApplyDefinition(DisplayDefinition(), 0x80000001u);

    EXPECT_EQ(requests.partValue1, 3);
    EXPECT_EQ(requests.partValue2, 7);
    EXPECT_EQ(requests.hideModel, 0);
    for (const int part : {0, 31}) {
        EXPECT_EQ(requests.partSelA[part], 1);
        EXPECT_EQ(requests.partSelB[part], 2);
        EXPECT_EQ(requests.partSelC[part], 200);
    }
    EXPECT_EQ(requests.partSelA[1], 32);
    EXPECT_EQ(requests.partSelC[1], 150);
    // The unit's bytes take at most their reset values.
    EXPECT_EQ(requests.GetPartSelC(0), 150);
    EXPECT_EQ(requests.GetPartSelA(0), 1);
}

TEST(UnitDisplayRequests, NoneValuesKeepWhatAnEarlierDefinitionWrote) {
    CUnitDisplayRequests requests;
    requests.ApplyDefinition(DisplayDefinition(), 0x1);
    UnitEffectDefinition hideOnly;
    hideOnly.flags = UnitEffectDefinition::kFlagHideModel;
    requests.ApplyDefinition(hideOnly, 0x1);

    EXPECT_EQ(requests.hideModel, 1);
    EXPECT_EQ(requests.partValue1, 3);
    EXPECT_EQ(requests.partSelB[0], 2);
}

TEST(UnitDisplayRequests, ResetKeepsTheThirdSelectionsWhenAsked) {
    CUnitDisplayRequests requests;
    requests.ApplyDefinition(DisplayDefinition(), 0x1);
    requests.hideModel = 1;

    requests.ResetSelections(true);
    EXPECT_EQ(requests.partSelC[0], 200);
    EXPECT_EQ(requests.partSelA[0], 32);
    // The definition wrote 3, so reading 4 shows that the reset reaches the part value as well as
    // the selections.
    EXPECT_EQ(requests.GetPartValue1Byte(), 4);
    EXPECT_EQ(requests.hideModel, 0);

    requests.ResetSelections(false);
    EXPECT_EQ(requests.partSelC[0], 150);
}

}  // namespace
