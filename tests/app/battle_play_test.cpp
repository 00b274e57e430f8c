// The battle as a player meets it: the application over the sample content loads a battle, state 11 plays
// it headless with 400 units, and the device's frame log and the states reached tell what happened.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/effect/render/effect_primitive.h"
#include "engine/core/dx9_shader.h"
#include "engine/render/lsp_shadow_mapper.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_program_entry.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/swing_chain.h"
#include "game/render/battle_intro_sequence.h"
#include "game/render/character_material_setup.h"
#include "game/data/game_database.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "game/render/post_effect_controller.h"
#include "game/render/post_effect_param_set.h"
#include "game/render/screen_target_pool.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_area_data.h"
#include "tools/content/model_writer.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_stage_sky.h"
#include "draw2d/tagged_pool.h"
#include "ui/fx/screen_fx_manager.h"

namespace {

using S = CStateBattle;

constexpr std::int32_t kMenuLoadId = 29;
constexpr std::int32_t kMainMenuId = 23;

class BattlePlayTest : public CBattlePlayFixture, public ::testing::WithParamInterface<int> {};

// The viewports of the frame's draws of the sample sky: a quad whose first corner stands at (-e, 0, e) for
// the sky's extent e.
std::set<std::vector<unsigned long>> SkyViewports(const d3d9::CFrameLog& log) {
    std::set<std::vector<unsigned long>> viewports;
    for (const d3d9::SDrawRecord& draw : log.Draws()) {
        const std::span<const std::uint8_t> bytes = log.StreamBytes(draw, 0);
        const std::size_t at =
            static_cast<std::size_t>(draw.baseVertexIndex + static_cast<std::int32_t>(draw.firstVertex)) *
            log.StreamStride(draw, 0);
        float corner[3] = {};
        if (at + sizeof corner > bytes.size()) continue;
        std::memcpy(corner, bytes.data() + at, sizeof corner);
        if (corner[0] != -content::kSampleSkyExtent || corner[1] != 0.0f || corner[2] != content::kSampleSkyExtent)
            continue;
        const d3d9::D3DVIEWPORT9& viewport = log.Bindings(draw).viewport;
        viewports.insert({viewport.X, viewport.Y, viewport.Width, viewport.Height});
    }
    return viewports;
}

// The frame's full-screen post-effect passes: strips of two triangles that read the battle's scene target
// (a view's normal chain) or a pooled screen target (a one-shot chain's).
int PostPasses(const d3d9::CFrameLog& log) {
    std::set<const void*> sources;
    const CStageFrameDriver* driver = GetStageFrameDriver();
    if (driver != nullptr && driver->targetSet != nullptr && driver->targetSet->payload != nullptr)
        sources.insert(driver->targetSet->payload->GetRecord()->texture);
    for (std::int32_t i = 0; PlainTargetPool != nullptr && i < PlainTargetPool->GetNodeCount(); ++i) {
        if (const zuno::CDX9Texture* target = PlainTargetPool->GetNodes()[i].payload)
            sources.insert(target->GetRecord()->texture);
    }
    return static_cast<int>(std::count_if(log.Draws().begin(), log.Draws().end(), [&](const d3d9::SDrawRecord& d) {
        return d.type == d3d9::D3DPT_TRIANGLESTRIP && d.primitiveCount == 2 &&
               sources.contains(log.Textures(d).textures[0]);
    }));
}

// The frame's draws of effect primitives with one of the shared effect textures (slot 0's): the sample's
// sprites draw with the first. The world's layers draw with the depth test, the screen layer without; a depth
// filter of -1 takes both.
int EffectDraws(const d3d9::CFrameLog& log, std::uint32_t texture, int depthTest = -1) {
    const CEffectManager* effects = GetEffectManager();
    const auto* shared =
        effects != nullptr ? dynamic_cast<const zuno::CEffectTextureList*>(effects->slots[0].textureSet) : nullptr;
    if (shared == nullptr || texture >= shared->list.count) return 0;
    const void* drawn = shared->list.textures[texture]->texture;
    return static_cast<int>(std::count_if(log.Draws().begin(), log.Draws().end(), [&](const d3d9::SDrawRecord& d) {
        return log.Textures(d).textures[0] == drawn &&
               (depthTest < 0 || (log.RenderState(d, d3d9::D3DRS_ZENABLE) != 0) == (depthTest != 0));
    }));
}
constexpr std::uint32_t kSpriteTexture = 0;

// The Direct3D programs character shader `index` has made so far, vertex and pixel alike.
std::set<const void*> CharacterShaderPrograms(std::int32_t index) {
    std::set<const void*> programs;
    const CCharacterMaterialSetup* setup = GetCharacterMaterialSetup();
    const zuno::CShader* shader = setup != nullptr ? setup->shaderSet.GetShader(index) : nullptr;
    if (shader == nullptr || shader->archive == nullptr) return programs;
    const zuno::S_SHADER_FILE_HEADER& header = shader->archive->Header();
    for (std::uint32_t i = 0; i < header.vertexProgramCount && shader->vertexPrograms != nullptr; ++i) {
        const zuno::CShaderProgramEntry* entry = shader->vertexPrograms[i];
        if (entry != nullptr && entry->program != nullptr)
            programs.insert(static_cast<const zuno::CDX9HLVertexShader*>(entry->program)->GetD3DShader());
    }
    for (std::uint32_t i = 0; i < header.pixelProgramCount && shader->pixelPrograms != nullptr; ++i) {
        const zuno::CShaderProgramEntry* entry = shader->pixelPrograms[i];
        if (entry != nullptr && entry->program != nullptr)
            programs.insert(static_cast<const zuno::CDX9HLPixelShader*>(entry->program)->GetD3DShader());
    }
    return programs;
}
// The sample characters' drawn parts name technique "STD", which the character shader tables give to shader 7.
constexpr std::int32_t kStandardCharacterShader = 7;

// Per view, the frame's draws of the units' drawn parts: through character shader 7's programs, which take
// the part's bone matrices as 3 x 4 rows from vertex register 12, the first bone's placing the part where
// one of the battle's units stands, into the view's own viewport.
std::vector<int> UnitDrawsPerView(const d3d9::CFrameLog& log, int views) {
    const std::set<const void*> programs = CharacterShaderPrograms(kStandardCharacterShader);
    std::vector<std::pair<float, float>> places;
    for (const CUnit* unit = GetBattleManager()->unitManager->pool.activeHead; unit != nullptr;
         unit = unit->poolNext)
        places.emplace_back(unit->position.x, unit->position.z);
    std::vector<int> draws(static_cast<std::size_t>(views), 0);
    auto constants = std::make_unique<d3d9::SShaderConstants>();
    for (const d3d9::SDrawRecord& draw : log.Draws()) {
        const d3d9::SBindingBlock& bound = log.Bindings(draw);
        if (programs.count(bound.vertexShader) == 0 || programs.count(bound.pixelShader) == 0) continue;
        log.GetConstants(draw, constants.get());
        const float x = constants->vertexFloat[12][3];
        const float z = constants->vertexFloat[14][3];
        if (std::none_of(places.begin(), places.end(), [&](const std::pair<float, float>& place) {
                return std::fabs(place.first - x) < 1.0f && std::fabs(place.second - z) < 1.0f;
            }))
            continue;
        for (int v = 0; v < views; ++v) {
            const GameViewport& view = GetGameSystemManager()->playerViews[v].viewport;
            if (static_cast<std::int32_t>(bound.viewport.X) == view.x &&
                static_cast<std::int32_t>(bound.viewport.Width) == view.width)
                ++draws[static_cast<std::size_t>(v)];
        }
    }
    return draws;
}

// Per view, the primitives the view's shadow pass drew into the shadow map (the battle's only casters are its
// units). A view's shadow pass runs just before its scene draws.
std::vector<int> ShadowCastersPerView(const d3d9::CFrameLog& log, int views) {
    std::vector<int> casters(static_cast<std::size_t>(views), 0);
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr || settings->shadowTexture == nullptr ||
        settings->shadowTexture->GetSurfaces() == nullptr)
        return casters;
    const d3d9::IDirect3DSurface9* map = settings->shadowTexture->GetSurfaces()->GetD3DSurface();
    int pending = 0;
    for (const d3d9::SDrawRecord& draw : log.Draws()) {
        const d3d9::SBindingBlock& bound = log.Bindings(draw);
        if (bound.depthStencil == map) {
            if (bound.vertexShader != nullptr && draw.primitiveCount > 0) ++pending;
            continue;
        }
        for (int v = 0; v < views && pending > 0; ++v) {
            const GameViewport& view = GetGameSystemManager()->playerViews[v].viewport;
            if (static_cast<std::int32_t>(bound.viewport.X) == view.x &&
                static_cast<std::int32_t>(bound.viewport.Width) == view.width) {
                casters[static_cast<std::size_t>(v)] += pending;
                pending = 0;
            }
        }
    }
    return casters;
}

