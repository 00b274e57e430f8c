// The player widgets' tests share one set-up: the sample tables with a two-image portrait pack, the HUD
// texture set, a roster lending player 0's entry and officer, and a battle manager with player 0's unit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/memory_pools.h"
#include "draw2d/texture_set.h"
#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/unit/unit.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "ui/battle/hud_widget.h"
#include "ui/battle/portrait_pack_format.h"

// Portrait image k is 2^(k + 3) texels high, so that a test can tell which one was taken.
inline std::vector<std::uint8_t> PortraitImage(std::uint32_t k) {
    return content::WriteTextureFile("0600", {content::SolidBlockImage(7, 3 + k, 0x1234)});
}

inline std::vector<std::uint8_t> TwoPortraitPack() {
    return content::WriteTexturePack({PortraitImage(0), PortraitImage(1)});
}

inline constexpr std::uint32_t kEntryRow = 2;
inline constexpr std::uint32_t kCostume = 1;
inline constexpr std::uint16_t kVariantRow = 40;

class CHudPlayerFixture : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesAndSound(WithSampleTables({{kPortraitPackFileId, {TwoPortraitPack()}}}));
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(LoadAllTextTables(), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_TRUE(GetUiSetB().Load());
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        officer.state = COfficer::kStateExists | COfficer::kStatePlayerOfficer;
        entries[0].officer = &officer;
        LendPlayers(*roster, entries);
        battle = std::make_unique<CBattleManager>();
        unit = std::make_unique<CUnit>();
        battle->playerUnit[0] = unit.get();
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        unit->status.maxHealth = 1000;
        unit->status.health = 600;
        ChoosePortrait(1);
        uiBytesBefore = GetPool(13)->BytesInUse();
    }
    void TearDown() override {
        if (widget != nullptr) {
            widget->Release();
            DeleteUiObject(widget);
        }
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiBytesBefore) << "the widget gave its storage back";
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        battle.reset();
        TakeBackLent();
        ReleaseBattleRoster();
        TakeSounds();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // Player 0 plays entry row kEntryRow in costume kCostume, whose variant row names portrait value d.
    static void ChoosePortrait(std::uint16_t d) {
        CParamDatabase* db = GetParamDatabase();
        db->entryRows[kEntryRow].variantIds[kCostume] = kVariantRow;
        db->variantRows[kVariantRow].value0 = d;
        SBattlePlayerBlock& block = GetProgressRecord()->battle.players[0];
        block.character.entryRow = kEntryRow;
        block.character.costumeSlot = kCostume;
    }

    // A widget of the type made and initialised for the player; the fixture releases it.
    template <class T>
    T* Make(std::int32_t player = 0) {
        T* made = NewUiObject<T>();
        EXPECT_EQ(made->Init(2, player), 1);
        widget = made;
        return made;
    }
    // Releases the widget made last.
    void Drop() {
        widget->Release();
        DeleteUiObject(widget);
    }

    CBattleRoster* roster = nullptr;
    COfficer officer;
    CBattlePlayer entries[1];
    std::unique_ptr<CBattleManager> battle;
    std::unique_ptr<CUnit> unit;
    CHudWidget* widget = nullptr;
    std::int64_t uiBytesBefore = 0;
};
