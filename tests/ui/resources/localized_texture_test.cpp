/*
 * Checks the title pictures: which files a language and a region load, how the timers advance and
 * which quads are drawn. Load picks one file by language and one by region and resets the timers.
 * Update moves the pulse, the spinners and the fade, and Draw turns their current values into
 * quads, full-screen for 1 and in a small form for 0. The tests write the object's fields directly
 * to reach a given moment, then compare the quads of the finished frame. The object is shared
 * between tests, so TearDown releases it.
 */
#include "ui/resources/localized_texture.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/system_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui_pictures.h"
#include "ui/resources/localized_texture_format.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Quads are in back-buffer pixels: the 1280 x 720 design space is drawn 1.5 times larger.
struct SBox {
    float x0, y0, x1, y1;
};
SBox Scaled(float x0, float y0, float x1, float y1) {
    return {x0 * 1.5f, y0 * 1.5f, x1 * 1.5f, y1 * 1.5f};
}

// Corners 0 and 3 are opposite ones, enough to fix an upright box. The 0.5 takes out the
// half-pixel shift that Direct3D 9 needs to line texels up with pixels: design x 384 becomes 576
// and is stored as 575.5.
void ExpectBox(const CUiFixture::SQuad& quad, const SBox& box, const char* what) {
    EXPECT_NEAR(quad.corners[0].x + 0.5f, box.x0, 0.01f) << what;
    EXPECT_NEAR(quad.corners[0].y + 0.5f, box.y0, 0.01f) << what;
    EXPECT_NEAR(quad.corners[3].x + 0.5f, box.x1, 0.01f) << what;
    EXPECT_NEAR(quad.corners[3].y + 0.5f, box.y1, 0.01f) << what;
}

// The colour has alpha in its top byte, so 0x7FFFFFFF gives 127. Just the first corner is read.
std::uint32_t AlphaOf(const CUiFixture::SQuad& quad) {
    return quad.corners[0].color >> 24;
}

