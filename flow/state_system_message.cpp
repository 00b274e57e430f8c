/*
 * Shows the pending system message in a one-button box and, when that closes, asks the application
 * to quit and pops itself. While it is up the scene manager uses DrawTopOnly; Enter saves the
 * former draw mode and Leave puts it back, so the two must stay paired.
 */
#include "flow/state_system_message.h"

#include "app/application.h"
#include "flow/scene_state_manager.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

// The box's top in the 1280 x 720 design space; the one-button layout centres its 576 x 112 across the
// screen.
constexpr std::int16_t kBoxY = 302;

}  // namespace

void CStateSystemMessage::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    CSceneStateManager& manager = GetSceneStateManager();
    // Must come before drawMode is changed below, or Leave would restore DrawTopOnly.
    manager.savedDrawMode = manager.drawMode;
    box.targetY = kBoxY;
    box.LayoutOk();
    box.SetText(PendingSystemMessage.load(), CSystemDialog::kWrapWidth);
    quitOnClose = 1;
    manager.drawMode = CSceneStateManager::DrawTopOnly;
    box.Open();
    if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->ClearFade();
}

std::int32_t CStateSystemMessage::Update(float step) {
    // Stays only while the box still reports activity and has no answer.
    if (box.Update(step) != 0 && box.GetState() != CSystemDialog::kStateAnswered) return 0;
    box.Close();
    PendingSystemMessage = nullptr;
    if (quitOnClose != 0) GetApplication().quit = 1;
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestPop();
    manager.CommitTransition(0, 0, 0, 0);
    return 0;
}

void CStateSystemMessage::Draw() {
    box.DrawOk();
}

void CStateSystemMessage::Leave() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.drawMode = manager.savedDrawMode;
    manager.savedDrawMode = 0;
}
