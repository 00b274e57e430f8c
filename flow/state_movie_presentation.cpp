/*
 * Wraps a single movie in a state of its own. The first active Update pushes the movie state; its
 * pop calls Resume, which raises count to 1, and Update then waits for the fade slot to fall idle
 * before popping this state as well.
 */
#include "flow/state_movie_presentation.h"

#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

constexpr std::int32_t kMovieId = 2;
constexpr std::uint8_t kMovieSeen = 0x20;

// The movie may only be skipped once it has been seen.
std::int32_t SkipLocked() {
    const CProgressRecord* record = GetProgressRecord();
    const bool seen = record != nullptr &&
                      (record->contentFlags.galleryColumn0[CStateMoviePresentation::kMovie] & kMovieSeen) != 0;
    // A missing record counts as not seen. The value is read before the movie state's Enter sets
    // the seen bit, so a first showing still passes 1 and gets no skip button.
    return seen ? 0 : 1;
}

}  // namespace

void CStateMoviePresentation::Enter(std::int32_t idleArgument, std::int32_t /*b*/, std::int32_t /*c*/,
                                    std::int32_t /*d*/) {
    idle = idleArgument;
    count = 0;
}

std::int32_t CStateMoviePresentation::Update(float /*step*/) {
    if (idle != 0) return 1;
    CSceneStateManager& manager = GetSceneStateManager();
    CScreenFxManager* fx = GetScreenFxManager();
    if (count == 0) {
        if (fx != nullptr) fx->StartFadeIn();
        if (manager.RequestPush(kMovieId) == kSceneStateNone) manager.CommitTransition(kMovie, 0, 1, SkipLocked());
    } else if (count == 1) {
        if (fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1)) return 1;
        if (manager.RequestPop() == kSceneStateNone) manager.CommitTransition(0, 0, 0, 0);
    }
    return 1;
}

void CStateMoviePresentation::Resume(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    ++count;
}
