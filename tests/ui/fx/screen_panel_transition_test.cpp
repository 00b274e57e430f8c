#include "ui/fx/screen_panel_transition.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_panel_layout.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/size_table_writer.h"
#include "tools/content/texture_set_layout_writer.h"
#include "tools/content/texture_writer.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/tagged_pool.h"
#include "draw2d/texture_set_format.h"
#include "ui/fx/panel_art_format.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

using Steps = std::vector<std::string>;
// (phase, state) each time either changes.
using States = std::vector<std::pair<std::int32_t, std::int32_t>>;

class PanelTransitionTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        fx = GetScreenFxManager();
        for (std::int32_t id = 0; id < CScreenFxManager::kEffectCount; ++id)
            ASSERT_TRUE(fx->GetEffect(id)->Reset());
    }
    void TearDown() override {
        TagTargetPool = nullptr;
        delete pool;
        ReleasePanelArt();
        ReleaseCanvas();
        ReleaseEventSceneContext();
        ReleaseScreenFxManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    // The context the transition needs, ready to go on from its wait.
    CEventSceneContext* MakeContext() {
        EXPECT_EQ(CreateEventSceneContext(0), 1);
        CEventSceneContext* context = GetEventSceneContext();
        context->readyToAdvance = 1;
        return context;
    }
    void SetSoundFlag(bool on) {
        if (GetProgressRecord() == nullptr) {
            ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        }
        GetProgressRecord()->SetRunWord(kRunPanelSound, on ? 1 : 0);
    }
    // The first tagged pool with its four targets, the canvas and the panel art from the sample files.
    void MakeDrawing(const content::ArchiveContent& entries = {}) {
        StartFiles(entries);
        ASSERT_EQ(CreateCanvas(GetPool(3)), 1);
        pool = new CTaggedPool(kTagTargetFill);
        ASSERT_TRUE(pool->Create(GetPool(1)));
        TagTargetPool = pool;
    }
    // Updates at 60 a second until the transition is idle (or 20 s have passed), noting each change.
    States Run() {
        const CScreenPanelTransition& panels = fx->panels;
        States seen = {{panels.phase, panels.state}};
        for (int update = 0; update < 1200 && panels.state != CScreenFx::kIdle; ++update) {
            fx->Update(1.0f / 60);
            if (panels.done) fx->DrawSecondPass();
            if (seen.back() != std::make_pair(panels.phase, panels.state))
                seen.emplace_back(panels.phase, panels.state);
        }
        return seen;
    }
    // The stencil, colour-write and compare states and each draw's quad count that one second draw pass
    // sends, outside the fixture's 2D mode.
    Steps DrawProtocol() {
        static const std::map<unsigned, std::string> kStates = {
            {52, "stencil"}, {56, "compare"}, {57, "reference"}, {168, "colour writes"}};
        device->End2D();
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        fx->DrawSecondPass();
        device->FlushImmediate();
        d3d9::EnableCallLog(device->GetD3DDevice(), false);
        device->Begin2D();
        Steps steps;
        for (const std::string& call : d3d9::TakeCallLog(device->GetD3DDevice())) {
            unsigned state = 0;
            unsigned value = 0;
            unsigned ignored[5] = {};
            if (std::sscanf(call.c_str(), "SetRenderState(%u, %u)", &state, &value) == 2) {
                const auto named = kStates.find(state);
                if (named != kStates.end()) steps.push_back(named->second + " " + std::to_string(value));
            } else if (std::sscanf(call.c_str(), "DrawIndexedPrimitive(%u, %u, %u, %u, %u, %u)", &ignored[0],
                                   &ignored[1], &ignored[2], &ignored[3], &ignored[4], &value) == 6) {
                steps.push_back("draw " + std::to_string(value / 2));
            }
        }
        return steps;
    }
    // Updates until the transition reaches the phase.
    void RunTo(std::int32_t phase) {
        for (int update = 0; update < 1200 && fx->panels.phase != phase; ++update) fx->Update(1.0f / 60);
        ASSERT_EQ(fx->panels.phase, phase);
    }

    CScreenFxManager* fx = nullptr;
    CTaggedPool* pool = nullptr;
};

