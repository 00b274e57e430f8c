/*
 * Checks how a model draw manager sends pooled model instances to the draw passes of a view, by
 * their flags, distance, fade state and budgets. The fixture builds one manager over a fixed heap
 * and a word stack, and its instances take parts that share one loaded model. A typical test adds
 * instances with AddInstance, changes their state, calls BuildViewDrawPasses and reads the open
 * passes through Queued or PartsIn. EndAll then closes the passes and rewinds the word stack,
 * which has to come before the next build, since a pass found open stops that build early.
 * Per-frame state sits in two halves of an instance, and the manager's frame parity picks the
 * current one.
 */
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/scene/model_data.h"
#include "game/render/character_material_setup.h"
#include "game/render/frame_arenas.h"
#include "game/render/draw_sorting.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_draw_pass.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"
#include "game/render/pooled_model_object.h"
#include "tests/engine/scene/model_fixture.h"
#include "tests/game/render/model_draw_fixture.h"
#include "tools/content/model_writer.h"

namespace {

using zuno::S_VECTOR4;

// A culling volume whose caster test answers as told.
struct SAnsweringVolume : SShadowCullVolume {
    SAnsweringVolume() {
        // The lambda captures nothing and reads the answer through the volume it is handed, so a
        // test can change `answer` between builds. The downcast holds because this constructor
        // installs the test on an SAnsweringVolume.
        casterTest = [](const SShadowCullVolume* volume, const SShadowBox&) {
            return static_cast<const SAnsweringVolume*>(volume)->answer;
        };
    }
    bool answer = true;
};

// One queued part as the pass holds it before it ends.
struct SQueued {
    const CPooledModelObject* part;
    std::uint16_t kind;
    // The value the pass sorts by, smallest first: the instance's distance in the view for
    // ordinary parts, the axis depth for shadow models.
    float key;
    // Tests compare this by address, to see whether a part took its instance's view colour or an
    // override. Shadow parts are expected to carry null.
    const float* colour;
};

// The pass's queued items in queue order.
std::vector<SQueued> Queued(const CModelDrawPass& pass) {
    std::vector<SQueued> out;
    // The chain starts at the newest item and `next` leads to the one queued before it, so the
    // walk collects the items backwards and the reverse below restores queue order.
    for (const CDrawQueueItem* item = pass.lastItem; item != nullptr; item = item->next)
        out.push_back({item->modelObject, item->kind, item->key, item->colour});
    std::reverse(out.begin(), out.end());
    return out;
}

// A model draw manager with the instance pool, the word stack and the passes of both views, the passes
// small; instances get parts that share one loaded model whose sub-draws all sit in render group 0.
class ModelDrawBuildTest : public CModelTest {
protected:
    static constexpr std::int64_t kManagerHeap = 8 << 20;
    static constexpr std::uint32_t kStackBytes = 64 << 10;

    void SetUp() override {
        CModelTest::SetUp();
        // The base class is set up first because Load comes from it. The manager's allocations go
        // to a heap of their own, so that TearDown can check that heap alone for leftovers.
        managerHeap.Setup(managerBuffer.get(), kManagerHeap, 16);
        model = Load(content::WriteSampleModel());
        ASSERT_NE(model, nullptr);
        const zuno::S_MESH_GROUP* set = model->meshGroups->ListGroup(0, 0);
        ASSERT_NE(set, nullptr);
        // Puts every entry of the listed group in slot 0 of the shared model. This changes the
        // model itself, so it holds for each part created later.
        for (std::uint32_t e = 0; e < set->EntryCount(); ++e) set->Entries()[e]->shaderSlot = 0;

        manager = std::make_unique<CModelDrawManager>();
        ASSERT_EQ(manager->instancePool.Init(&managerHeap), 1);
        // Every pool element reads the parity through this pointer into the manager. Flipping
        // manager->frameParity in a test therefore switches CurrentHalf() for all instances at
        // once, without touching them.
        for (std::uint32_t i = 0; i < manager->instancePool.capacity; ++i)
            manager->instancePool.elements[i].parity = &manager->frameParity;
        stack.reset(new std::uint8_t[kStackBytes]);
        manager->frameArena.Init(stack.get(), kStackBytes);
        for (std::uint32_t v = 0; v < 2; ++v) {
            for (CModelDrawPass* pass : Passes(v)) {
                ASSERT_TRUE(pass->Init(&managerHeap, 64, 1024, 1024));
                pass->viewIndex = v;
            }
        }
    }

