/*
 * Drives the graphics device's render-target stack and its render-target textures, and checks the
 * Direct3D calls that result. Pushes and pops change the stack alone; ApplyRenderTargets, or a
 * clear, then sends the difference between what is bound and the current set. Several tests
 * therefore apply a first set, push a second, create a CD3D9CallRecorder and apply again, so the
 * recorder sees the second step's calls alone. A random test replays such recordings over a small
 * model of the bindings. The later tests cover textures made as render targets: ownership of their
 * level surfaces, refused formats and recovery after a lost device.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/core/d3d9_call_recorder.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CDX9GraphicsDevice;
using zuno::CDX9Surface;
using zuno::CDX9Texture;
using Lines = std::vector<std::string>;

// A device inside a frame with four named 64x64 colour surfaces A to D and a depth surface Z, the frame's
// default set already applied.
class TargetStackTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        for (CDX9Surface*& surface : colors) {
            // Colour and depth surfaces come from the same call; what differs is the third
            // argument, 1 here and 5 for the depth surface.
            surface = device->CreateDepthStencilSurface(64, 64, 1, 0, 0, false);
            ASSERT_NE(surface, nullptr);
        }
        depth = device->CreateDepthStencilSurface(64, 64, 5, 0, 0, false);
        ASSERT_NE(depth, nullptr);
        ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    }

    void TearDown() override {
        if (device != nullptr) {
            // Sets a test left on the stack come off before the frame ends and before the surfaces
            // they name are released.
            while (device->GetCurrentTargetSet() != nullptr && device->GetTargetStackTop() > 6) {
                device->PopRenderTargets();
            }
            device->EndFrame();
            for (CDX9Surface* surface : colors) {
                // SetUp may have stopped at a failed assertion, which leaves the later entries
                // null.
                if (surface != nullptr) {
                    EXPECT_EQ(surface->Release(), 0);
                }
            }
            if (depth != nullptr) {
                EXPECT_EQ(depth->Release(), 0);
            }
        }
        GraphicsDeviceTest::TearDown();
    }

    // Names the Direct3D surfaces in the recorder's lines.
    void NameSurfaces(CD3D9CallRecorder& recorder) {
        // Names belong to one recorder, so a test that compares surface names has to call this
        // again for a new recorder.
        const char* names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i) recorder.Name(colors[i]->GetD3DSurface(), names[i]);
        recorder.Name(depth->GetD3DSurface(), "Z");
        const zuno::S_RENDER_TARGET_SET* defaults = device->GetDefaultTargetSet();
        recorder.Name(defaults->GetColorSurface(0)->GetD3DSurface(), "back");
        recorder.Name(defaults->GetDepthSurface()->GetD3DSurface(), "depth");
    }

    bool Push(std::initializer_list<int> indices, CDX9Surface* depthSurface = nullptr) {
        std::vector<CDX9Surface*> set;
        for (int i : indices) set.push_back(colors[i]);
        const auto count = static_cast<std::int32_t>(set.size());
        return depthSurface != nullptr
                   ? device->PushRenderTargetsWithDepth(set.data(), depthSurface, count, false)
                   : device->PushRenderTargets(set.data(), count, false);
    }

    CDX9GraphicsDevice* device = nullptr;
    std::array<CDX9Surface*, 4> colors = {};
    CDX9Surface* depth = nullptr;
};

TEST_F(TargetStackTest, SwappedPairIsUnboundAboveTheMovedSurfaceFirst) {
    ASSERT_TRUE(Push({0, 1}));
    device->ApplyRenderTargets();
    ASSERT_TRUE(Push({1, 0}));
    CD3D9CallRecorder recorder;
    NameSurfaces(recorder);
    device->ApplyRenderTargets();
    // The slots hold A, B and should hold B, A. Binding B at slot 0 straight away would leave it
    // at slots 0 and 1 together, so slot 1 is emptied first and given A last.
    EXPECT_EQ(recorder.CallsOf("SetRenderTarget"),
              (Lines{"SetRenderTarget(1, null)", "SetRenderTarget(0, B)", "SetRenderTarget(1, A)"}));
}

TEST_F(TargetStackTest, OneTargetOverTwoUnbindsTheSecondSlot) {
    ASSERT_TRUE(Push({0, 1}));
    device->ApplyRenderTargets();
    ASSERT_TRUE(Push({0}));
    CD3D9CallRecorder recorder;
    NameSurfaces(recorder);
    device->ApplyRenderTargets();
    // Slot 0 already holds A, so the stale B at slot 1 is all there is to change.
    EXPECT_EQ(recorder.CallsOf("SetRenderTarget"), Lines{"SetRenderTarget(1, null)"});
}

TEST_F(TargetStackTest, TheSameSetAgainSendsNothing) {
    ASSERT_TRUE(Push({0, 2}, depth));
    device->ApplyRenderTargets();
    ASSERT_TRUE(Push({0, 2}, depth));
    CD3D9CallRecorder recorder;
    device->ApplyRenderTargets();
    EXPECT_EQ(recorder.Calls(), Lines{});
}

TEST_F(TargetStackTest, PushesAndPopsMakeNoCallUntilTheNextDrawOrClear) {
    CD3D9CallRecorder recorder;
    NameSurfaces(recorder);
    ASSERT_TRUE(Push({0, 1}, depth));
    // This set is popped before anything is drawn, so no trace of it may show in the calls below.
    ASSERT_TRUE(device->PushRenderTarget(nullptr, true));
    device->PopRenderTargets();
    EXPECT_EQ(recorder.Calls(), Lines{});
    device->ClearView(zuno::kClearColor, 0, 1.0f);
    // The targets come before the viewport because setting render target 0 in Direct3D 9 resets
    // the viewport to the whole target; the clear comes last, when everything it depends on is in
    // place.
    EXPECT_EQ(recorder.Calls(),
              (Lines{"SetDepthStencilSurface(Z)", "SetRenderTarget(0, A)", "SetRenderTarget(1, B)",
                     "SetRenderState(194, 0)", "SetViewport(0, 0, 64, 64, 0, 1)",
                     "SetScissorRect(0, 0, 64, 64)", "Clear(1, 0x0, 1, 0)"}));
}

// Replays the recorded binding calls over what Direct3D had, checking each call on the way.
struct SBindingModel {
    // This is the default set as bound, so a test must apply that set before its first recording.
    // The state then carries over from one replay to the next.
    std::array<std::string, 4> slots = {"back", "null", "null", "null"};
    std::string depth = "depth";

    // False (with a failure) when a call rebinds what is bound already or binds a surface twice.
    bool Replay(const Lines& calls) {
        for (const std::string& line : calls) {
            char name[16] = {};
            unsigned slot = 0;
            // The name is read up to the closing bracket, at most 15 characters plus the
            // terminator in 16 bytes: "SetRenderTarget(1, null)" gives slot 1 and "null".
            if (std::sscanf(line.c_str(), "SetRenderTarget(%u, %15[^)])", &slot, name) == 2) {
                if (slots[slot] == name) {
                    ADD_FAILURE() << "redundant " << line;
                    return false;
                }
                slots[slot] = name;
                // Checked after each call and not just at the end, so a surface bound twice for a
                // moment fails too: starting from A, B, a first call that puts B at slot 0 is
                // caught. Empty slots may repeat.
                for (unsigned other = 0; other < 4; ++other) {
                    if (other != slot && slots[other] != "null" && slots[other] == slots[slot]) {
                        ADD_FAILURE() << slots[slot] << " bound at slots " << other << " and " << slot;
                        return false;
                    }
                }
            } else if (std::sscanf(line.c_str(), "SetDepthStencilSurface(%15[^)])", name) == 1) {
                if (depth == name) {
                    ADD_FAILURE() << "redundant " << line;
                    return false;
                }
                depth = name;
            }
        }
        // Other calls, such as SetViewport, match neither pattern and are passed over.
        return true;
    }
};

TEST_F(TargetStackTest, RandomPushesPopsAndAppliesBindExactlyTheCurrentSetWithMinimalCalls) {
    const char* names[] = {"A", "B", "C", "D"};
    // Seeds are fixed and printed with the step in failures, so a failing run can be repeated.
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        SBindingModel model;
        // The previous seed popped its sets without applying, so the default set is bound here to
        // match the fresh model.
        device->ApplyRenderTargets();
        // Counts this seed's own sets, which keeps the random pops from reaching the default set.
        int pushed = 0;
        for (int step = 0; step < 300; ++step) {
            // 0 to 2 push colour sets (1 with depth), 3 pushes through PushRenderTarget, 4 pops
            // and 5 applies. A push with the stack top at 200 or above, or a pop with nothing
            // pushed, ends up as an apply too.
            const int choice = static_cast<int>(random() % 6);
            if (choice <= 2 && device->GetTargetStackTop() < 200) {
                // 1 to 4 distinct surfaces in a random order, with or without depth.
                std::array<int, 4> order = {0, 1, 2, 3};
                std::shuffle(order.begin(), order.end(), random);
                const auto count = static_cast<std::int32_t>(1 + random() % 4);
                CDX9Surface* set[4];
                for (int i = 0; i < count; ++i) set[i] = colors[order[i]];
                const bool withDepth = choice == 1;
                ASSERT_TRUE(withDepth
                                ? device->PushRenderTargetsWithDepth(set, depth, count, random() % 2 == 0)
                                : device->PushRenderTargets(set, count, random() % 2 == 0));
                ++pushed;
            } else if (choice == 3 && device->GetTargetStackTop() < 200) {
                ASSERT_TRUE(device->PushRenderTarget(random() % 2 == 0 ? depth : nullptr, false));
                ++pushed;
            } else if (choice == 4 && pushed > 0) {
                device->PopRenderTargets();
                --pushed;
            } else {
                // A new recorder sees this apply alone; the model supplies what the earlier ones
                // left bound.
                CD3D9CallRecorder recorder;
                NameSurfaces(recorder);
                device->ApplyRenderTargets();
                ASSERT_TRUE(model.Replay(recorder.Calls())) << "seed " << seed << " step " << step;

                const zuno::S_RENDER_TARGET_SET* current = device->GetCurrentTargetSet();
                const auto count = static_cast<unsigned>(current->count);
                for (unsigned slot = 0; slot < count; ++slot) {
                    const CDX9Surface* wanted = current->GetColorSurface(slot);
                    // A wanted surface that is none of A to D is taken to be the default set's
                    // back buffer.
                    std::string name = "back";
                    for (int i = 0; i < 4; ++i) {
                        if (colors[i] == wanted) name = names[i];
                    }
                    EXPECT_EQ(model.slots[slot], name) << "seed " << seed << " step " << step;
                }
                // Slot 0 keeps its surface under a set without colour targets.
                for (unsigned slot = std::max(count, 1u); slot < 4; ++slot) {
                    // With 2 colour targets, slots 2 and 3 must be empty; with none, the check
                    // starts at slot 1.
                    EXPECT_EQ(model.slots[slot], "null") << "seed " << seed << " step " << step;
                }
                // A set without depth must unbind the depth surface, not leave the last one in
                // place.
                const CDX9Surface* wantedDepth =
                    current->hasDepth != 0 ? current->GetDepthSurface() : nullptr;
                EXPECT_EQ(model.depth, wantedDepth == nullptr ? "null"
                                       : wantedDepth == depth ? "Z"
                                                              : "depth")
                    << "seed " << seed << " step " << step;
            }
        }
        while (pushed-- > 0) device->PopRenderTargets();
    }
}

// ---- render-target textures ------------------------------------------------------------------------------

TEST_F(TargetStackTest, RenderTargetTextureSurfacesSurviveExtraReleasesUntilTheTextureGoes) {
    CDX9Texture* texture = device->CreateRenderTarget(32, 16, 2, 1, 0, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetRefCount(), 1);
    EXPECT_TRUE(texture->IsInList());
    EXPECT_EQ(texture->GetRecord()->sampler.srgbRead, 1);
    CDX9Surface* levels = texture->GetSurfaces();
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels[0].GetWidth(), 32);
    EXPECT_EQ(levels[1].GetWidth(), 16);
    EXPECT_EQ(levels[1].GetHeight(), 8);
    EXPECT_EQ(levels[0].GetSrgb(), 1);

    CDX9Surface* level0 = &levels[0];
    for (int i = 0; i < 3; ++i) {
        // The texture keeps its level surfaces alive, so surplus releases stop at 1 instead of
        // destroying a surface the texture still uses.
        level0->Release();
        EXPECT_EQ(level0->GetRefCount(), 1) << i;
    }
    ASSERT_TRUE(device->PushColorTargetsAndClear(&level0, 1, true, zuno::kClearColor, 0xFF00FF00u));
    device->PopRenderTargets();
    // A push and its pop must leave the surface's count as it was.
    EXPECT_EQ(level0->GetRefCount(), 1);
    EXPECT_EQ(texture->Release(), 0);
}

TEST_F(TargetStackTest, RenderTargetRefusesFormatsTheAdapterCannotRenderTo) {
    EXPECT_EQ(device->CreateRenderTarget(32, 32, 1, 6, 0, 0), nullptr);  // DXT1
    EXPECT_EQ(device->CreateRenderTarget(32, 32, 1, 9, 0, 0), nullptr);  // no Direct3D format
    EXPECT_EQ(device->CreateRenderTarget(32, 32, 1, 2, 0, 1), nullptr);  // R32F cannot write sRGB
    // Zero levels and a zero width are refused as well, with a format that otherwise works.
    EXPECT_EQ(device->CreateRenderTarget(32, 32, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(device->CreateRenderTarget(0, 32, 1, 1, 0, 0), nullptr);
}

// A lost device's reset gives render-target textures new Direct3D textures and level surfaces, through the
// hook (option bit 0) or directly.
TEST_F(GraphicsDeviceTest, RenderTargetTexturesComeBackAfterALostDeviceReset) {
    for (std::uint32_t options : {0u, 1u}) {
        zuno::S_DX9_GD_CREATE_PARAM param = GameCreateParam();
        param.optionFlags = options;
        CDX9GraphicsDevice* device = MakeDevice(param);
        ASSERT_NE(device, nullptr);
        CDX9Texture* texture = device->CreateRenderTarget(64, 32, 2, 33, 0, 0);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(d3d9::LoseDevice(device->GetD3DDevice()));
        d3d9::AllowDeviceReset(device->GetD3DDevice());
        // The reset happens inside Present: the device was lost and then allowed to reset, and it
        // must no longer report itself lost afterwards.
        device->Present();
        ASSERT_FALSE(device->IsDeviceLost()) << options;

        d3d9::IDirect3DTexture9* d3dTexture = texture->GetD3DTexture();
        ASSERT_NE(d3dTexture, nullptr) << options;
        // Direct3D 9 wants default-pool resources released before a reset, so the usage and pool
        // show that a real render target was made again. Level 1 of a texture 64 wide is 32 wide.
        d3d9::D3DSURFACE_DESC desc{};
        ASSERT_EQ(d3dTexture->GetLevelDesc(1, &desc), d3d9::D3D_OK);
        EXPECT_EQ(desc.Width, 32u);
        EXPECT_EQ(desc.Format, d3d9::D3DFMT_X8R8G8B8);
        EXPECT_EQ(desc.Usage, d3d9::D3DUSAGE_RENDERTARGET);
        EXPECT_EQ(desc.Pool, d3d9::D3DPOOL_DEFAULT);
        for (int level = 0; level < 2; ++level) {
            d3d9::IDirect3DSurface9* expected = nullptr;
            ASSERT_EQ(d3dTexture->GetSurfaceLevel(static_cast<d3d9::UINT>(level), &expected), d3d9::D3D_OK);
            EXPECT_EQ(texture->GetSurfaces()[level].GetD3DSurface(), expected) << options;
            // GetSurfaceLevel added a reference, which has to be given back or the surface would
            // outlive its texture.
            expected->Release();
        }
        CDX9Surface* level0 = &texture->GetSurfaces()[0];
        // The clear flags are 0 here, so the push below makes the frame's one clear.
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        ASSERT_TRUE(device->PushColorTargetsAndClear(&level0, 1, true, zuno::kClearColor, 0xFF0000FFu));
        device->PopRenderTargets();
        device->EndFrame();
        device->Present();
        // Present has closed the frame, so its log is now the last one.
        const d3d9::CFrameLog& frame = d3d9::GetLastFrameLog(device->GetD3DDevice());
        ASSERT_EQ(frame.Clears().size(), 1u);
        EXPECT_EQ(frame.Bindings(frame.Clears()[0]).renderTargets[0], level0->GetD3DSurface());
        EXPECT_EQ(texture->Release(), 0);
        EXPECT_EQ(device->Release(), 0);
    }
}

// A sampler still holding a render-target texture across a reset is given the texture's new Direct3D
// texture, never the one the reset released.
TEST_F(GraphicsDeviceTest, ResetBindsARenderTargetTexturesNewDirect3DTexture) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    CDX9Texture* texture = device->CreateRenderTarget(64, 64, 1, 1, 0, 0);
    ASSERT_NE(texture, nullptr);
    // The test does not set sampler 4 again after this, so the device itself has to swap in the
    // new Direct3D texture.
    device->SetTexture(4, texture->GetRecord());
    ASSERT_TRUE(d3d9::LoseDevice(device->GetD3DDevice()));
    d3d9::AllowDeviceReset(device->GetD3DDevice());
    device->Present();
    ASSERT_FALSE(device->IsDeviceLost());
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    ASSERT_TRUE(device->Begin2D());
    const float corners[8] = {0, 0, 8, 0, 0, 8, 8, 8};
    const float texCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const std::uint32_t colors[4] = {~0u, ~0u, ~0u, ~0u};
    ASSERT_TRUE(device->AddImmediateQuad(corners, texCoords, colors, 0.0f));
    // The quad is batched, and flushing turns it into the draw the log must show. The frame is
    // still open, so the current log is read and not the last one.
    device->FlushImmediate();
    const d3d9::CFrameLog& frame = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    ASSERT_EQ(frame.Draws().size(), 1u);
    EXPECT_EQ(frame.Textures(frame.Draws()[0]).textures[4], texture->GetD3DTexture());
    device->EndFrame();
    EXPECT_EQ(texture->Release(), 0);
}

}  // namespace
}  // namespace zuno_test