TEST(PanelLayout, ScaleRectAboutPointMovesEachEdgeTowardTheAnchor) {
    const struct {
        std::int32_t rect[4];
        float factor;
        std::int32_t scaled[4];
    } cases[] = {
        {{0, 0, 1920, 1080}, 0.5f, {480, 270, 1440, 810}},
        {{0, 0, 1920, 1080}, 1.0f, {0, 0, 1920, 1080}},
        // Truncated toward the anchor on both sides.
        {{1, 1, 1919, 1079}, 0.6f, {385, 217, 1535, 863}},
        {{-20, -20, 144, 576}, 1.6666666f, {-673, -393, -400, 600}},
    };
    for (const auto& c : cases) {
        std::int32_t out[4];
        ScaleRectAboutPoint(c.rect, 960, 540, out, c.factor);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.scaled[i]) << c.factor << " edge " << i;
    }
}

TEST_F(PanelTransitionTest, ItRefusesToStartWithoutAnEventSceneContext) {
    fx->StartPanelsOut();
    EXPECT_EQ(fx->panels.state, CScreenFx::kIdle);
    EXPECT_FALSE(fx->IsSlotBusy(CScreenFxManager::kPanels));
    fx->Update(1.0f / 60);
    EXPECT_EQ(fx->slots[0].effect, nullptr);
}

// Closing: the panels close, the sound's hold, the shrink, the wait for the loading, the slide away; then
// the panels open again. Opening: close, slide in, open, and the draw pass ends it.
TEST_F(PanelTransitionTest, ThePhasesRunInOrder) {
    MakeContext();
    SetSoundFlag(true);
    fx->StartPanelsOut();
    EXPECT_EQ(Run(), (States{{0, 2}, {1, 2}, {0, 2}, {2, 2}, {0, 2}, {3, 2}, {3, 0}}));
    EXPECT_TRUE(ScreenFxLoaderFinished);
    EXPECT_EQ(fx->slots[0].effect, nullptr);

    fx->StartPanelsIn();
    EXPECT_FALSE(ScreenFxLoaderFinished);
    EXPECT_EQ(Run(), (States{{4, 1}, {5, 1}, {5, 0}}));
    EXPECT_TRUE(ScreenFxOpening);
}

// Without the progress flag the closing run goes straight on to its shrink; a context that goes away
// during the wait makes the transition open again.
TEST_F(PanelTransitionTest, TheHoldNeedsTheSoundFlagAndTheWaitNeedsTheContext) {
    MakeContext()->readyToAdvance = 0;
    SetSoundFlag(false);
    fx->StartPanelsOut();
    RunTo(CScreenPanelTransition::kPhaseWait);
    fx->Update(1.0f / 60);
    EXPECT_EQ(fx->panels.phase, CScreenPanelTransition::kPhaseWait);
    ReleaseEventSceneContext();
    EXPECT_EQ(Run(), (States{{2, 2}, {5, 1}, {5, 0}}));
    EXPECT_FALSE(ScreenFxLoaderFinished);
}

TEST_F(PanelTransitionTest, SoundNinetyFiveOfBankZeroPlaysOnlyWithTheProgressFlag) {
    StartFilesAndSound();
    MakeContext();
    for (const bool flag : {true, false}) {
        SetSoundFlag(flag);
        fx->StartPanelsOut();
        RunTo(CScreenPanelTransition::kPhaseWait);
        EXPECT_EQ(TakeSounds(), flag ? std::vector<std::int32_t>{95} : std::vector<std::int32_t>{}) << flag;
    }
}

