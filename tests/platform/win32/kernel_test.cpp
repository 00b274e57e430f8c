#include "platform/win32/win32_kernel.h"

#include <gtest/gtest.h>

namespace {

using namespace win32;

class CProbe : public CKernelObject {
public:
    explicit CProbe(bool& destroyed) : destroyed(destroyed) {}

protected:
    ~CProbe() override { destroyed = true; }

private:
    bool& destroyed;
};

TEST(Kernel, CloseDropsTheHandleAndAnotherReferenceKeepsTheObject) {
    bool destroyed = false;
    CProbe* probe = new CProbe(destroyed);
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

}  // namespace
