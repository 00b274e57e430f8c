// The display scene drawn on the headless device: two characters over the presentation, each rendered
// through its own stencil reference and composited through the alpha-overwrite program.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "game/render/model_display_scene.h"
#include "game/render/screen_shaders.h"
#include "game/stage/scene_render_settings.h"
#include "engine/scene/scene_context.h"
#include "engine/core/dx9_texture.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/render/display_scene_fixture.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_shaders.h"

namespace {

// Copies the words' memory as it stands, so the bytes keep the host's byte order, four for each
// word.
std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Joins the device and file setup of CUiFixture with the scene and cast of CDisplaySceneFixture. A
// test normally calls LoadBoth, scene.Update and scene.Draw in that order, then reads what was
// drawn from the log that Finish returns.
class ModelDisplaySceneDrawTest : public CUiFixture, public CDisplaySceneFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        content::ArchiveContent programs;
        for (std::int32_t slot = 0; slot < kScreenShaderSlotCount; ++slot) {
            const auto pixel = static_cast<std::uint32_t>(2289 + 2 * slot);
            // Each slot owns a pair of file ids, pixel program first: slot 0 takes 2289 and 2290,
            // slot 3 takes 2295 and 2296. Slots 1 and 9 get no vertex program, so ids 2292 and
            // 2308 stay out of the archive.
            programs[pixel] = {Bytes(content::SampleScreenPixelProgram(slot))};
            if (slot != 1 && slot != 9) programs[pixel + 1] = {Bytes(content::SampleScreenVertexProgram())};
        }
        // The archive has to be mounted before CreateScreenShaders, which needs the programs
        // placed in it.
        StartFiles(programs);
        ASSERT_NE(CreateScreenShaders(GetPool(1)), nullptr);
        // The presentation view's texture.
        const zuno::CDX9TexContext* texture = MakeTexture(2, 2);
        ASSERT_NE(texture, nullptr);
        view = {texture->GetRecord(0), kWidth, kHeight};
    }
    void TearDown() override {
        // The scene goes first, while the shaders and the device still exist. A test may already
        // have released it, so this can be a second Release.
        scene.Release();
        DestroyScreenShaders();
        CUiFixture::TearDown();
    }

    // The draws that read the view's texture: (stencil reference, stencil function, colour, program bound).
    struct SComposite {
        std::uint32_t reference;
        std::uint32_t function;
        std::uint32_t colour;
        bool program;
    };
    // Selection goes by the stencil test being enabled at the draw, not by the texture bound; a
    // quad drawn with stencil off is skipped. Only the first corner's colour is kept, which stands
    // for the whole quad as long as it is drawn in one flat colour.
    std::vector<SComposite> Composites(const d3d9::CFrameLog& frame) {
        std::vector<SComposite> out;
        for (const SQuad& quad : Quads(frame)) {
            const d3d9::SDrawRecord& draw = frame.Draws()[quad.draw];
            if (frame.RenderState(draw, d3d9::D3DRS_STENCILENABLE) == 0) continue;
            out.push_back({frame.RenderState(draw, d3d9::D3DRS_STENCILREF),
                           frame.RenderState(draw, d3d9::D3DRS_STENCILFUNC), quad.corners[0].color,
                           frame.Bindings(draw).pixelShader != nullptr});
        }
        return out;
    }

    SDisplaySceneView view = {};
};

