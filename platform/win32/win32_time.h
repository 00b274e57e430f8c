// Time and the machine: the performance counter, the millisecond tick count, the run time's process clock,
// the processor count and features. Tests can install a fake clock that the counter, the tick count, the
// process clock and the waitable timers follow. Every call may be made from any thread.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

namespace win32 {

// Monotonic, in units of 100 ns (the frequency is 10,000,000). Both fail (FALSE, ERROR_NOT_SUPPORTED, the
// value 0) while a test reports the counter absent, and fail with ERROR_INVALID_PARAMETER for null.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds, wrapping at 32 bits.
DWORD GetTickCount();

// The run time's process clock: milliseconds since the platform clock was first read this way (under the
// fake clock: the fake counter in milliseconds). Code that has no performance counter times itself by it
// at a frequency of 1000.
LONG clock();

// The run time's calendar clock: whole seconds since 1970-01-01 00:00 UTC (under a fake calendar: the value a
// test set). A non-null `out` receives the same value.
LONGLONG time64(LONGLONG* out);

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    std::uintptr_t dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

// Fills the processor count (logical processors online), the page size, the 64 KiB allocation granularity,
// the active processor mask and the architecture (9, x86-64); the other fields are 0. Null does nothing.
void GetSystemInfo(SYSTEM_INFO* info);

// The PF_ values of win32_types.h, from the processor's identification; any other feature is absent.
BOOL IsProcessorFeaturePresent(DWORD feature);

// Test hooks. The fake clock starts at `counter` (100-ns units, 0 or more) and moves only when advanced;
// advancing it fires the waitable timers that fall due. Installing or removing it keeps the time left on
// armed timers. A negative advance, or one without a fake clock, does nothing.
void InstallFakeClock(LONGLONG counter);
void AdvanceFakeClock(LONGLONG units);
void RemoveFakeClock();
void SetPerformanceCounterAbsentForTest(bool absent);
// The calendar clock answers `seconds` until the fake calendar is removed.
void InstallFakeCalendar(LONGLONG seconds);
void RemoveFakeCalendar();
void SetProcessorFeatureHiddenForTest(DWORD feature, bool hidden);

}  // namespace win32
