// The resource-creation hooks of a plain and of an Ex device: what each asks Direct3D for.
#include <functional>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9GraphicsDevice;

// What Direct3D made: result, usage, pool and one more field (format, FVF or size) when it matters.
struct SMade {
    // Negative means that the creation failed, and the table writes -1 for it; ExpectMade looks at
    // the sign alone.
    std::int32_t result;
    d3d9::DWORD usage;
    d3d9::D3DPOOL pool;
    d3d9::DWORD extra;
};

// Turns the outcome of a creation call into a record that can be compared. It reads the fields
// through describe and then drops the caller's reference, so the cases can run one after another
// without keeping their resources.
template <class T>
SMade Made(std::int32_t result, T* resource, const std::function<SMade(T*)>& describe) {
    // Any failure becomes -1. A success that hands out no resource becomes a record with usage and
    // extra both 0, which matches no successful row of the table, so it still shows up as a
    // mismatch.
    if (result < 0 || resource == nullptr) return {result < 0 ? -1 : 0, 0, d3d9::D3DPOOL_DEFAULT, 0};
    // The description has to be read before the Release below, which may destroy the resource.
    SMade made = describe(resource);
    made.result = result;
    resource->Release();
    return made;
}

// The usage is the engine's own word, not a set of Direct3D flags. Its high half carries the FVF,
// so 0x420000 gives 0x420000 >> 16 = 0x42 and no usage on a plain device, while 0x81 comes out as
// 0x208 | 0x10 = 0x218.
SMade MakeVertexBuffer(CDX9GraphicsDevice* device, std::uint32_t size, std::uint32_t usage) {
    d3d9::IDirect3DVertexBuffer9* buffer = nullptr;
    const std::int32_t result =
        device->GetCreationHooks().vertexBuffer.Call(&buffer, {device->GetD3DDevice(), size, usage});
    return Made<d3d9::IDirect3DVertexBuffer9>(result, buffer, [](d3d9::IDirect3DVertexBuffer9* b) {
        d3d9::D3DVERTEXBUFFER_DESC desc{};
        b->GetDesc(&desc);
        return SMade{0, desc.Usage, desc.Pool, desc.FVF};
    });
}

// The format is an engine index: 1 gives 16-bit indices, 2 gives 32-bit ones, and 0 makes the hook
// fail. The size stays at 64 bytes because no case looks at it.
SMade MakeIndexBuffer(CDX9GraphicsDevice* device, std::uint32_t formatIndex, std::uint32_t usage) {
    d3d9::IDirect3DIndexBuffer9* buffer = nullptr;
    const std::int32_t result = device->GetCreationHooks().indexBuffer.Call(
        &buffer, {device->GetD3DDevice(), 64, formatIndex, usage});
    return Made<d3d9::IDirect3DIndexBuffer9>(result, buffer, [](d3d9::IDirect3DIndexBuffer9* b) {
        d3d9::D3DINDEXBUFFER_DESC desc{};
        b->GetDesc(&desc);
        return SMade{0, desc.Usage, desc.Pool, desc.Format};
    });
}

// Serves both MakeTexture and MakeRenderTarget, as both hooks hand out the same interface. Level 0
// is enough, because usage, pool and format are the same for every level of a texture.
SMade DescribeTexture(d3d9::IDirect3DTexture9* texture) {
    d3d9::D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    return SMade{0, desc.Usage, desc.Pool, desc.Format};
}

// A cube texture's interface does not derive from IDirect3DTexture9, so it needs this twin of
// DescribeTexture. The description names no face, since all six share it.
SMade DescribeCube(d3d9::IDirect3DCubeTexture9* texture) {
    d3d9::D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    return SMade{0, desc.Usage, desc.Pool, desc.Format};
}

// The format is an engine number that the hook translates; 8, for example, must arrive as DXT5.
SMade MakeTexture(CDX9GraphicsDevice* device, std::uint32_t format) {
    d3d9::IDirect3DTexture9* texture = nullptr;
    const std::int32_t result =
        device->GetCreationHooks().texture.Call(&texture, {device->GetD3DDevice(), 16, 16, 1, format});
    return Made<d3d9::IDirect3DTexture9>(result, texture, DescribeTexture);
}