// The panels start 5/3 as far from the centre as their targets, sit on them at the closed scale, and the
// context follows the slide of the picture.
TEST_F(PanelTransitionTest, ThePanelsCloseOntoTheirTargetsAndTheContextFollowsTheSlide) {
    CEventSceneContext* context = MakeContext();
    fx->StartPanelsOut();
    const CScreenPanelTransition& panels = fx->panels;
    EXPECT_EQ(panels.panels[0].target[0], -20);
    EXPECT_EQ(panels.panels[2].target[0], 384);
    EXPECT_EQ(panels.panels[0].current[0], panels.panels[0].start[0]);
    RunTo(CScreenPanelTransition::kPhaseWait);
    for (const CScreenPanelTransition::SPanel& panel : panels.panels) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(panel.current[c], panel.target[c], 1) << c;
    }
    EXPECT_EQ(context->transitionScale, 0.6f);
    EXPECT_EQ(context->transitionHorizontal, 0);
    RunTo(CScreenPanelTransition::kPhaseOpenAfterClose);
    // Slid fully up: the view lies one screen below.
    EXPECT_EQ(panels.slideOffset[1], -fx->panels.rect[3]);
    EXPECT_EQ(context->transitionView[1], fx->panels.rect[3]);
}

// The picture is framed through the canvas: the zoomed canvas, the window cut out and cleared (no scene is
// captured yet), the frame's four strips; in the hold the art's seven sprites follow. Nothing while the
// picture is slid away or no target can be taken.
TEST_F(PanelTransitionTest, TheDrawPassFramesThePictureThroughTheCanvas) {
    MakeDrawing();
    ASSERT_EQ(LoadPanelArt(), 1);
    MakeContext();
    SetSoundFlag(true);
    fx->StartPanelsOut();
    // The clear finds compare always and reference 0 already set.
    const Steps frame = {"draw 1",           "colour writes 0", "stencil 1", "reference 128",
                         "draw 1",           "reference 0",     "draw 1",    "colour writes 15",
                         "stencil 0",        "colour writes 0", "stencil 1", "draw 1",
                         "colour writes 15", "stencil 0",       "draw 4"};
    EXPECT_EQ(DrawProtocol(), frame);
    EXPECT_EQ(pool->GetActiveCount(), 0);
    RunTo(CScreenPanelTransition::kPhaseHold);
    Steps withArt = frame;
    withArt.push_back("draw 7");
    EXPECT_EQ(DrawProtocol(), withArt);

    pool->held = true;
    EXPECT_EQ(DrawProtocol(), Steps{});
    pool->held = false;
    RunTo(CScreenPanelTransition::kPhaseOpenAfterClose);
    EXPECT_EQ(fx->panels.slide, 1.0f);
    EXPECT_EQ(DrawProtocol(), Steps{});
}