    void TearDown() override {
        // The order matters: the parts give up their hold on the shared model first, then the
        // manager goes, and only then can the model's last Release return 0 and the heap report no
        // bytes in use. A part that kept its model would show up as a failed count here.
        for (CPooledModelObject& part : parts) part.ReleaseModel();
        manager.reset();
        if (model != nullptr) {
            EXPECT_EQ(model->Release(), 0);
        }
        EXPECT_EQ(managerHeap.BytesInUse(), 0);
        CModelTest::TearDown();
    }

    // SetUp initialises and EndAll ends exactly the passes listed here, so a new kind of pass has
    // to be added to this list or it will be neither set up nor closed.
    std::vector<CModelDrawPass*> Passes(std::uint32_t v) const {
        return {&manager->mainPasses[v],
                &manager->secondaryPasses[v],
                &manager->translucentPasses[v],
                &manager->twoPassPasses[v],
                &manager->shadowPasses[v],
                &manager->overlayMainPasses[v],
                &manager->overlayTranslucentPasses[v],
                &manager->overlayTwoPassPasses[v]};
    }

    // The part is owned by the fixture, not by the instance that points to it. Releasing an
    // instance to the pool leaves its parts in the deque until TearDown releases their models.
    CPooledModelObject* NewPart() {
        parts.emplace_back();
        parts.back().SetModel(model, nullptr);
        return &parts.back();
    }

    // A drawable instance at the distance in both views with `partCount` parts (part 0 the base) all
    // visible, a previous matrix block, full colours and no running fade timer.
    CModelInstance* AddInstance(float distance, std::uint32_t partCount = 2) {
        CModelInstance* in = nullptr;
        manager->instancePool.Acquire(&in);
        EXPECT_NE(in, nullptr);
        // A pool element may have served an earlier case of the same test, so it is reset before
        // the fields below are set.
        in->ResetForUse();
        in->drawFlags = CModelInstance::kDrawDrawable;
        in->binding.previous = &previousBlock;
        in->twoPassParts = 0;
        in->partCount = partCount;
        for (std::uint32_t i = 0; i < partCount; ++i) in->parts[i] = NewPart();
        // Both halves get the same values, so the instance looks alike whichever half the frame
        // parity selects.
        for (SModelFrameHalf& half : in->halves) {
            // One bit per part, from bit 0 up: 2 parts give (1 << 2) - 1 = 0x3, and 4 parts give
            // 0xF.
            half.visibleParts = (1u << partCount) - 1;
            half.viewDistance[0] = distance;
            half.viewDistance[1] = distance;
        }
        for (SModelViewFade& fade : in->fades) fade.timer = 0.0f;
        return in;
    }

    // Gives the instance one shadow model that may cast into every view.
    void MakeShadowCaster(CModelInstance* in, float depth) {
        in->shadowModels[0] = NewPart();
        in->shadowModelCount = 1;
        in->stateFlags |= CModelInstance::kStateMayCastShadow;
        in->drawFlags |= CModelInstance::kDrawShadowCaster;
        for (SModelFrameHalf& half : in->halves) {
            half.shadowModels = 1;
            half.axisDepth[0] = depth;
            half.axisDepth[1] = depth;
        }
    }

    // Ends the passes of both views, although a build opens those of one view and may leave the
    // shadow pass closed, so End is also called on passes that were not begun. The word stack is
    // rewound last, because the passes were begun on it.
    void EndAll() {
        for (std::uint32_t v = 0; v < 2; ++v)
            for (CModelDrawPass* pass : Passes(v)) pass->End();
        manager->frameArena.PopSavePoint(manager->arenaCheckpoint);
    }

    // Declared ahead of the heap and the manager: members are destroyed in reverse order, so the
    // buffer outlives what was set up on top of it.
    std::unique_ptr<std::uint8_t[]> managerBuffer{new std::uint8_t[kManagerHeap]};
    zuno::CMemoryAllocator managerHeap;
    std::unique_ptr<std::uint8_t[]> stack;
    zuno::CModelData* model = nullptr;
    std::unique_ptr<CModelDrawManager> manager;
    std::deque<CPooledModelObject> parts;  // a deque keeps the parts where they are
    // Its address is what makes an instance count as bound to a model; the case that sets
    // binding.previous to null is not drawn.
    zuno::S_MATRIX44 previousBlock = {};

