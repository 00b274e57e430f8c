// State 26: one message box with the pending system message over the state below it; closing it ends the
// program.
#pragma once

#include <atomic>
#include <cstdint>

#include "flow/scene_state.h"
#include "ui/system_dialog.h"

// The text the system message state is to show; null while none is pending. Whatever has a fatal condition
// to report sets it and pushes state 26, which clears it when its box closes; the start-up content loader
// stops before its next step while it is set.
inline std::atomic<const char*> PendingSystemMessage{nullptr};

class CStateSystemMessage final : public CSceneState {
public:
    static constexpr std::int32_t kId = 26;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    COkDialog box;
    std::int32_t quitOnClose = 0;
};