// Each panel shows its balloon image of the canvas over its current rectangle: as much of the image as the
// panel is large, at most the image's layout size.
TEST_F(PanelTransitionTest, ThePanelsShowTheirBalloonImagesCutToTheirSize) {
    constexpr std::uint32_t kBalloonTextureId = 12940;
    constexpr std::uint32_t kBalloonSizesId = 12941;
    content::STextureImage image;
    image.log2Width = 8;
    image.log2Height = 8;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x7F);
    MakeDrawing({{kBalloonTextureId, {content::WriteTextureFile("0600", {image, image, image, image, image})}},
                 {kBalloonSizesId,
                  {content::WriteSizeTable({{128, 1024}, {256, 256}, {2048, 64}, {64, 1024}, {1024, 1024}})}}});
    C2DCanvas* canvas = GetCanvas();
    canvas->balloonTexture = LoadTextureFile(kBalloonTextureId);
    canvas->balloonSizeTable = canvas->LoadFile(kBalloonSizesId, &canvas->balloonSizeTableBytes);
    ASSERT_NE(canvas->balloonTexture, nullptr);
    ASSERT_NE(canvas->balloonSizeTable, nullptr);
    MakeContext();
    fx->StartPanelsOut();
    RunTo(CScreenPanelTransition::kPhaseWait);

    device->End2D();
    fx->DrawSecondPass();
    device->Begin2D();
    const std::vector<SQuad> quads = Quads(Finish());
    // On a 1920 x 1080 screen, the 256 x 256 images against the panels' sizes and the layout sizes.
    const struct {
        float width, height;
    } shown[CScreenPanelTransition::kPanelCount] = {
        {128.0f / 256, 884.0f / 256},  // 236 x 884, the width held to its layout
        {216.0f / 256, 1.0f},          // 216 x 884
        {1152.0f / 256, 64.0f / 256},  // 1152 x 170
        {64.0f / 256, 150.0f / 256},   // 1220 x 150
        {720.0f / 256, 150.0f / 256},  // 720 x 150
    };
    for (std::int32_t i = 0; i < CScreenPanelTransition::kPanelCount; ++i) {
        const CScreenPanelTransition::SPanel& panel = fx->panels.panels[i];
        const auto drawn = std::find_if(quads.begin(), quads.end(), [&](const SQuad& quad) {
            return quad.texture == canvas->balloonTexture->GetRecord(static_cast<std::uint32_t>(i))->texture;
        });
        ASSERT_NE(drawn, quads.end()) << "panel " << i;
        EXPECT_EQ(drawn->corners[0].x + 0.5f, static_cast<float>(panel.current[0])) << i;
        EXPECT_EQ(drawn->corners[0].y + 0.5f, static_cast<float>(panel.current[1])) << i;
        EXPECT_EQ(drawn->corners[3].x + 0.5f, static_cast<float>(panel.current[2])) << i;
        EXPECT_EQ(drawn->corners[3].y + 0.5f, static_cast<float>(panel.current[3])) << i;
        EXPECT_EQ(drawn->corners[0].u, 0.0f) << i;
        EXPECT_EQ(drawn->corners[0].v, 0.0f) << i;
        EXPECT_FLOAT_EQ(drawn->corners[3].u, shown[i].width) << i;
        EXPECT_FLOAT_EQ(drawn->corners[3].v, shown[i].height) << i;
    }
}

TEST_F(PanelTransitionTest, PanelArtOfTheLanguageLoadsOnceAndAMissingOrDamagedFileLeavesNone) {
    const std::vector<std::uint8_t> layout =
        content::BuildTextureSetLayout({{1, 2, 3, 4, 0}, {0, 96, 148, 48, 0}, {5, 6, 7, 8, 0}}, false);
    std::vector<std::uint8_t> overlong = layout;
    overlong[kLayoutCountOffset] = 4;
    const std::vector<std::uint8_t> notATexture(64, 0x5A);
    const std::uint32_t french = kPanelArtTextureBase + kPanelArtLanguageStep;
    const struct {
        const char* name;
        std::uint8_t language;
        content::ArchiveContent files;
        int loaded;
    } cases[] = {
        {"the sample art", 0, {}, 1},
        {"French", 2, {{french + 1, {layout}}}, 1},
        {"no texture", 0, {{kPanelArtTextureBase, {}}}, 0},
        {"a damaged texture", 0, {{kPanelArtTextureBase, {notATexture}}}, 0},
        {"no layout", 2, {{french + 1, {}}}, 0},
        {"a layout counting past its end", 0, {{kPanelArtTextureBase + 1, {overlong}}}, 0},
    };
    for (const auto& c : cases) {
        StartFiles(c.files);
        GetApplication().language = c.language;
        const std::int32_t before = GetPool(3)->BytesInUse();
        EXPECT_EQ(LoadPanelArt(), c.loaded) << c.name;
        std::int32_t box[4] = {};
        EXPECT_EQ(GetPanelArtEntry(kPanelArtWing, box), c.loaded == 1) << c.name;
        if (c.loaded == 1) {
            EXPECT_EQ(box[2], 148) << c.name;
            EXPECT_EQ(LoadPanelArt(), 1) << c.name;
            EXPECT_FALSE(GetPanelArtEntry(3, box)) << c.name;
            ReleasePanelArt();
        }
        EXPECT_EQ(GetPanelArtTexture(), nullptr) << c.name;
        EXPECT_EQ(GetPool(3)->BytesInUse(), before) << c.name;
        ReleaseFileReadManager();
    }
    GetApplication().language = 0;
}

}  // namespace