    // The parts the pass holds, in queue order.
    static std::vector<const CPooledModelObject*> PartsIn(const CModelDrawPass& pass) {
        std::vector<const CPooledModelObject*> out;
        for (const SQueued& q : Queued(pass)) out.push_back(q.part);
        return out;
    }

    CModelDrawPass& Main(std::uint32_t v = 0) { return manager->mainPasses[v]; }
    CModelDrawPass& Translucent(std::uint32_t v = 0) { return manager->translucentPasses[v]; }
    CModelDrawPass& TwoPass(std::uint32_t v = 0) { return manager->twoPassPasses[v]; }
    CModelDrawPass& Secondary(std::uint32_t v = 0) { return manager->secondaryPasses[v]; }
    CModelDrawPass& Shadow(std::uint32_t v = 0) { return manager->shadowPasses[v]; }

    SAnsweringVolume volume;
};

// Runs each case on a fresh instance at distance 50 whose state the case alters before the build.
// Part 1 is the single part that can be queued, so one item in one pass shows the whole choice.
TEST_F(ModelDrawBuildTest, EachInstanceGoesToThePassItsFlagsChoose) {
    // kCounted: within the budget and counted, but no part to queue.
    enum EPass { kNone, kMain, kTranslucent, kTwoPass, kCounted };
    const struct {
        const char* name;
        std::function<void(CModelInstance&)> setUp;
        EPass pass;
        std::uint16_t kind;
    } cases[] = {
        {"plain", [](CModelInstance&) {}, kMain, CModelDrawPass::kKindMixed},
        {"translucent draw word",
         [](CModelInstance& in) { in.requestedDrawWords[0] = CModelInstance::kDrawWordTranslucent; },
         kTranslucent, CModelDrawPass::kKindTranslucent},
        {"faded in the view",
         [](CModelInstance& in) { in.CurrentHalf().flags |= CModelInstance::kFrameFaded[0]; }, kTranslucent,
         CModelDrawPass::kKindTranslucent},
        {"faded in the other view",
         [](CModelInstance& in) { in.CurrentHalf().flags |= CModelInstance::kFrameFaded[1]; }, kMain,
         CModelDrawPass::kKindMixed},
        {"two-pass part",
         [](CModelInstance& in) {
             // The state flag alone is not enough. Bit 1 of twoPassParts sends part 1 to the
             // two-pass pass; in the next case the mask stays 0, so the part remains in the main
             // pass, but as opaque instead of mixed.
             in.stateFlags |= CModelInstance::kStateTwoPass;
             in.twoPassParts = 0x2;
         },
         kTwoPass, CModelDrawPass::kKindTranslucent},
        {"two-pass instance, part in the main pass",
         [](CModelInstance& in) { in.stateFlags |= CModelInstance::kStateTwoPass; }, kMain,
         CModelDrawPass::kKindOpaque},
        {"hidden in the view",
         [](CModelInstance& in) { in.CurrentHalf().flags |= CModelInstance::kFrameHidden[0]; }, kNone, 0},
        {"hidden", [](CModelInstance& in) { in.stateFlags |= CModelInstance::kStateHidden; }, kNone, 0},
        {"not drawable", [](CModelInstance& in) { in.drawFlags = 0; }, kNone, 0},
        {"no model binding", [](CModelInstance& in) { in.binding.previous = nullptr; }, kNone, 0},
        {"faded out", [](CModelInstance& in) { in.CurrentHalf().viewColours[0].w = 0.001f; }, kNone, 0},
        {"a prop in mode 0", [](CModelInstance& in) { in.stateFlags |= CModelInstance::kStateProp; }, kMain,
         CModelDrawPass::kKindMixed},
        {"part 1 not visible", [](CModelInstance& in) { in.CurrentHalf().visibleParts = 0x1; }, kCounted, 0},
    };
    for (const auto& c : cases) {
        CModelInstance* in = AddInstance(50.0f);
        c.setUp(*in);
        ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1) << c.name;
        // Indexed by EPass. The loop runs from kMain to kTwoPass, so the null at kNone is not
        // read, and kCounted lies past the end: both values match no pass, which makes all three
        // expected empty.
        CModelDrawPass* const passes[] = {nullptr, &Main(), &Translucent(), &TwoPass()};
        for (int p = kMain; p <= kTwoPass; ++p) {
            const std::vector<SQueued> queued = Queued(*passes[p]);
            if (p != c.pass) {
                EXPECT_TRUE(queued.empty()) << c.name << " in pass " << p;
                continue;
            }
            ASSERT_EQ(queued.size(), 1u) << c.name;
            EXPECT_EQ(queued[0].part, in->parts[1]) << c.name << ": part 0 is never queued";
            EXPECT_EQ(queued[0].kind, c.kind) << c.name;
            EXPECT_EQ(queued[0].colour, &in->CurrentHalf().viewColours[0].x) << c.name;
            EXPECT_EQ(queued[0].key, 50.0f) << c.name;
        }
        EXPECT_TRUE(Queued(Secondary()).empty()) << c.name;
        // The count covers instances, not queued parts or main pass items: a translucent, a
        // two-pass and a kCounted instance each give 1.
        EXPECT_EQ(manager->mainCount, c.pass == kNone ? 0u : 1u) << c.name;
        EndAll();
        // Returns the instance after the passes have ended, so that the next case's build finds
        // just its own instance in the pool.
        manager->instancePool.Release(&in);
    }
}