// Per view, the draws into the view that sample the shadow map (the stage receives the units' shadows).
std::vector<int> ShadowReceiversPerView(const d3d9::CFrameLog& log, int views) {
    std::vector<int> receivers(static_cast<std::size_t>(views), 0);
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr || settings->shadowTexture == nullptr) return receivers;
    const d3d9::IDirect3DBaseTexture9* map = settings->shadowTexture->GetRecord()->texture;
    for (const d3d9::SDrawRecord& draw : log.Draws()) {
        const d3d9::STextureBlock& bound = log.Textures(draw);
        if (std::find(std::begin(bound.textures), std::end(bound.textures), map) == std::end(bound.textures))
            continue;
        const d3d9::SBindingBlock& targets = log.Bindings(draw);
        for (int v = 0; v < views; ++v) {
            const GameViewport& view = GetGameSystemManager()->playerViews[v].viewport;
            if (static_cast<std::int32_t>(targets.viewport.X) == view.x &&
                static_cast<std::int32_t>(targets.viewport.Width) == view.width)
                ++receivers[static_cast<std::size_t>(v)];
        }
    }
    return receivers;
}

// What the model draw manager has handed out: instances, then palettes of each size.
std::vector<std::uint32_t> ModelsInUse() {
    const CModelDrawManager* models = GetModelDrawManager();
    if (models == nullptr) return {};
    return {models->instancePool.activeCount, models->palettePools[0].activeCount,
            models->palettePools[1].activeCount, models->palettePools[2].activeCount};
}

// Every unit of the battle stands on a model of its own: an instance with its body part, its cloth and a bone
// map and, once frames have run, the bone matrices its motion step composed. The sample type's units take a
// swing chain while the battle's pool has one, and once posed it lies on the model's swing run.
static_assert(content::SSampleSwingRun::kFirstBone == CSwingChain::kFirstBone &&
              content::SSampleSwingRun::kBones == CSwingChain::kPointCount);
