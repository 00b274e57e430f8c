/*
 * Derives the performance counter, the tick count and the process clock from one count of 100-ns
 * units, taken from the steady clock or from a value a test installs; the calendar is separate and
 * has its own override. Readers take no lock: they load an atomic flag and then the atomic value,
 * so writers store the value first and the flag second. The functions that change the fake clock
 * hold the dispatch lock, because they also move and fire the waitable timers, whose due times lie
 * on the same count.
 */
#include "platform/win32/win32_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cpuid.h>
#include <unistd.h>

#include "platform/win32/win32_sync_local.h"

namespace win32 {

namespace {

constexpr LONGLONG kCounterFrequency = 10'000'000;
// 10,000,000 / 1000 = 10,000 counter units in one millisecond.
constexpr LONGLONG kUnitsPerMillisecond = kCounterFrequency / 1000;
// The PF_ values reach 13; a mask of 64 bits holds them all.
constexpr DWORD kFeatureBits = 64;

// Stored with release after fakeClock and loaded with acquire, so a reader that sees true also
// sees the installed value.
std::atomic<bool> fakeClockInstalled{false};
std::atomic<LONGLONG> fakeClock{0};
std::atomic<bool> counterAbsent{false};
std::atomic<bool> fakeCalendarInstalled{false};
std::atomic<LONGLONG> fakeCalendar{0};
// Bit n set makes feature n read as absent, whatever the processor reports.
std::atomic<std::uint64_t> hiddenFeatures{0};

// Rounds down to whole units: 1,234,567 ns gives 12,345. The steady clock does not jump when the
// system's date is changed, which intervals and due times depend on.
LONGLONG ReadRealClock() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

// The processor's own answer, read once: CPUID leaf 1 (EDX: TSC bit 4, MMX 23, SSE 25, SSE2 26; ECX: SSE3
// bit 0) and the extended leaf 0x80000001 (EDX bit 31: 3DNow!).
std::uint64_t ProcessorFeatures() {
    // A local static is initialised once even if several threads arrive together, so no lock is
    // needed.
    static const std::uint64_t features = [] {
        std::uint64_t mask = 0;
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        auto set = [&mask](DWORD feature, bool present) {
            if (present) mask |= std::uint64_t{1} << feature;
        };
        // __get_cpuid returns 0 when the processor lacks the leaf; its features then keep their
        // clear bits.
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            set(PF_RDTSC_INSTRUCTION_AVAILABLE, (edx >> 4) & 1);
            set(PF_MMX_INSTRUCTIONS_AVAILABLE, (edx >> 23) & 1);
            set(PF_XMMI_INSTRUCTIONS_AVAILABLE, (edx >> 25) & 1);
            set(PF_XMMI64_INSTRUCTIONS_AVAILABLE, (edx >> 26) & 1);
            set(PF_SSE3_INSTRUCTIONS_AVAILABLE, ecx & 1);
        }
        // This call overwrites ecx and edx, so the leaf 1 bits have to be taken before it.
        if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx)) {
            set(PF_3DNOW_INSTRUCTIONS_AVAILABLE, (edx >> 31) & 1);
        }
        return mask;
    }();
    return features;
}

}  // namespace

// SetWaitableTimer reads this clock too, which keeps due times comparable with the counter.
LONGLONG ReadPlatformClock() {
    return fakeClockInstalled.load(std::memory_order_acquire) ? fakeClock.load(std::memory_order_acquire)
                                                              : ReadRealClock();
}