// Follows one instance through three frames: pushed out by the budget, back within it while its
// timer runs, and let in again once the timer is at 0.
TEST_F(ModelDrawBuildTest, TheBudgetFadesOutTheFarthestAndLetsThemBackWhenTheirTimerHasRunOut) {
    manager->mainBudget = 200;
    // Two more than the budget of 200. Index i sits at distance 100 + i, so indices 0 to 199 fit
    // and 200 and 201, at 300 and 301, are over.
    std::vector<CModelInstance*> byDistance(202);
    // Added farthest first, so that the sort has to reverse them.
    for (int i = 201; i >= 0; --i) {
        byDistance[i] = AddInstance(100.0f + static_cast<float>(i));
        byDistance[i]->drawFlags |= CModelInstance::kDrawFadeCapable;
    }
    CModelInstance* const over = byDistance[200];
    CModelInstance* const plain = byDistance[201];
    // Both instances are over budget, but this one cannot fade, so the two show the different
    // outcomes side by side.
    plain->drawFlags &= ~CModelInstance::kDrawFadeCapable;

    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_EQ(manager->mainCount, 200u);
    const std::vector<SQueued> main = Queued(Main());
    // The 200 within budget plus `plain`, which is drawn without being counted: mainCount stays at
    // 200.
    ASSERT_EQ(main.size(), 201u);
    for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(main[i].part, byDistance[i]->parts[1]) << i;
    EXPECT_EQ(main[200].part, plain->parts[1]) << "over budget but not fade-capable: still drawn normally";
    EXPECT_EQ(main[200].kind, CModelDrawPass::kKindMixed);
    EXPECT_EQ(PartsIn(Translucent()), (std::vector<const CPooledModelObject*>{over->parts[1]}));
    EXPECT_EQ(Queued(Translucent())[0].kind, CModelDrawPass::kKindTranslucent);
    EXPECT_EQ(over->fades[0].budgetFadingOut, 1);
    EXPECT_FLOAT_EQ(over->fades[0].timer, 2.0f);
    // The budget bit for view 0 is written to both halves, so it survives the parity flip of the
    // next frame. View 1's bit stays clear because the fade state is kept per view.
    for (const SModelFrameHalf& half : over->halves) {
        EXPECT_NE(half.flags & CModelInstance::kFrameBudgetFaded[0], 0u);
        EXPECT_EQ(half.flags & CModelInstance::kFrameBudgetFaded[1], 0u);
    }
    EXPECT_EQ(plain->halves[0].flags & CModelInstance::kFrameBudgetFaded[0], 0u);
    EndAll();

    // Two nearer instances leave the view: the faded one is within budget again, but its timer still runs,
    // so it is not drawn in the view at all.
    manager->frameParity ^= 1;
    // The flag goes into both halves because it has to last through the third build as well, after
    // another flip. With two fewer in the way, `over` moves from place 201 to 199 of a budget of
    // 200.
    for (int i = 0; i < 2; ++i)
        for (SModelFrameHalf& half : byDistance[i]->halves) half.flags |= CModelInstance::kFrameHidden[0];
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_TRUE(Queued(Translucent()).empty());
    for (const SQueued& q : Queued(Main())) EXPECT_NE(q.part, over->parts[1]);
    EXPECT_EQ(over->fades[0].budgetFadingIn, 0);
    EndAll();

    // Once the timer has run out it fades back in and is drawn normally.
    manager->frameParity ^= 1;
    // The test sets the timer by hand, since the builds here do not run it down. The next build
    // finds it at 0, clears the budget bit in both halves and starts a new fade of 2.
    over->fades[0].timer = 0.0f;
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_EQ(over->fades[0].budgetFadingIn, 1);
    EXPECT_FLOAT_EQ(over->fades[0].timer, 2.0f);
    for (const SModelFrameHalf& half : over->halves)
        EXPECT_EQ(half.flags & CModelInstance::kFrameBudgetFaded[0], 0u);
    const std::vector<const CPooledModelObject*> drawn = PartsIn(Main());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), over->parts[1]), drawn.end());
    EndAll();
}