void ExpectUnitsOnRealModels(bool composed) {
    const CUnitManager* units = GetBattleManager()->unitManager;
    int count = 0;
    int modelled = 0;
    int posed = 0;
    int clothed = 0;
    int stepped = 0;
    int chained = 0;
    int placed = 0;
    int secondRows = 0;
    const CGameDatabase* database = GetGameDatabase();
    for (const CUnit* unit = units->pool.activeHead; unit != nullptr; unit = unit->poolNext, ++count) {
        // The sample unit type's id, its model's id, lies in the second unit tables.
        if (unit->identity.typeId == content::SSampleUnit::kType && unit->model.modelId == unit->identity.typeId &&
            unit->model.characterRow == database->GetCharacterRow(unit->identity.typeId) &&
            unit->model.modelRow == database->GetCharacterRow2(unit->identity.typeId) &&
            unit->model.characterRow != nullptr && unit->model.modelRow != nullptr)
            ++secondRows;
        const auto* instance = static_cast<const CModelInstance*>(unit->model.instance);
        if (instance == nullptr || instance->parts[0] == nullptr || !unit->model.IsPoseable()) continue;
        ++modelled;
        if (instance->binding.current != nullptr) ++posed;
        // The sample model carries cloth: its part objects were set up with a cloth set each.
        if (instance->parts[0]->clothSet != nullptr) ++clothed;
        // Their drawn part's cloth steps went through the model channel.
        if ((instance->stateFlags & CModelInstance::kStateClothQueued) != 0) ++stepped;
        if (const CSwingChain* chain = unit->model.swingChain) {
            ++chained;
            if (chain->initialised != 0 && unit->model.BoneCount() >= CSwingChain::kBonesNeeded) ++placed;
        }
    }
    EXPECT_GT(count, 0);
    static_assert(content::SSampleUnit::kType >= CGameDatabase::kSecondTableFirstId);
    EXPECT_EQ(secondRows, count);
    EXPECT_EQ(modelled, count);
    EXPECT_EQ(clothed, count);
    EXPECT_EQ(chained, std::min(count, static_cast<int>(BattleSwingChains.capacity)));
    if (composed) {
        EXPECT_EQ(posed, count);
        EXPECT_EQ(stepped, count);
        EXPECT_EQ(placed, chained);
    }
}

