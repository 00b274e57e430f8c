// The stage's sky and sea through the battle frame on the sample content: each view's part of the frame log
// holds the sky quad and one instanced draw per visible copy of the water patch, clipped by its plane, and
// one view's water refracts the picture it is drawn into; no draw of the frame holds one surface on two
// target slots; the water height answers the base height over the sea; the battle's end joins the water
// tile's worker.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "math/math_constants.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_stream.h"
#include "game/battle/stage_frame_driver.h"
#include "game/stage/ocean_surface.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_sky_shader.h"
#include "platform/win32/win32_thread.h"
#include "tools/content/sample_stage_water.h"
#include "draw2d/tagged_pool.h"

namespace {

using S = CStateBattle;
using ViewKey = std::tuple<unsigned long, unsigned long, unsigned long, unsigned long>;

// The water tile's workers and the system's first 15 characters of their name.
constexpr std::int32_t kWaterWorkers = 1;
constexpr char kWaterWorkerName[] = "CChoppyWaterTil";
// The base height of the still water, and the one copy of the sample's sea: its patch centred on the region.
constexpr float kBaseHeight = 10.0f;
constexpr float kSeaCentre[2] = {-content::kSampleSeaTile / 2.0f, content::kSampleSeaTile / 2.0f};
constexpr int kWatchedFrames = 30;

// The ends of the water tile's worker threads, counted on the ending thread.
struct SWorkerEnds {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};
SWorkerEnds g_workerEnds;

void CountWaterWorkerEnd() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return;
    if (std::strcmp(name, kWaterWorkerName) != 0) return;
    {
        std::lock_guard<std::mutex> lock(g_workerEnds.mutex);
        ++g_workerEnds.count;
    }
    g_workerEnds.ended.notify_all();
}

// One view's sky and water draws in a frame.
struct SViewDraws {
    int sky = 0;
    int water = 0;
    // Each water draw's copy: its centre from the instance stream.
    std::vector<zuno::S_VECTOR4> centres;
    // Water draws that sampled the picture the scene is drawn into.
    int refractingThePicture = 0;
};

class BattleWaterRunTest : public CBattlePlayFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        CBattlePlayFixture::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_workerEnds.mutex);
            g_workerEnds.count = 0;
        }
        win32::SetThreadEndHookForTest(&CountWaterWorkerEnd);
    }

    void TearDown() override {
        win32::SetThreadEndHookForTest(nullptr);
        CBattlePlayFixture::TearDown();
    }

    static int WorkerEnds() {
        std::lock_guard<std::mutex> lock(g_workerEnds.mutex);
        return g_workerEnds.count;
    }

    // Player p's leader beside the sea's eastern shore at (500, z), its follow camera 600 units east of it
    // and looking west over the water.
    static void LookWestOverTheSea(std::int32_t p, float z) {
        MovePlayerUnit(static_cast<std::uint32_t>(p), 500.0f, z);
        if (::testing::Test::HasFatalFailure()) return;
        CCameraDirector* director = GetBattleManager()->cameraDirector;
        ASSERT_NE(director, nullptr);
        director->ResetPlayerCameras(p, PlayerUnit(static_cast<std::uint32_t>(p)), 16.0f / 9.0f, nullptr);
        CFollowCamera& follow = director->GetPlayerCameraSet(p)->followCamera;
        for (float* copy : {follow.current, follow.smoothed, follow.target, follow.previousTarget}) {
            copy[CFollowCamera::kYaw] = -kMathPi / 2.0f;
            copy[CFollowCamera::kDistance] = 600.0f;
        }
    }

    // The frame's sky and water draws by the viewport they were drawn in.
    static std::map<ViewKey, SViewDraws> DrawsByView(const d3d9::CFrameLog& log,
                                                     const CStageEnvironment& environment,
                                                     const d3d9::IDirect3DBaseTexture9* picture) {
        std::map<ViewKey, SViewDraws> views;
        const d3d9::IDirect3DVertexBuffer9* quad = environment.skyShader->quad->GetBuffer();
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            const d3d9::SBindingBlock& bindings = log.Bindings(draw);
            // A surface on two slots would be written twice by one draw.
            for (std::size_t a = 0; a < d3d9::kMaxRenderTargets; ++a) {
                for (std::size_t b = a + 1; b < d3d9::kMaxRenderTargets; ++b) {
                    EXPECT_TRUE(bindings.renderTargets[a] == nullptr ||
                                bindings.renderTargets[a] != bindings.renderTargets[b])
                        << "draw " << (&draw - log.Draws().data()) << " binds one surface on slots " << a
                        << " and " << b;
                }
            }
            const d3d9::D3DVIEWPORT9& port = bindings.viewport;
            const ViewKey key{port.X, port.Y, port.Width, port.Height};
            if (bindings.streams[0].buffer == quad) {
                SViewDraws& view = views[key];
                ++view.sky;
                EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
                EXPECT_EQ(draw.primitiveCount, 2u);
                continue;
            }
            if (bindings.streams[1].frequency != (d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u)) continue;
            SViewDraws& view = views[key];
            ++view.water;
            const d3d9::STextureBlock& textures = log.Textures(draw);
            if (std::find(std::begin(textures.textures), std::end(textures.textures), picture) !=
                std::end(textures.textures))
                ++view.refractingThePicture;
            // The patch repeats from stream 0 for the one copy stream 1 gives, inside the water's clip plane.
            EXPECT_EQ(bindings.streams[0].frequency, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | 1u);
            EXPECT_EQ(draw.kind, d3d9::EDrawKind::IndexedPrimitive);
            EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
            EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_CLIPPLANEENABLE), 1u);
            const float* plane = bindings.clipPlanes[0];
            EXPECT_TRUE(plane[0] != 0.0f || plane[1] != 0.0f || plane[2] != 0.0f || plane[3] != 0.0f);
            zuno::S_VECTOR4 centre{};
            const std::span<const d3d9::BYTE> instance = log.StreamBytes(draw, 1);
            if (instance.size() >= 12) std::memcpy(&centre, instance.data(), 12);
            view.centres.push_back(centre);
        }
        return views;
    }
};

