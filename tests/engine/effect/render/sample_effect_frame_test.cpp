// What the game's effect manager does with a playing effect each frame, on the sample fountain and the
// headless device: step its containers, open the display list with the view's camera, register the effect,
// close the frame and draw it with the engine effect shader.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_format.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/effect/effect.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_object.h"
#include "engine/effect/effect_random.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/render/effect_display_list.h"
#include "engine/effect/render/zuno_effect_shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/camera.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/effect/render/sample_effect_fixture.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"

namespace {

using Lines = std::vector<std::string>;

class SampleEffectFrameTest : public SampleEffectDeviceTest {
protected:
    void SetUp() override {
        SampleEffectDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        LoadSample("fountain");
        if (HasFatalFailure()) return;
        // Looking at the fountain from 5 m, a little above it, through the stencil bits the list keeps for
        // effects.
        MakeList({0.0f, 1.0f, 5.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
        if (HasFatalFailure()) return;
        list->stencilSwitch = 1;
        list->stencilMask = 0xF8;
        zuno::EffectRandom::SetSeed(99);
    }

    // The manager's step: a playing container's time runs, it starts at its start time, and a started
    // container's emitters step.
    void Step(float dt) {
        for (std::uint32_t i = 0; i < effect->GetContainerCount(); ++i) {
            zuno::CEffectContainer* container = effect->GetContainer(i);
            if ((container->playFlags & zuno::CEffectContainer::kPlaying) == 0) continue;
            container->time += dt;
            if (container->time >= container->startTime)
                container->playFlags |= zuno::CEffectContainer::kStarted;
            if ((container->playFlags & zuno::CEffectContainer::kStarted) == 0) continue;
            for (std::uint32_t e = 0; e < container->emitterCount; ++e) container->emitters[e]->Update(dt);
        }
    }

    struct DrawnFrame {
        Lines calls;
        std::vector<float> depths;  // of the drawn quads, in draw order
        bool drew;
    };
    // One frame of the effect layer: collected into the list while it is the system's current one, then
    // drawn with the engine effect shader.
    DrawnFrame CollectAndDraw() {
        DrawnFrame out{};
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        list->AddRef();
        effects->currentDisplayList = list;
        EXPECT_TRUE(list->BeginFrame(&camera, nullptr, nullptr));
        list->RegisterEffectObject(effect);
        list->EndFrame(effects->GetDrawContext());
        effects->currentDisplayList = nullptr;
        list->Release();

        EXPECT_TRUE(device->BeginFrame(0, 0, 1.0f));
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
        const std::size_t before = log.Draws().size();
        d3d9::EnableCallLog(d3d, true);
        out.drew = list->Draw(effects->GetDrawContext(), shader, nullptr);
        d3d9::EnableCallLog(d3d, false);
        out.calls = d3d9::TakeCallLog(d3d);
        const zuno::S_EFFECT_DISPLAY_FRAME* frame = list->CurrentFrame();
        for (std::size_t d = before; d < log.Draws().size(); ++d) {
            const d3d9::SDrawRecord& draw = log.Draws()[d];
            // The quad's centre, in front of the camera by minus its view z.
            float centre[3] = {};
            for (std::uint32_t v = 0; v < 4; ++v) {
                const zuno::S_EFFECT_VERTEX& vertex = frame->vertices[draw.firstVertex + v];
                centre[0] += vertex.x / 4;
                centre[1] += vertex.y / 4;
                centre[2] += vertex.z / 4;
            }
            const zuno::S_MATRIX44& m = camera.view;
            out.depths.push_back(
                -(centre[0] * m.m[0][2] + centre[1] * m.m[1][2] + centre[2] * m.m[2][2] + m.m[3][2]));
        }
        device->EndFrame();
        return out;
    }

    static std::size_t Count(const Lines& calls, const char* prefix) {
        std::size_t n = 0;
        for (const std::string& line : calls) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(SampleEffectFrameTest, TheFountainsLiveParticlesAreDrawnBackToFrontUntilItHasFinished) {
    constexpr float kStep = 1.0f / 60.0f;
    // Two buckets of the list's logarithmic depth: quads of one bucket keep their registration order.
    const float bucketSlack = std::exp2(2.0f * zuno::EffectLinearLog2(100.0f / 0.5f) / 8192.0f);
    device->SetBlendState(0x1100);
    device->SetDepthWriteEnable(1);
    device->SetAlphaBlendEnable(0, 0);
    std::size_t drawnAtAll = 0;
    for (int f = 0; f < 60; ++f) {
        Step(kStep);
        const std::uint32_t live = effect->CountParticles();
        const DrawnFrame frame = CollectAndDraw();
        SCOPED_TRACE(f);
        ASSERT_EQ(frame.depths.size(), live) << "every live particle is in view";
        EXPECT_EQ(Count(frame.calls, "DrawPrimitive("), live);
        if (live != 0) {
            EXPECT_TRUE(frame.drew);
            EXPECT_EQ(Count(frame.calls, "LockVertexBuffer("), 1u);
        }
        for (std::size_t q = 1; q < frame.depths.size(); ++q)
            EXPECT_LE(frame.depths[q], frame.depths[q - 1] * bucketSlack) << "quad " << q;
        EXPECT_EQ(device->GetBlendState(), 0x1100u);
        EXPECT_EQ(device->GetDepthWriteEnable(), 1);
        EXPECT_EQ(device->GetAlphaBlendEnable(0), 0);
        EXPECT_EQ(manager->viewBlock, &manager->defaultView);
        drawnAtAll += live;
    }
    EXPECT_GT(drawnAtAll, 0u);

    effect->GetContainer(0)->StopEmission();
    int frames = 0;
    while (!effect->GetContainer(0)->IsFinished() && frames++ < 600) Step(kStep);
    ASSERT_TRUE(effect->GetContainer(0)->IsFinished());
    const DrawnFrame last = CollectAndDraw();
    EXPECT_EQ(Count(last.calls, "DrawPrimitive("), 0u);
    EXPECT_TRUE(last.depths.empty());
}

}  // namespace