TEST_P(BattlePlayTest, SixHundredFramesFromTheOpeningThroughPlayToTheFadedEnd) {
    const int views = GetParam();
    const std::int32_t battlePoolAtStart = GetPool(kBattlePool)->BytesInUse();
    const std::int32_t unitPoolAtStart = GetPool(kUnitPool)->BytesInUse();
    const std::vector<std::uint32_t> modelsAtStart = ModelsInUse();
    LoadBattle(views);
    if (HasFatalFailure()) return;
    // The mission made the roster: its 400 controllers stand, pooled or in play, beside the pacing timer of
    // its sliced passes.
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(roster->controllerPool.count + roster->activeControllers.count,
              static_cast<std::int32_t>(CBattleRoster::kControllerCount));
    ASSERT_NE(roster->pacingTimer, nullptr);
    EXPECT_STREQ(roster->pacingTimer->GetNamedThread()->GetThread()->GetName(), "CThread");
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    if (HasFatalFailure()) return;
    SpawnUnits(views);
    if (HasFatalFailure()) return;
    ExpectUnitsOnRealModels(false);
    S* state = BattleState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->phase, S::kPhaseOpening);
    EXPECT_EQ(IsTwoViewDraw(), views == 2);

    CWatchdog watchdog("the battle run");
    int cardFrame = -1;
    int shownFrame = -1;
    int playFrame = -1;
    std::uint64_t lastLog = LastFrame().FrameIndex();
    // The opening runs first; the frames go on until the battle has run for kFrames frames.
    int runningFrames = 0;
    // The frames that drew the stage's sky model, and the viewports it was drawn in.
    int skyFrames = 0;
    std::set<std::vector<unsigned long>> skyViewports;
    // How many post passes the frames drew.
    std::set<int> postPasses;
    for (int frame = 1; runningFrames < kFrames && frame <= 2 * kFrames; ++frame) {
        // The player confirms the card as soon as it asks.
        if ((state->flags & S::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        Frame();
        GetPadState(0).pressed = 0;
        ASSERT_EQ(VisibleStateId(), S::kId) << "frame " << frame;
        if (state->phase == S::kPhaseTitleCard && cardFrame < 0) cardFrame = frame;
        if ((state->flags & S::kFlagCardShown) != 0 && shownFrame < 0) shownFrame = frame;
        if (state->phase == S::kPhasePlay && playFrame < 0) playFrame = frame;
        // Every frame is cleared, drawn and presented.
        const d3d9::CFrameLog& log = LastFrame();
        EXPECT_EQ(log.FrameIndex(), lastLog + 1) << "frame " << frame;
        lastLog = log.FrameIndex();
        EXPECT_FALSE(log.Clears().empty()) << "frame " << frame;
        const std::set<std::vector<unsigned long>> skies = SkyViewports(log);
        if (!skies.empty()) ++skyFrames;
        skyViewports.insert(skies.begin(), skies.end());
        postPasses.insert(PostPasses(log));
        ExpectQuadtreeHolds(UnitsOfViews(views), frame);
        // Once running, the battle stays in play (the sample mission's victory at 10 s leaves it running on
        // its way to the end).
        const std::uint32_t missionState = GetBattleMission()->state;
        if (missionState >= CBattleMission::kStateRunning && missionState <= CBattleMission::kStateEnded) {
            ++runningFrames;
        } else {
            ASSERT_EQ(runningFrames, 0) << "frame " << frame;
        }
    }
    // The roster ran its running phase over the two player squads led by controllers 0 and 1: each
    // controller, still in play with its unit, stands where the controller sync last found the unit.
    EXPECT_EQ(runningFrames, kFrames);
    // Each view draws the units before it, with their bones, and its shadow pass draws them into the shadow
    // map first.
    const std::vector<int> unitDraws = UnitDrawsPerView(LastFrame(), views);
    const std::vector<int> casters = ShadowCastersPerView(LastFrame(), views);
    for (int v = 0; v < views; ++v) {
        EXPECT_GT(unitDraws[static_cast<std::size_t>(v)], 0) << "view " << v;
        EXPECT_GT(casters[static_cast<std::size_t>(v)], 0) << "view " << v;
    }
    // Each view draws the sky model around its camera in every frame of play.
    EXPECT_GE(skyFrames, kFrames);
    EXPECT_EQ(skyViewports.size(), static_cast<std::size_t>(views));
    // Each view's normal post chain draws one full-screen pass in every frame.
    EXPECT_EQ(postPasses, std::set<int>{views});
    // A one-shot of view 0 (the colour tint of slot 2) adds its technique's pass behind view 0's chain, which
    // then draws into a pooled target; once it is stopped the frames draw as before.
    CPostEffectController* posts = GetPostEffectController();
    ASSERT_NE(posts, nullptr);
    posts->StartPresetSlot(0, 2);
    Frame();
    EXPECT_EQ(PostPasses(LastFrame()), views + 1);
    posts->StopSlot(0, 2);
    Frame();
    EXPECT_EQ(PostPasses(LastFrame()), views);
    // A lost device: the post effects give their system back before its reset and make it again after, and
    // the next frame draws its passes as before.
    d3d9::IDirect3DDevice9* d3d = zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice();
    ASSERT_TRUE(d3d9::LoseDevice(d3d));
    Frame();
    d3d9::AllowDeviceReset(d3d);
    Frame();
    ASSERT_FALSE(zuno::CDX9GraphicsDevice::GetDevice()->IsDeviceLost());
    ASSERT_NE(GetPostEffectParamSet(), nullptr);
    EXPECT_NE(GetPostEffectParamSet()->effect, nullptr);
    Frame();
    EXPECT_EQ(PostPasses(LastFrame()), views);
    ASSERT_EQ(GetBattleRoster(), roster);
    for (std::uint32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const CBattlePlayer* player = roster->GetPlayer(p);
        ASSERT_NE(player->squad, nullptr);
        EXPECT_NE(player->squad->flags & CSquad::kPlayerSquad, 0u);
        ASSERT_EQ(player->squad->members[0], player->controller);
        EXPECT_EQ(roster->FindActiveController(p), player->controller);
        const CUnit* unit = player->controller->unit;
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(player->controller->position.x, unit->position.x);
        EXPECT_EQ(player->controller->position.z, unit->position.z);
    }
    // 0.75 s of opening, 1.25 s until the card asks for confirmation, play after its reveal.
    ExpectAbout(cardFrame, S::kOpeningSeconds);
    ExpectAbout(shownFrame - cardFrame, S::kCardSeconds);
    EXPECT_GT(playFrame, shownFrame);
    EXPECT_LT(playFrame, shownFrame + 60);
    EXPECT_EQ(GetStageFrameDriver()->stepFrozen, 0);
    CUnitManager* units = GetBattleManager()->unitManager;
    EXPECT_EQ(units->liveUnitCount, UnitsOfViews(views));
    EXPECT_EQ(units->pool.activeCount, UnitsOfViews(views));
    ExpectUnitsOnRealModels(true);
    // The mission's roster ran its running phase: the regeneration clock of its special-officer pass goes
    // round once a second and has started again.
    EXPECT_GT(roster->regenerationTimer, 0.0f);
    EXPECT_LT(roster->regenerationTimer, 1.0f);

    // The first player stands in the stage's first area, whose effect (the stage's own fountain) plays in
    // the world pool and draws its sprites into the scene.
    const CEffectInstancePool* effectPools = GetEffectInstancePool();
    ASSERT_NE(effectPools, nullptr);
    EXPECT_TRUE(GetEffectManager()->stageLoader.IsLoaded());
    EXPECT_GE(effectPools->CountLive(0), 1u);
    EXPECT_GT(EffectDraws(LastFrame(), kSpriteTexture), 0);
    // A full special gauge flashes on the first player's panel: the flash plays in the screen pool.
    EXPECT_EQ(effectPools->CountLive(6), 0u);
    EXPECT_EQ(EffectDraws(LastFrame(), kSpriteTexture, 0), 0) << "nothing in the screen layer yet";
    CUnit* playerUnit = roster->GetPlayer(0)->controller->unit;
    playerUnit->status.specialGauge = playerUnit->status.specialGaugeMax;
    Frame();
    EXPECT_GE(effectPools->CountLive(6), 1u);
    // Its smoke draws in the screen layer, over the scene, while the world's fountain goes on drawing in it.
    int flashFrames = 1;
    while (flashFrames < 30 && EffectDraws(LastFrame(), kSpriteTexture, 0) == 0) {
        Frame();
        ++flashFrames;
    }
    EXPECT_GT(EffectDraws(LastFrame(), kSpriteTexture, 0), 0) << "the flash's smoke within half a second";
    EXPECT_GT(EffectDraws(LastFrame(), kSpriteTexture, 1), 0);

    // The battle is decided: half a second of fade, then the session end takes over.
    GetProgressRecord()->battle.progressFlags |= S::kBattleDecidedA;
    int fadeFrames = 0;
    while (fadeFrames < 120 && GetSceneStateManager().currentId != S::kSessionEndId) {
        Frame();
        ++fadeFrames;
    }
    ExpectAbout(fadeFrames, S::kEndFadeSeconds);
    Frame();
    EXPECT_EQ(VisibleStateId(), S::kSessionEndId);
    // The session end releases everything of the session: the battle with its units and the roster give
    // back every byte of the battle pool and of the units' pool.
    EXPECT_EQ(GetBattleManager(), nullptr);
    EXPECT_EQ(GetBattleRoster(), nullptr);
    EXPECT_EQ(GetPool(kBattlePool)->BytesInUse(), battlePoolAtStart);
    EXPECT_EQ(GetPool(kUnitPool)->BytesInUse(), unitPoolAtStart);
    // and the units' models gave back their instances and palettes.
    EXPECT_EQ(ModelsInUse(), modelsAtStart);
    // Every effect instance went back to its pool, and the stage's effects were let go with the stage.
    for (std::uint32_t pool = 0; pool < CEffectInstancePool::kPoolCount; ++pool)
        EXPECT_EQ(effectPools->CountLive(pool), 0u) << "pool " << pool;
    EXPECT_FALSE(GetEffectManager()->stageLoader.IsLoaded());
    EXPECT_EQ(GetEffectManager()->slots[CStageEffectTable::kStageEffectSlot].effectCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Views, BattlePlayTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneView") : std::string("TwoViews");
                         });

// The battle's opening as play begins: its phases hand the stage's container their values after 2 and 4 s,
// its last half second fades the screen to opaque, and the battle state fades it back in; START skips it,
// the sequence then ending half a second later.
class BattleIntroRunTest : public CBattlePlayFixture {
protected:
    // The battle played up to its first frame of play, its opening running.
    void Open() {
        LoadBattle(1);
        if (HasFatalFailure()) return;
        EnterBattleState();
        if (HasFatalFailure()) return;
        PlayUntilItPlays(false);
        if (HasFatalFailure()) return;
        state = BattleState();
        intro = GetBattleIntroSequence();
        ASSERT_NE(intro, nullptr);
        ASSERT_NE(state->flags & S::kFlagIntroRunning, 0u);
        container = GetStageManager()->GetMapObjectContainer();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->introValue, 0.0f);
    }

    // Frames until the sequence stops running; how many.
    int FramesUntilItStops() const {
        int frames = 0;
        while (frames < 2 * kFrames && (intro->flags & CBattleIntroSequence::kRunning) != 0) {
            Frame();
            ++frames;
        }
        return frames;
    }

    S* state = nullptr;
    const CBattleIntroSequence* intro = nullptr;
    const CMapObjectTable* container = nullptr;
};