SMade MakeCubeTexture(CDX9GraphicsDevice* device) {
    d3d9::IDirect3DCubeTexture9* texture = nullptr;
    const std::int32_t result =
        device->GetCreationHooks().cubeTexture.Call(&texture, {device->GetD3DDevice(), 16, 1, 1});
    return Made<d3d9::IDirect3DCubeTexture9>(result, texture, DescribeCube);
}

SMade MakeVolumeTexture(CDX9GraphicsDevice* device) {
    d3d9::IDirect3DVolumeTexture9* texture = nullptr;
    const std::int32_t result =
        device->GetCreationHooks().volumeTexture.Call(&texture, {device->GetD3DDevice(), 8, 8, 4, 1, 1});
    return Made<d3d9::IDirect3DVolumeTexture9>(result, texture, [](d3d9::IDirect3DVolumeTexture9* t) {
        d3d9::D3DVOLUME_DESC desc{};
        t->GetLevelDesc(0, &desc);
        // A volume reports its depth here, the 4 of the 8 by 8 by 4 request, where the other
        // textures report their format.
        return SMade{0, desc.Usage, desc.Pool, desc.Depth};
    });
}

// One hook makes both kinds of surface, and the format decides the usage: 5 becomes D24S8 with the
// depth-stencil usage, 105 becomes G16R16F with the render-target usage.
SMade MakeSurface(CDX9GraphicsDevice* device, std::uint32_t format) {
    d3d9::IDirect3DSurface9* surface = nullptr;
    const std::int32_t result =
        device->GetCreationHooks().surface.Call(&surface, {device->GetD3DDevice(), 32, 32, format, 0});
    return Made<d3d9::IDirect3DSurface9>(result, surface, [](d3d9::IDirect3DSurface9* s) {
        d3d9::D3DSURFACE_DESC desc{};
        s->GetDesc(&desc);
        return SMade{0, desc.Usage, desc.Pool, desc.Format};
    });
}

// Format and sRGB flag are judged together: format 1 succeeds with the flag set and format 2 fails
// with it. Format 9 fails even without the flag, and 20 gives a D16 texture with the depth-stencil
// usage instead of the render-target one.
SMade MakeRenderTarget(CDX9GraphicsDevice* device, std::uint32_t format, std::uint32_t srgb) {
    d3d9::IDirect3DTexture9* texture = nullptr;
    const std::int32_t result = device->GetCreationHooks().renderTargetTexture.Call(
        &texture, {device->GetD3DDevice(), 32, 32, 1, format, 0, srgb});
    return Made<d3d9::IDirect3DTexture9>(result, texture, DescribeTexture);
}

// Direct3D 9 has no multisampled cube textures, so index 0 succeeds and index 3 must fail.
SMade MakeCubeRenderTarget(CDX9GraphicsDevice* device, std::uint32_t format, std::uint32_t multiSample) {
    d3d9::IDirect3DCubeTexture9* texture = nullptr;
    const std::int32_t result = device->GetCreationHooks().cubeRenderTargetTexture.Call(
        &texture, {device->GetD3DDevice(), 32, 1, format, multiSample, 0});
    return Made<d3d9::IDirect3DCubeTexture9>(result, texture, DescribeCube);
}

// The hook is given a count and not a size in bytes: 40 elements of 28 bytes make a buffer of
// 1120. Kind 0 asks for a static buffer and kind 1 for a dynamic one.
SMade MakeQuadBuffer(CDX9GraphicsDevice* device, std::uint32_t kind) {
    d3d9::IDirect3DVertexBuffer9* buffer = nullptr;
    const std::int32_t result = device->GetCreationHooks().quadVertexBuffer.Call(
        &buffer, {device->GetD3DDevice(), nullptr, 40, kind});
    return Made<d3d9::IDirect3DVertexBuffer9>(result, buffer, [](d3d9::IDirect3DVertexBuffer9* b) {
        d3d9::D3DVERTEXBUFFER_DESC desc{};
        b->GetDesc(&desc);
        return SMade{0, desc.Usage, desc.Pool, desc.Size};
    });
}