TEST_F(ModelDrawBuildTest, AnOverBudgetInstanceWhoseTimerRunsIsStillDrawnTranslucentWithoutTheBudgetBit) {
    // The nearest instance, at 10, takes the one place, which leaves `far` and `spent` over
    // budget.
    manager->mainBudget = 1;
    AddInstance(10.0f);
    CModelInstance* far = AddInstance(20.0f);
    far->drawFlags |= CModelInstance::kDrawFadeCapable;
    // A timer already running means no new fade-out starts: the part is drawn translucent, but
    // budgetFadingOut and the budget bit stay 0.
    far->fades[0].timer = 0.5f;
    CModelInstance* spent = AddInstance(30.0f);
    spent->drawFlags |= CModelInstance::kDrawFadeCapable;
    // With nothing left in the fade's own budget value, the instance drops out of both the main
    // and the translucent pass.
    spent->fades[0].budget = 0.0f;
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_EQ(PartsIn(Translucent()), (std::vector<const CPooledModelObject*>{far->parts[1]}))
        << "the instance whose fades are spent is not queued";
    EXPECT_EQ(far->fades[0].budgetFadingOut, 0);
    EXPECT_EQ(far->halves[0].flags & CModelInstance::kFrameBudgetFaded[0], 0u);
    EndAll();
}

TEST_F(ModelDrawBuildTest, BeyondTheFarDistanceAFadeCapableInstanceTakesTheOverBudgetPath) {
    CModelInstance* in = AddInstance(10.0f);
    in->drawFlags |= CModelInstance::kDrawFadeCapable;
    // Set for view 0 in the current half. The lone instance would fit the budget easily, yet it
    // starts to fade out and takes no place, so mainCount stays 0.
    in->CurrentHalf().flags |= CModelInstance::kFrameBeyondFar[0];
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_EQ(PartsIn(Translucent()), (std::vector<const CPooledModelObject*>{in->parts[1]}));
    EXPECT_EQ(manager->mainCount, 0u);
    EXPECT_EQ(in->fades[0].budgetFadingOut, 1);
    EndAll();
}

TEST_F(ModelDrawBuildTest, ModesLeaveThePassesEmptyOrSkipProps) {
    CModelInstance* prop = AddInstance(10.0f);
    prop->stateFlags |= CModelInstance::kStateProp;
    CModelInstance* unit = AddInstance(20.0f);

    // The volume is passed so that the shadow pass opens too. The empty mode still begins the
    // passes and just queues nothing, which keeps the later End calls the same as for a full
    // build.
    ASSERT_EQ(manager->BuildViewDrawPasses(0, &volume, CModelDrawManager::kModeEmpty), 1);
    for (CModelDrawPass* pass : {&Main(), &Secondary(), &Translucent(), &TwoPass(), &Shadow()}) {
        EXPECT_TRUE(pass->IsOpen());
        EXPECT_EQ(pass->queuedItemCount, 0u);
    }
    EndAll();

    // The prop is the nearer of the two, so its absence comes from the mode and not from distance
    // or budget.
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, CModelDrawManager::kModeNoProps), 1);
    EXPECT_EQ(PartsIn(Main()), (std::vector<const CPooledModelObject*>{unit->parts[1]}));
    EXPECT_FALSE(Shadow().IsOpen()) << "no shadow pass without a volume";
    EndAll();
}

TEST_F(ModelDrawBuildTest, APassAlreadyOpenStopsTheBuildAfterTheBegins) {
    AddInstance(10.0f);
    // Opens one pass ahead of the build. The build still returns 1 and the main pass is open, but
    // no instance is queued, so a return of 1 does not prove that anything will be drawn.
    ASSERT_TRUE(Translucent().Begin(&manager->frameArena));
    EXPECT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_TRUE(Main().IsOpen());
    EXPECT_TRUE(Queued(Main()).empty());
    EndAll();
}