TEST_F(BattleIntroRunTest, ThePhasesFeedTheStageAndTheEndFadesOutAndBackIn) {
    Open();
    if (HasFatalFailure()) return;
    const CScreenFxManager* fx = GetScreenFxManager();
    ASSERT_NE(fx, nullptr);
    // A phase ends in the frame its time is exceeded: 121 frames of a sixtieth, give or take the sums'
    // rounding.
    int firstEnd = 0;
    int secondEnd = 0;
    int frame = 0;
    while (frame < 2 * kFrames && (intro->flags & CBattleIntroSequence::kRunning) != 0) {
        Frame();
        ++frame;
        if (firstEnd == 0 && container->introValue == static_cast<float>(S::kIntroPhaseValues[0])) firstEnd = frame;
        if (secondEnd == 0 && container->introValue == static_cast<float>(S::kIntroPhaseValues[1]))
            secondEnd = frame;
        if (frame == 300) {
            EXPECT_EQ(state->phase, S::kPhasePlay) << "the battle plays under its opening";
        }
    }
    EXPECT_NEAR(firstEnd, 121, 1);
    EXPECT_NEAR(secondEnd - firstEnd, 121, 1);
    EXPECT_NEAR(frame - secondEnd, 241, 1) << "the last phase lasts 4 s";
    // Its last half second faded the screen to opaque; then the battle state fades it back in.
    EXPECT_NE(intro->flags & CBattleIntroSequence::kEnded, 0u);
    EXPECT_EQ(fx->fade1.alpha, 255.0f);
    int back = 0;
    while (back < kFrames && (fx->fade1.alpha > 0.0f || (state->flags & S::kFlagIntroFadeBack) != 0)) {
        Frame();
        ++back;
    }
    ExpectAbout(back, CScreenFx::kDefaultDuration);
    EXPECT_EQ(container->introValue, static_cast<float>(S::kIntroPhaseValues[1]));
}

TEST_F(BattleIntroRunTest, StartAfterASecondEndsItHalfASecondLater) {
    Open();
    if (HasFatalFailure()) return;
    for (int frame = 0; frame < 60; ++frame) Frame();
    GetPadState(0).pressed = kPadStart;
    Frame();
    GetPadState(0).pressed = 0;
    EXPECT_NE(intro->flags & CBattleIntroSequence::kSkipped, 0u);
    EXPECT_EQ(VisibleStateId(), S::kId) << "the press skips the opening and pauses nothing";
    ExpectAbout(1 + FramesUntilItStops(), 0.5f);
    EXPECT_EQ(intro->phase, 0);
    EXPECT_EQ(container->introValue, 0.0f) << "no phase finished";
    // The skip's fade to opaque starts once the start's fade in has left the layer (a second in, give or
    // take a frame), so it may still lack a frame when the sequence stops; it reaches opaque, then the
    // battle state fades the screen back in.
    float peak = GetScreenFxManager()->fade1.alpha;
    EXPECT_GT(peak, 200.0f);
    for (int frame = 0; frame < 90; ++frame) {
        Frame();
        peak = std::max(peak, GetScreenFxManager()->fade1.alpha);
    }
    EXPECT_EQ(peak, 255.0f);
    EXPECT_EQ(GetScreenFxManager()->fade1.alpha, 0.0f);
    EXPECT_EQ(state->flags & (S::kFlagIntroRunning | S::kFlagIntroFadeBack), 0u);
}

// A battle decided while its opening runs fades out for good and goes to the session end, the opening
// neither running on nor fading the screen back in.
TEST_F(BattleIntroRunTest, ABattleDecidedDuringTheOpeningEndsWithoutFadingBackIn) {
    Open();
    if (HasFatalFailure()) return;
    for (int frame = 0; frame < 90; ++frame) Frame();
    GetProgressRecord()->battle.progressFlags |= S::kBattleDecidedA;
    bool opaque = false;
    bool stayed = true;
    int frames = 0;
    while (frames < 2 * kFrames && GetSceneStateManager().currentId != S::kSessionEndId) {
        Frame();
        ++frames;
        const float alpha = GetScreenFxManager()->fade1.alpha;
        if (opaque && alpha < 255.0f) stayed = false;
        if (alpha == 255.0f) opaque = true;
        EXPECT_EQ(state->flags & S::kFlagIntroFadeBack, 0u) << "frame " << frames;
    }
    EXPECT_EQ(GetSceneStateManager().currentId, S::kSessionEndId);
    ExpectAbout(frames, S::kEndFadeSeconds);
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(stayed) << "once opaque, the screen stays so";
}

