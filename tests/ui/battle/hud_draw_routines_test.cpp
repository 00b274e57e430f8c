/*
 * Calls the HUD's shared drawing and counting helpers directly and compares results with tables of
 * cases. The pure number helpers need no fixture; the others draw, end the frame with Finish and
 * read back the logged quads in draw order, converted to design units or texels. Textures are
 * compared by pointer to tell which set or icon a quad came from. Each drawing test must load the
 * sets it draws from first, and what it puts into global tables is cleared again in TearDown.
 */
#include "ui/battle/hud_draw_routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/dx9_tex_context.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/texture_set.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_resource_set_format.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

TEST(HudDrawRoutines, DigitsAreCountedPastTheLargestPowerOfTheTable) {
    struct SCase {
        std::uint64_t value;
        std::int32_t digits;
    };
    // Zero still counts as one digit. The pair 999999999 and 1000000000 checks the step from nine
    // digits to ten, and the largest 64-bit value, 18446744073709551615, needs all twenty.
    const SCase cases[] = {{0, 1},
                           {9, 1},
                           {10, 2},
                           {999999999, 9},
                           {1000000000, 10},
                           {std::numeric_limits<std::uint32_t>::max(), 10},
                           {std::numeric_limits<std::uint64_t>::max(), 20}};
    for (const SCase& c : cases) EXPECT_EQ(CountDecimalDigits(c.value), c.digits) << c.value;
}

TEST(HudDrawRoutines, TimersShowMinutesSecondsAndHundredths) {
    struct SCase {
        float time;
        STimerDigits digits;
    };
    // Hundredths are cut, not rounded: 83.456 s is 1 min 23 s and 45, not 46. The float nearest
    // 3599.99 is about 3599.98999, yet 99 is expected, so the same cut made in double precision
    // would give 98 and fail.
    const SCase cases[] = {{83.456f, {1, 23, 45}}, {0.0f, {0, 0, 0}}, {3599.99f, {59, 59, 99}}};
    for (const SCase& c : cases) {
        const STimerDigits digits = SplitTimerTime(c.time);
        EXPECT_EQ(digits.minutes, c.digits.minutes) << c.time;
        EXPECT_EQ(digits.seconds, c.digits.seconds) << c.time;
        EXPECT_EQ(digits.hundredths, c.digits.hundredths) << c.time;
    }
}

class HudDrawRoutinesTest : public CUiFixture {
protected:
    void TearDown() override {
        // A test points this at a set on its own stack, and a failed ASSERT leaves that test
        // before its own reset. Clearing it here keeps the pointer from outliving the set.
        UiFrameSet = nullptr;
        // The icons put into the character icon table are the fixture's to release.
        for (auto& key : GetCharacterIconTable().icons) {
            for (auto& icon : key) icon.store(nullptr);
        }
        // Runs after every test of the fixture, also those that never allocate the set, and before
        // the base class tears down what the set was loaded with.
        GetUiResourceSet(kCharacterIconSet).Destroy();
        CUiFixture::TearDown();
    }

    static constexpr std::int32_t kCharacterIconSet = 14;

    // A failed ASSERT returns only from this helper, not from the test, so callers must check
    // HasFatalFailure before they draw.
    void LoadBannerSet() {
        StartFiles();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetUiSetB().Load());
        ASSERT_TRUE(GetUiSetC().Load());
    }

    // Design units of the 1920-wide back buffer.
    static float DesignX(float pixels) { return pixels * 1280.0f / kWidth; }
    static float DesignY(float pixels) { return pixels * 720.0f / kHeight; }

    // The quad's design box {x, y, width, height} and its texel box in its texture of that size.
    static std::vector<float> DesignBox(const SQuad& quad) {
        // Corner 0 is the top left and corner 3 the bottom right, so their difference is the size.
        return {DesignX(quad.corners[0].x), DesignY(quad.corners[0].y),
                DesignX(quad.corners[3].x - quad.corners[0].x),
                DesignY(quad.corners[3].y - quad.corners[0].y)};
    }
    // Multiplies the quad's u and v by the size in the file's first record: a u of 0.5 in a
    // picture 128 wide is texel 64. The file passed in must be the one the quad was drawn with, or
    // the box means nothing.
    static std::vector<float> TexelBox(const SQuad& quad, const zuno::CDX9TexContext* file) {
        const float w = static_cast<float>(file->GetRecord(0)->width);
        const float h = static_cast<float>(file->GetRecord(0)->height);
        return {quad.corners[0].u * w, quad.corners[0].v * h, (quad.corners[3].u - quad.corners[0].u) * w,
                (quad.corners[3].v - quad.corners[0].v) * h};
    }
    static void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance) {
        // Stops on a size mismatch so the loop can't index past the shorter list.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
    }
    static std::vector<float> EntryTexels(std::int32_t entry) {
        const STextureSetEntry e = GetUiSetB().GetEntry(entry);
        return {static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.width),
                static_cast<float>(e.height)};
    }
};

