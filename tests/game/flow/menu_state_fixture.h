// The menu scene states' rig: the sample parameter database, a progress record, the screen manager and
// the background reader, and a state below the tested one so that it can pop. It reads the transition a
// state committed and gives the manager back ready for the next.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app/back_read_mgr.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state.h"
#include "game/flow/scene_state_manager.h"
#include "game/seams/seam_log.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/menu_window.h"
#include "ui/screen_manager.h"
#include "ui/resources/menu_resource_package.h"

struct SMenuTransition {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t a, b, c, d;
    bool operator==(const SMenuTransition&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SMenuTransition& t) {
    return out << "{" << t.id << " mode " << t.mode << " (" << t.a << ", " << t.b << ", " << t.c << ", " << t.d
               << ")}";
}

inline constexpr SMenuTransition kNoMenuTransition = {kSceneStateNone, CSceneStateManager::ModeDone, 0, 0, 0, 0};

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
        ResetManager();
        TakeSeamCalls();
    }

    void TearDown() override {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.stack[0] = nullptr;
        ResetManager();
        manager.flags = 0;
        manager.previousId = kSceneStateNone;
        GetPadState(0).pressed = 0;
        GetPadState(1).pressed = 0;
        // The preview some states leave behind for the next menu.
        DropCurrentPreview();
        ReleaseBackReadMgr();
        ReleaseBackdropWindow();
        CScreenManager::Release();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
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
    SMenuTransition TakeTransition() {
        CSceneStateManager& manager = GetSceneStateManager();
        const SMenuTransition t = {manager.currentId, manager.mode.load(), manager.enterArgs[0],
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

    CProgressRecord* record = nullptr;
};
