#include "ui/menu/screens/material_icons.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/font.h"

namespace {

using SQuad = CUiFixture::SQuad;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// The digits of the menus' digit sheet, told apart from atlas entries.
constexpr int kDigit = 1000;

// Design coordinates of a back-buffer corner (the back buffer is 1.5 times the design space).
float Design(float pixels) {
    return (pixels + 0.5f) / 1.5f;
}

// The sample tables, font and atlas; the item icon set, while a test hangs it in, holds textures for items 3
// and 4 of five.
class MaterialIconsTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartOverSampleTables();
        if (HasFatalFailure()) return;
        database = GetParamDatabase();
        ASSERT_NE(database, nullptr);
        icons[3] = MakeTexture(6, 6);
        icons[4] = MakeTexture(6, 6);
        iconSet.textures = icons;
        iconSet.count = 5;
        iconSet.loaded = 1;
    }
    void TearDown() override {
        UiItemIconSet = nullptr;
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CUiFixture::TearDown();
    }

    void SetItemByte(std::uint32_t item, std::uint32_t offset, std::uint8_t value) {
        database->file12854Table1[item][offset] = value;
    }
    void SetMaterialList(std::uint32_t slot, std::vector<std::int16_t> materials) {
        for (std::int16_t& value : database->file12854Table2[slot]) value = -1;
        for (std::size_t i = 0; i < materials.size(); ++i) database->file12854Table2[slot][i] = materials[i];
    }

    // The UI atlas entry a quad draws, from its texture coordinates (cells of 32 x 28 in rows of 16); a
    // digit of the menus' digit sheet (entry 123, ten cells of 3 texels) as kDigit + the digit; -1 for a quad
    // of another texture.
    static int AtlasEntry(const SQuad& quad) {
        constexpr int kDigitSheet = 123;
        constexpr float kDigitCell = 3.0f;
        if (quad.texture != D3DTextureOf(GetUiAtlas().texture)) return -1;
        const float u = quad.corners[0].u * 512.0f;
        const auto column = static_cast<int>(std::floor(u / 32.0f + 0.001f));
        const auto row = static_cast<int>(std::floor(quad.corners[0].v * 512.0f / 28.0f + 0.001f));
        const int entry = row * 16 + column;
        if (entry != kDigitSheet) return entry;
        return kDigit + static_cast<int>(std::lround((u - static_cast<float>(column * 32)) / kDigitCell));
    }
    static std::vector<int> AtlasEntries(const std::vector<SQuad>& quads) {
        std::vector<int> entries;
        for (const SQuad& quad : quads) {
            if (const int entry = AtlasEntry(quad); entry >= 0) entries.push_back(entry);
        }
        return entries;
    }
    static std::size_t FontQuads(const std::vector<SQuad>& quads) {
        std::size_t count = 0;
        for (const SQuad& quad : quads) count += quad.texture == D3DTextureOf(GetFont().texture) ? 1 : 0;
        return count;
    }

    CParamDatabase* database = nullptr;
    zuno::CDX9TexContext* icons[5] = {};
    CItemIconSet iconSet;
};

TEST_F(MaterialIconsTest, BeforeTheIconSetLoadsTheIdShowsAsThreeDigitsOnThePlate) {
    for (CItemIconSet* set : {static_cast<CItemIconSet*>(nullptr), &iconSet}) {
        iconSet.loaded = 0;
        UiItemIconSet = set;
        DrawMaterialIcon(42, 100, 200, 1.0f, kWhite, 9, 0);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_FALSE(quads.empty());
        EXPECT_EQ(AtlasEntries(quads), std::vector<int>{124});
        EXPECT_FLOAT_EQ(Design(quads[0].corners[0].x), 100.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[3].x - quads[0].corners[0].x, 96 * 1.5f);
        // " 42" with an eight-way outline: nine quads per glyph, the blank one too.
        EXPECT_EQ(FontQuads(quads), 27u);
    }
}

TEST_F(MaterialIconsTest, ALoadedSetFramesTheIconByItsKind) {
    UiItemIconSet = &iconSet;
    SetItemByte(4, SItemRowLayout::kType, 1);
    struct SCase {
        std::int32_t item;
        std::int32_t glow;
        std::vector<int> entries;
        bool icon;
    };
    const SCase cases[] = {
        {3, 0, {124, 158}, true},
        {4, 0, {124, 159}, true},
        {4, 1, {124, 159, 125, 125}, true},
        // No texture for the item, or an id past the set: the plate alone.
        {2, 0, {124}, false},
        {7, 0, {124}, false},
    };
    for (const SCase& c : cases) {
        DrawMaterialIcon(c.item, 100, 200, 1.0f, kWhite, 9, c.glow);
        const std::vector<SQuad> quads = Quads(Finish());
        EXPECT_EQ(AtlasEntries(quads), c.entries) << c.item;
        EXPECT_EQ(FontQuads(quads), 0u) << c.item;
        const bool hasIcon = quads.size() == c.entries.size() + 1;
        EXPECT_EQ(hasIcon, c.icon) << c.item;
        if (!hasIcon || !c.icon) continue;
        // The frame 64 square at (116, 216), the icon 56 square at (120, 220).
        EXPECT_FLOAT_EQ(Design(quads[1].corners[0].x), 116.0f);
        EXPECT_FLOAT_EQ(quads[1].corners[3].x - quads[1].corners[0].x, 64 * 1.5f);
        EXPECT_EQ(quads[2].texture, D3DTextureOf(icons[c.item]));
        EXPECT_FLOAT_EQ(Design(quads[2].corners[0].x), 120.0f);
        EXPECT_FLOAT_EQ(Design(quads[2].corners[0].y), 220.0f);
        EXPECT_FLOAT_EQ(quads[2].corners[3].x - quads[2].corners[0].x, 56 * 1.5f);
    }
}