TEST_F(HudDrawRoutinesTest, CountdownTicksOnWholeSecondsWithTheWarningSoundFromTenDown) {
    StartSoundAndTables(true);
    ASSERT_FALSE(HasFatalFailure());
    struct SCase {
        std::int32_t remaining;
        std::int32_t previous;
        std::vector<std::int32_t> sounds;
    };
    // With 60 counts to a second, 660 is eleven seconds and plays 83, while 600 is ten and plays
    // 84. Silent cases are 630, which lies between two seconds, 0 and -60, which are multiples of
    // 60 but not above zero, and 660 when the previous value is 0.
    const SCase cases[] = {{660, 1, {83}}, {600, 1, {84}}, {0, 1, {}},
                           {630, 1, {}},   {660, 0, {}},   {-60, 1, {}}};
    for (const SCase& c : cases) {
        PlayCountdownTick(c.remaining, c.previous);
        EXPECT_EQ(TakeSounds(), c.sounds) << c.remaining << " after " << c.previous;
    }
    Finish();
    ReleaseTables();
}

TEST_F(HudDrawRoutinesTest, SplitScreenIsTwoLocalPlayersOutsideNetworkPlay) {
    StartSoundAndTables(true);
    ASSERT_FALSE(HasFatalFailure());
    struct SCase {
        std::uint32_t flags;
        bool split;
    };
    const SCase cases[] = {{0, false},
                           {kProgressFlagSecondPlayer, true},
                           {kProgressFlagSecondPlayer | kProgressFlagNetwork, false},
                           {kProgressFlagNetwork, false}};
    for (const SCase& c : cases) {
        GetProgressRecord()->battle.progressFlags = c.flags;
        EXPECT_EQ(IsLocalSplitScreen(), c.split) << c.flags;
    }
    ReleaseTables();
    // With the tables released the answer must still be false, so the function has to cope without
    // them.
    EXPECT_FALSE(IsLocalSplitScreen());
}

// Without a number sprite set the separators come from the banner set, each at half its entry's width.
TEST_F(HudDrawRoutinesTest, TimerSeparatorsFallBackToTheBannerSet) {
    LoadBannerSet();
    ASSERT_FALSE(HasFatalFailure());
    DrawTimerSprites(100, 200, 83.456f, 255);
    // " 1", "23" and "45" in fallback digits, then the separators.
    std::vector<SQuad> quads = Quads(Finish());
    // The blank before the 1 makes no quad, which leaves one, two and two digits plus two
    // separators. The first five are erased so that index 0 below is the first separator.
    ASSERT_EQ(quads.size(), 7u);
    quads.erase(quads.begin(), quads.begin() + 5);
    const STextureSetEntry separator = GetUiSetC().GetEntry(57);
    // The separators sit 54 and 132 units right of the x of 100 passed in.
    const float lefts[2] = {154.0f, 232.0f};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(quads[i].texture, D3DTextureOf(GetUiSetC().texture));
        EXPECT_NEAR(DesignX(quads[i].corners[0].x), lefts[i], 0.5f);
        EXPECT_NEAR(DesignX(quads[i].corners[1].x - quads[i].corners[0].x), separator.width / 2, 0.5f);
    }
}

// The underline bar is the number sprite set's texture, 352 wide, or without it the banner set's, 384 wide.
TEST_F(HudDrawRoutinesTest, LabelledNumbersUnderlineWithTheSetAtHand) {
    LoadBannerSet();
    ASSERT_FALSE(HasFatalFailure());
    CTextureSet numbers(kUiSetBTextureBase);
    ASSERT_TRUE(numbers.Load());
    struct SCase {
        CTextureSet* numberSet;
        const zuno::CDX9TexContext* bar;
        float width;
    };
    const SCase cases[] = {{nullptr, GetUiSetC().texture, 384.0f}, {&numbers, numbers.texture, 352.0f}};
    for (const SCase& c : cases) {
        UiFrameSet = c.numberSet;
        // Both label pointers are null, so only the number 12 and its bar are drawn. The bar
        // starts 16 units left of the x given, at 284, whichever set supplies it.
        DrawLabelledNumber(300, 400, nullptr, 12, nullptr, 255, 0, 0, nullptr, 0);
        // Two digits, then the bar.
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 3u);
        const SQuad& bar = quads.back();
        EXPECT_EQ(bar.texture, D3DTextureOf(c.bar));
        EXPECT_NEAR(DesignX(bar.corners[0].x), 284.0f, 0.5f);
        EXPECT_NEAR(DesignX(bar.corners[1].x - bar.corners[0].x), c.width, 0.5f);
    }
    // Reset before Unload so that the global never points at an unloaded set.
    UiFrameSet = nullptr;
    numbers.Unload();
}

