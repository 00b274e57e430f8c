#include "flow/state_reset.h"

#include "app/application.h"
#include "app/file_read_manager.h"
#include "flow/scene_state_manager.h"

namespace {

constexpr std::int32_t kMenuLoadState = 29;
constexpr std::int32_t kTitleState = 9;

}  // namespace

void CStateReset::Start() {
    GlobalResetRequest = 0;
    if (CFileReadManager* reads = GetFileReadManager()) reads->ClearAbort();
    CSceneStateManager& manager = GetSceneStateManager();
    // A pending request stands, with its mode.
    manager.RequestReplace(kMenuLoadState);
    manager.CommitTransition(kTitleState, 0, 0, 0);
}
