/*
 * Tests the lists that hand out effect instances. Each list is one doubly linked chain of fixed
 * capacity: live instances run from activeHead up to freeHead, and free ones from there to the
 * tail. Spawn turns the free head into the last live instance, and Reset moves an instance back
 * among the free ones. RequestStop and fades only mark an instance, and UpdatePool acts on the
 * marks later. LivePart and ExpectWholeChain read the chain from outside after such changes.
 */
#include "game/camera/effect_instance_pool.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effect/effect_container.h"
#include "tests/game/camera/effect_pool_fixture.h"

namespace {

using effect_test::EffectPoolTest;
using effect_test::kBurst;
using effect_test::kEmpty;
using effect_test::kFountain;
using I = CEffectInstance;

// The live part of a list, walked as the updates walk it.
std::vector<CEffectInstance*> LivePart(const CEffectInstanceList& list) {
    // The walk stops at the free head, and the null check also ends it when no free instance is
    // left in the chain.
    std::vector<CEffectInstance*> live;
    for (CEffectInstance* i = list.activeHead; i != nullptr && i != list.freeHead; i = i->next)
        live.push_back(i);
    return live;
}

// The chain holds every instance once, its links agree both ways and it ends at the tail.
void ExpectWholeChain(const CEffectInstanceList& list) {
    // The count is checked inside the loop, so a chain that runs in a circle fails instead of
    // looping for ever. A failed ASSERT here only leaves this helper; the calling test goes on.
    std::uint32_t count = 0;
    const CEffectInstance* last = nullptr;
    for (const CEffectInstance* i = list.activeHead; i != nullptr; i = i->next) {
        ASSERT_EQ(i->previous, last);
        last = i;
        ASSERT_LE(++count, list.capacity);
    }
    EXPECT_EQ(count, list.capacity);
    EXPECT_EQ(last, list.tail);
}

TEST_F(EffectPoolTest, CreatesTheEightListsEmptyWithTheManagersCapacities) {
    const std::uint32_t expected[] = {512, 8, 8, 128, 128, 16, 32, 16};
    for (std::uint32_t p = 0; p < CEffectInstancePool::kPoolCount; ++p) {
        EXPECT_EQ(pools->lists[p].capacity, expected[p]);
        EXPECT_EQ(pools->lists[p].activeCount, 0u);
        // The free head at the very first instance means that the live part is empty.
        EXPECT_EQ(pools->lists[p].freeHead, pools->lists[p].instances);
        ExpectWholeChain(pools->lists[p]);
    }
}

TEST_F(EffectPoolTest, BindsTheSlotsObjectOrItsOwnCopyByInfoFlag4) {
    CEffectInstance* shared = Spawn(kFountain);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->effect, effects[kFountain]);
    EXPECT_EQ(shared->flags, I::kFlagLive);

    // Measured before the spawn, so that the reset below must give back exactly what the copy
    // took.
    const std::int32_t before = heap.BytesInUse();
    info[kBurst].flags = SEffectInfo::kFlagOwnCopy | SEffectInfo::kFlagEndless;
    CEffectInstance* owned = Spawn(kBurst);
    ASSERT_NE(owned, nullptr);
    EXPECT_NE(owned->effect, effects[kBurst]);
    // The two info flags reach the instance as flags of its own, on top of the live flag.
    EXPECT_EQ(owned->flags, I::kFlagLive | I::kFlagOwnsCopy | I::kFlagEndless);
    EXPECT_EQ(owned->effect->GetContainer(0)->drawMask, 3u);
    EXPECT_GT(heap.BytesInUse(), before);

    owned->Reset();
    EXPECT_EQ(heap.BytesInUse(), before) << "the copy goes with the instance";
    shared->Reset();
    // The count is still 1 after a spawn and a reset. An instance that shares the slot's object
    // neither adds a reference nor drops one.
    EXPECT_EQ(effects[kFountain]->refCount, 1) << "a shared binding takes no reference";
    EXPECT_EQ(pools->lists[0].activeCount, 0u);
}