// A load step that fails while the battle start runs the background lists: the battle start fades out and
// releases the session, the session end hands over to the menu loader on its way to the main menu, and the
// battle's pools are back where they started.
class BattleStartRunTest : public CBattlePlayFixture {};

TEST_F(BattleStartRunTest, AFailedLoadStepLeadsThroughTheSessionEndToTheMenuLoader) {
    const std::int32_t battlePoolAtStart = GetPool(kBattlePool)->BytesInUse();
    const std::int32_t unitPoolAtStart = GetPool(kUnitPool)->BytesInUse();
    BeginBattleSession(1);
    if (HasFatalFailure()) return;
    EnterBattleStart();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the failed battle start");
    std::vector<std::int32_t> visited = {VisibleStateId()};
    // The menu the session end asks the menu loader for.
    std::int32_t menu = -1;
    for (int frame = 1; frame <= kStartFrameLimit && VisibleStateId() != kMenuLoadId; ++frame) {
        // The failure a step reports on the background reader: the load fails and its queued steps go.
        if (frame == 2) {
            GetLoadProgress().SetFlags(CLoadProgress::kFlagFailed);
            GetBackReadMgr()->CancelJobs(kLoadStepJobKey);
        }
        Frame();
        if (VisibleStateId() != visited.back()) visited.push_back(VisibleStateId());
        CSceneStateManager& manager = GetSceneStateManager();
        if (manager.IsTransitionPending() != 0 && manager.currentId == kMenuLoadId)
            menu = manager.enterArgs[0];
        if (VisibleStateId() == S::kSessionEndId) {
            EXPECT_EQ(GetBattleManager(), nullptr);
            EXPECT_EQ(GetBattleRoster(), nullptr);
            EXPECT_EQ(GetPool(kBattlePool)->BytesInUse(), battlePoolAtStart);
            EXPECT_EQ(GetPool(kUnitPool)->BytesInUse(), unitPoolAtStart);
        }
    }
    EXPECT_EQ(visited, (std::vector<std::int32_t>{CStateBattleStart::kId, S::kSessionEndId, kMenuLoadId}));
    EXPECT_EQ(menu, kMainMenuId);
}

// Player 0's follow camera over the sample stage, as the battle's camera director holds it.
class BattleCameraTest : public CBattlePlayFixture {};

TEST_F(BattleCameraTest, TheFollowCameraTracksAUnitWalkingASquareAndGoesWithTheBattle) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle->cameraDirector;
    ASSERT_NE(director, nullptr);
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], director);
    const CStageManager* stage = GetStageManager();
    const auto groundAt = [stage](float x, float z) {
        const float point[4] = {x, 0.0f, z, 1.0f};
        float height = 0.0f;
        stage->QueryHeight(point, &height);
        return height;
    };

    CUnit* unit = battle->unitManager->TakeUnit();
    ASSERT_NE(unit, nullptr);
    UnitSpawnParams spawn;
    spawn.typeId = content::SSampleUnit::kType;
    spawn.groupRow = content::SSampleUnit::kGroup;
    spawn.position = {1000.0f, groundAt(1000.0f, 1000.0f), 1000.0f, 1.0f};
    ASSERT_EQ(battle->unitManager->InitUnitFromSpawn(unit, spawn, 1), 1);
    unit->cameraDistance = 450;
    unit->identity.height = 180.0f;
    unit->groundHeight = spawn.position.y;
    director->ResetPlayerCameras(0, unit, 16.0f / 9.0f, nullptr);
    EXPECT_EQ(director->GetPlayerUnit(0), unit);
    CPlayerCameraSet* set = director->GetPlayerCameraSet(0);
    ASSERT_NE(set, nullptr);
    CFollowCamera& camera = set->followCamera;
    EXPECT_EQ(director->GetActiveCamera(0), &camera);

    // Four sides of 150 frames at 10 units a frame, turning left at each corner.
    const float directions[4][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};
    float farthest = 0.0f;
    for (int frame = 0; frame < kFrames; ++frame) {
        const float* way = directions[frame / 150];
        unit->facing = {way[0], 0.0f, way[1], 0.0f};
        unit->position.x += 10.0f * way[0];
        unit->position.z += 10.0f * way[1];
        unit->groundHeight = groundAt(unit->position.x, unit->position.z);
        unit->position.y = unit->groundHeight;

        camera.Update(1.0f / 60.0f, 0);
        UpdateCameraMatrices(camera, false, false);
        const zuno::S_CAMERA& c = camera.camera;
        ASSERT_GE(c.eye.y, unit->groundHeight + 64.0f) << "frame " << frame;
        ASSERT_TRUE(MatricesNear(c.viewProjection, ReferenceViewProjection(c))) << "frame " << frame;
        const float dx = c.eye.x - unit->position.x;
        const float dz = c.eye.z - unit->position.z;
        farthest = std::max(farthest, std::sqrt(dx * dx + dz * dz));
    }
    EXPECT_NEAR(unit->position.x, 1000.0f, 1e-3f) << "the square closes";
    EXPECT_GT(farthest, 0.0f);
    EXPECT_LT(farthest, 1500.0f) << "the camera keeps up with the unit";

    ReleaseBattleObjects();
    EXPECT_EQ(BattleManagerTable[kCameraDirectorSlot], nullptr);
    EXPECT_EQ(battle->cameraDirector, nullptr);
}