TEST_F(ModelDrawBuildTest, AFullWordStackRefusesTheBuild) {
    AddInstance(10.0f);
    std::uint32_t words[3] = {};
    // Swaps the word stack for one of three words, too small to begin a build. The refusal has to
    // leave nothing half open: the main pass stays closed and currentMain null, so no EndAll is
    // needed.
    manager->frameArena.Init(words, sizeof(words));
    EXPECT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 0);
    EXPECT_FALSE(Main().IsOpen());
    EXPECT_EQ(manager->currentMain, nullptr);
    EXPECT_EQ(manager->BuildViewDrawPasses(2, nullptr, 0), 0) << "no third view";
}

TEST_F(ModelDrawBuildTest, PlayerPartsAreOutlinedInTheSecondaryPassCullingClockwise) {
    CModelInstance* in = AddInstance(10.0f);
    in->SetPartsPlayerFlag();
    // Starts from a different cull mode, so that the clockwise mode checked below must have been
    // set by the build.
    Secondary().cullMode = CModelDrawPass::kCullNone;
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    // The outline is an extra: the same part is queued in the main pass as usual and once more, as
    // opaque, in the secondary pass.
    EXPECT_EQ(PartsIn(Main()), (std::vector<const CPooledModelObject*>{in->parts[1]}));
    const std::vector<SQueued> outlined = Queued(Secondary());
    ASSERT_EQ(outlined.size(), 1u);
    EXPECT_EQ(outlined[0].kind, CModelDrawPass::kKindOpaque);
    EXPECT_EQ(Secondary().cullMode, CModelDrawPass::kCullClockwise);
    EXPECT_EQ(Secondary().firstOverride, nullptr) << "no character shaders: the parts' own";
    EndAll();
}

TEST_F(ModelDrawBuildTest, TheSecondaryPassDrawsThroughTheCharacterOutlineShader) {
    // The setup is allocated from the manager's heap, so it has to be released within the test or
    // TearDown would find bytes in use.
    CCharacterMaterialSetup* materials = CreateCharacterMaterialSetup(&managerHeap);
    ASSERT_NE(materials, nullptr);
    std::vector<std::string> log;
    render_test::CLoggingShader outline("outline", &log);
    materials->shaderSet.shaders[CCharacterMaterialSetup::kOutlineShader] = &outline;
    CModelInstance* in = AddInstance(10.0f);
    in->SetPartsPlayerFlag();
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_EQ(Secondary().firstOverride, &outline);
    EXPECT_EQ(Main().firstOverride, nullptr);
    EndAll();
    // The shader is a local object, so its address is taken out of the set before the setup is
    // released.
    materials->shaderSet.shaders[CCharacterMaterialSetup::kOutlineShader] = nullptr;
    ReleaseCharacterMaterialSetup();
}