class LocalizedTextureTest : public CUiFixture {
protected:
    // The region is a global setting, so its value is kept here and put back in TearDown. Spinner
    // and fade times are in seconds and need the 1/60 second step, while the pulse phase counts
    // the steps given to Update.
    void SetUp() override {
        CUiFixture::SetUp();
        region = SystemSettings.values[kSettingRegion];
        GetApplication().stepSeconds = 1.0f / 60.0f;
    }
    void TearDown() override {
        title.Release();
        SystemSettings.values[kSettingRegion] = region;
        // Just one test creates the record, hence the null check. It is destroyed before the base
        // fixture is taken down.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    // The sample title picture in every language, with the region picture default.
    void StartWithTitlePictures() {
        content::ArchiveContent files;
        for (std::uint32_t language = 0; language < 5; ++language)
            files[kLanguagePictureBase + kLanguagePictureStep * language] = {
                content::BuildSampleTitlePicture()};
        StartFiles(files);
    }

    static d3d9::IDirect3DBaseTexture9* TextureOf(const zuno::CDX9TexContext* file, std::uint32_t index) {
        return file->GetRecord(index)->texture;
    }

    CLocalizedTexture& title = GetLocalizedTexture();
    std::uint32_t region = 0;
};

TEST_F(LocalizedTextureTest, PicturesComeFromTheLanguageAndTheRegion) {
    // Each file's first texture has a width of its own, so that a loaded picture shows its file.
    content::ArchiveContent files;
    // The counter is a position in the row of files and not the application's language number:
    // position 4, with a width of 2^(4 + 4) = 256, is the file that language 5 loads below.
    for (std::uint32_t language = 0; language < 5; ++language) {
        files[kLanguagePictureBase + kLanguagePictureStep * language] = {
            content::BuildSamplePictureTexture({{4 + language, 2}}, 0xFFFF)};
    }
    StartFiles(files);
    struct SCase {
        std::uint8_t language;
        std::uint32_t region;
        std::uint16_t languageWidth;
        std::uint16_t regionWidth;
    };
    const SCase cases[] = {
        {0, 2, 16, 64},   // English: 3579; any region but 3: 3631
        {5, 3, 256, 16},  // Spanish: 3683; region 3: 3579
        {3, 0, 64, 64},   // Italian: 3631 both
        {2, 3, 32, 16},   // French: 3605
    };
    for (const SCase& c : cases) {
        GetApplication().language = c.language;
        SystemSettings.values[kSettingRegion] = c.region;
        ASSERT_EQ(title.Load(), 1);
        ASSERT_NE(title.languagePicture, nullptr);
        ASSERT_NE(title.regionPicture, nullptr);
        EXPECT_EQ(title.languagePicture->GetRecord(0)->width, c.languageWidth) << int{c.language};
        EXPECT_EQ(title.regionPicture->GetRecord(0)->width, c.regionWidth) << int{c.language};
        // Loaded: a second load changes nothing.
        const zuno::CDX9TexContext* picture = title.languagePicture;
        // A mark: a load that did its work again would set the state back to 0.
        title.state = 2;
        title.Load();
        EXPECT_EQ(title.languagePicture, picture);
        EXPECT_EQ(title.state, 2);
        // Without the release the next case's Load would change nothing and keep this case's
        // pictures.
        title.Release();
        EXPECT_EQ(title.loaded, 0);
        EXPECT_EQ(title.languagePicture, nullptr);
        EXPECT_EQ(title.regionPicture, nullptr);
    }
}

TEST_F(LocalizedTextureTest, LoadResetsTheFieldsAndMissingFilesLeaveNullPictures) {
    StartFiles();
    // Each field gets a value other than the one Load gives it, so that a reset left out would
    // show.
    title.state = 1;
    title.fading = 1;
    title.fadeLength = 0.25f;
    title.spinnerTime = 4.0f;
    // Load reports success with neither file found, so Draw has to cope with null pictures.
    ASSERT_EQ(title.Load(), 1);
    EXPECT_EQ(title.loaded, 1);
    EXPECT_EQ(title.languagePicture, nullptr);
    EXPECT_EQ(title.regionPicture, nullptr);
    EXPECT_EQ(title.state, 0);
    EXPECT_EQ(title.fading, 0);
    EXPECT_EQ(title.fadeLength, 1.0f);
    EXPECT_EQ(title.spinnerTime, 0.0f);
    // Nothing to draw with, and nothing drawn.
    title.Draw(1);
    title.Draw(0);
    EXPECT_TRUE(Quads(Finish()).empty());
}

TEST_F(LocalizedTextureTest, UnloadedItNeitherUpdatesNorDraws) {
    StartWithTitlePictures();
    // The pictures are in the archive, so it is the absence of a Load that keeps this phase where
    // it is.
    title.pulsePhase = 3.0f;
    EXPECT_EQ(title.Update(5.0f), 0);
    EXPECT_EQ(title.pulsePhase, 3.0f);
    title.Draw(1);
    EXPECT_TRUE(Quads(Finish()).empty());
}

TEST_F(LocalizedTextureTest, ThePulsePeriodFollowsTheState) {
    StartWithTitlePictures();
    ASSERT_EQ(title.Load(), 1);
    struct SCase {
        std::int32_t state;
        float phase;
        float step;
        float phaseAfter;
        float pulseAfter;
    };
    // The pulse is sin(pi x phase / period), with a period of 80 in states 0 and 3 and 20 in state
    // 1. State 3 goes from 70 to 90, which wraps to 10; state 1 goes from 15 to 25, which wraps to
    // 5. States 2 and 4 set phase and pulse to 0.
    const SCase cases[] = {
        {0, 0.0f, 20.0f, 20.0f, std::sin(kPi / 4.0f)},
        {3, 70.0f, 20.0f, 10.0f, std::sin(10.0f * kPi / 80.0f)},
        {1, 15.0f, 10.0f, 5.0f, std::sin(kPi / 4.0f)},
        // A step past twice the period subtracts it once.
        {1, 0.0f, 45.0f, 25.0f, std::sin(25.0f * kPi / 20.0f)},
        {2, 30.0f, 5.0f, 0.0f, 0.0f},
        {4, 30.0f, 5.0f, 0.0f, 0.0f},
    };
    for (const SCase& c : cases) {
        title.state = c.state;
        title.pulsePhase = c.phase;
        // A value that none of the cases ends on, so the zeros of states 2 and 4 must have been
        // written by Update.
        title.pulse = 0.5f;
        EXPECT_EQ(title.Update(c.step), 1);
        EXPECT_FLOAT_EQ(title.pulsePhase, c.phaseAfter) << c.state << " " << c.phase;
        EXPECT_NEAR(title.pulse, c.pulseAfter, 1e-5f) << c.state << " " << c.phase;
    }
    // The spinners run on in seconds and wrap after 9.
    title.spinnerTime = 8.99f;
    title.Update(1.0f);
    EXPECT_NEAR(title.spinnerTime, 8.99f + 1.0f / 60.0f - 9.0f, 1e-5f);
}

TEST_F(LocalizedTextureTest, FullScreenDrawsPictureCaptionPromptAndSpinners) {
    StartWithTitlePictures();
    ASSERT_EQ(title.Load(), 1);
    // Set without an Update, so the prompt's alpha can be worked out: 0.5 x 255 = 127.5, cut to
    // 127.
    title.pulse = 0.5f;
    title.Draw(1);
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 5u);
    // Quads come in drawing order. The large picture is from the region file; caption, prompt and
    // left spinner are from the language file.
    ExpectBox(quads[0], Scaled(384, 116, 896, 500), "picture");
    EXPECT_EQ(quads[0].texture, TextureOf(title.regionPicture, 0));
    ExpectBox(quads[1], Scaled(376, 596, 904, 660), "caption");
    EXPECT_EQ(quads[1].texture, TextureOf(title.languagePicture, 1));
    ExpectBox(quads[2], Scaled(322, 524, 956, 588), "prompt");
    EXPECT_EQ(quads[2].texture, TextureOf(title.languagePicture, 2));
    EXPECT_EQ(AlphaOf(quads[2]), 127u);
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(AlphaOf(quads[i]), 255u) << i;
    // Spinners at rest stand upright in their boxes.
    ExpectBox(quads[3], Scaled(273, 536, 321, 584), "left spinner");
    ExpectBox(quads[4], Scaled(957, 536, 1005, 584), "right spinner");
    EXPECT_EQ(quads[3].texture, TextureOf(title.languagePicture, 3));

