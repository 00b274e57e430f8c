#include "game/unit/unit_support.h"

#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/support/failing_allocator.h"

namespace {

// A partner is the local player's own only for a player's unit of one local player, online the local
// player's, outside its focus mode.
TEST(UnitSupportTest, ThePartnerOfALocalPlayersUnitIsLocal) {
    CFailingAllocator heap{8 << 20};
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    CProgressRecord* record = GetProgressRecord();
    const struct {
        const char* name;
        std::function<void(CUnit&)> set;
        std::uint32_t progressFlags;
        bool online;
        std::uint32_t localPlayer;
        bool local;
    } cases[] = {
        {"player 0", [](CUnit&) {}, 0, false, 0, true},
        {"two local players", [](CUnit&) {}, kProgressFlagSecondPlayer, false, 0, false},
        {"no player", [](CUnit& u) { u.kindFlags = 0; }, 0, false, 0, false},
        {"focus mode", [](CUnit& u) { u.stateFlags.words[1] |= CUnit::kState1FocusMode; }, 0, false, 0, false},
        {"online, local player 0", [](CUnit&) {}, 0, true, 0, true},
        {"online, local player 1", [](CUnit&) {}, 0, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = std::make_unique<CUnit>();
        unit->kindFlags = CUnit::kKindPlayer;
        unit->identity.playerIndex = 0;
        c.set(*unit);
        record->battle.progressFlags = c.progressFlags;
        record->SetRunWord(kRunOnlineFlags, c.online ? SOnlineFlags::kPlaying : 0);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        EXPECT_EQ(IsLocalPartnerCase(*unit), c.local);
    }
    record->Destroy();
}

// A unit on the -x side of a partner facing +z lies on the non-negative side of the partner's facing; straight
// ahead counts too.
TEST(UnitSupportTest, TheSideOfThePartnerIsFlagged) {
    const struct {
        float x;
        float z;
        bool flagged;
    } cases[] = {{-100.0f, 0.0f, true}, {100.0f, 0.0f, false}, {0.0f, 100.0f, true}, {-50.0f, -100.0f, true},
                 {50.0f, -100.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z);
        auto unit = std::make_unique<CUnit>();
        auto partner = std::make_unique<CUnit>();
        partner->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->position = {c.x, 0.0f, c.z, 1.0f};
        FlagSideOfPartner(*unit, *partner);
        EXPECT_EQ((unit->pairFlags & kPairOnPartnerSide) != 0, c.flagged);
    }
}

}  // namespace
