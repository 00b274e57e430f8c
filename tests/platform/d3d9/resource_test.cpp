// Resources: creation checks, locks with their flags, pitches and ranges, contents of every level, face
// and slice, vertex declarations and shader objects.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "platform/d3d9/d3d9_shader_code.h"
#include "tests/platform/d3d9/device_fixture.h"
#include "tools/content/shader_code_writer.h"

namespace d3d9 {
namespace {

using ResourceTest = DeviceTest;

// Picks the create, lock and unlock calls a table row goes through. Textures lock through a
// D3DLOCKED_RECT and buffers through a plain pointer, so one code path can't serve every row.
enum class EKind { Texture, VertexBuffer, IndexBuffer };

// One row of the lock table. Usage and pool go into creation, which must succeed for every row,
// and flags go to the lock alone, so expected is the answer of the lock and not of the creation.
struct SLockCase {
    const char* name;
    EKind kind;
    DWORD usage;
    D3DPOOL pool;
    DWORD flags;
    HRESULT expected;
};

TEST_F(ResourceTest, LocksHonourTheirFlags) {
    // Rules the rows pin down: discard needs dynamic usage; no-overwrite needs a dynamic buffer
    // and is refused even on a dynamic texture; read-only can't be joined with discard or used on
    // a write-only buffer. A static texture in the default pool can't be locked at all, while a
    // static buffer there can, with no flags.
    const SLockCase cases[] = {
        {"managed texture", EKind::Texture, 0, D3DPOOL_MANAGED, 0, D3D_OK},
        {"managed texture, discard", EKind::Texture, 0, D3DPOOL_MANAGED, D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
        {"dynamic texture, discard", EKind::Texture, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3DLOCK_DISCARD,
         D3D_OK},
        {"dynamic texture, no-overwrite", EKind::Texture, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT,
         D3DLOCK_NOOVERWRITE, D3DERR_INVALIDCALL},
        {"static default texture", EKind::Texture, 0, D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
        {"render-target texture", EKind::Texture, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 0,
         D3DERR_INVALIDCALL},
        {"system-memory texture, read-only", EKind::Texture, 0, D3DPOOL_SYSTEMMEM, D3DLOCK_READONLY, D3D_OK},
        {"read-only discard", EKind::Texture, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT,
         D3DLOCK_READONLY | D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
        {"unknown flag", EKind::Texture, 0, D3DPOOL_MANAGED, 0x1, D3DERR_INVALIDCALL},
        {"static buffer, no-overwrite", EKind::VertexBuffer, 0, D3DPOOL_MANAGED, D3DLOCK_NOOVERWRITE,
         D3DERR_INVALIDCALL},
        {"static default buffer, discard", EKind::VertexBuffer, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
         D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
        {"static default buffer", EKind::VertexBuffer, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, 0, D3D_OK},
        {"dynamic buffer, discard", EKind::VertexBuffer, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
         D3DPOOL_DEFAULT, D3DLOCK_DISCARD, D3D_OK},
        {"dynamic buffer, no-overwrite", EKind::VertexBuffer, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
         D3DPOOL_DEFAULT, D3DLOCK_NOOVERWRITE, D3D_OK},
        {"write-only buffer, read-only", EKind::VertexBuffer, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED,
         D3DLOCK_READONLY, D3DERR_INVALIDCALL},
        {"dynamic index buffer, discard", EKind::IndexBuffer, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT,
         D3DLOCK_DISCARD, D3D_OK},
        {"static index buffer, discard", EKind::IndexBuffer, 0, D3DPOOL_MANAGED, D3DLOCK_DISCARD,
         D3DERR_INVALIDCALL},
    };
    for (const SLockCase& c : cases) {
        // Starts as a code that no row expects, so a branch that never stored the lock's answer
        // would fail the comparison at the end of the loop.
        HRESULT result = D3DERR_NOTAVAILABLE;
        if (c.kind == EKind::Texture) {
            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(device->CreateTexture(8, 8, 1, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture, nullptr),
                      D3D_OK)
                << c.name;
            // Filled with a non-null dummy pointer on purpose: a refused lock has to clear pBits
            // itself. If it left the struct alone, the next check would see a pointer beside a
            // failed result.
            D3DLOCKED_RECT locked{1, &locked};
            result = texture->LockRect(0, &locked, nullptr, c.flags);
            EXPECT_EQ(locked.pBits == nullptr, win32::FAILED(result)) << c.name;
            if (win32::SUCCEEDED(result)) {
                EXPECT_EQ(texture->UnlockRect(0), D3D_OK) << c.name;
            }
            // The test holds the only reference, so a count of zero also shows that locking and
            // unlocking left no extra reference behind.
            EXPECT_EQ(texture->Release(), 0u) << c.name;
        } else if (c.kind == EKind::VertexBuffer) {
            IDirect3DVertexBuffer9* buffer = nullptr;
            ASSERT_EQ(device->CreateVertexBuffer(64, c.usage, 0, c.pool, &buffer, nullptr), D3D_OK) << c.name;
            // Same trick as for the texture: the address is only a non-null marker that a refused
            // lock must replace with null. It is never read through.
            void* data = &result;
            // Offset 0 with size 0 asks for the whole buffer, so the range is valid in every row
            // and only the flags can cause a refusal.
            result = buffer->Lock(0, 0, &data, c.flags);
            EXPECT_EQ(data == nullptr, win32::FAILED(result)) << c.name;
            if (win32::SUCCEEDED(result)) {
                EXPECT_EQ(buffer->Unlock(), D3D_OK) << c.name;
            }
            EXPECT_EQ(buffer->Release(), 0u) << c.name;
        } else {
            IDirect3DIndexBuffer9* buffer = nullptr;
            ASSERT_EQ(device->CreateIndexBuffer(64, c.usage, D3DFMT_INDEX16, c.pool, &buffer, nullptr),
                      D3D_OK)
                << c.name;
            void* data = nullptr;
            result = buffer->Lock(0, 0, &data, c.flags);
            if (win32::SUCCEEDED(result)) {
                EXPECT_EQ(buffer->Unlock(), D3D_OK) << c.name;
            }
            EXPECT_EQ(buffer->Release(), 0u) << c.name;
        }
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

// Lock state belongs to the subresource, not to the interface it was reached through. The test
// takes a lock through the texture and closes it through the level's surface, then checks that a
// buffer has a single lock for all its bytes.
TEST_F(ResourceTest, NoNestedLockAndNoUnlockWithoutALock) {
    IDirect3DTexture9* texture = MakeTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // This adds a reference that the test must give back itself; the Release further down does so.
    IDirect3DSurface9* level0 = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level0), D3D_OK);
    EXPECT_EQ(level0->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // the same subresource
    D3DLOCKED_RECT other{};
    EXPECT_EQ(texture->LockRect(1, &other, nullptr, 0), D3D_OK);  // another level locks on its own
    EXPECT_EQ(texture->UnlockRect(1), D3D_OK);
    // Closes the lock that was taken through the texture. The texture's own unlock on the next
    // line then finds nothing open and is refused.
    EXPECT_EQ(level0->UnlockRect(), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    // The texture was made with two levels, so 0 and 1 exist and 2 is the first index out of
    // range.
    EXPECT_EQ(texture->LockRect(2, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // One reference remains, not zero: a level's surface shares the count of its texture, and the
    // texture itself is still held.
    EXPECT_EQ(level0->Release(), 1u);

    IDirect3DVertexBuffer9* buffer = MakeVertexBuffer({0, 0, 0, 0}, 0, D3DPOOL_MANAGED);
    void* data = nullptr;
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Lock(0, 4, &data, 0), D3D_OK);
    // Bytes 8 to 11 lie inside the 16-byte buffer and don't touch the locked bytes 0 to 3. The
    // refusal therefore comes from the open lock and not from the range.
    EXPECT_EQ(buffer->Lock(8, 4, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
}

TEST_F(ResourceTest, ABufferLockMustStayInsideTheBuffer) {
    IDirect3DVertexBuffer9* buffer =
        MakeVertexBuffer(std::vector<float>(16), 0, D3DPOOL_MANAGED);  // 64 bytes
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 64u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    SContentView view{};
    ASSERT_TRUE(ViewVertexBufferContents(buffer, &view));
    struct SCase {
        UINT offset;
        UINT size;
        HRESULT expected;
    };
    // A range is good when offset plus size is at most 64: 60+4 passes, 60+8 = 68 doesn't, and an
    // empty range may start at 64 but not at 65. In the last row the 32-bit sum wraps, 0xFFFFFFF0
    // + 0x20 = 0x10, so a check that only adds the two would wrongly accept it.
    const SCase cases[] = {
        {0, 0, D3D_OK},
        {0, 64, D3D_OK},
        {16, 0, D3D_OK},
        {60, 4, D3D_OK},
        {64, 0, D3D_OK},
        {60, 8, D3DERR_INVALIDCALL},
        {65, 0, D3DERR_INVALIDCALL},
        {0, 65, D3DERR_INVALIDCALL},
        {0xFFFFFFF0u, 0x20, D3DERR_INVALIDCALL},
    };
    for (const SCase& c : cases) {
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(c.offset, c.size, &data, 0), c.expected) << c.offset << "+" << c.size;
        if (win32::SUCCEEDED(c.expected)) {
            // The view is taken again while the lock is open, so the returned pointer is compared
            // with where the contents lie at that moment and not with an address from an earlier
            // round.
            ASSERT_TRUE(ViewVertexBufferContents(buffer, &view));
            EXPECT_EQ(data, view.data + c.offset);
            EXPECT_EQ(buffer->Unlock(), D3D_OK);
        } else {
            EXPECT_EQ(data, nullptr);
        }
    }
}

TEST_F(ResourceTest, PitchesArePackedOrPaddedAsTheTestChooses) {
    struct SCase {
        D3DFORMAT format;
        UINT width;
        EPitchMode mode;
        INT pitch;
    };
    // Packed pitch is the plain row size with no rounding: 10 texels of 4 bytes give 40, 7 of 2
    // bytes give 14, 3 of 1 byte give 3. Compressed formats count blocks of 4 texels, so 8 texels
    // are 2 blocks: 16 bytes for DXT1 and 32 for DXT5. Padded turns rows of 40, 64 and 16 bytes
    // all into 128.
    const SCase cases[] = {
        {D3DFMT_A8R8G8B8, 10, EPitchMode::Packed, 40},  {D3DFMT_A8R8G8B8, 10, EPitchMode::Padded, 128},
        {D3DFMT_A8R8G8B8, 16, EPitchMode::Padded, 128}, {D3DFMT_A8, 3, EPitchMode::Packed, 3},
        {D3DFMT_R5G6B5, 7, EPitchMode::Packed, 14},     {D3DFMT_A16B16G16R16F, 4, EPitchMode::Packed, 32},
        {D3DFMT_DXT1, 8, EPitchMode::Packed, 16},       {D3DFMT_DXT5, 8, EPitchMode::Packed, 32},
        {D3DFMT_DXT1, 8, EPitchMode::Padded, 128},
    };
    for (const SCase& c : cases) {
        // Chosen before the texture is made, so that both the creation and the lock run under the
        // same mode.
        SetPitchModeForTest(c.mode);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(c.width, 8, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(locked.Pitch, c.pitch) << c.format << " width " << c.width;
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        EXPECT_EQ(texture->Release(), 0u);
    }
}

// Each level, face and slice keeps what was written to it, at the pitches its lock gave.
TEST_F(ResourceTest, EveryLevelFaceAndSliceKeepsItsContents) {
    // Padding makes the pitch larger than the row: 8 texels take 32 bytes but rows start further
    // apart. Code that confused the two would put rows in the wrong place, which packed rows would
    // hide.
    SetPitchModeForTest(EPitchMode::Padded);
    // Steps by the pitch but writes only the texels of each row, so the padding between rows is
    // left untouched.
    const auto fillRows = [](BYTE* bits, INT pitch, UINT rows, UINT rowBytes, BYTE value) {
        for (UINT row = 0; row < rows; ++row) {
            std::memset(bits + row * pitch, value, rowBytes);
        }
    };
    // Counterpart of fillRows: compares the texel bytes of each row, skips the padding and stops
    // at the first byte that differs.
    const auto rowsHold = [](const BYTE* bits, UINT pitch, UINT rows, UINT rowBytes, BYTE value) {
        for (UINT row = 0; row < rows; ++row) {
            for (UINT i = 0; i < rowBytes; ++i) {
                if (bits[row * pitch + i] != value) {
                    return false;
                }
            }
        }
        return true;
    };

    // Zero levels asks for the full chain, which for 8x8 is 8, 4, 2 and 1: the four levels that
    // the loops below walk through.
    IDirect3DTexture9* texture = MakeTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Keep(cube);
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr),
              D3D_OK);
    Keep(volume);

    // Each level gets a byte of its own, 0x10 to 0x13, so data that landed in a neighbouring level
    // would be seen. The edge is 8 >> level, down to a single texel at level 3.
    for (UINT level = 0; level < 4; ++level) {
        const UINT size = 8 >> level;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        fillRows(static_cast<BYTE*>(locked.pBits), locked.Pitch, size, size * 4, BYTE(0x10 + level));
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    // The byte face * 16 + level differs for each of the twelve face and level pairs; face 5,
    // level 1 gets 81, for example. A mix-up of faces or of levels therefore can't go unnoticed.
    for (UINT face = 0; face < 6; ++face) {
        for (UINT level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &locked, nullptr, 0),
                      D3D_OK);
            fillRows(static_cast<BYTE*>(locked.pBits), locked.Pitch, 4 >> level, (4 >> level) * 4,
                     BYTE(face * 16 + level));
            ASSERT_EQ(cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level), D3D_OK);
        }
    }
    D3DVOLUME_DESC volumeLevel{};
    ASSERT_EQ(volume->GetLevelDesc(1, &volumeLevel), D3D_OK);
    // Depth halves from level to level just as width and height do, so level 1 of a volume 4 deep
    // has 2 slices.
    EXPECT_EQ(volumeLevel.Depth, 2u);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    // Slices follow each other without a gap: four rows at the row pitch, padding included, make
    // one slice.
    EXPECT_EQ(box.SlicePitch, box.RowPitch * 4);
    for (UINT slice = 0; slice < 4; ++slice) {
        fillRows(static_cast<BYTE*>(box.pBits) + slice * box.SlicePitch, box.RowPitch, 4, 16,
                 BYTE(0xA0 + slice));
    }
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);

    // Reading starts only after everything has been written. A write that spilled into another
    // level, face or slice would have damaged it by now.
    for (UINT level = 0; level < 4; ++level) {
        SContentView view{};
        ASSERT_TRUE(ViewTextureContents(texture, 0, level, &view));
        EXPECT_EQ(view.width, 8u >> level);
        EXPECT_TRUE(rowsHold(view.data, view.rowPitch, view.height, view.width * 4, BYTE(0x10 + level)))
            << level;
    }
    for (UINT face = 0; face < 6; ++face) {
        for (UINT level = 0; level < 2; ++level) {
            SContentView view{};
            ASSERT_TRUE(ViewTextureContents(cube, face, level, &view));
            EXPECT_TRUE(
                rowsHold(view.data, view.rowPitch, view.height, view.width * 4, BYTE(face * 16 + level)))
                << face << "/" << level;
        }
    }
    SContentView view{};
    // One view covers the whole volume level, so the slices are reached by stepping with the
    // view's slice pitch, while a cube needs a view for each face.
    ASSERT_TRUE(ViewTextureContents(volume, 0, 0, &view));
    for (UINT slice = 0; slice < 4; ++slice) {
        EXPECT_TRUE(rowsHold(view.data + slice * view.slicePitch, view.rowPitch, 4, 16, BYTE(0xA0 + slice)))
            << slice;
    }
    // Both indices are one past the end: faces run from 0 to 5, and the levels of the 8x8 chain
    // from 0 to 3.
    EXPECT_FALSE(ViewTextureContents(cube, 6, 0, &view));
    EXPECT_FALSE(ViewTextureContents(texture, 0, 4, &view));
}

// A released resource's storage serves the next of its size without a fill. Whatever first touches a level
// the new resource never wrote sees zeros, except a write lock of the whole level: that hands the bytes
// over as they lie, for the caller to fill.
TEST_F(ResourceTest, ReusedStorageReadsAsZerosWhereTheNewResourceWasNotWritten) {
    constexpr UINT kSize = 16;
    constexpr std::size_t kLevelBytes = kSize * kSize * 4;
    // Prepares dirty storage: a texture of the same size, format and levels as the one under test
    // is filled with 0xAB and released, so that its storage is free to be handed out again.
    const auto leaveStorage = [&] {
        IDirect3DTexture9* old = nullptr;
        ASSERT_EQ(device->CreateTexture(kSize, kSize, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &old, nullptr),
                  D3D_OK);
        for (UINT level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(old->LockRect(level, &locked, nullptr, 0), D3D_OK);
            // Each level has a quarter of the bytes of the one above, hence the shift by two per
            // level: 1024, then 256. A single memset for the level counts on packed rows of 64
            // bytes.
            std::memset(locked.pBits, 0xAB, kLevelBytes >> (2 * level));
            ASSERT_EQ(old->UnlockRect(level), D3D_OK);
        }
        EXPECT_EQ(old->Release(), 0u);
    };
    const auto levelBytes = [](IDirect3DTexture9* texture, UINT level) {
        SContentView view{};
        EXPECT_TRUE(ViewTextureContents(texture, 0, level, &view));
        // Without data the result is an empty vector, which then fails the comparison in the
        // caller. The check above is an EXPECT because a gtest ASSERT can't be used in a function
        // that returns a value.
        return view.data != nullptr ? std::vector<BYTE>(view.data, view.data + view.slicePitch)
                                    : std::vector<BYTE>();
    };
    std::vector<BYTE> oneTexel(kLevelBytes, 0);
    // Expected bytes for the one-texel case: column 2 of row 1 starts at (16 + 2) * 4 = 72, so
    // bytes 72 to 75 hold 0x11 and the rest are zero.
    std::memset(oneTexel.data() + (1 * kSize + 2) * 4, 0x11, 4);

    struct SCase {
        const char* name;
        // The first use of the new texture's level 0; level0 below is what that level must hold
        // afterwards. An ASSERT that fails in here leaves only this function, and the loop goes on
        // to compare the contents.
        std::function<void(IDirect3DTexture9*)> firstTouch;
        std::vector<BYTE> level0;
    };
    const std::vector<SCase> cases = {
        {"viewed", [](IDirect3DTexture9*) {}, std::vector<BYTE>(kLevelBytes, 0)},
        {"read-only lock",
         [](IDirect3DTexture9* texture) {
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
             EXPECT_EQ(static_cast<const BYTE*>(locked.pBits)[0], 0);
             ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
         },
         std::vector<BYTE>(kLevelBytes, 0)},
        {"rectangle lock writing one texel",
         [](IDirect3DTexture9* texture) {
             // Right and bottom are exclusive, so this is the single texel at column 2, row 1. As
             // a partial lock it promises nothing about the rest of the level, which therefore has
             // to read as zeros.
             const win32::RECT texel = {2, 1, 3, 2};
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(texture->LockRect(0, &locked, &texel, 0), D3D_OK);
             std::memset(locked.pBits, 0x11, 4);
             ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
         },
         oneTexel},
        {"whole lock writing every byte",
         [](IDirect3DTexture9* texture) {
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
             std::memset(locked.pBits, 0x22, kLevelBytes);
             ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
         },
         std::vector<BYTE>(kLevelBytes, 0x22)},
        {"whole lock writing nothing",
         [](IDirect3DTexture9* texture) {
             D3DLOCKED_RECT locked{};
             // Shows that storage is really reused: the 0xAB bytes of the released texture come
             // through. Without this case the others could pass simply because the memory was
             // fresh and already zero.
             ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
             ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
         },
         std::vector<BYTE>(kLevelBytes, 0xAB)},
    };
    for (const SCase& c : cases) {
        // Run before every case, since the case before may have cleared or overwritten the storage
        // it was given.
        leaveStorage();
        IDirect3DTexture9* texture = MakeTexture(kSize, kSize, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        ASSERT_NE(texture, nullptr) << c.name;
        c.firstTouch(texture);
        EXPECT_EQ(levelBytes(texture, 0), c.level0) << c.name;
        // No case touches level 1, so its 256 bytes must read as zeros each time, even after a
        // whole lock of level 0. The clearing is tracked for each level and not for the texture.
        EXPECT_EQ(levelBytes(texture, 1), std::vector<BYTE>(kLevelBytes / 4, 0)) << c.name;
    }
}

TEST_F(ResourceTest, RectangleLocksPointInsideTheLevel) {
    IDirect3DTexture9* texture = MakeTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DTexture9* blocks = MakeTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED);
    SContentView view{};
    ASSERT_TRUE(ViewTextureContents(texture, 0, 0, &view));
    const win32::RECT inside = {2, 3, 6, 7};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, &inside, 0), D3D_OK);
    ASSERT_TRUE(ViewTextureContents(texture, 0, 0, &view));
    // The pointer goes to the top left texel of the rectangle: 3 rows down and 2 texels of 4 bytes
    // in.
    EXPECT_EQ(locked.pBits, view.data + 3 * view.rowPitch + 2 * 4);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    const win32::RECT block = {4, 4, 8, 8};
    ASSERT_EQ(blocks->LockRect(0, &locked, &block, 0), D3D_OK);
    ASSERT_TRUE(ViewTextureContents(blocks, 0, 0, &view));
    // In DXT1 a block covers 4x4 texels in 8 bytes, and the row pitch spans a row of blocks. Texel
    // (4, 4) is block (1, 1), so the pointer is one pitch plus 8 bytes in.
    EXPECT_EQ(locked.pBits, view.data + view.rowPitch + 8);
    ASSERT_EQ(blocks->UnlockRect(0), D3D_OK);

    struct SCase {
        IDirect3DTexture9* texture;
        win32::RECT rect;
    };
    // In order: no width, right edge past 8, negative left edge, top below bottom, then two DXT1
    // rectangles that are off the block grid, one starting at 1 and one ending at 6.
    const SCase bad[] = {
        {texture, {4, 0, 4, 2}}, {texture, {0, 0, 9, 2}}, {texture, {-1, 0, 2, 2}},
        {texture, {0, 5, 2, 3}}, {blocks, {1, 0, 4, 4}},  {blocks, {0, 0, 6, 4}},
    };
    // Both textures were unlocked above, which matters here: with a lock still open every call
    // would be refused whatever its rectangle.
    for (const SCase& c : bad) {
        EXPECT_EQ(c.texture->LockRect(0, &locked, &c.rect, 0), D3DERR_INVALIDCALL)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    }
}

TEST_F(ResourceTest, CreationRefusesWhatTheDeviceCannotMake) {
    struct SCase {
        const char* name;
        UINT width;
        UINT levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    // The height is 8 throughout, and each row is meant to break one rule. An 8x8 chain has four
    // levels, so five are too many. Managed textures can be neither render targets nor dynamic,
    // and a depth format needs the depth usage.
    const SCase cases[] = {
        {"zero width", 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {"wider than the caps", 8193, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {"more levels than the chain", 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {"managed render target", 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {"render target and depth", 8, 1, D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL, D3DFMT_A8R8G8B8,
         D3DPOOL_DEFAULT},
        {"managed dynamic", 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {"compressed render target", 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT},
        {"depth without depth usage", 8, 1, 0, D3DFMT_D24S8, D3DPOOL_DEFAULT},
        {"unknown format", 8, 1, 0, static_cast<D3DFORMAT>(999), D3DPOOL_MANAGED},
        {"unknown usage", 8, 1, 0x4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {"unknown pool", 8, 1, 0, D3DFMT_A8R8G8B8, static_cast<D3DPOOL>(4)},
    };
    for (const SCase& c : cases) {
        // The fixture's own address serves as a non-null marker and is never used as a texture. A
        // refused creation must overwrite it with null.
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(this);
        EXPECT_EQ(device->CreateTexture(c.width, 8, c.levels, c.usage, c.format, c.pool, &texture, nullptr),
                  D3DERR_INVALIDCALL)
            << c.name;
        EXPECT_EQ(texture, nullptr) << c.name;
    }
    IDirect3DTexture9* texture = nullptr;
    win32::HANDLE shared = nullptr;
    // The other arguments describe a plain managed texture that is accepted elsewhere, so it is
    // the shared handle that is refused.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, &shared),
              D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexBuffer(16, D3DUSAGE_RENDERTARGET, 0, D3DPOOL_MANAGED, &buffer, nullptr),
              D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* indices = nullptr;
    // An index buffer takes index formats only; D3DFMT_D16 is 16 bits wide too but is a depth
    // format.
    EXPECT_EQ(device->CreateIndexBuffer(16, 0, D3DFMT_D16, D3DPOOL_MANAGED, &indices, nullptr),
              D3DERR_INVALIDCALL);
    IDirect3DVolumeTexture9* volume = nullptr;
    EXPECT_EQ(device->CreateVolumeTexture(8, 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &volume, nullptr),
              D3DERR_INVALIDCALL);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, win32::TRUE,
                                         &surface, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(ResourceTest, PowerOfTwoCapsRefuseOtherSizes) {
    D3DCAPS9 caps = GetDefaultCaps();
    caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    // The caps are changed before the second device is created, because the fixture's device was
    // made under the earlier ones.
    SetCapsForTest(caps);
    IDirect3DDevice9* pow2Device = CreateTestDevice();
    ASSERT_NE(pow2Device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    // 256 is a power of two and 320 isn't, so one bad side is enough. The 512x256 texture below
    // shows that the sides need not be equal.
    EXPECT_EQ(pow2Device->CreateTexture(320, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(pow2Device->CreateTexture(512, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(pow2Device->Release(), 0u);
}

TEST_F(ResourceTest, DefaultPoolAnswersOutOfVideoMemoryPastItsBudget) {
    SetVideoMemoryForTest(4 * 1024 * 1024);  // the swap chain already takes about 2.4 MB
    IDirect3DTexture9* texture = nullptr;
    // 1024 * 1024 * 4 bytes is exactly the 4 MB budget, so it can't fit beside what the swap chain
    // already holds.
    EXPECT_EQ(device->CreateTexture(1024, 1024, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture, nullptr);
    // The same size succeeds in the managed pool, so that pool isn't held to this budget.
    ASSERT_EQ(device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
    // Needs 256 KB, which fits on top of the 2.4 MB. It would not fit if the refused texture had
    // been charged to the budget, so this also checks that a failed creation takes nothing.
    ASSERT_EQ(device->CreateTexture(256, 256, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
}

// --- declarations -----------------------------------------------------------------------------------------

D3DVERTEXELEMENT9 Element(WORD stream, WORD offset, BYTE type, BYTE usage, BYTE usageIndex = 0) {
    // The method is fixed to the default, so the cases in the tests vary only stream, offset,
    // type, usage and usage index.
    return {stream, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
}

TEST_F(ResourceTest, ElementArraysWithUnknownTypesOrBadFieldsFail) {
    struct SCase {
        const char* name;
        std::vector<D3DVERTEXELEMENT9> elements;
        HRESULT expected;
    };
    const D3DVERTEXELEMENT9 position = Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION);
    std::vector<D3DVERTEXELEMENT9> noEnd;
    // Builds one element more than the longest declaration and no end mark. Splitting i into i %
    // 14 and i / 14 keeps each usage valid and each pair unique: 13 gives (13, 0) and 14 gives (0,
    // 1). A repeated or unknown usage thus can't be the cause of the refusal.
    for (BYTE i = 0; noEnd.size() < MAXD3DDECLLENGTH + 1; ++i) {
        noEnd.push_back(
            Element(0, 0, D3DDECLTYPE_FLOAT1, static_cast<BYTE>(i % 14), static_cast<BYTE>(i / 14)));
    }
    // Limits shown by the rows: streams stop at 15 and usages at 13, offsets are multiples of
    // four, and a usage with the same index may appear once even across streams. The end mark must
    // carry the unused type, which is refused anywhere before it. Gaps in a stream are fine, as is
    // a declaration with nothing but the end.
    const std::vector<SCase> cases = {
        {"position and colour",
         {position, Element(1, 4, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR), D3DDECL_END},
         D3D_OK},
        {"only the end", {D3DDECL_END}, D3D_OK},
        {"unused type inside",
         {position, Element(0, 12, D3DDECLTYPE_UNUSED, D3DDECLUSAGE_NORMAL), D3DDECL_END},
         D3DERR_INVALIDCALL},
        {"type 200", {Element(0, 0, 200, D3DDECLUSAGE_POSITION), D3DDECL_END}, D3DERR_INVALIDCALL},
        {"usage 14", {Element(0, 0, D3DDECLTYPE_FLOAT3, 14), D3DDECL_END}, D3DERR_INVALIDCALL},
        {"stream 16",
         {Element(16, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), D3DDECL_END},
         D3DERR_INVALIDCALL},
        {"unaligned offset",
         {Element(0, 2, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION), D3DDECL_END},
         D3DERR_INVALIDCALL},
        {"usage given twice",
         {position, Element(1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION), D3DDECL_END},
         D3DERR_INVALIDCALL},
        {"end with a type", {position, {0xFF, 0, D3DDECLTYPE_FLOAT1, 0, 0, 0}}, D3DERR_INVALIDCALL},
        {"no end within the longest declaration", noEnd, D3DERR_INVALIDCALL},
    };
    for (const SCase& c : cases) {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        // No element count is passed, so the end mark is the only sign of length. The search for
        // it has to stop at the longest declaration allowed.
        EXPECT_EQ(device->CreateVertexDeclaration(c.elements.data(), &declaration), c.expected) << c.name;
        EXPECT_EQ(declaration != nullptr, win32::SUCCEEDED(c.expected)) << c.name;
        if (declaration != nullptr) {
            EXPECT_EQ(declaration->Release(), 0u);
        }
    }
}

TEST_F(ResourceTest, DeclarationKeepsItsElements) {
    const D3DVERTEXELEMENT9 elements[] = {
        Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
        Element(0, 12, D3DDECLTYPE_FLOAT16_2, D3DDECLUSAGE_TEXCOORD, 3),
        Element(2, 0, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES),
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Keep(declaration);
    UINT count = 0;
    // A null array asks for the count alone. It includes the end mark, hence 4 for three elements.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    ASSERT_EQ(count, 4u);
    D3DVERTEXELEMENT9 read[MAXD3DDECLLENGTH + 1] = {};
    ASSERT_EQ(declaration->GetDeclaration(read, &count), D3D_OK);
    // A plain byte comparison works because the element struct is two WORDs and four BYTEs, 8
    // bytes with no padding in between.
    EXPECT_EQ(std::memcmp(read, elements, sizeof(elements)), 0);
    EXPECT_EQ(declaration->GetDeclaration(read, nullptr), D3DERR_INVALIDCALL);
}

// --- shaders ----------------------------------------------------------------------------------------------

std::vector<DWORD> ShaderCode(content::EShaderStage stage) {
    // Both stages get the same constant and instruction, so the two programs differ only in what
    // the writer derives from the stage. That makes the wrong-stage checks below a test of the
    // stage and not of the contents.
    content::CShaderCodeWriter writer(stage, 3, 0);
    writer.AddConstant({"g_matrix", content::EShaderRegisterSet::Float4, 0, 4,
                        content::EShaderConstantClass::MatrixRows, content::EShaderConstantType::Float, 4, 4,
                        1});
    writer.AddInstruction(0x0001, {0x800F0000u, 0x90E40000u});
    const std::vector<std::uint32_t> words = writer.Write();
    return std::vector<DWORD>(words.begin(), words.end());
}

TEST_F(ResourceTest, ShadersAreMadeFromValidCodeOfTheirStageAndKeepIt) {
    const std::vector<DWORD> vertexCode = ShaderCode(content::EShaderStage::Vertex);
    const std::vector<DWORD> pixelCode = ShaderCode(content::EShaderStage::Pixel);
    ASSERT_FALSE(vertexCode.empty());
    const UINT vertexBytes = static_cast<UINT>(vertexCode.size() * sizeof(DWORD));
    const UINT pixelBytes = static_cast<UINT>(pixelCode.size() * sizeof(DWORD));

    IDirect3DVertexShader9* vertexShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vertexCode.data(), vertexBytes, &vertexShader), D3D_OK);
    Keep(vertexShader);
    UINT size = 0;
    ASSERT_EQ(vertexShader->GetFunction(nullptr, &size), D3D_OK);
    ASSERT_EQ(size, vertexBytes);
    std::vector<DWORD> read(vertexCode.size());
    // One DWORD too little must be refused and not answered with cut-off code. A separate variable
    // is used so that size still holds the full length for the call after it.
    UINT small = size - 4;
    EXPECT_EQ(vertexShader->GetFunction(read.data(), &small), D3DERR_INVALIDCALL);
    ASSERT_EQ(vertexShader->GetFunction(read.data(), &size), D3D_OK);
    EXPECT_EQ(read, vertexCode);

    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(pixelCode.data(), pixelBytes, &pixelShader), D3D_OK);
    Keep(pixelShader);

    // The code is copied into blocks of exactly the size given, so that a read past it shows.
    const auto create = [this](const std::vector<DWORD>& code, UINT bytes, bool pixel) {
        std::vector<DWORD> exact(code.begin(), code.begin() + bytes / sizeof(DWORD));
        if (pixel) {
            IDirect3DPixelShader9* shader = nullptr;
            const HRESULT result = device->CreatePixelShader(exact.data(), bytes, &shader);
            EXPECT_EQ(shader, nullptr);
            return result;
        }
        IDirect3DVertexShader9* shader = nullptr;
        const HRESULT result = device->CreateVertexShader(exact.data(), bytes, &shader);
        EXPECT_EQ(shader, nullptr);
        return result;
    };
    EXPECT_EQ(create(vertexCode, vertexBytes, true), D3DERR_INVALIDCALL);       // wrong stage
    EXPECT_EQ(create(pixelCode, pixelBytes, false), D3DERR_INVALIDCALL);        // wrong stage
    EXPECT_EQ(create(vertexCode, vertexBytes - 4, false), D3DERR_INVALIDCALL);  // no end token
    // Four bytes leave just the first word of the program, with neither instructions nor an end.
    EXPECT_EQ(create(vertexCode, 4, false), D3DERR_INVALIDCALL);
    IDirect3DVertexShader9* none = nullptr;
    // The size is plausible, so the null code pointer has to be noticed before anything is read.
    EXPECT_EQ(device->CreateVertexShader(nullptr, 64, &none), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace d3d9
