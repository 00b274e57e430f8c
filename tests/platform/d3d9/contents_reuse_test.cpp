// A resource written in every frame while the last frame's log still holds its bytes: each frame's log keeps
// what that frame drew, and once the frames are steady the copies come from spare storage, not the heap.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/platform/d3d9/device_fixture.h"
#include "tests/support/allocation_counter.h"

namespace d3d9 {
namespace {

using ContentsReuseTest = DeviceTest;

TEST_F(ContentsReuseTest, ABufferRewrittenEveryFrameCopiesIntoSpareStorage) {
    IDirect3DVertexBuffer9* buffer = MakeVertexBuffer(std::vector<float>(9, 0.0f), 0, D3DPOOL_MANAGED);
    ASSERT_NE(buffer, nullptr);
    IDirect3DVertexDeclaration9* declaration = MakePositionDeclaration();
    ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, 12), D3D_OK);
    // Frame f writes f into the first float with a plain lock, draws the buffer and presents.
    const auto frame = [&](float value) {
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, &value, sizeof value);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    };
    const auto drawn = [&] {
        const CFrameLog& log = GetLastFrameLog(device);
        float value = -1.0f;
        if (log.Draws().size() != 1) return value;
        const auto bytes = log.StreamBytes(log.Draws()[0], 0);
        if (bytes.size() >= sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    };
    // The first frames fill the spare storage the later ones take, and grow the logs' lists.
    for (int f = 1; f <= 8; ++f) {
        frame(static_cast<float>(f));
        if (HasFatalFailure()) return;
    }
    std::uint32_t allocations = 0;
    float firstDrawn = 0.0f;
    {
        CAllocationCounter counter;
        frame(9.0f);
        if (HasFatalFailure()) return;
        firstDrawn = drawn();
        frame(10.0f);
        if (HasFatalFailure()) return;
        allocations = counter.Count();
    }
    EXPECT_EQ(firstDrawn, 9.0f);
    EXPECT_EQ(drawn(), 10.0f);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace d3d9