// The cases each queue or refuse a single caster. The last part then offers two casters to a
// budget of one and checks just the number queued.
TEST_F(ModelDrawBuildTest, ShadowCastersAreQueuedByDepthWithinTheShadowBudget) {
    const struct {
        const char* name;
        std::function<void(CModelInstance&)> setUp;
        bool answer;
        bool casts;
    } cases[] = {
        {"caster", [](CModelInstance&) {}, true, true},
        {"outside the volume", [](CModelInstance&) {}, false, false},
        {"fading in the view", [](CModelInstance& in) { in.CurrentHalf().viewColours[0].w = 0.5f; }, true,
         false},
        {"shadowless in the view",
         [](CModelInstance& in) { in.CurrentHalf().flags |= CModelInstance::kFrameShadowless[0]; }, true,
         false},
        {"shadowless in the other view",
         [](CModelInstance& in) { in.CurrentHalf().flags |= CModelInstance::kFrameShadowless[1]; }, true,
         true},
        {"may not cast", [](CModelInstance& in) { in.stateFlags &= ~CModelInstance::kStateMayCastShadow; },
         true, false},
        {"hidden in the view but casting",
         [](CModelInstance& in) { in.CurrentHalf().flags |= CModelInstance::kFrameHidden[0]; }, true, true},
    };
    for (const auto& c : cases) {
        CModelInstance* in = AddInstance(10.0f);
        // The depth of 7 differs from the view distance of 10, so the key checked below proves
        // that shadows sort by depth.
        MakeShadowCaster(in, 7.0f);
        c.setUp(*in);
        volume.answer = c.answer;
        ASSERT_EQ(manager->BuildViewDrawPasses(0, &volume, 0), 1) << c.name;
        const std::vector<SQueued> shadows = Queued(Shadow());
        ASSERT_EQ(shadows.size(), c.casts ? 1u : 0u) << c.name;
        if (c.casts) {
            EXPECT_EQ(shadows[0].part, in->shadowModels[0]) << c.name;
            EXPECT_EQ(shadows[0].kind, CModelDrawPass::kKindOpaque) << c.name;
            EXPECT_EQ(shadows[0].key, 7.0f) << c.name;
            EXPECT_EQ(shadows[0].colour, nullptr) << c.name;
        }
        EndAll();
        // Without this the casters of earlier cases would stay in the pool and be queued again in
        // later ones.
        manager->instancePool.Release(&in);
    }

    manager->shadowBudget = 1;
    volume.answer = true;
    for (float d : {10.0f, 20.0f}) MakeShadowCaster(AddInstance(d), d);
    ASSERT_EQ(manager->BuildViewDrawPasses(0, &volume, 0), 1);
    EXPECT_EQ(Queued(Shadow()).size(), 1u);
    EndAll();
}

TEST_F(ModelDrawBuildTest, PartsShareTheInstancesResourceValueColourOverrideAndMaskScale) {
    struct STestResource : zuno::CCountedResource {
        void Destroy() override { destroyed = true; }
        bool destroyed = false;
    } shared;
    // Four parts, of which part 0 is not queued, so queued[0] to queued[2] are parts 1 to 3. The
    // override at partColours[2] therefore shows first at queued[1].
    CModelInstance* in = AddInstance(600.0f, 4);
    in->sharedResource = &shared;
    in->queueValue = 77;
    const S_VECTOR4 red = {1, 0, 0, 1};
    in->partColours[2] = &red;
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    const std::vector<SQueued> queued = Queued(Main());
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].colour, &in->CurrentHalf().viewColours[0].x);
    EXPECT_EQ(queued[1].colour, &red.x) << "the override";
    EXPECT_EQ(queued[2].colour, &red.x) << "the override stays for the later parts";
    // One count belongs to the test's own object and one to each of the three queued parts: 1 + 3
    // = 4.
    EXPECT_EQ(shared.GetRefCount(), 4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // At distance 600 the scale comes out as 40 for part 0 too, while the queue value and the
        // shared resource go to the queued parts alone.
        EXPECT_FLOAT_EQ(in->parts[i]->settings.maskScale, 40.0f) << i;
        EXPECT_EQ(in->parts[i]->queueValue, i == 0 ? 0u : 77u) << i;
        EXPECT_EQ(in->parts[i]->record.resources[1], i == 0 ? nullptr : &shared) << i;
    }
    EndAll();
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_EQ(shared.GetRefCount(), 4) << "a part that holds the resource already takes no further count";
    EndAll();
    // The resource is a local, so the parts must let go of it before the test returns; TearDown
    // would release them too late. Three releases bring the count from 4 back to 1, which leaves
    // the object undestroyed.
    for (std::uint32_t i = 1; i < 4; ++i) in->parts[i]->ReleaseModel();
    EXPECT_EQ(shared.GetRefCount(), 1);
    EXPECT_FALSE(shared.destroyed);
}

TEST_F(ModelDrawBuildTest, EqualKeysKeepTheirListOrder) {
    std::vector<const CPooledModelObject*> expected;
    for (int i = 0; i < 5; ++i) expected.push_back(AddInstance(40.0f)->parts[1]);
    // Added last but nearest, so it has to move to the front while the five at distance 40 keep
    // the order in which they were added.
    CModelInstance* nearest = AddInstance(5.0f);
    expected.insert(expected.begin(), nearest->parts[1]);
    ASSERT_EQ(manager->BuildViewDrawPasses(0, nullptr, 0), 1);
    EXPECT_EQ(PartsIn(Main()), expected);
    EndAll();
}