TEST_P(BattleWaterRunTest, EachViewDrawsTheSkyAndTheSeaAndTheBattleEndJoinsTheWaterWorker) {
    const int views = GetParam();
    LoadBattle(views);
    if (HasFatalFailure()) return;
    // The sample stage's row asks for a sky and water; its colour file replaced the default colours.
    CStageEnvironment* environment = GetStageEnvironment();
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->skyDrawable, 1);
    EXPECT_EQ(environment->waterDrawable, 1);
    ASSERT_NE(environment->skyShader, nullptr);
    ASSERT_NE(environment->ocean, nullptr);
    EXPECT_EQ(environment->waterColourA.x, content::kSampleWaterColourA[0]);
    EXPECT_EQ(environment->waterColourB.z, content::kSampleWaterColourB[2]);

    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    if (HasFatalFailure()) return;
    PlayUntilItPlays();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the battle water run");
    if (views == 2) GetBattleManager()->SetTwoViewMode(1, PlayerUnit(1));
    // Away from the camera-zone object's reach, so that the follow cameras hold the views.
    for (std::int32_t p = 0; p < views; ++p) {
        LookWestOverTheSea(p, 5000.0f + 1500.0f * static_cast<float>(p));
        if (HasFatalFailure()) return;
    }

    // The players' viewports: the whole screen, or its halves.
    std::set<ViewKey> playerViewports;
    for (std::int32_t p = 0; p < views; ++p) {
        const GameViewport& port = GetGameSystemManager()->playerViews[p].viewport;
        playerViewports.insert({static_cast<unsigned long>(port.x), static_cast<unsigned long>(port.y),
                                static_cast<unsigned long>(port.width), static_cast<unsigned long>(port.height)});
    }
    ASSERT_EQ(static_cast<int>(playerViewports.size()), views);
    // The picture the views are drawn into, which the frame then lays over the screen.
    const CStageFrameDriver* driver = GetStageFrameDriver();
    ASSERT_TRUE(driver != nullptr && driver->targetSet != nullptr && driver->targetSet->payload != nullptr);
    const d3d9::IDirect3DBaseTexture9* picture = driver->targetSet->payload->GetD3DTexture();
    for (int frame = 0; frame < kWatchedFrames; ++frame) {
        Frame();
        ASSERT_EQ(VisibleStateId(), S::kId);
        const std::map<ViewKey, SViewDraws> drawn = DrawsByView(LastFrame(), *environment, picture);
        if (HasFailure()) FAIL() << "frame " << frame;
        // Every view draws the sky once and the sea's one copy once, at the still water over the region.
        std::set<ViewKey> drawnViewports;
        for (const auto& entry : drawn) drawnViewports.insert(entry.first);
        ASSERT_EQ(drawnViewports, playerViewports) << "frame " << frame;
        for (const auto& [port, view] : drawn) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " viewport " << std::get<0>(port) << ","
                                            << std::get<1>(port));
            EXPECT_EQ(view.sky, 1);
            ASSERT_EQ(view.water, 1);
            // Two players' water keeps the refraction texture it was given.
            if (views == 1) {
                EXPECT_EQ(view.refractingThePicture, 1);
            }
            EXPECT_EQ(view.centres[0].x, kSeaCentre[0]);
            EXPECT_EQ(view.centres[0].y, kBaseHeight);
            EXPECT_EQ(view.centres[0].z, kSeaCentre[1]);
        }
    }
    // The last view drawn counted the copies it drew.
    EXPECT_EQ(environment->ocean->copyCount, 1);
    // Over the sea the water stands at the base height; the field has none.
    EXPECT_EQ(environment->GetWaterHeightAt({kSeaCentre[0], 0.0f, kSeaCentre[1], 1.0f}), kBaseHeight);
    EXPECT_EQ(environment->GetWaterHeightAt({-100.0f, 500.0f, 9900.0f, 1.0f}), kBaseHeight);
    EXPECT_EQ(environment->GetWaterHeightAt({3000.0f, 0.0f, 3000.0f, 1.0f}), COceanSurface::kNoWater);

    // The battle is decided; the session end releases the environment and joins the tile's worker.
    EXPECT_EQ(WorkerEnds(), 0) << "the water worker ran through the battle";
    GetProgressRecord()->battle.progressFlags |= S::kBattleDecidedA;
    for (int frame = 0; frame < 120 && VisibleStateId() != S::kSessionEndId; ++frame) Frame();
    ASSERT_EQ(VisibleStateId(), S::kSessionEndId);
    EXPECT_EQ(GetStageEnvironment(), nullptr);
    // The worker signals its end before it reports it here: a bounded wait for the report.
    std::unique_lock<std::mutex> lock(g_workerEnds.mutex);
    EXPECT_TRUE(g_workerEnds.ended.wait_for(lock, std::chrono::seconds(30),
                                            [] { return g_workerEnds.count >= kWaterWorkers; }));
    EXPECT_EQ(g_workerEnds.count, kWaterWorkers);
}

INSTANTIATE_TEST_SUITE_P(Views, BattleWaterRunTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneView") : std::string("TwoViews");
                         });

}  // namespace