TEST_F(ModelDisplaySceneDrawTest, EachShownSlotIsCompositedThroughItsOwnStencilReference) {
    LoadBoth();
    // Slot 1 (key 5) draws first at equal priority; slot 0 is dim.
    scene.slots[0].lit = 0;
    scene.slots[0].lipPermission = 1;
    // One second is ample for the lit amount to settle: it moves by about 7.5 per second, so a
    // full change takes roughly 0.13 s.
    scene.Update(1.0f);
    scene.Draw(&view);
    const std::vector<SComposite> composites = Composites(Finish());
    ASSERT_EQ(composites.size(), 2u);
    // D3DCMP_EQUAL; the brightness 255 for the lit slot and 32 for the dim one, fully opaque.
    EXPECT_EQ(composites[0].reference, 20u);
    // With an equal test, a composite reaches only pixels whose stencil value matches its
    // reference, so differing values keep the two characters apart.
    EXPECT_EQ(composites[1].reference, 40u);
    for (const SComposite& c : composites) {
        EXPECT_EQ(c.function, 3u);
        EXPECT_TRUE(c.program) << "through the alpha-overwrite program";
    }
    EXPECT_EQ(composites[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(composites[1].colour, 0xFF202020u);
    // While it fades out its opacity follows the focus timer.
    scene.SetFocus(kKeyB, false);
    // Focus on key B starts a 0.3 s fade of slot 0. Half of it is left after this step, so the
    // expected alpha is 0.15 * 255 / 0.3 = 127.5, cut to 127. The slot is still visible and still
    // composited second.
    scene.Update(0.15f);
    scene.Draw(&view);
    const std::vector<SComposite> fading = Composites(Finish());
    ASSERT_EQ(fading.size(), 2u);
    EXPECT_EQ(fading[1].colour >> 24, static_cast<std::uint32_t>(0.15f * 255.0f / 0.3f));
}

TEST_F(ModelDisplaySceneDrawTest, EachSlotRendersIntoTheViewFromAClearedDepthWithTheViewZeroLightSet) {
    CSceneRenderSettings* settings = CreateSceneRenderSettings(GetPool(1), 400, GetPool(1));
    ASSERT_NE(settings, nullptr);
    settings->sceneSurfaces[0] = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    view.target = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    zuno::CSceneContext* lightSet = zuno::CSceneContext::CreateSceneContext(0, GetPool(1));
    ASSERT_NE(lightSet, nullptr);
    // A plain pointer store that adds no reference, so the test still owns the single count from
    // creation.
    settings->viewRecords[0].lightSet = lightSet;
    LoadBoth();
    scene.Update(1.0f / 60.0f);
    scene.Draw(&view);
    const d3d9::CFrameLog& frame = Finish();
    // Per slot: the scene target's depth, then the view's as the render pass binds it (the frame's own clear
    // comes first).
    std::int32_t depthClears = 0;
    // The flags must equal the depth flag exactly, so a clear that also covers colour is not
    // counted. Two slots with two depth clears each give 4, and the frame's own clear brings the
    // total to 5.
    for (const d3d9::SClearRecord& clear : frame.Clears())
        if (clear.flags == d3d9::D3DCLEAR_ZBUFFER && clear.z == 1.0f) ++depthClears;
    EXPECT_EQ(depthClears, 4);
    EXPECT_EQ(frame.Clears().size(), 5u);
    EXPECT_EQ(Composites(frame).size(), 2u);
    // Each bundle holds its own reference to the light set until the scene is released.
    EXPECT_EQ(scene.bundles[0].record.lightSet, lightSet);
    // One count from creation plus one for each of the two bundles.
    EXPECT_EQ(lightSet->GetRefCount(), 3);
    scene.Release();
    EXPECT_EQ(lightSet->GetRefCount(), 1);
    // Emptied before the last reference is dropped, so the settings never point at a destroyed
    // light set.
    settings->viewRecords[0].lightSet = nullptr;
    lightSet->Release();
    view.target->Release();
    settings->sceneSurfaces[0]->Release();
    settings->sceneSurfaces[0] = nullptr;
    ReleaseSceneRenderSettings();
}

// What the post-clear hook below binds: a pass that leaves a target bound after its clear.
zuno::CDX9Surface* g_leftBound = nullptr;

TEST_F(ModelDisplaySceneDrawTest, TheTargetsStandAsBeforeEachSlotAndTheRenderPassIsMarkedUsed) {
    CSceneRenderSettings* settings = CreateSceneRenderSettings(GetPool(1), 400, GetPool(1));
    ASSERT_NE(settings, nullptr);
    settings->sceneSurfaces[0] = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    view.target = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    g_leftBound = view.target->GetSurfaces();
    // The hook pushes a target and never pops it, so the stack checks below hold only if Draw
    // unwinds whatever a pass leaves behind. The lambda captures nothing and therefore reaches the
    // surface through a global.
    settings->postClearHook = [] {
        zuno::CDX9GraphicsDevice::GetDevice()->PushRenderTargetsWithDepth(&g_leftBound, nullptr, 1, false);
    };
    LoadBoth();
    scene.Update(1.0f / 60.0f);
    EXPECT_EQ(settings->passUsed, 0);
    // Taken after Update and directly before Draw, so a difference afterwards can only come from
    // Draw. The passUsed check above likewise shows that Update alone does not mark the pass.
    const std::int32_t stackTop = device->GetTargetStackTop();
    const zuno::CDX9Surface* main = device->GetMainSurface();
    scene.Draw(&view);
    EXPECT_EQ(device->GetTargetStackTop(), stackTop);
    EXPECT_EQ(device->GetMainSurface(), main);
    EXPECT_EQ(settings->passUsed, 1);
    EXPECT_EQ(Composites(Finish()).size(), 2u);
    // Removed before the target is released, because the hook binds that target's surface.
    settings->postClearHook = nullptr;
    view.target->Release();
    settings->sceneSurfaces[0]->Release();
    settings->sceneSurfaces[0] = nullptr;
    ReleaseSceneRenderSettings();
}

TEST_F(ModelDisplaySceneDrawTest, AFlaggedBackdropIsDrawnFirstOverTheScreen) {
    const zuno::CDX9TexContext* backdrop = MakeTexture(2, 2);
    ASSERT_NE(backdrop, nullptr);
    context.backdropTexture = backdrop->GetRecord(0);
    LoadBoth();
    scene.Update(1.0f / 60.0f);
    scene.Draw(&view);
    // Finish also closes this frame's log, so the next count starts afresh: one backdrop plus two
    // composites gives 3.
    EXPECT_EQ(Quads(Finish()).size(), 2u) << "not flagged: only the composites";
    // No Update follows, so the flag must take effect in Draw itself.
    context.backdropFlagged = 1;
    scene.Draw(&view);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].texture, D3DTextureOf(backdrop));
    // The quad spans the full screen width although the texture is only 2 by 2.
    EXPECT_EQ(quads[0].corners[3].x - quads[0].corners[0].x, static_cast<float>(GetScreenWidth()));
}