TEST_F(ModelDrawBuildTest, ViewOnesPassesSortByViewOnesDistances) {
    CModelInstance* a = AddInstance(10.0f);
    CModelInstance* b = AddInstance(20.0f);
    // Index 0 here is not the view: the word makes both instances translucent in the build for
    // view 1 as well.
    for (CModelInstance* in : {a, b}) in->requestedDrawWords[0] = CModelInstance::kDrawWordTranslucent;
    // Reverses the order between the views: in view 0 `a` is nearer (10 against 20), in view 1 `b`
    // is (30 against 90). A sort by the wrong view's distances would put `a` first.
    a->CurrentHalf().viewDistance[1] = 90.0f;
    b->CurrentHalf().viewDistance[1] = 30.0f;
    ASSERT_EQ(manager->BuildViewDrawPasses(1, nullptr, 0), 1);
    const std::vector<SQueued> queued = Queued(Translucent(1));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].part, b->parts[1]);
    EXPECT_EQ(queued[0].key, 30.0f);
    EXPECT_EQ(queued[1].key, 90.0f);
    EXPECT_EQ(queued[0].colour, &b->CurrentHalf().viewColours[1].x);
    EXPECT_TRUE(Queued(Translucent(0)).empty());
    EndAll();
}

TEST_F(ModelDrawBuildTest, OverlayModelsUseTheirPlayersViewColour) {
    CModelInstance* first = AddInstance(10.0f);
    first->CurrentHalf().flags |= CModelInstance::kFrameOverlay[0];
    CModelInstance* second = AddInstance(20.0f);
    second->CurrentHalf().flags |= CModelInstance::kFrameOverlay[1];
    // An instance without an overlay flag, nearer than the others. The single batch expected below
    // shows that it is left out.
    AddInstance(5.0f);
    const std::uint32_t words = manager->frameArena.count;

    struct {
        std::int32_t player;
        std::uint32_t index;
        // Player 1 selects view 1 and player 0 view 0. A player number with no view of its own,
        // such as 7, falls back to view 0.
        CModelInstance* shown;
    } cases[] = {{1, 1, second}, {0, 0, first}, {7, 0, first}};
    for (const auto& c : cases) {
        ASSERT_EQ(manager->SubmitOverlayModels(c.player), 1) << c.player;
        const CModelDrawPass& pass = manager->overlayMainPasses[c.index];
        EXPECT_FALSE(pass.IsOpen()) << c.player;
        // The submit begins and ends its pass within the call, so the result is read from the
        // batch records that remain and not from the queue.
        ASSERT_EQ(pass.batchesInUse, 1u) << c.player;
        EXPECT_EQ(pass.batchRecords[0].modelObject, c.shown->parts[1]) << c.player;
        EXPECT_EQ(pass.batchRecords[0].colour, &c.shown->CurrentHalf().viewColours[c.index].x) << c.player;
        EXPECT_EQ(manager->currentMain, nullptr);
        EXPECT_EQ(manager->frameArena.count, words) << "the word stack is rewound";
    }
}

TEST_F(ModelDrawBuildTest, ASubmittedModelGoesToTheCurrentPassesOfViewZero) {
    CModelInstance* faded = AddInstance(10.0f);
    faded->CurrentHalf().flags |= CModelInstance::kFrameFaded[0];
    CModelInstance* caster = AddInstance(10.0f);
    MakeShadowCaster(caster, 3.0f);
    CModelInstance* quiet = AddInstance(10.0f);
    MakeShadowCaster(quiet, 3.0f);
    // The flag keeps the shadow model out when the instance is submitted by itself, but its
    // ordinary part still reaches the main pass.
    quiet->CurrentHalf().flags |= CModelInstance::kFrameNoSingleShadow;

    ASSERT_EQ(manager->BeginEventDrawPasses(), 1);
    // Each submit queues into the passes that BeginEventDrawPasses made current, so that call has
    // to come first. Items keep the order of submission here, as `caster` and `quiet` have the
    // same distance.
    for (CModelInstance* in : {faded, caster, quiet}) EXPECT_EQ(manager->SubmitModel(in, &volume), 1);
    EXPECT_EQ(PartsIn(Translucent()), (std::vector<const CPooledModelObject*>{faded->parts[1]}));
    EXPECT_EQ(PartsIn(Main()), (std::vector<const CPooledModelObject*>{caster->parts[1], quiet->parts[1]}));
    EXPECT_EQ(PartsIn(Shadow()), (std::vector<const CPooledModelObject*>{caster->shadowModels[0]}));
    manager->EndViewDrawPasses(1);
}

}  // namespace
