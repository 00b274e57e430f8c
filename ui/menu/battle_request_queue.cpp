/*
 * Keeps up to three requests in one global queue: Push writes at count, Pop reads at index, and
 * both go back to 0 once the last entry is taken. The service forwards to that same queue.
 */
#include "ui/menu/battle_request_queue.h"

#include "game/seams/seam_log.h"

namespace {
CBattleRequestQueue g_queue;
}  // namespace

void CBattleRequestQueue::Reset() {
    for (SEntry& entry : entries) entry = {kKindConsumed, 0, 0};
    index = 0;
    count = 0;
}

int CBattleRequestQueue::Pop(SEntry* out) {
    if (!IsPending() || index >= kCapacity) return 0;
    if (out != nullptr) *out = entries[index];
    entries[index].kind = kKindConsumed;
    // With two entries, the first pop leaves index 1 and count 2; the second brings index to 2 and
    // resets both to 0.
    if (++index >= count) Reset();
    return 1;
}

int CBattleRequestQueue::Push(std::int32_t kind, std::int32_t value, std::int32_t extra) {
    RecordSeamCall("CBattleRequestQueue::Push");
    // count drops only in Reset, so popped slots are not reused until the queue is drained: after
    // three pushes and one pop, count is still 3 and this answers 0.
    if (count >= kCapacity || (kind == kKindProgressEntry && count > 0)) return 0;
    entries[count++] = {kind, value, extra};
    return 1;
}

void CBattleRequestQueue::Process() {
    RecordSeamCall("CBattleRequestQueue::Process");
}

CBattleRequestQueue& GetBattleRequestQueue() {
    return g_queue;
}

int CBattleRequestService::QueueBattleRequest(std::int32_t kind, std::int32_t value, std::int32_t extra,
                                              int workOff) {
    CBattleRequestQueue& queue = GetBattleRequestQueue();
    const int appended = queue.Push(kind, value, extra);
    if (workOff != 0) queue.Process();
    return appended;
}