TEST_F(EffectPoolTest, SpawnsNothingAndChangesNothingWhenFullOrWhenTheColumnHasNoEffect) {
    // List 1 has a capacity of 8, so these spawns fill it completely.
    for (int i = 0; i < 8; ++i) ASSERT_NE(Spawn(kFountain, 1), nullptr);
    const std::vector<CEffectInstance*> live = LivePart(pools->lists[1]);
    EXPECT_EQ(Spawn(kFountain, 1), nullptr) << "full";
    EXPECT_EQ(LivePart(pools->lists[1]), live);

    // Valid columns end at size - 1, so this is the first one past them.
    EXPECT_EQ(Spawn(static_cast<std::int32_t>(effects.size())), nullptr) << "past the slot's effects";
    EXPECT_EQ(Spawn(-1), nullptr);
    EXPECT_EQ(pools->Spawn(kFountain, 2, 0), nullptr) << "an empty slot";
    EXPECT_EQ(pools->Spawn(kFountain, CEffectInstance::kNoSlot, 0), nullptr);
    // The refused spawns must find out that there is no effect before they take an instance, or
    // list 0 would show a moved free head.
    EXPECT_EQ(pools->lists[0].activeCount, 0u);
    EXPECT_EQ(pools->lists[0].freeHead, pools->lists[0].instances);
    ExpectWholeChain(pools->lists[0]);
}

TEST_F(EffectPoolTest, ARemovedInstanceGoesRightBehindTheFreeHead) {
    CEffectInstance* only = Spawn(kFountain, 2);
    CEffectInstance* freeHead = pools->lists[2].freeHead;
    // After this the free part starts with the old free head, followed by the returned instance.
    // The next two spawns therefore give them out in that order.
    only->Reset();
    EXPECT_TRUE(LivePart(pools->lists[2]).empty());
    EXPECT_EQ(Spawn(kFountain, 2), freeHead);
    EXPECT_EQ(Spawn(kFountain, 2), only);
    ExpectWholeChain(pools->lists[2]);
}