bool IsFakeClockInstalled() {
    return fakeClockInstalled.load(std::memory_order_acquire);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    // Null is refused first because the absent case below writes through the pointer.
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (counterAbsent.load(std::memory_order_relaxed)) {
        count->QuadPart = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    count->QuadPart = ReadPlatformClock();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (counterAbsent.load(std::memory_order_relaxed)) {
        frequency->QuadPart = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

DWORD GetTickCount() {
    // The cast keeps the low 32 bits, so the count returns to 0 after 2^32 ms, about 49.7 days; an
    // unsigned difference of two readings stays right across one wrap.
    return static_cast<DWORD>(ReadPlatformClock() / kUnitsPerMillisecond);
}

LONG clock() {
    if (IsFakeClockInstalled()) return static_cast<LONG>(ReadPlatformClock() / kUnitsPerMillisecond);
    // Fixed by the first call that gets here, which therefore answers about 0. Calls under the
    // fake clock return earlier and do not set it.
    static const LONGLONG origin = ReadRealClock();
    return static_cast<LONG>((ReadRealClock() - origin) / kUnitsPerMillisecond);
}

LONGLONG time64(LONGLONG* out) {
    const LONGLONG seconds =
        fakeCalendarInstalled.load(std::memory_order_acquire)
            ? fakeCalendar.load(std::memory_order_acquire)
            : std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    if (out != nullptr) *out = seconds;
    return seconds;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    *info = SYSTEM_INFO{};
    // hardware_concurrency may answer 0 when the count is unknown; at least 1 also keeps the mask
    // below from being empty.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    info->wProcessorArchitecture = 9;
    info->dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    info->dwNumberOfProcessors = processors;
    // One low bit for each processor: 4 give (1 << 4) - 1 = 15. Shifting by the full 64 bits would
    // be undefined, so 64 or more take the all-ones value.
    info->dwActiveProcessorMask =
        processors >= 64 ? ~std::uintptr_t{0} : (std::uintptr_t{1} << processors) - 1;
    info->dwAllocationGranularity = 0x10000;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    // Keeps the shift below within the 64-bit mask. An unknown feature under 64 finds a clear bit
    // and is absent as well.
    if (feature >= kFeatureBits) return FALSE;
    const std::uint64_t present = ProcessorFeatures() & ~hiddenFeatures.load(std::memory_order_relaxed);
    return (present >> feature) & 1 ? TRUE : FALSE;
}

void InstallFakeClock(LONGLONG counter) {
    if (counter < 0) counter = 0;
    std::lock_guard<std::mutex> guard(DispatchLock());
    // Read before the stores, from whichever clock was running until now, real or fake.
    const LONGLONG before = ReadPlatformClock();
    fakeClock.store(counter, std::memory_order_release);
    fakeClockInstalled.store(true, std::memory_order_release);
    // Shifting comes before firing, so that due times and the counter are on the same scale. With
    // before = 1,000,000, a timer due at 1,000,500 and counter = 0, the due time becomes 500 and
    // 500 units still remain.
    ShiftArmedTimers(AddClamped(counter, -before));
    FireDueTimers(counter);
}

void AdvanceFakeClock(LONGLONG units) {
    std::lock_guard<std::mutex> guard(DispatchLock());
    if (units < 0 || !IsFakeClockInstalled()) return;
    // A relaxed load is enough: every store to fakeClock happens under the dispatch lock held
    // here.
    const LONGLONG now = AddClamped(fakeClock.load(std::memory_order_relaxed), units);
    fakeClock.store(now, std::memory_order_release);
    FireDueTimers(now);
}

void RemoveFakeClock() {
    std::lock_guard<std::mutex> guard(DispatchLock());
    if (!IsFakeClockInstalled()) return;
    const LONGLONG before = fakeClock.load(std::memory_order_relaxed);
    // ReadPlatformClock goes back to the real clock from here on; the old fake value stays stored
    // but unused.
    fakeClockInstalled.store(false, std::memory_order_release);
    const LONGLONG now = ReadRealClock();
    ShiftArmedTimers(AddClamped(now, -before));
    FireDueTimers(now);
}

void SetPerformanceCounterAbsentForTest(bool absent) {
    counterAbsent.store(absent, std::memory_order_relaxed);
}

void InstallFakeCalendar(LONGLONG seconds) {
    // Value before flag, as with the fake clock, so a reader never takes the flag with an older
    // value.
    fakeCalendar.store(seconds, std::memory_order_release);
    fakeCalendarInstalled.store(true, std::memory_order_release);
}

void RemoveFakeCalendar() {
    fakeCalendarInstalled.store(false, std::memory_order_release);
}

void SetProcessorFeatureHiddenForTest(DWORD feature, bool hidden) {
    if (feature >= kFeatureBits) return;
    const std::uint64_t bit = std::uint64_t{1} << feature;
    if (hidden) {
        // Atomic bit operations, so that calls changing different features at the same time do not
        // lose each other's bits.
        hiddenFeatures.fetch_or(bit, std::memory_order_relaxed);
    } else {
        hiddenFeatures.fetch_and(~bit, std::memory_order_relaxed);
    }
}

}  // namespace win32