// The icon's 64 x 64 corner and the frame of its type fill the box, drawn at once at a depth or queued on the
// layer without one; unframed or without an icon only the other is drawn.
TEST_F(HudDrawRoutinesTest, FramedIconsDrawTheCharacterIconAndTheFrameOfTheirType) {
    // Three 128 x 128 character icons, so that the 64 x 64 source shows as a quarter.
    const std::vector<std::uint8_t> icon =
        content::WriteTextureFile("0600", {content::SolidBlockImage(7, 7, 0)});
    // All three icons have the same bytes, so a wrong choice would look right; only the texture
    // pointer tells which one was drawn.
    StartFiles({{kCharacterIconPacks[0], {content::WriteTexturePack({icon, icon, icon})}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GetUiSetB().Load());
    CUiResourceSet& icons = GetUiResourceSet(kCharacterIconSet);
    ASSERT_EQ(icons.Allocate(), 1);
    ASSERT_EQ(icons.Build(0, 0), 1);
    struct SCase {
        std::int32_t icon;
        std::int32_t frameType;
        float depth;
        // The HUD set's frame entry drawn; -1 for none.
        std::int32_t frame;
    };
    // Types 0 to 2 take entries 109 to 111. Type 7 gets no frame here, whereas DrawItemIcon gives
    // unlisted types the last frame.
    const SCase cases[] = {
        {1, 0, -1.0f, 109}, {2, 1, 0.5f, 110}, {kNoHudIcon, 2, -1.0f, 111}, {0, kHudIconUnframed, 0.25f, -1},
        {0, 7, -1.0f, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "icon " << c.icon << " frame type " << c.frameType);
        DrawIconFramed(c.icon, 100, 200, 48, 60, c.frameType, 5, c.depth, 128, 1);
        const std::vector<SQuad> quads = Quads(Finish());
        std::vector<const zuno::CDX9TexContext*> textures;
        // Builds the expected list in draw order, icon first and frame over it, so front and back
        // below pick the right quad. When only one is drawn, both are that quad.
        if (c.icon != kNoHudIcon) textures.push_back(icons.GetItem(static_cast<std::uint32_t>(c.icon)));
        if (c.frame >= 0) textures.push_back(GetUiSetB().texture);
        ASSERT_EQ(quads.size(), textures.size());
        for (std::size_t i = 0; i < quads.size(); ++i) {
            EXPECT_EQ(quads[i].texture, D3DTextureOf(textures[i]));
            ExpectNear(DesignBox(quads[i]), {100.0f, 200.0f, 48.0f, 60.0f}, 0.5f);
            EXPECT_EQ(quads[i].corners[0].color, 0x80FFFFFFu);
            // A depth of 0 or more is used as it is; a negative one stands for none, and the depth
            // then comes from layer 5. The alpha of 128 shows up as the 0x80 in the colour.
            EXPECT_FLOAT_EQ(quads[i].corners[0].z, c.depth >= 0.0f ? c.depth : LayerToDepth(5));
        }
        if (c.icon != kNoHudIcon)
            ExpectNear(TexelBox(quads.front(), textures.front()), {0.0f, 0.0f, 64.0f, 64.0f}, 0.01f);
        if (c.frame >= 0)
            ExpectNear(TexelBox(quads.back(), GetUiSetB().texture), EntryTexels(c.frame), 0.01f);
    }
}

// The picture is the loaded variant, else the key's first loaded one, else none; the frame follows the type,
// with one frame for every type past the three.
TEST_F(HudDrawRoutinesTest, ItemIconsDrawTheVariantOrTheFirstLoadedPictureAndTheirFrame) {
    StartFiles();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GetUiSetB().Load());
    zuno::CDX9TexContext* second = MakeTexture(8, 8);
    zuno::CDX9TexContext* first = MakeTexture(8, 8);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, nullptr);
    CCharacterIconTable& table = GetCharacterIconTable();
    // The lower variant, 1, holds the other picture, so a fallback that took just any loaded
    // variant, or the last one, would return the wrong texture.
    table.icons[5][2].store(second);
    table.icons[5][1].store(first);
    struct SCase {
        std::int32_t id;
        std::int32_t variant;
        std::int32_t frameType;
        const zuno::CDX9TexContext* picture;
        std::int32_t frame;
    };
    const SCase cases[] = {
        {5, 2, 0, second, 109},     // the variant asked for
        {5, 4, 1, first, 110},      // not loaded: the first loaded variant
        {5, 9, 2, first, 111},      // past the variants
        {5, -1, 6, first, 112},     // any other type takes the last frame
        {150, 0, 0, nullptr, 109},  // past the table: no picture
        {kNoHudIcon, 2, 0, nullptr, 109},
        {4, 0, 0, nullptr, 109},  // nothing loaded for the key
        {5, 2, kHudIconUnframed, second, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "id " << c.id << " variant " << c.variant << " frame type " << c.frameType);
        // The id stands between x and y in the argument list; swapping them still compiles, as all
        // are integers.
        DrawItemIcon(300, c.id, 400, c.frameType, c.variant);
        const std::vector<SQuad> quads = Quads(Finish());
        // Picture and frame are independent: id 150 draws its frame alone, the unframed case its
        // picture alone, and neither missing part stops the other.
        ASSERT_EQ(quads.size(), (c.picture != nullptr ? 1u : 0u) + (c.frame >= 0 ? 1u : 0u));
        for (const SQuad& quad : quads) {
            ExpectNear(DesignBox(quad), {300.0f, 400.0f, 48.0f, 48.0f}, 0.5f);
            EXPECT_EQ(quad.corners[0].color, 0xFFFFFFFFu);
        }
        if (c.picture != nullptr) {
            EXPECT_EQ(quads.front().texture, D3DTextureOf(c.picture));
            ExpectNear(TexelBox(quads.front(), c.picture), {0.0f, 0.0f, 128.0f, 128.0f}, 0.01f);
        }
        if (c.frame >= 0) {
            EXPECT_EQ(quads.back().texture, D3DTextureOf(GetUiSetB().texture));
            ExpectNear(TexelBox(quads.back(), GetUiSetB().texture), EntryTexels(c.frame), 0.01f);
        }
    }
}