// The battle scene in the device's frame log, one view or two. The frame clears the target set once; each
// view's pass first runs its shadow pass into the 1024 x 1024 shadow map (the map is cleared the first time,
// while it is stale), and draws into the target set inside its own viewport: with two views view 1 first, in
// the right half, then view 0 in the left half; the first view's pass runs the stage's pending pass. The
// views' viewports do not outlive the frame's passes.
class BattleSceneDrawTest : public CBattlePlayFixture, public ::testing::WithParamInterface<int> {
protected:
    static const d3d9::IDirect3DSurface9* SurfaceOf(const zuno::CDX9Texture* texture) {
        return texture != nullptr && texture->GetSurfaces() != nullptr
                   ? texture->GetSurfaces()->GetD3DSurface()
                   : nullptr;
    }

    // A model instance 1000 ahead of a view's eye, made a shadow caster as the unit model makes one that has
    // a shadow model: its box is placed by its pose's world matrix, a frame block is bound and its shadow
    // model is shown. The
    // battle's units have no draw models of their own yet.
    CModelInstance* PlaceShadowCaster(int view) {
        CModelDrawManager* models = GetModelDrawManager();
        CModelInstance*& caster = casters[view];
        if (models == nullptr) return nullptr;
        if (caster == nullptr) {
            models->instancePool.Acquire(&caster);
            if (caster == nullptr) return nullptr;
            caster->ResetForUse();
        }
        const zuno::S_CAMERA& sight = GetGameSystemManager()->playerViews[view].currentCamera.camera;
        const float d[3] = {sight.target.x - sight.eye.x, sight.target.y - sight.eye.y,
                            sight.target.z - sight.eye.z};
        const float k = 1000.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const zuno::S_VECTOR4 at = {sight.eye.x + d[0] * k, sight.eye.y + d[1] * k, sight.eye.z + d[2] * k,
                                    1};
        caster->bounds = {{at.x - 50, at.y, at.z - 50, 1}, {at.x + 50, at.y + 180, at.z + 50, 1}, nullptr};
        caster->stateFlags |= CModelInstance::kStateMayCastShadow;
        caster->shadowModelCount = 1;
        for (SModelFrameHalf& half : caster->halves) {
            half.shadowModels = 1;
            half.matrices[1] = {
                {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};  // the world matrix
        }
        caster->binding.current = &frameBlock;
        caster->binding.previous = &frameBlock;
        return caster;
    }

    CModelInstance* casters[2] = {};
    zuno::S_MATRIX44 frameBlock{};

    static bool Covers(const d3d9::D3DVIEWPORT9& viewport, const GameViewport& view) {
        return static_cast<std::int32_t>(viewport.X) == view.x &&
               static_cast<std::int32_t>(viewport.Y) == view.y &&
               static_cast<std::int32_t>(viewport.Width) == view.width &&
               static_cast<std::int32_t>(viewport.Height) == view.height;
    }
};

TEST_P(BattleSceneDrawTest, EachViewRunsItsShadowPassThenDrawsIntoItsOwnViewport) {
    const int views = GetParam();
    LoadBattle(views);
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the battle scene draw");
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->shadowTexture, nullptr);
    EXPECT_EQ(settings->shadowTexture->GetRecord()->width, CSceneRenderSettings::kShadowMapSize);
    EXPECT_EQ(settings->shadowTexture->GetRecord()->height, CSceneRenderSettings::kShadowMapSize);
    const d3d9::IDirect3DSurface9* shadowMap = SurfaceOf(settings->shadowTexture);
    const d3d9::IDirect3DSurface9* target = SurfaceOf(GetStageFrameDriver()->targetSet->payload);
    ASSERT_NE(target, nullptr);
    const CGameSystemManager* system = GetGameSystemManager();
    const GameViewport& view0 = system->playerViews[0].viewport;
    const GameViewport& view1 = system->playerViews[1].viewport;
    const GameViewport screen = {settings->viewRect.width, settings->viewRect.height, 0, 0, 0.0f, 1.0f};
    for (std::int32_t v = 0; v < CSceneRenderSettings::kViewCount; ++v) {
        CSceneRenderSettings* wired = GetSceneRenderSettings();
        EXPECT_EQ(wired->GetViewRecord(v)->fog, &system->playerViews[v].fog.current) << "view " << v << "'s fog";
    }
    if (views == 2) {
        EXPECT_TRUE(view1.x == screen.width / 2 && view1.width == screen.width / 2)
            << "view 1 takes the right half";
        EXPECT_TRUE(view0.x == 0 && view0.width == screen.width / 2) << "view 0 takes the left half";
    }
    EnterSampleBattleState();

    // The first frame of the battle: the shadow maps are stale, so each view's shadow pass clears one.
    Frame();
    {
        const d3d9::CFrameLog& log = LastFrame();
        std::vector<std::size_t> shadowPasses;
        std::vector<std::size_t> targetClears;
        for (std::size_t i = 0; i < log.Clears().size(); ++i) {
            const d3d9::SClearRecord& clear = log.Clears()[i];
            const d3d9::SBindingBlock& bound = log.Bindings(clear);
            if (bound.depthStencil == shadowMap || bound.renderTargets[0] == shadowMap)
                shadowPasses.push_back(i);
            if (bound.renderTargets[0] == target && bound.depthStencil != shadowMap &&
                clear.color == settings->mainTargetClearColour)
                targetClears.push_back(i);
        }
        ASSERT_EQ(shadowPasses.size(), static_cast<std::size_t>(views)) << "one shadow pass a view";
        ASSERT_EQ(targetClears.size(), 1u) << "one clear of the target set a frame";
        EXPECT_LT(shadowPasses[0], targetClears[0]) << "the first view's shadow pass comes before the clear";
        EXPECT_TRUE(Covers(log.Bindings(log.Clears()[targetClears[0]]).viewport, screen))
            << "the whole target";
        if (views == 2) {
            // View 0's shadow pass follows view 1's scene, whose viewport is still the target's.
            EXPECT_GT(shadowPasses[1], targetClears[0]);
            EXPECT_TRUE(Covers(log.Bindings(log.Clears()[shadowPasses[1]]).viewport, view1))
                << "view 1 drew in its own viewport";
        }
    }