    // A quarter of the 9-second turn turns both the same quarter about their centres.
    title.spinnerTime = 2.25f;
    title.Draw(1);
    quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 5u);
    for (std::size_t i : {3u, 4u}) {
        // The midpoint of two opposite corners is the centre at any angle, so this works for a
        // turned quad too.
        const float centreX = (quads[i].corners[0].x + quads[i].corners[3].x) / 2.0f;
        const float centreY = (quads[i].corners[0].y + quads[i].corners[3].y) / 2.0f;
        const float dx = quads[i].corners[0].x - centreX;
        const float dy = quads[i].corners[0].y - centreY;
        // Upright, the first corner lies at (-36, -36) from the centre; a quarter turn puts it at (+-36,
        // -+36).
        EXPECT_NEAR(std::fabs(dx), 36.0f, 0.05f) << i;
        // Upright or after a half turn dx equals dy, so opposite signs prove a quarter turn. The
        // direction is left open, but the next check makes both spinners turn the same way.
        EXPECT_NEAR(dx, -dy, 0.05f) << i;
        EXPECT_NEAR(dx, quads[3].corners[0].x - (quads[3].corners[0].x + quads[3].corners[3].x) / 2.0f,
                    0.05f);
    }
}

TEST_F(LocalizedTextureTest, StatesTwoAndThreeHideTheCaptionAndStateTwoThePrompt) {
    StartWithTitlePictures();
    ASSERT_EQ(title.Load(), 1);
    struct SCase {
        std::int32_t state;
        std::size_t quads;
    };
    const SCase cases[] = {{0, 5}, {1, 5}, {2, 4}, {3, 4}};
    for (const SCase& c : cases) {
        title.state = c.state;
        // Update takes the phase to 11, where the sine is above 0 for both periods, so a prompt
        // alpha of 0 can come from state 2 alone.
        title.pulsePhase = 10.0f;
        title.Update(1.0f);
        title.Draw(1);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), c.quads) << c.state;
        // The prompt and the two spinners end the list, so the prompt is third from the end with
        // or without a caption: index 2 of 5, or 1 of 4. State 2 still draws its quad, with alpha
        // 0.
        const SQuad& prompt = quads[c.quads - 3];
        EXPECT_EQ(prompt.texture, TextureOf(title.languagePicture, 2)) << c.state;
        EXPECT_EQ(AlphaOf(prompt) == 0, c.state == 2) << c.state;
    }
}

