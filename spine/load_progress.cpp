/*
 * Derives the loading percentage from one shared object's atomic flags and step number, which
 * another thread may be writing.
 */
#include "spine/load_progress.h"

#include <algorithm>

#include "flow/scene_state_manager.h"
#include "ui/widgets/help_bar.h"

namespace {

CLoadProgress g_progress;

constexpr std::int32_t kPercentPerStep = 3;
constexpr std::int32_t kPercentAllDone = 90;
constexpr std::int32_t kPercentFinished = 100;
// The scene state during which a reset leaves the help bar open.
constexpr std::int32_t kStateKeepingHelpBar = 24;

}  // namespace

std::int32_t CLoadProgress::GetPercent() const {
    // Read once, so both flag tests below use the same snapshot.
    const std::uint32_t bits = flags.load();
    if ((bits & kFlagAllDone) != 0) return (bits & kFlagFinished) != 0 ? kPercentFinished : kPercentAllDone;
    // Step 12 gives 36; from step 30 on the cap holds 90.
    return std::min(step.load() * kPercentPerStep, kPercentAllDone);
}

void CLoadProgress::Reset() {
    // The step number stays, so GetPercent then follows the last stored step.
    flags.store(0);
    screen.End();
    if (GetSceneStateManager().currentId == kStateKeepingHelpBar) return;
    if (CHelpBar* bar = GetHelpBar()) bar->Close();
}

CLoadProgress& GetLoadProgress() {
    return g_progress;
}