TEST_F(MaterialIconsTest, ASlotFrameShowsASecondMaterialOrASpecialOne) {
    SetItemByte(4, SItemRowLayout::kType, 1);
    SetMaterialList(10, {});
    SetMaterialList(11, {3});
    SetMaterialList(12, {3, 4});
    SetMaterialList(13, {4});
    SetMaterialList(14, {3, 3});
    EXPECT_EQ(GetSlotFrameKind(10), 0);
    EXPECT_EQ(GetSlotFrameKind(11), 0);
    EXPECT_EQ(GetSlotFrameKind(12), 2);
    EXPECT_EQ(GetSlotFrameKind(13), 1);
    EXPECT_EQ(GetSlotFrameKind(14), 2);
    EXPECT_EQ(GetSlotFrameKind(301), 0);
    EXPECT_EQ(GetSlotFrameKind(-1), 0);

    // The slot's frame, and its pulse as a second pass of the frame.
    UiItemIconSet = &iconSet;
    SetMaterialList(3, {4});
    DrawSlotIcon(3, 0, 0, 1.0f, kWhite, 9, 0, 1);
    EXPECT_EQ(AtlasEntries(Quads(Finish())), (std::vector<int>{124, 159, 159}));
}

TEST_F(MaterialIconsTest, SlotPointsShowTheCountsTheStampOrNothing) {
    UiItemIconSet = &iconSet;
    struct SCase {
        std::int32_t points;
        std::int32_t maximum;
        // Atlas entries after the plate; whether the separator text is drawn.
        std::vector<int> entries;
        bool separator;
    };
    const SCase cases[] = {
        {0, 1, {}, false},
        {1, 3, {kDigit + 1, kDigit + 3}, true},
        {0, 12, {kDigit + 0, kDigit + 1, kDigit + 2}, true},
        // The full stamp and its sweeping band.
        {3, 3, {182, 182}, false},
        {1, 1, {182, 182}, false},
    };
    for (const SCase& c : cases) {
        DrawSlotWithPoints(2, c.points, c.maximum, 100, 200, 1.0f, kWhite, 9, 0);
        const std::vector<SQuad> quads = Quads(Finish());
        std::vector<int> entries = AtlasEntries(quads);
        ASSERT_FALSE(entries.empty());
        entries.erase(entries.begin());
        EXPECT_EQ(entries, c.entries) << c.points << " of " << c.maximum;
        EXPECT_EQ(FontQuads(quads) > 0, c.separator) << c.points << " of " << c.maximum;
    }
}

TEST_F(MaterialIconsTest, TheCatalogueNumberCountsFlaggedItemsUpToTheItem) {
    EXPECT_EQ(GetCatalogueNumber(5), 0);
    for (std::uint32_t item : {2u, 5u, 9u, 300u}) SetItemByte(item, SItemRowLayout::kCatalogueFlag, 1);
    struct SCase {
        std::int32_t item;
        std::int32_t number;
    };
    // An item without the flag counts every flagged one.
    for (const SCase c : {SCase{2, 1}, SCase{5, 2}, SCase{9, 3}, SCase{300, 4}, SCase{4, 4}, SCase{301, 4}}) {
        EXPECT_EQ(GetCatalogueNumber(c.item), c.number) << c.item;
    }

    UiItemIconSet = &iconSet;
    DrawMaterialIconNumbered(3, 100, 200, 1.0f, kWhite, 9, 0);
    std::vector<SQuad> quads = Quads(Finish());
    // Item 3 has no flag and shows the count of all four: the badge at (105, 204), 32 x 16, then "  4".
    EXPECT_EQ(AtlasEntries(quads), (std::vector<int>{124, 158, 90, kDigit + 4}));
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_FLOAT_EQ(Design(quads[3].corners[0].x), 105.0f);
    EXPECT_FLOAT_EQ(Design(quads[3].corners[0].y), 204.0f);
    EXPECT_FLOAT_EQ(quads[3].corners[3].y - quads[3].corners[0].y, 16 * 1.5f);

    DrawMaterialIconWithCount(9, 12, 100, 200, 1.0f, 9);
    quads = Quads(Finish());
    EXPECT_EQ(AtlasEntries(quads), (std::vector<int>{124, kDigit + 1, kDigit + 2, 90, kDigit + 3}));
}

TEST_F(MaterialIconsTest, WithoutFlaggedItemsNoBadgeIsDrawn) {
    UiItemIconSet = &iconSet;
    DrawMaterialIconNumbered(3, 100, 200, 1.0f, kWhite, 9, 0);
    EXPECT_EQ(AtlasEntries(Quads(Finish())), (std::vector<int>{124, 158}));
}

}  // namespace