    // The frame's update leaves the stage pass pending and the first view's pass runs it. The scene's draws
    // land in the target set inside view 0's viewport; later frames clear the whole target. With a shadow
    // caster in view each view's mapper takes its light every frame, accepts the caster and draws its map,
    // so every frame's shadow pass binds the map again and clears what the previous frame drew into it.
    CCameraDirector* director = GetBattleManager()->cameraDirector;
    ASSERT_NE(director, nullptr);
    CUnit* followed = SpawnAt(1000.0f, 1000.0f);
    ASSERT_NE(followed, nullptr);
    director->ResetPlayerCameras(0, followed, system->playerViews[0].aspect, nullptr);
    int sceneDraws = 0;
    for (int frame = 0; frame < 10; ++frame) {
        CApplication& application = GetApplication();
        for (int v = 0; v < views; ++v) ASSERT_NE(PlaceShadowCaster(v), nullptr) << "frame " << frame;
        win32::AdvanceFakeClock(kFrameUnits);
        EXPECT_EQ(GetStageManager()->passPending, 1) << "frame " << frame;
        application.Render(nullptr, true);
        EXPECT_EQ(GetStageManager()->passPending, 0) << "frame " << frame;
        application.Update();
        application.Present();
        const d3d9::CFrameLog& log = LastFrame();
        int shadowPasses = 0;
        for (const d3d9::SClearRecord& clear : log.Clears()) {
            const d3d9::SBindingBlock& bound = log.Bindings(clear);
            if (bound.depthStencil == shadowMap) {
                ++shadowPasses;
                EXPECT_EQ(clear.flags & d3d9::D3DCLEAR_TARGET, 0u) << "the map's clear leaves the picture";
            } else if (bound.renderTargets[0] == target) {
                EXPECT_TRUE(Covers(bound.viewport, screen)) << "frame " << frame;
            }
        }
        // Each frame's update accepts the caster (from the second, once the cameras have settled); from the
        // next frame on each view's pass draws the map, which the pass after it finds stale and clears first.
        for (int v = 0; v < views && frame >= 1; ++v) {
            EXPECT_EQ(settings->shadowMappers[v]->drawnMask, 1u) << "view " << v << " frame " << frame;
        }
        if (frame >= 3) {
            EXPECT_EQ(shadowPasses, views) << "frame " << frame;
            // The stage's draws in each view then sample the map its pass drew.
            const std::vector<int> receivers = ShadowReceiversPerView(log, views);
            for (int v = 0; v < views; ++v)
                EXPECT_GT(receivers[static_cast<std::size_t>(v)], 0) << "view " << v << " frame " << frame;
        }
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            const d3d9::SBindingBlock& bound = log.Bindings(draw);
            if (bound.renderTargets[0] != target) continue;
            ++sceneDraws;
            EXPECT_TRUE(Covers(bound.viewport, view0) || (views == 2 && Covers(bound.viewport, view1)))
                << "frame " << frame;
        }
    }
    EXPECT_GT(sceneDraws, 0);
}

INSTANTIATE_TEST_SUITE_P(Views, BattleSceneDrawTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneView") : std::string("TwoViews");
                         });

// The effects a player sees on the battle's units: the locked target's indicator (the candidate's for the
// first frame, the locked one's from the next) and, once a unit's gauge is full, the effect the common unit
// effect definitions put on its bone 0 (the sample unit type, of id 212 or more, has no set of its own).
class BattleUnitEffectsTest : public CBattlePlayFixture {};

TEST_F(BattleUnitEffectsTest, TheLockedTargetsIndicatorAndAFullGaugesEffect) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    EnterBattleState();
    if (HasFatalFailure()) return;
    PlayUntilItPlays();
    if (HasFatalFailure()) return;
    CBattleManager* battle = GetBattleManager();
    CUnit* player = PlayerUnit(0);
    ASSERT_NE(player, nullptr);
    CUnit* enemy = SpawnAt(player->position.x + 400.0f, player->position.z);
    ASSERT_NE(enemy, nullptr);
    enemy->status.side = 1;
    enemy->status.unitClass = 2;
    battle->focusUnit[0] = enemy;
    Frame();
    const CEffectInstance* first = enemy->effectState.targetIndicator[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->userId, 129);
    Frame();
    const CEffectInstance* locked = enemy->effectState.targetIndicator[0];
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->userId, 130);
    EXPECT_TRUE(locked->IsLive());

    player->status.specialGaugeMax = 100;
    player->status.specialGauge = 0;
    Frame();
    EXPECT_EQ(player->effectState.effects[0], nullptr) << "the gauge is not full";
    player->status.specialGauge = 100;
    Frame();
    const CEffectInstance* aura = player->effectState.effects[0];
    ASSERT_NE(aura, nullptr) << "the common definition on a full gauge";
    EXPECT_EQ(aura->userId, content::kSampleGaugeFullEffectRow);
    EXPECT_EQ(aura->boneIndex, 0);
    EXPECT_TRUE(aura->IsLive());

    // The objective's guide (row 20) while the objective stands beyond its radius + 300; it ends once the
    // objective comes within that distance.
    battle->objectiveUnit[0] = enemy;
    Frame();
    const CEffectInstance* guide = GetEffectManager()->guideEffects[0];
    ASSERT_NE(guide, nullptr) << "the objective's guide";
    EXPECT_EQ(guide->userId, 20);
    EXPECT_TRUE(guide->IsLive());
    enemy->position.x = player->position.x + enemy->identity.radius + 100.0f;
    Frame();
    EXPECT_EQ(GetEffectManager()->guideEffects[0], nullptr) << "the objective is near";
    battle->objectiveUnit[0] = nullptr;
    battle->focusUnit[0] = nullptr;
}

}  // namespace
