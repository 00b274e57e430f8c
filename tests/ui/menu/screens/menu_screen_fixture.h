// What the tests of the hub and collection screens share: the sample tables, texts and sound banks, a fresh
// progress record, and the UI started over them (screen manager, title bar, help bar), so that a screen
// runs under the real manager and a test reads the screen it went to, what it drew and what it played.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_ui_resources.h"
#include "ui/menu/menu_screen.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/ui_system.h"

class CMenuScreenFixture : public CUiFixture {
protected:
    static constexpr std::uint32_t kConfirm = kPadRD;
    static constexpr std::uint32_t kCancel = kPadRR;

    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files = WithSampleTables();
        content::AddSampleUiBootSet(files);
        content::AddSampleCharacterIcons(files);
        StartFilesAndSound(files);
        if (HasFatalFailure()) return;
        StartTables();
        if (HasFatalFailure()) return;
        poolBefore = GetPool(13)->BytesInUse();
        ASSERT_EQ(InitUiSystem(), 1);
        manager = GetScreenManager();
        ASSERT_NE(manager, nullptr);
        ConfirmButtonSetting = static_cast<std::int32_t>(kConfirm);
        ResetPadStates();
        record = GetProgressRecord();
        ASSERT_NE(record, nullptr);
    }
    void TearDown() override {
        std::destroy_at(&GetSystemMessageWindow());
        std::construct_at(&GetSystemMessageWindow());
        ResetPadStates();
        ShutdownUiSystem();
        EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore) << "the screens went back to the UI allocator";
        ReleaseTables();
        TakeSounds();
        CUiFixture::TearDown();
    }

    // Registers the menu screens of the ids (as the menu states do).
    void Register(std::initializer_list<std::int32_t> ids) {
        for (const std::int32_t id : ids) {
            CHubScreen* screen = CreateMenuScreen(id);
            ASSERT_NE(screen, nullptr) << id;
            screen->CreateParts();
            ASSERT_EQ(manager->Register(screen), 1) << id;
        }
    }
    // One manager update with these buttons newly pressed by the first player.
    void Step(std::uint32_t pressed = 0) {
        CPadState& pad = GetPadState(0);
        pad.pressed = pad.repeat = pressed;
        pad.held = pressed;
        manager->Update(1.0f);
        pad.pressed = pad.repeat = pad.held = 0;
    }
    // Updates without input until no transition is pending.
    void Settle() {
        for (int i = 0; i < 120 && manager->IsTransitionPending(); ++i) Step();
    }
    // Goes to the screen and lets it settle; the sounds of the way there are dropped.
    void Enter(std::int32_t id, std::int32_t p0 = 0) {
        ASSERT_EQ(manager->GoTo(id, p0, 0, 0, 0), 1);
        Settle();
        ASSERT_EQ(manager->CurrentId(), id);
        TakeSounds();
    }

    CScreenManager* manager = nullptr;
    CProgressRecord* record = nullptr;
    std::int64_t poolBefore = 0;

private:
    static void StartTables() {
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(LoadAllTextTables(), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    }
};
