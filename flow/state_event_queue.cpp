/*
 * Empties the battle request queue by pushing another state for one entry at a time. Each Update
 * takes an entry, pushes the state that plays it and remembers its kind; when that state pops,
 * Resume stores its flag. Once nothing is pending, the flag and the last kind travel back as
 * arguments of this state's own pop.
 */
#include "flow/state_event_queue.h"

#include "flow/presentation_controls.h"
#include "flow/scene_state_manager.h"
#include "game/scene/event_scene.h"
#include "ui/menu/battle_request_queue.h"

namespace {

constexpr std::int32_t kMovieId = 2;
constexpr std::int32_t kEventSceneDriverId = 12;
constexpr std::int32_t kEventSceneId = 14;
// The entry kinds as this state plays them.
constexpr std::int32_t kKindDriverScene = 0;
constexpr std::int32_t kKindMovie = 1;
constexpr std::int32_t kKindEventScene = 2;
constexpr std::int32_t kKindDone = CBattleRequestQueue::kKindConsumed;

void Commit(std::int32_t requested, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    // The arguments are committed only when the request returned kSceneStateNone; with another
    // result they are dropped.
    if (requested == kSceneStateNone) GetSceneStateManager().CommitTransition(a, b, c, d);
}

}  // namespace

void CStateEventQueue::Enter(std::int32_t /*a*/, std::int32_t /*b*/, std::int32_t /*c*/, std::int32_t /*d*/) {
    lastKind = kKindDone;
}

std::int32_t CStateEventQueue::Update(float /*step*/) {
    CBattleRequestQueue& queue = GetBattleRequestQueue();
    // A reset empties the queue, so the pending test below fails and the state pops in this same
    // update.
    if (IsSceneResetRequested()) {
        for (std::int32_t i = queue.index; i < queue.count && i < CBattleRequestQueue::kCapacity; ++i)
            queue.entries[i].kind = kKindDone;
        for (CBattleRequestQueue::SEntry& entry : queue.entries) entry = {kKindDone, 0, 0};
        queue.index = 0;
        queue.count = 0;
    }
    CSceneStateManager& manager = GetSceneStateManager();
    if (!queue.IsPending()) {
        Commit(manager.RequestPop(), 0, resumeFlag, 0, lastKind);
        return 1;
    }
    // Preset to the done kind, so an entry that Pop leaves unwritten falls through to the default
    // case and pushes nothing.
    CBattleRequestQueue::SEntry entry = {kKindDone, 0, 0};
    queue.Pop(&entry);
    switch (entry.kind) {
        case kKindDriverScene:
            RequestEventScene(entry.value, entry.extra);
            Commit(manager.RequestPush(kEventSceneDriverId), 0, 0, 0, 0);
            break;
        case kKindMovie:
            Commit(manager.RequestPush(kMovieId), entry.value, 0, entry.extra, 0);
            break;
        case kKindEventScene:
            Commit(manager.RequestPush(kEventSceneId), entry.value, 1, 0, 0);
            break;
        default:
            break;
    }
    lastKind = entry.kind;
    return 1;
}

void CStateEventQueue::Resume(std::int32_t /*a*/, std::int32_t flag, std::int32_t /*c*/, std::int32_t /*d*/) {
    resumeFlag = flag != 0 ? 1 : 0;
}