TEST_F(ModelDisplaySceneDrawTest, WithoutASlotOnlyTheDepthIsCleared) {
    ASSERT_TRUE(scene.Initialize(&heap));
    scene.Draw(&view);
    const d3d9::CFrameLog& frame = Finish();
    EXPECT_TRUE(Composites(frame).empty());
    // The frame's own clear does not match this test, as the count of 4 out of 5 in the light set
    // test shows, so a match has to come from the scene.
    bool depthOnly = false;
    for (const d3d9::SClearRecord& clear : frame.Clears())
        if (clear.flags == d3d9::D3DCLEAR_ZBUFFER && clear.z == 1.0f) depthOnly = true;
    EXPECT_TRUE(depthOnly);
}

TEST_F(ModelDisplaySceneDrawTest, TheTalkingSlotsMouthMovesWhileItsVoicePlays) {
    LoadBoth();
    scene.slots[0].lipPermission = 1;
    // The last argument picks the mouth state: 2 for the talking motion, 1 for the silent one.
    const SPresentationMotion* talking = context.FindExpressionMotion(kKeyA, 0, 2);
    const SPresentationMotion* silent = context.FindExpressionMotion(kKeyA, 0, 1);
    std::vector<const SPresentationMotion*> mouths;
    for (int frame = 0; frame < 60; ++frame) {
        // Speech for half a second, then silence.
        Talk(frame < 30 ? 0.3f : 0.0f);
        scene.Update(1.0f / 60.0f);
        scene.Draw(&view);
        ASSERT_EQ(Composites(Finish()).size(), 2u) << frame;
        const SPresentationMotion* mouth = scene.slots[0].holders[CDisplayModelSlot::kHead].motion;
        // Records changes only, so 60 frames shrink to the sequence of motions. The empty check
        // comes first because back() needs an element, and it lets the initial null motion be
        // recorded. Silence shorter than about 0.2 s still counts as talking, so the silent motion
        // starts some 12 frames after the voice stops, well within the 30 that remain.
        if (mouths.empty() || mouths.back() != mouth) mouths.push_back(mouth);
        EXPECT_EQ(scene.slots[1].mouth, 0) << "the other character stays silent";
    }
    // The head plays nothing until the first frame's mouth request is taken on the next one.
    EXPECT_EQ(mouths, (std::vector<const SPresentationMotion*>{nullptr, talking, silent}));
}

}  // namespace
