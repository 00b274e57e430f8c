// Least form: these states have no behaviour of their own: each answers its id and keeps the base
// operations.
// The classes of the table of scene states; those that enter on the initialisation thread ask for it when
// constructed.
#pragma once

#include <cstdint>

#include "game/flow/scene_state.h"
#include "game/flow/scene_state_manager.h"
#include "ui/widgets/loading_indicator.h"

// Records the entry of one of these states.
void RecordTableStateEntry();

template <std::int32_t Id>
class CSceneStateOf : public CSceneState {
public:
    static constexpr std::int32_t kId = Id;
    std::int32_t GetId() override { return Id; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override {
        RecordTableStateEntry();
        CSceneState::Enter(a, b, c, d);
    }
};

// A state whose entry does long work: it runs on the initialisation thread, and its start ends the
// loading screen as every threaded state does, so that later states enter on the main thread again.
template <std::int32_t Id>
class CThreadedSceneStateOf : public CSceneStateOf<Id> {
public:
    CThreadedSceneStateOf() { GetSceneStateManager().flags |= CSceneStateManager::kFlagThreadedEntry; }
    void Start() override {
        LoadingIndicatorFrameCount = 0;
        LoadingIndicatorScrollCount = 0;
        GetSceneStateManager().EndLoadingScreen();
    }
};

class CStateGalleryReplay final : public CSceneStateOf<13> {};
class CStateTalkScene final : public CSceneStateOf<15> {};
class CStateEndPicture final : public CSceneStateOf<17> {};
class CStatePortraitPlate final : public CSceneStateOf<20> {};
class CStateTopMenu final : public CSceneStateOf<31> {};
class CStateOnlineMenu final : public CSceneStateOf<35> {};
