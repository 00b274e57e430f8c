// The classes of the table of scene states that are still kept here; those that enter on the initialisation
// thread ask for it when constructed.
#pragma once

#include <cstdint>

#include "game/flow/scene_state.h"
#include "game/flow/scene_state_manager.h"
#include "ui/widgets/loading_indicator.h"

template <std::int32_t Id>
class CSceneStateOf : public CSceneState {
public:
    static constexpr std::int32_t kId = Id;
    std::int32_t GetId() override { return Id; }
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

class CStateSettingsMenu final : public CSceneStateOf<16> {};
class CStatePauseMenu final : public CSceneStateOf<21> {};
class CStateCollectionMenu final : public CThreadedSceneStateOf<24> {};
class CStateHubSubMenu final : public CSceneStateOf<32> {};
class CStateCharacterSelect final : public CSceneStateOf<33> {};
class CStateHubEntry final : public CSceneStateOf<34> {};
