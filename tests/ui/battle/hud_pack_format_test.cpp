/*
 * Builds the sample HUD packs, loads them back through the game's texture loader and checks their
 * texture counts, their sizes and the alpha of a mask. A case names a pack file and one texture in
 * it; the pack is loaded, measured and released before the next case. A separate test pins how map
 * numbers turn into backdrop file ids.
 */
#include "ui/battle/hud_pack_format.h"

#include <gtest/gtest.h>

#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_hud.h"

namespace {

using d3d9::D3DLOCKED_RECT;
using d3d9::IDirect3DTexture9;

class HudPackTest : public CUiFixture {};

struct SSize {
    std::uint16_t width;
    std::uint16_t height;
};

// A missing record gives 0 by 0, which matches no expected size, so a wrong index fails a check
// and does not follow a null pointer.
SSize SizeOf(const zuno::CDX9TexContext* pack, std::uint32_t index) {
    const zuno::S_TEXTURE_RECORD* record = pack->GetRecord(index);
    return record != nullptr ? SSize{record->width, record->height} : SSize{0, 0};
}

// The alpha of the mask texture's texel (x, y), read from the device's copy.
int MaskAlpha(const zuno::CDX9TexContext* pack, int x, int y) {
    auto* texture = static_cast<IDirect3DTexture9*>(pack->GetRecord(kHudMapMaskTexture)->texture);
    D3DLOCKED_RECT locked{};
    // -1 lies outside the range of an alpha byte, so a failed lock cannot pass for a texel.
    if (texture->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY) != d3d9::D3D_OK) return -1;
    // Rows are stepped by Pitch, which may be more than the width times 4. Alpha is the last of a
    // texel's four bytes: with a pitch of 1024, texel (127, 255) is read at 255 * 1024 + 508 + 3 =
    // 261631.
    const int alpha = static_cast<const std::uint8_t*>(locked.pBits)[y * locked.Pitch + 4 * x + 3];
    texture->UnlockRect(0);
    return alpha;
}

// The sample tree's packs, read back through the game's texture loader: their counts, the sizes the HUD
// and the map rely on, and the mask's two halves.
TEST_F(HudPackTest, SamplePacksReadBackWithTheirTexturesAndSizes) {
    content::ArchiveContent entries;
    content::AddSampleHud(entries);
    StartFiles(entries);
    constexpr std::uint32_t kIconPack = kHudIconPackFileBase + content::kSampleMapNumber;

    struct SCase {
        std::uint32_t file;
        std::int32_t textures;
        std::uint32_t index;
        SSize size;
    };
    const SCase cases[] = {
        {kHudBackgroundPackFileId, kHudBackgroundPackTextures, 0, {512, 512}},
        {kIconPack, kHudIconPackTextures, kHudMapFrameTexture, {256, 256}},
        {kIconPack, kHudIconPackTextures, kHudMapMaskTexture, {256, 256}},
        {HudBackdropPackFileId(content::kSampleMapNumber), kHudBackdropPackTextures, 0, {4, 4}},
        {kHudTitlePackFileIds[0], kHudTitlePackTextures, 4, {512, 32}},
        {kHudTitlePackFileIds[4], kHudTitlePackTextures, 0, {512, 32}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        // The load is paired with the Release at the end of the loop. The checks in between are
        // EXPECTs, so a mismatch still gets there.
        zuno::CDX9TexContext* pack = LoadTextureFile(c.file);
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(pack->GetRecordCount(), static_cast<std::uint32_t>(c.textures));
        EXPECT_EQ(SizeOf(pack, c.index).width, c.size.width);
        EXPECT_EQ(SizeOf(pack, c.index).height, c.size.height);
        if (c.index == kHudMapMaskTexture) {
            // Columns 127 and 128 lie on either side of the middle of the 256-wide mask: the left
            // half is clear, the right half opaque.
            EXPECT_EQ(MaskAlpha(pack, 0, 0), 0);
            EXPECT_EQ(MaskAlpha(pack, 127, 255), 0);
            EXPECT_EQ(MaskAlpha(pack, 128, 0), 255);
            EXPECT_EQ(MaskAlpha(pack, 255, 255), 255);
        }
        pack->Release();
    }
}

TEST(HudBackdropPack, MapsFrom32OnShareTheFirstPicture) {
    // Below 32 the id is 4724 plus the map number, so 31 gives 4755. The number is not wrapped:
    // 255 modulo 32 would be 31 and give 4755, but 4724 is expected.
    EXPECT_EQ(HudBackdropPackFileId(0), 4724u);
    EXPECT_EQ(HudBackdropPackFileId(31), 4755u);
    EXPECT_EQ(HudBackdropPackFileId(32), 4724u);
    EXPECT_EQ(HudBackdropPackFileId(255), 4724u);
}

}  // namespace
