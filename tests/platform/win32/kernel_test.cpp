/*
 * Tests the kernel layer's object handles, process heap and debug output. Closing a handle gives
 * up its reference, while other references keep the object alive. The heap limit and the collected
 * debug lines belong to the process and not to a test, so tests that change them reset them before
 * ending.
 */
#include "platform/win32/win32_kernel.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_debug.h"
#include "platform/win32/win32_memory.h"

namespace {

using namespace win32;

class CProbe : public CKernelObject {
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the object.
    explicit CProbe(bool& destroyed) : destroyed(destroyed) {}

protected:
    ~CProbe() override { destroyed = true; }

private:
    bool& destroyed;
};

TEST(Kernel, CloseDropsTheHandleAndAnotherReferenceKeepsTheObject) {
    bool destroyed = false;
    CProbe* probe = new CProbe(destroyed);
    // Two references now: CloseHandle gives up one, and the Release below gives up the last and
    // runs the destructor.
    probe->AddRef();
    EXPECT_TRUE(IsLiveHandle(probe));
    EXPECT_EQ(CloseHandle(probe), TRUE);
    EXPECT_FALSE(IsLiveHandle(probe));
    EXPECT_FALSE(destroyed);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CloseHandle(probe), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    probe->Release();
    EXPECT_TRUE(destroyed);
}

TEST(Kernel, BadHandlesAreRefusedWithoutBeingTouched) {
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), InvalidHandleValue(), reinterpret_cast<HANDLE>(0x1234)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CloseHandle(bad), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(IsLiveHandle(bad));
    }
}

TEST(Kernel, TheProcessHeapRefusesWhatTheTestLimitDoesNotAllow) {
    const HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    void* block = HeapAlloc(heap, 0, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, block));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));

    SetHeapLimitForTest(1024);
    SetLastError(0);
    // The limit is inclusive: 1025 bytes are refused under 1024, while exactly 1024 still fit.
    EXPECT_EQ(HeapAlloc(heap, 0, 1025), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    block = HeapAlloc(heap, 0, 1024);
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, block));
    SetHeapLimitForTest(0);

    EXPECT_EQ(HeapAlloc(nullptr, 0, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Kernel, DebugOutputKeepsOneLinePerText) {
    ResetDebugOutputForTest();
    OutputDebugStringA("first");
    OutputDebugStringA("second\n");
    // Null adds no entry, and the line break of "second\n" is not kept, so three calls leave two
    // lines.
    OutputDebugStringA(nullptr);
    EXPECT_EQ(GetDebugOutputForTest(), (std::vector<std::string>{"first", "second"}));
    ResetDebugOutputForTest();
    EXPECT_TRUE(GetDebugOutputForTest().empty());
}

}  // namespace