TEST_F(LocalizedTextureTest, TheSmallFormSitsInTheCornerWithThePromptByPlayerCount) {
    StartWithTitlePictures();
    ASSERT_EQ(title.Load(), 1);
    // The small form places its prompt by a flag in this record, so the record has to exist before
    // Draw(0).
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    struct SCase {
        std::uint32_t flags;
        float promptTop;
    };
    const SCase cases[] = {{0, 328}, {kProgressFlagSecondPlayer, 508}};
    for (const SCase& c : cases) {
        GetProgressRecord()->battle.progressFlags = c.flags;
        title.Draw(0);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 2u);
        // At 256 x 192 the corner picture is half the full-screen one in each direction, and it
        // comes from the language file instead of the region file.
        ExpectBox(quads[0], Scaled(930, 440, 1186, 632), "corner picture");
        EXPECT_EQ(quads[0].texture, TextureOf(title.languagePicture, 0));
        ExpectBox(quads[1], Scaled(322, c.promptTop, 956, c.promptTop + 64), "prompt");
    }
}

TEST_F(LocalizedTextureTest, AFadeHoldsForItsHoldTimeThenFadesOut) {
    StartWithTitlePictures();
    ASSERT_EQ(title.Load(), 1);
    title.state = 1;
    title.fading = 1;
    title.holdTime = title.fadeTime = title.fadeLength = 1.0f / 3.0f;
    // Frames at 60 a second after which the picture's alpha is read.
    struct SCase {
        int frames;
        std::uint32_t low;
        std::uint32_t high;
    };
    // At 60 frames a second 1/3 second is 20 frames. The alpha holds until frame 20, is near 127
    // at frame 30 and reaches 0 about frame 40. One frame of the fade is worth 255 / 20 = 12.75,
    // so the limit of 15 allows for rounding that ends it a frame late.
    const SCase cases[] = {{10, 255, 255}, {20, 255, 255}, {30, 120, 135}, {40, 0, 15}, {45, 0, 0}};
    int done = 0;
    for (const SCase& c : cases) {
        // The count carries over from case to case, so the frames in the table are totals: the
        // second case adds 10 updates to the first.
        for (; done < c.frames; ++done) title.Update(1.0f);
        title.Draw(1);
        const std::vector<SQuad> quads = Quads(Finish());
        // The picture's quad is still drawn after the fade, with alpha 0.
        ASSERT_FALSE(quads.empty());
        EXPECT_GE(AlphaOf(quads[0]), c.low) << c.frames;
        EXPECT_LE(AlphaOf(quads[0]), c.high) << c.frames;
    }
    // 45 frames are 0.75 second, more than the 2/3 second of hold and fade, so both timers must
    // have stopped at 0 and not run below it.
    EXPECT_EQ(title.holdTime, 0.0f);
    EXPECT_EQ(title.fadeTime, 0.0f);
}

}  // namespace
