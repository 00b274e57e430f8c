/*
 * Runs CUnit::CanPlayVoice through a table of cases that vary the unit's own flags, the mission's
 * voice switch and two run words of the progress record. The record and the mission are created
 * once and shared by the rows, so each row writes its settings into them before the call. The gate
 * takes none of this as arguments and looks the shared state up itself. A last check repeats the
 * call with the mission gone.
 */
#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/support/failing_allocator.h"

namespace {

// Who may speak: the mission's switch silences everyone; forced units and units with an override object speak
// even online for the other player; online only the local player's units; offline player units and units
// with state bit 0x80 or 0x40.
TEST(UnitVoiceGateTest, TheGateFollowsTheMissionTheFlagsAndTheLocalPlayer) {
    CFailingAllocator heap{8 << 20};
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    CProgressRecord* record = GetProgressRecord();
    ASSERT_NE(CreateBattleMission(&heap, &heap), nullptr);
    // Static storage lets the captureless lambda below name the array.
    static const float kRatios[8] = {};
    const struct {
        const char* name;
        std::function<void(CUnit&)> set;
        bool voicesOff;
        bool online;
        std::uint32_t localPlayer;
        bool speaks;
    } cases[] = {
        {"offline, no flags", [](CUnit&) {}, false, false, 0, false},
        {"offline, player unit", [](CUnit& u) { u.kindFlags = CUnit::kKindPlayer; }, false, false, 0, true},
        {"offline, state 0x80", [](CUnit& u) { u.stateFlags.words[0] = 0x80; }, false, false, 0, true},
        {"offline, state 0x40", [](CUnit& u) { u.stateFlags.words[0] = 0x40; }, false, false, 0, true},
        {"offline, state 0x20", [](CUnit& u) { u.stateFlags.words[0] = 0x20; }, false, false, 0, false},
        {"forced", [](CUnit& u) { u.kindFlags = CUnit::kKindVoicesAllowed; }, false, false, 0, true},
        {"override object", [](CUnit& u) { u.model.partRatios = kRatios; }, false, false, 0, true},
        {"voices off, forced", [](CUnit& u) { u.kindFlags = CUnit::kKindVoicesAllowed; }, true, false, 0, false},
        {"voices off, player", [](CUnit& u) { u.kindFlags = CUnit::kKindPlayer; }, true, false, 0, false},
        {"online, local player's unit", [](CUnit& u) { u.identity.playerIndex = 1; }, false, true, 1, true},
        {"online, remote player's unit",
         [](CUnit& u) {
             u.identity.playerIndex = 0;
             u.kindFlags = CUnit::kKindPlayer;
         },
         false, true, 1, false},
        {"online, forced remote unit",
         [](CUnit& u) {
             u.identity.playerIndex = 0;
             u.kindFlags = CUnit::kKindVoicesAllowed;
         },
         false, true, 1, true},
        {"online, no player", [](CUnit& u) { u.identity.playerIndex = 2; }, false, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = std::make_unique<CUnit>();
        // The baseline for each row. Player index 2 matches neither local player used in the
        // table, 0 or 1, so an online row can speak only through what its own lambda sets.
        unit->kindFlags = 0;
        unit->identity.playerIndex = 2;
        unit->stateFlags.words[0] = 0;
        unit->model.partRatios = nullptr;
        c.set(*unit);
        GetBattleMission()->voicesOff = c.voicesOff ? 1 : 0;
        record->SetRunWord(kRunOnlineFlags, c.online ? SOnlineFlags::kPlaying : 0);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        EXPECT_EQ(unit->CanPlayVoice(), c.speaks);
        // Cleared while the unit is still alive, so its destructor does not meet a pointer to the
        // static array.
        unit->model.partRatios = nullptr;
    }
    DestroyBattleMission();
    // With no mission there is no switch to silence the unit, so an offline player unit still
    // speaks. The record is written once more here and is therefore destroyed last.
    auto player = std::make_unique<CUnit>();
    player->kindFlags = CUnit::kKindPlayer;
    record->SetRunWord(kRunOnlineFlags, 0);
    EXPECT_TRUE(player->CanPlayVoice()) << "without a mission";
    record->Destroy();
}

}  // namespace
