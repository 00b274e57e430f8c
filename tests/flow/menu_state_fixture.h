// The menu scene states' rig: the sample parameter database, a progress record, the screen manager and
// the background reader, music, the system message window and the plate requests reset around each test,
// and a state below the tested one so that it can pop. It reads the transition a state committed and gives
// the manager back ready for the next.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/back_read_mgr.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "flow/scene_state.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "game/seams/seam_log.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "online/online_session.h"
#include "tests/flow/flow_fixture.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu_window.h"
#include "ui/menu/screens/second_player_indicator.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/menu_resource_package.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/portrait_plate.h"

inline constexpr SCommittedTransition kNoMenuTransition = {kSceneStateNone, CSceneStateManager::ModeDone, 0, 0, 0, 0};

// The state the tested one was pushed over.
class CBelowState final : public CSceneState {
public:
    explicit CBelowState(std::int32_t id) : id(id) {}
    std::int32_t GetId() override { return id; }
    std::int32_t id;
};

class CMenuStateFixture : public CSampleDatabaseFixture {
protected:
    explicit CMenuStateFixture(std::string prefix) : CSampleDatabaseFixture(std::move(prefix)) {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        ASSERT_NE(CScreenManager::Create(), nullptr);
        ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
        ResetMusic();
        ResetWindow();
        for (std::uint8_t& flag : PortraitPopupState) flag = 0;
        ResetManager();
        TakeSeamCalls();
    }

    void TearDown() override {
        delete state;
        state = nullptr;
        CSceneStateManager& manager = GetSceneStateManager();
        manager.stack[0] = nullptr;
        ResetManager();
        manager.flags = 0;
        manager.previousId = kSceneStateNone;
        GetPadState(0).pressed = 0;
        GetPadState(1).pressed = 0;
        SetOnlineSession(nullptr);
        // The preview some states leave behind for the next menu.
        DropCurrentPreview();
        ReleaseBackReadMgr();
        ReleaseBackdropWindow();
        CScreenManager::Release();
        // The character choice screen makes the indicator on first use.
        ReleaseSecondPlayerIndicator();
        ReleaseScreenFxManager();
        GetMenuBackground().Release();
        ResetWindow();
        ResetMusic();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    // The screen effects, for the states that fade.
    static void CreateScreenEffects() { ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1); }

    static void ResetWindow() {
        CSystemMessageWindow& window = GetSystemMessageWindow();
        window.ResetBoxes();
        window.errorBox.Close();
        window.active = 0;
        window.mode = CSystemMessageWindow::kModeIdle;
        window.answer = 0;
        window.ready = 0;
        window.flags = 0;
        window.secondFlags = 0;
        window.pendingError = 0;
        window.errorDecoration = 0;
    }

    static void ResetMusic() {
        CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
        music.currentTrack = music.requestedTrack = CBgmPlayer::kNoTrack;
        music.flags = CBgmPlayer::kFlagStopped;
    }

    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        for (std::int32_t& word : manager.enterArgs) word = 0;
    }

    // The tested state stands over `below`, which a pop returns to.
    void PushedOver(CBelowState& below) {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.stack[0] = &below;
        manager.top = 1;
    }

    // The transition committed since the last take; the manager is ready for the next one.
    SCommittedTransition TakeTransition() {
        CSceneStateManager& manager = GetSceneStateManager();
        const SCommittedTransition t = {manager.currentId, manager.mode.load(), manager.enterArgs[0],
                                   manager.enterArgs[1], manager.enterArgs[2], manager.enterArgs[3]};
        CSceneState* below = manager.stack[0];
        const bool pushed = below != nullptr;
        ResetManager();
        if (pushed) {
            manager.stack[0] = below;
            manager.top = 1;
        }
        return t;
    }

    // The state of the id from the factory, entered as the current state; the fixture deletes it.
    template <class TState>
    TState* MakeEntered(std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0, std::int32_t d = 0) {
        delete state;
        auto* made = static_cast<TState*>(CreateSceneState(TState::kId));
        state = made;
        if (made != nullptr) {
            GetSceneStateManager().currentId = TState::kId;
            made->Enter(a, b, c, d);
            GetSceneStateManager().currentId = kSceneStateNone;
        }
        return made;
    }

    CProgressRecord* record = nullptr;
    CSceneState* state = nullptr;
};