// D3DUSAGE_DYNAMIC, 0x200, together with D3DUSAGE_WRITEONLY, 0x8.
constexpr d3d9::DWORD kDynamicWriteOnly = 0x208;
constexpr d3d9::D3DPOOL kManaged = d3d9::D3DPOOL_MANAGED;
constexpr d3d9::D3DPOOL kDefault = d3d9::D3DPOOL_DEFAULT;

// One creation request and what it must give on each kind of device. Both columns are filled by
// position in the order of SMade: result, usage, pool, extra.
struct SHookCase {
    const char* name;
    std::function<SMade(CDX9GraphicsDevice*)> make;
    SMade plain;
    SMade ex;
};

// The columns differ only for static buffers and ordinary textures. A plain device puts these in
// the managed pool; Direct3D 9Ex has no such pool, so they move to the default pool and become
// dynamic. Buffers gain 0x208, as in 0x40 | 0x208 = 0x248 for the static index buffer, and
// textures gain 0x200. Dynamic buffers, render targets and depth surfaces must be in the default
// pool on either device, so their columns agree, as do those of the requests that fail.
const SHookCase kHookCases[] = {
    {"static vertex buffer with FVF 0x42",
     [](CDX9GraphicsDevice* d) { return MakeVertexBuffer(d, 64, 0x420000); },
     {0, 0, kManaged, 0x42},
     {0, kDynamicWriteOnly, kDefault, 0x42}},
    {"dynamic vertex buffer, software processing",
     [](CDX9GraphicsDevice* d) { return MakeVertexBuffer(d, 64, 0x81); },
     {0, kDynamicWriteOnly | 0x10, kDefault, 0},
     {0, kDynamicWriteOnly | 0x10, kDefault, 0}},
    {"static 16-bit index buffer",
     [](CDX9GraphicsDevice* d) { return MakeIndexBuffer(d, 1, 0); },
     {0, 0x40, kManaged, d3d9::D3DFMT_INDEX16},
     {0, 0x248, kDefault, d3d9::D3DFMT_INDEX16}},
    {"dynamic 32-bit index buffer",
     [](CDX9GraphicsDevice* d) { return MakeIndexBuffer(d, 2, 1); },
     {0, 0x248, kDefault, d3d9::D3DFMT_INDEX32},
     {0, 0x248, kDefault, d3d9::D3DFMT_INDEX32}},
    {"index format 0",
     [](CDX9GraphicsDevice* d) { return MakeIndexBuffer(d, 0, 0); },
     {-1, 0, kDefault, 0},
     {-1, 0, kDefault, 0}},
    {"DXT5 texture",
     [](CDX9GraphicsDevice* d) { return MakeTexture(d, 8); },
     {0, 0, kManaged, d3d9::D3DFMT_DXT5},
     {0, 0x200, kDefault, d3d9::D3DFMT_DXT5}},
    {"cube texture",
     MakeCubeTexture,
     {0, 0, kManaged, d3d9::D3DFMT_A8R8G8B8},
     {0, 0x200, kDefault, d3d9::D3DFMT_A8R8G8B8}},
    {"volume texture", MakeVolumeTexture, {0, 0, kManaged, 4}, {0, 0x200, kDefault, 4}},
    {"depth surface",
     [](CDX9GraphicsDevice* d) { return MakeSurface(d, 5); },
     {0, d3d9::D3DUSAGE_DEPTHSTENCIL, kDefault, d3d9::D3DFMT_D24S8},
     {0, d3d9::D3DUSAGE_DEPTHSTENCIL, kDefault, d3d9::D3DFMT_D24S8}},
    {"colour surface",
     [](CDX9GraphicsDevice* d) { return MakeSurface(d, 105); },
     {0, d3d9::D3DUSAGE_RENDERTARGET, kDefault, d3d9::D3DFMT_G16R16F},
     {0, d3d9::D3DUSAGE_RENDERTARGET, kDefault, d3d9::D3DFMT_G16R16F}},
    {"sRGB render-target texture",
     [](CDX9GraphicsDevice* d) { return MakeRenderTarget(d, 1, 1); },
     {0, d3d9::D3DUSAGE_RENDERTARGET, kDefault, d3d9::D3DFMT_A8R8G8B8},
     {0, d3d9::D3DUSAGE_RENDERTARGET, kDefault, d3d9::D3DFMT_A8R8G8B8}},
    {"depth render-target texture",
     [](CDX9GraphicsDevice* d) { return MakeRenderTarget(d, 20, 0); },
     {0, d3d9::D3DUSAGE_DEPTHSTENCIL, kDefault, d3d9::D3DFMT_D16},
     {0, d3d9::D3DUSAGE_DEPTHSTENCIL, kDefault, d3d9::D3DFMT_D16}},
    {"render target that cannot write sRGB",
     [](CDX9GraphicsDevice* d) { return MakeRenderTarget(d, 2, 1); },
     {-1, 0, kDefault, 0},
     {-1, 0, kDefault, 0}},
    {"render target without a Direct3D format",
     [](CDX9GraphicsDevice* d) { return MakeRenderTarget(d, 9, 0); },
     {-1, 0, kDefault, 0},
     {-1, 0, kDefault, 0}},
    {"cube render target",
     [](CDX9GraphicsDevice* d) { return MakeCubeRenderTarget(d, 1, 0); },
     {0, d3d9::D3DUSAGE_RENDERTARGET, kDefault, d3d9::D3DFMT_A8R8G8B8},
     {0, d3d9::D3DUSAGE_RENDERTARGET, kDefault, d3d9::D3DFMT_A8R8G8B8}},
    {"cube render target with multisample index 3",
     [](CDX9GraphicsDevice* d) { return MakeCubeRenderTarget(d, 1, 3); },
     {-1, 0, kDefault, 0},
     {-1, 0, kDefault, 0}},
    {"static quad buffer",
     [](CDX9GraphicsDevice* d) { return MakeQuadBuffer(d, 0); },
     {0, 0, kManaged, 40 * 28},
     {0, kDynamicWriteOnly, kDefault, 40 * 28}},
    {"dynamic quad buffer",
     [](CDX9GraphicsDevice* d) { return MakeQuadBuffer(d, 1); },
     {0, kDynamicWriteOnly, kDefault, 40 * 28},
     {0, kDynamicWriteOnly, kDefault, 40 * 28}},
};

