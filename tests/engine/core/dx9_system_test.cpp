/*
 * Creates, shares and destroys the engine's single system object and checks what it hands out:
 * heap, file system, timer frequency, threads and critical sections. The object sits at the end of
 * a caller-owned arena with its heap in front of it, so the last reference has to go before the
 * arena does. Create returns the existing system with one more reference when there is one, so a
 * leftover from one test would change the next. Threads wait for their start event; the tests set
 * it and wait on the handle before releasing.
 */
#include "engine/core/dx9_system.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/file_system.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_time.h"

namespace {

using zuno::CDX9System;
using zuno::S_SYSTEM_DESC;

constexpr std::int64_t kArena = 1 << 20;
// With this description no file system is created, and its null last word makes Create build a new
// system instead of adopting one.
constexpr S_SYSTEM_DESC kNoFiles = {0, 5, 0, 1, 0, 0, nullptr};

class SystemTest : public ::testing::Test {
protected:
    // A test may end with several references held, as ExistingSystemWordAdoptsThatObject does with
    // two, so one Release would not be enough. The system also has to go while the arena member is
    // still alive.
    void TearDown() override {
        while (CDX9System* system = CDX9System::GetSystem()) system->Release();
        // The timer test's last case leaves the performance counter absent, so both switches are
        // put back for the tests that follow.
        win32::SetProcessorFeatureHiddenForTest(win32::PF_RDTSC_INSTRUCTION_AVAILABLE, false);
        win32::SetPerformanceCounterAbsentForTest(false);
    }

    CDX9System* Make(const S_SYSTEM_DESC* description = &kNoFiles) {
        return CDX9System::Create(arena.get(), description, kArena);
    }

    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArena]};
};

TEST_F(SystemTest, LivesAtTheArenaEndWithTheHeapFromBasePlus64) {
    CDX9System* system = Make();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetRefCount(), 1);
    auto* base = arena.get();
    auto* object = reinterpret_cast<std::uint8_t*>(system);
    // Together the two bounds pin the object: it ends inside the arena, and moving it up by one
    // alignment step would run past the end.
    EXPECT_LE(object + sizeof(CDX9System), base + kArena);
    EXPECT_GT(object + sizeof(CDX9System) + alignof(CDX9System), base + kArena);

    auto* heap = static_cast<zuno::CMemoryAllocator*>(system->GetAllocator()->GetBaseAllocator());
    EXPECT_EQ(heap->GetBinCount(), 16);
    // Base plus 64, rounded up to 16: a base ending in 0x08 gives 0x48, then 0x50.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap->GetHeapStart()),
              (reinterpret_cast<std::uintptr_t>(base) + 64 + 15) & ~std::uintptr_t{15});
    EXPECT_LE(heap->GetHeapEnd(), object);
    EXPECT_GT(heap->GetHeapEnd() + 16, object);
    EXPECT_TRUE(system->GetAllocator()->IsThreadSafe());
    EXPECT_EQ(system->GetFileSystem(), nullptr);
}

TEST_F(SystemTest, SecondCreateSharesAndTwoReleasesDestroy) {
    CDX9System* first = Make();
    CDX9System* second = CDX9System::Create(arena.get(), nullptr, kArena);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(CDX9System::GetSystem(), first);
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(CDX9System::GetSystem(), nullptr);
    // The arena is free again for a new system.
    EXPECT_NE(Make(), nullptr);
}

TEST_F(SystemTest, ExistingSystemWordAdoptsThatObject) {
    CDX9System* system = Make();
    const S_SYSTEM_DESC adopt = {0, 0, 0, 0, 0, 0, system};
    // No arena is needed, since nothing new is placed; the adopted object gains a reference.
    EXPECT_EQ(CDX9System::Create(nullptr, &adopt), system);
    EXPECT_EQ(system->GetRefCount(), 2);
}

TEST_F(SystemTest, FileSystemOnlyWhenFlagsAreSet) {
    const S_SYSTEM_DESC game = {2, 64, 1, 1, 0, 0, nullptr};
    CDX9System* system = Make(&game);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->GetFileSystem(), nullptr);
    EXPECT_TRUE(system->GetFileSystem()->IsRunning());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(system->GetFileSystem()) % 64, 0u);
    // Tag 2 must account for the file system's block and nothing else. The size is asked of the
    // memory block, as the object is aligned to 64 and need not start where the block does.
    EXPECT_EQ(system->GetAllocator()->BytesInUseByTag(2),
              system->GetAllocator()->BlockSize(system->GetFileSystem()->GetMemoryBlock()));
    system->Release();
    EXPECT_EQ(CDX9System::GetSystem(), nullptr);
}

TEST_F(SystemTest, TimerFrequencyFallsBackTo1000WithoutEitherCounter) {
    struct SCase {
        bool hideTimeStampCounter;
        bool hidePerformanceCounter;
        bool expectPerformanceCounter;
    };
    // Hiding either counter gives 1000: without the time stamp counter the performance counter
    // goes unused even though it is present.
    for (const SCase& c : {SCase{false, false, true}, SCase{true, false, false}, SCase{false, true, false}}) {
        win32::SetProcessorFeatureHiddenForTest(win32::PF_RDTSC_INSTRUCTION_AVAILABLE, c.hideTimeStampCounter);
        win32::SetPerformanceCounterAbsentForTest(c.hidePerformanceCounter);
        CDX9System* system = Make();
        EXPECT_EQ(system->HasPerformanceCounter(), c.expectPerformanceCounter);
        if (c.expectPerformanceCounter) {
            win32::LARGE_INTEGER frequency{};
            win32::QueryPerformanceFrequency(&frequency);
            EXPECT_EQ(system->GetTimerFrequency(), static_cast<std::uint64_t>(frequency.QuadPart));
        } else {
            EXPECT_EQ(system->GetTimerFrequency(), 1000u);
        }
        system->Release();
    }
}