// A plain vector acts as the model: a spawn appends and a removal closes the gap, so the live part
// must keep its spawn order through 2000 steps for each pool.
TEST_F(EffectPoolTest, KeepsItsLinksUnderRandomSpawnsStopsAndRemovalsAsAReferenceListDoes) {
    // Without the endless flag an update could end an effect by itself, and the vector would not
    // know of it.
    info[kFountain].flags = SEffectInfo::kFlagEndless;
    // The fixed seed makes a failing step repeatable.
    std::mt19937 random(131);
    // Capacities of 8 and 16 are small enough for the lists to run full again and again.
    for (std::uint32_t pool : {1u, 5u}) {
        CEffectInstanceList& list = pools->lists[pool];
        std::vector<CEffectInstance*> reference;
        for (int step = 0; step < 2000; ++step) {
            // Two of the four actions spawn, one resets at once and one stops through an update,
            // so additions and removals are about balanced.
            const std::uint32_t action = random() % 4;
            if (action <= 1) {
                CEffectInstance* spawned = Spawn(kFountain, pool);
                if (reference.size() == list.capacity) {
                    ASSERT_EQ(spawned, nullptr);
                } else {
                    ASSERT_NE(spawned, nullptr);
                    reference.push_back(spawned);
                }
            } else if (!reference.empty()) {
                const std::size_t at = random() % reference.size();
                if (action == 2) {
                    reference[at]->Reset();
                } else {
                    reference[at]->RequestStop();
                    // A stop request alone leaves the instance in the list; the update returns it,
                    // even with a step of 0.
                    pools->UpdatePool(pool, 0.0f);
                }
                reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_EQ(LivePart(list), reference) << "step " << step;
            ASSERT_EQ(list.activeCount, reference.size());
            ExpectWholeChain(list);
        }
    }
}

TEST_F(EffectPoolTest, ASecondResetOfTheSameInstanceLeavesTheChainAlone) {
    CEffectInstance* a = Spawn(kFountain, 1);
    Spawn(kFountain, 1);
    a->Reset();
    // The instance is already free. Returning it again would lower the count to 0 and relink a
    // free entry while the other instance is still live.
    a->Reset();
    EXPECT_EQ(pools->lists[1].activeCount, 1u);
    ExpectWholeChain(pools->lists[1]);
}

TEST_F(EffectPoolTest, AZeroFrameFadeEndsAtTheNextUpdateByStopOrHold) {
    info[kFountain].flags = SEffectInfo::kFlagEndless;
    CEffectInstance* stopped = Spawn(kFountain);
    stopped->SetFadeTime(0.0f);
    EXPECT_EQ(stopped->fadeRemaining, 0.0f);
    // A time of 0 must not lead to a division by zero; the rate stays finite at 60.
    EXPECT_EQ(stopped->fadeRate, 60.0f);
    EXPECT_NE(stopped->flags & I::kFlagFading, 0u);

    // The held effect gets its own copy, so the draw masks that become 0 below are not those of
    // the slot's object.
    info[kBurst].flags = SEffectInfo::kFlagOwnCopy | SEffectInfo::kFlagEndless;
    CEffectInstance* held = Spawn(kBurst);
    held->FadeOutAndHold(0.0f);

    // Init alone leaves the flags at 0, so this instance is not live and belongs to no list.
    CEffectInstance notLive;
    notLive.Init();
    notLive.SetFadeTime(0.0f);
    EXPECT_EQ(notLive.flags, 0u) << "only a live instance fades";

    pools->UpdatePool(0, 1.0f / 60.0f);
    EXPECT_EQ(stopped->flags, 0u) << "stopped and returned";
    ASSERT_TRUE(held->IsLive());
    EXPECT_NE(held->flags & I::kFlagHeld, 0u);
    for (std::uint32_t i = 0; i < held->effect->GetContainerCount(); ++i)
        EXPECT_EQ(held->effect->GetContainer(i)->drawMask, 0u);
    // Only the held instance is left: its fade ended by hiding it, not by returning it.
    EXPECT_EQ(pools->lists[0].activeCount, 1u);
}

TEST_F(EffectPoolTest, KeptInstancesIgnoreStopRequestsButNotStopAll) {
    info[kFountain].flags = SEffectInfo::kFlagEndless;
    CEffectInstance* kept = Spawn(kFountain, 3);
    kept->flags |= I::kFlagKeep;
    kept->RequestStop();
    // The update is needed to prove the point, since a request would not remove any instance
    // before it.
    pools->UpdatePool(3, 0.0f);
    EXPECT_TRUE(kept->IsLive());

    CEffectInstance* plain = Spawn(kFountain, 3);
    plain->RequestStop();
    pools->UpdatePool(3, 0.0f);
    EXPECT_FALSE(plain->IsLive());

    pools->StopAll();
    EXPECT_EQ(kept->flags, 0u);
    EXPECT_EQ(pools->lists[3].activeCount, 0u);
    // Both heads meet when the whole list is free, and the spawn below shows that the list can
    // still be used.
    EXPECT_EQ(pools->lists[3].freeHead, pools->lists[3].activeHead);
    ExpectWholeChain(pools->lists[3]);
    EXPECT_NE(Spawn(kFountain, 3), nullptr);
}

TEST_F(EffectPoolTest, AnEffectThatEndedStopsUnlessKept) {
    CEffectInstance* plain = Spawn(kEmpty);
    CEffectInstance* kept = Spawn(kEmpty);
    // The flag changes what happens at the end of the effect: the instance stays live and is only
    // marked as ended.
    kept->flags |= I::kFlagKeep;
    pools->UpdatePool(0, 1.0f / 60.0f);
    EXPECT_FALSE(plain->IsLive());
    ASSERT_TRUE(kept->IsLive());
    EXPECT_NE(kept->flags & I::kFlagEndedKept, 0u);
}

TEST_F(EffectPoolTest, StopFadesByEmittersOnlyAndAnInstanceWithoutEffectStopsOutright) {
    info[kFountain].flags = SEffectInfo::kFlagEndless;
    CEffectInstance* instance = Spawn(kFountain);
    instance->Stop();
    EXPECT_NE(instance->flags & I::kFlagFading, 0u);
    // The fading flag with a rate of 0 means that nothing is dimmed over time; the instance waits
    // for its particles to run out.
    EXPECT_EQ(instance->fadeRate, 0.0f);
    EXPECT_EQ(instance->flags & I::kFlagStopRequested, 0u);

    // This instance shares the slot's object without a reference, so dropping the pointer leaks
    // nothing.
    instance->effect = nullptr;
    // Cleared so that the second Stop does not find the mark of the first one.
    instance->flags &= ~I::kFlagFading;
    instance->Stop();
    EXPECT_NE(instance->flags & I::kFlagStopRequested, 0u);
}

TEST_F(EffectPoolTest, LayerRulesShowAnInstanceWithBothLayerFlagsOnlyWhileFading) {
    info[kBurst].flags = SEffectInfo::kFlagOwnCopy | SEffectInfo::kFlagEndless;
    CEffectInstance* instance = Spawn(kBurst, 3);
    instance->flags |= I::kFlagSplitLayersOnly | I::kFlagOtherLayersOnly;
    // CollectLayer takes its pool and layer from these two members, not from arguments, so they
    // must be set before each call.
    pools->currentPool = 3;
    for (std::uint32_t layer : {1u, 2u, 5u, 6u}) {
        pools->currentLayer = layer;
        EXPECT_EQ(pools->CollectLayer(0.0f, system, 0), 0) << "layer " << layer;
    }
    instance->flags |= I::kFlagFading;
    pools->currentLayer = 2;
    EXPECT_EQ(pools->CollectLayer(0.0f, system, 0), 1);
    // Either mark shows that the instance was handled, and the next call skips it because of them.
    EXPECT_NE(instance->flags & (I::kFlagStepped | I::kFlagAdded), 0u);
    EXPECT_EQ(pools->CollectLayer(0.0f, system, 0), 0) << "stepped and added once a frame";

    // Clearing the marks acts like the start of a new frame, so only hideBits can be the reason
    // for the 0 that follows.
    instance->flags &= ~(I::kFlagStepped | I::kFlagAdded);
    instance->hideBits = 0x100;
    EXPECT_EQ(pools->CollectLayer(0.0f, system, 0x100), 0) << "hidden by the layer's mask";
    pools->currentLayer = CEffectInstancePool::kNoLayer;
    EXPECT_EQ(pools->CollectLayer(0.0f, system, 0), 0);
}

TEST_F(EffectPoolTest, FollowsATransformSourceThroughItsAttachment) {
    info[kBurst].flags = SEffectInfo::kFlagOwnCopy | SEffectInfo::kFlagEndless;
    CEffectInstance* instance = Spawn(kBurst);
    zuno::S_MATRIX44 followed = {};
    followed.m[0][0] = followed.m[1][1] = followed.m[2][2] = followed.m[3][3] = 1.0f;
    followed.m[3][0] = 5.0f;
    instance->SetTransformSource(&followed, true);
    pools->UpdatePool(0, 1.0f / 60.0f);
    zuno::CEffectContainer* container = instance->effect->GetContainer(0);
    // The container reads its parent matrix through the attachment inside the instance, and the
    // attachment reads the caller's matrix. That matrix must therefore outlive the instance's use
    // of it.
    EXPECT_EQ(container->parent, &instance->attachment);
    zuno::S_MATRIX44 seen;
    container->parent->GetMatrix(0, &seen);
    EXPECT_EQ(seen.m[3][0], 5.0f);
    followed.m[3][0] = 7.0f;
    container->parent->GetMatrix(0, &seen);
    EXPECT_EQ(seen.m[3][0], 7.0f) << "the caller's matrix, not a copy";
    // The first update uses up the pending marks, so a later one does not start or place the
    // effect again.
    EXPECT_EQ(instance->flags & (I::kFlagPlacementChanged | I::kFlagRestartPending | I::kFlagStartPending),
              0u);
}

}  // namespace
