// The menu states over the sample database: a progress record, the screen manager and the screen effects,
// music and the scene state manager reset around each test, and the transitions the state commits taken one
// at a time.
#pragma once

#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state_factory.h"
#include "game/flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "online/online_session.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/menu_background.h"
#include "ui/screen_manager.h"
#include "ui/system_message_window.h"
#include "ui/widgets/portrait_plate.h"

// A committed transition: the id, the mode and the four arguments.
struct SMenuCommit {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t args[4];
    bool operator==(const SMenuCommit& other) const {
        return id == other.id && mode == other.mode && args[0] == other.args[0] && args[1] == other.args[1] &&
               args[2] == other.args[2] && args[3] == other.args[3];
    }
};

// GoogleTest prints both sides of a failed comparison through this operator, so a mismatch reads
// as id, mode and arguments instead of raw bytes.
inline std::ostream& operator<<(std::ostream& out, const SMenuCommit& c) {
    return out << "{" << c.id << " mode " << c.mode << " (" << c.args[0] << ", " << c.args[1] << ", "
               << c.args[2] << ", " << c.args[3] << ")}";
}

// Same values as ResetManager leaves behind, and what TakeCommit returns whenever the current id
// is none.
inline constexpr SMenuCommit kNoCommit = {kSceneStateNone, CSceneStateManager::ModeDone, {0, 0, 0, 0}};

// A test calls Make, drives the state by hand and reads each transition with TakeCommit. The
// fixture owns the state: TearDown deletes whatever the state pointer holds, so a test that
// deletes it itself must also null the pointer.
class CMenuStateFixture : public CSampleDatabaseFixture {
protected:
    explicit CMenuStateFixture(const char* prefix) : CSampleDatabaseFixture(prefix) {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the setup would go on without a database.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        ASSERT_NE(CScreenManager::Create(), nullptr);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ResetMusic();
        ResetWindow();
        for (std::uint8_t& flag : PortraitPopupState) flag = 0;
        ResetManager();
    }

    void TearDown() override {
        // The state goes first, while the record, the screen manager and the effects it was made
        // over still exist.
        if (state != nullptr) delete state;
        state = nullptr;
        SetOnlineSession(nullptr);
        CScreenManager::Release();
        ReleaseScreenFxManager();
        GetMenuBackground().Release();
        ResetWindow();
        ResetMusic();
        ResetManager();
        // ResetManager leaves the flags alone, so what a state sets there lasts through each
        // TakeCommit and is cleared only here.
        GetSceneStateManager().flags = 0;
        // The pointer is still null when SetUp stopped before fetching the record.
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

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

    // With no track current or requested and the player marked stopped, a track found in the
    // player later was put there by the test.
    static void ResetMusic() {
        CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
        music.currentTrack = music.requestedTrack = CBgmPlayer::kNoTrack;
        music.flags = CBgmPlayer::kFlagStopped;
    }

    // The arguments are zeroed too, so none of an earlier commit can show up in the next one.
    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.previousId = kSceneStateNone;
        for (std::int32_t& argument : manager.enterArgs) argument = 0;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
    }

    // The transition committed since the last take; the manager is ready for the next.
    static SMenuCommit TakeCommit() {
        CSceneStateManager& manager = GetSceneStateManager();
        // The id alone decides whether there was a commit; the mode is not looked at, and nothing
        // is reset on this path.
        if (manager.currentId == kSceneStateNone) return kNoCommit;
        // The values are copied out before ResetManager wipes them.
        const SMenuCommit commit = {
            manager.currentId,
            manager.mode.load(),
            {manager.enterArgs[0], manager.enterArgs[1], manager.enterArgs[2], manager.enterArgs[3]}};
        ResetManager();
        return commit;
    }

    // The state of the id from the factory, entered as the current state.
    template <class TState>
    TState* Make(std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0, std::int32_t d = 0) {
        // The cast is unchecked: the factory must return a TState for TState::kId.
        auto* made = static_cast<TState*>(CreateSceneState(TState::kId));
        // Stored before Enter runs, so TearDown deletes the state even when the test fails during
        // its entry.
        state = made;
        if (made != nullptr) {
            // Enter runs with the manager naming this state as current, as it would in the game.
            // Afterwards the id goes back to none, so TakeCommit reports only what is committed
            // after the entry; an id written during Enter is wiped here.
            GetSceneStateManager().currentId = TState::kId;
            made->Enter(a, b, c, d);
            GetSceneStateManager().currentId = kSceneStateNone;
        }
        return made;
    }

    CProgressRecord* record = nullptr;
    CSceneState* state = nullptr;
};