TEST_F(SystemTest, CreateWithoutArenaFails) {
    EXPECT_EQ(CDX9System::Create(nullptr, &kNoFiles), nullptr);
    EXPECT_EQ(CDX9System::GetSystem(), nullptr);
}

struct SThreadProbe {
    win32::HANDLE ran = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    std::string nameSeen;
    ~SThreadProbe() { win32::CloseHandle(ran); }
};

std::uint32_t ProbeRoutine(zuno::CDX9SimpleThread* thread, void* data) {
    auto* probe = static_cast<SThreadProbe*>(data);
    probe->nameSeen = thread->GetName();
    win32::SetEvent(probe->ran);
    return 77;
}

TEST_F(SystemTest, ThreadRunsOnlyAfterItsStartEventAndEndsWithTheRoutinesResult) {
    CDX9System* system = Make();
    SThreadProbe probe;
    zuno::CDX9SimpleThread* thread = system->CreateThread(&ProbeRoutine, &probe, 0x8000, 3, "CApplicationChannel0");
    ASSERT_NE(thread, nullptr);
    EXPECT_GE(thread->GetRefCount(), 1);
    // The routine would set this event soon after starting, so 50 ms without it shows that the
    // thread is held back.
    EXPECT_EQ(win32::WaitForSingleObject(probe.ran, 50), win32::WAIT_TIMEOUT);

    win32::SetEvent(thread->GetStartEvent());
    ASSERT_EQ(win32::WaitForSingleObject(thread->GetHandle(), 5000), win32::WAIT_OBJECT_0);
    EXPECT_EQ(probe.nameSeen, "CApplicationChannel0");
    EXPECT_EQ(win32::GetThreadName(thread->GetHandle()), "CApplicationChannel0");
    win32::DWORD code = 0;
    EXPECT_TRUE(win32::GetExitCodeThread(thread->GetHandle(), &code));
    EXPECT_EQ(code, 77u);
    // While the thread may run, the count is just bounded from below; once the handle is
    // signalled, the caller's reference is the last one.
    EXPECT_EQ(thread->GetRefCount(), 1);
    EXPECT_EQ(thread->Release(), 0);
}

TEST_F(SystemTest, ThreadObjectTakesExactlyItsSizePlusTheName) {
    CDX9System* system = Make();
    zuno::IMemoryAllocator* heap = system->GetAllocator();
    for (const char* name : {static_cast<const char*>(nullptr), "CThread", "CApplicationChannel0"}) {
        const std::int32_t before = heap->BytesInUse();
        SThreadProbe probe;
        zuno::CDX9SimpleThread* thread = system->CreateThread(&ProbeRoutine, &probe, 0, 3, name);
        ASSERT_NE(thread, nullptr);
        const std::size_t want = sizeof(zuno::CDX9SimpleThread) + (name ? std::strlen(name) + 1 : 0);
        // The name and its terminator share the object's block: "CThread" adds 8 bytes and a null
        // name none, before the total is rounded up to 16.
        EXPECT_EQ(heap->BytesInUse() - before, static_cast<std::int32_t>((want + 15) & ~std::size_t{15}));
        EXPECT_EQ(thread->HasName(), name != nullptr);
        // The probe lives in this loop body, so the thread must be finished before the body ends.
        win32::SetEvent(thread->GetStartEvent());
        win32::WaitForSingleObject(thread->GetHandle(), 5000);
        thread->Release();
        EXPECT_EQ(heap->BytesInUse(), before);
    }
}

TEST(SystemLevels, LevelsMapToWin32Priorities) {
    const std::int32_t expected[7] = {-15, -2, -1, 0, 1, 2, 15};
    for (std::int32_t level = 0; level < 7; ++level) {
        EXPECT_EQ(CDX9System::PriorityOfLevel(level), expected[level]) << "level " << level;
    }
}

TEST_F(SystemTest, CriticalSectionIsRecursiveForItsOwner) {
    CDX9System* system = Make();
    zuno::CDX9CriticalSection* lock = system->CreateCriticalSection();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->GetRefCount(), 1);
    lock->Enter();
    lock->Enter();
    bool otherGotIt = true;
    // A critical section admits its owner again, so the attempt has to come from another thread;
    // trying instead of entering keeps join from blocking.
    std::thread([&] { otherGotIt = win32::TryEnterCriticalSection(lock->Get()) != 0; }).join();
    EXPECT_FALSE(otherGotIt);
    lock->Leave();
    std::thread([&] { otherGotIt = win32::TryEnterCriticalSection(lock->Get()) != 0; }).join();
    EXPECT_FALSE(otherGotIt);
    lock->Leave();
    std::thread([&] {
        otherGotIt = win32::TryEnterCriticalSection(lock->Get()) != 0;
        // Ownership belongs to the thread that entered, so it must leave before it ends.
        if (otherGotIt) win32::LeaveCriticalSection(lock->Get());
    }).join();
    EXPECT_TRUE(otherGotIt);
    const std::int32_t inUse = system->GetAllocator()->BytesInUse();
    EXPECT_EQ(lock->Release(), 0);
    EXPECT_LT(system->GetAllocator()->BytesInUse(), inUse);
}

}  // namespace
