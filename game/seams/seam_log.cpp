#include "game/seams/seam_log.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

#include "platform/win32/win32_thread.h"

namespace {

// The least forms sit on the game's hot paths, several threads at once: when the log is off a call costs
// one relaxed load, and when it is on each thread writes only its own ring. The one memory the recording
// threads share is the count that stamps their calls for the merge, on a cache line of its own.
constexpr std::size_t kCacheLine = 64;
alignas(kCacheLine) std::atomic<bool> g_recording{false};
alignas(kCacheLine) std::atomic<std::uint64_t> g_stamp{0};

struct SSeamRecord {
    std::atomic<const char*> name;
    std::atomic<std::uint64_t> stamp;
    std::atomic<std::uint32_t> threadId;
};

// The calls of one thread at a time. A ring outlives its thread and passes to a later one, which keeps
// what is still untaken; rings are never freed.
struct alignas(kCacheLine) SSeamRing {
    std::atomic<std::uint64_t> written{0};  // by the owner
    alignas(kCacheLine) SSeamRecord records[kSeamLogCapacity];
    // Written by the take and when the ring changes hands, off the owner's cache lines.
    alignas(kCacheLine) std::atomic<std::uint64_t> taken{0};
    std::atomic<bool> owned{false};
    SSeamRing* next = nullptr;
};

std::atomic<SSeamRing*> g_rings{nullptr};

// A free ring, else a new one added to the list; null when there is no memory for one.
SSeamRing* ClaimRing() {
    for (SSeamRing* ring = g_rings.load(std::memory_order_acquire); ring != nullptr; ring = ring->next) {
        bool free = false;
        if (ring->owned.compare_exchange_strong(free, true, std::memory_order_acquire)) return ring;
    }
    auto* ring = new (std::nothrow) SSeamRing();
    if (ring == nullptr) return nullptr;
    ring->owned.store(true, std::memory_order_relaxed);
    ring->next = g_rings.load(std::memory_order_relaxed);
    while (!g_rings.compare_exchange_weak(ring->next, ring, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    return ring;
}

// The calling thread's ring, claimed at its first record and given back when the thread ends.
struct SThreadRing {
    SSeamRing* ring = nullptr;
    std::uint32_t threadId = 0;

    ~SThreadRing() {
        if (ring != nullptr) ring->owned.store(false, std::memory_order_release);
    }
};

thread_local SThreadRing t_ring;

}  // namespace

void StartSeamLog() {
    g_recording.store(true, std::memory_order_relaxed);
}

void StopSeamLog() {
    g_recording.store(false, std::memory_order_relaxed);
}

void RecordSeamCall(const char* name) {
    if (!g_recording.load(std::memory_order_relaxed)) return;
    SThreadRing& own = t_ring;
    if (own.ring == nullptr) {
        own.ring = ClaimRing();
        if (own.ring == nullptr) return;
        own.threadId = win32::GetCurrentThreadId();
    }
    SSeamRing& ring = *own.ring;
    const std::uint64_t n = ring.written.load(std::memory_order_relaxed);
    SSeamRecord& record = ring.records[n % kSeamLogCapacity];
    record.name.store(name, std::memory_order_relaxed);
    record.threadId.store(own.threadId, std::memory_order_relaxed);
    record.stamp.store(g_stamp.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
    ring.written.store(n + 1, std::memory_order_release);
}

std::vector<SSeamCall> TakeSeamCalls() {
    struct SStamped {
        std::uint64_t stamp;
        SSeamCall call;
    };
    std::vector<SStamped> stamped;
    for (SSeamRing* ring = g_rings.load(std::memory_order_acquire); ring != nullptr; ring = ring->next) {
        const std::uint64_t written = ring->written.load(std::memory_order_acquire);
        const std::uint64_t kept = written > kSeamLogCapacity ? written - kSeamLogCapacity : 0;
        const std::uint64_t first = std::max(ring->taken.load(std::memory_order_relaxed), kept);
        for (std::uint64_t i = first; i < written; ++i) {
            const SSeamRecord& record = ring->records[i % kSeamLogCapacity];
            stamped.push_back({record.stamp.load(std::memory_order_relaxed),
                               {record.name.load(std::memory_order_relaxed),
                                record.threadId.load(std::memory_order_relaxed)}});
        }
        ring->taken.store(written, std::memory_order_relaxed);
    }
    std::sort(stamped.begin(), stamped.end(),
              [](const SStamped& a, const SStamped& b) { return a.stamp < b.stamp; });
    const std::size_t first = stamped.size() > kSeamLogCapacity ? stamped.size() - kSeamLogCapacity : 0;
    std::vector<SSeamCall> calls;
    calls.reserve(stamped.size() - first);
    for (std::size_t i = first; i < stamped.size(); ++i) calls.push_back(stamped[i].call);
    return calls;
}