TEST_F(HudDrawRoutinesTest, PopInBadgeSlidesThePlateInAndShowsTheIconLater) {
    LoadBannerSet();
    ASSERT_FALSE(HasFatalFailure());
    struct SCase {
        float time;
        std::int32_t plain;
        std::int32_t side;
        // Design left edges of the plate and the icon; 0 when not drawn.
        float plate;
        float icon;
    };
    // The plate rests at 327. At 0.05 s it is still 100 units short of that on side 0, and the
    // icon must be absent until the plate has arrived. A negative time means no animation, so
    // everything is in place at once.
    const SCase cases[] = {
        {-1.0f, 0, 0, 327.0f, 280.0f},  // still
        {-1.0f, 1, 0, 0.0f, 280.0f},    // a plain badge has no plate
        {0.05f, 0, 0, 227.0f, 0.0f},    // half-way in, no icon yet
        {0.05f, 0, 1, -235.0f, 0.0f},   // from the other side
        {0.2f, 0, 0, 327.0f, 280.0f},   // in place; the flash copies follow
    };
    for (const SCase& c : cases) {
        DrawPopInBadge({c.time, c.plain}, c.side, 255.0f, 100, 100);
        const std::vector<SQuad> quads = Quads(Finish());
        // Index of the next expected quad. It moves only past parts that should be there, so a
        // plain badge finds its icon at 0 and a full one at 1.
        std::size_t at = 0;
        if (c.plate != 0.0f) {
            ASSERT_LT(at, quads.size()) << c.time;
            EXPECT_NEAR(DesignX(quads[at++].corners[0].x), c.plate, 0.5f) << c.time;
        }
        if (c.icon != 0.0f) {
            ASSERT_LT(at, quads.size()) << c.time;
            EXPECT_NEAR(DesignX(quads[at++].corners[0].x), c.icon, 0.5f) << c.time;
        }
        // At 0.2 s two flash copies come on top of plate and icon, making four quads. The other
        // cases lie outside the window, so an extra quad there fails the count.
        const std::size_t flashes = c.time >= 0.1667f && c.time < 0.2667f ? 2 : 0;
        EXPECT_EQ(quads.size(), at + flashes) << c.time;
    }
}

}  // namespace