void ExpectMade(const SMade& made, const SMade& want, const char* name) {
    EXPECT_EQ(made.result < 0, want.result < 0) << name;
    // A failed creation has no fields to compare, and if just one side failed, the check above has
    // already reported it.
    if (made.result < 0 || want.result < 0) return;
    EXPECT_EQ(made.usage, want.usage) << name;
    EXPECT_EQ(made.pool, want.pool) << name;
    EXPECT_EQ(made.extra, want.extra) << name;
}

TEST_F(GraphicsDeviceTest, PlainDeviceHooksManageWhatMayBeManaged) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Guards the premise: on an Ex device the plain column would not apply.
    ASSERT_FALSE(device->IsEx());
    for (const SHookCase& c : kHookCases) ExpectMade(c.make(device), c.plain, c.name);
}

// Runs the same requests as the plain test against the other column, so a new row in the table is
// checked on both devices.
TEST_F(GraphicsDeviceTest, ExDeviceHooksKeepEverythingInTheDefaultPool) {
    zuno::S_DX9_GD_CREATE_PARAM param = GameCreateParam();
    param.direct3D = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
    CDX9GraphicsDevice* device = MakeDevice(param);
    // Drops the test's own reference before the assertions, since a failing ASSERT leaves the test
    // at once and would skip a later Release.
    param.direct3D->Release();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->IsEx());
    for (const SHookCase& c : kHookCases) ExpectMade(c.make(device), c.ex, c.name);
}

}  // namespace
}  // namespace zuno_test
