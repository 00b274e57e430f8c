#include "game/seams/seam_log.h"

#include <atomic>

#include "platform/win32/win32_thread.h"

namespace {

struct SSeamSlot {
    std::atomic<const char*> name{nullptr};
    std::atomic<std::uint32_t> threadId{0};
};

SSeamSlot g_slots[kSeamLogCapacity];
std::atomic<std::uint64_t> g_recorded{0};

}  // namespace

void RecordSeamCall(const char* name) {
    SSeamSlot& slot = g_slots[g_recorded.fetch_add(1) % kSeamLogCapacity];
    slot.threadId.store(win32::GetCurrentThreadId());
    slot.name.store(name);
}

std::vector<SSeamCall> TakeSeamCalls() {
    const std::uint64_t recorded = g_recorded.exchange(0);
    const std::uint64_t first = recorded > kSeamLogCapacity ? recorded - kSeamLogCapacity : 0;
    std::vector<SSeamCall> calls;
    calls.reserve(recorded - first);
    for (std::uint64_t i = first; i < recorded; ++i) {
        const SSeamSlot& slot = g_slots[i % kSeamLogCapacity];
        calls.push_back({slot.name.load(), slot.threadId.load()});
    }
    return calls;
}
