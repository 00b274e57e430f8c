/*
 * Checks that the factory turns a state id into an object of the right class, in a block of the
 * right size from pool 15, and gives null for ids that have no class. One table of id, class and
 * size drives both the creation test and the test of what creation changes in the scene state
 * manager: some states ask for entry on another thread and install a loading callback. The
 * remaining tests go through the manager's request, commit and frame steps to see that loading
 * screens end and that a failed allocation is tried again.
 */
#include "flow/scene_state_factory.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "flow_fixture.h"
#include "flow/state_achievement_sync.h"
#include "flow/state_battle.h"
#include "flow/state_battle_result.h"
#include "flow/state_battle_start.h"
#include "flow/state_boot.h"
#include "flow/state_character_select.h"
#include "flow/state_collection_menu.h"
#include "flow/state_end_picture.h"
#include "flow/state_event_queue.h"
#include "flow/state_event_scene.h"
#include "flow/state_event_scene_driver.h"
#include "flow/state_gallery_replay.h"
#include "flow/state_hub_entry.h"
#include "flow/state_hub_sub_menu.h"
#include "flow/state_main_menu.h"
#include "flow/state_menu_load.h"
#include "flow/state_message_dialog.h"
#include "flow/state_movie.h"
#include "flow/state_movie_presentation.h"
#include "flow/state_online_menu.h"
#include "flow/state_pause_menu.h"
#include "flow/state_portrait_plate.h"
#include "flow/state_pre_battle_menu.h"
#include "flow/state_presentation.h"
#include "flow/state_reset.h"
#include "flow/state_save_data.h"
#include "flow/state_session_end.h"
#include "flow/state_session_start.h"
#include "flow/state_settings_menu.h"
#include "flow/state_startup_logos.h"
#include "flow/state_startup_save_check.h"
#include "flow/state_system_message.h"
#include "flow/state_talk_scene.h"
#include "flow/state_title.h"
#include "flow/state_top_menu.h"
#include "platform/win32/win32_thread.h"
#include "ui/widgets/loading_indicator.h"

namespace {

struct SStateClass {
    std::int32_t id;
    std::type_index type;
    std::int32_t size;
};

// The 32-bit object size, or the class's own where it has outgrown it.
template <class TState>
constexpr std::int32_t Outgrown(std::int32_t size) {
    // Keeps the given size as the lower limit: Outgrown<CStateMovie>(44) is 44 until the class
    // itself is larger than 44 bytes, and from then on its sizeof.
    return std::max(size, static_cast<std::int32_t>(sizeof(TState)));
}

// A new state class needs its row here, and its id has to leave the list of ids without a class
// further down. Sizes are those asked of the pool, before rounding. The gaps at 1, 7, 10, 25 and
// 28 are deliberate, as the factory gives null for them.
const std::vector<SStateClass> kStateClasses = {
    {0, typeid(CStateBoot), 4},
    {2, typeid(CStateMovie), Outgrown<CStateMovie>(44)},
    {3, typeid(CStateSaveData), static_cast<std::int32_t>(sizeof(CStateSaveData))},
    {4, typeid(CStateReset), 4},
    {5, typeid(CStateStartupSaveCheck), Outgrown<CStateStartupSaveCheck>(4480)},
    {6, typeid(CStateAchievementSync), Outgrown<CStateAchievementSync>(8)},
    {8, typeid(CStateStartupLogos), Outgrown<CStateStartupLogos>(92)},
    {9, typeid(CStateTitle), 2276},
    {11, typeid(CStateBattle), 56},
    {12, typeid(CStateEventSceneDriver), static_cast<std::int32_t>(sizeof(CStateEventSceneDriver))},
    {13, typeid(CStateGalleryReplay), static_cast<std::int32_t>(sizeof(CStateGalleryReplay))},
    {14, typeid(CStateEventScene), static_cast<std::int32_t>(sizeof(CStateEventScene))},
    {15, typeid(CStateTalkScene), static_cast<std::int32_t>(sizeof(CStateTalkScene))},
    {16, typeid(CStateSettingsMenu), static_cast<std::int32_t>(sizeof(CStateSettingsMenu))},
    {17, typeid(CStateEndPicture), static_cast<std::int32_t>(sizeof(CStateEndPicture))},
    {18, typeid(CStateBattleStart), static_cast<std::int32_t>(sizeof(CStateBattleStart))},
    {19, typeid(CStateSessionEnd), static_cast<std::int32_t>(sizeof(CStateSessionEnd))},
    {20, typeid(CStatePortraitPlate), static_cast<std::int32_t>(sizeof(CStatePortraitPlate))},
    {21, typeid(CStatePauseMenu), static_cast<std::int32_t>(sizeof(CStatePauseMenu))},
    {22, typeid(CStateMessageDialog), static_cast<std::int32_t>(sizeof(CStateMessageDialog))},
    {23, typeid(CStateMainMenu), Outgrown<CStateMainMenu>(12084)},
    {24, typeid(CStateCollectionMenu), static_cast<std::int32_t>(sizeof(CStateCollectionMenu))},
    {26, typeid(CStateSystemMessage), Outgrown<CStateSystemMessage>(1116)},
    {27, typeid(CStateBattleResult), static_cast<std::int32_t>(sizeof(CStateBattleResult))},
    {29, typeid(CStateMenuLoad), Outgrown<CStateMenuLoad>(44)},
    {30, typeid(CStateMoviePresentation), static_cast<std::int32_t>(sizeof(CStateMoviePresentation))},
    {31, typeid(CStateTopMenu), static_cast<std::int32_t>(sizeof(CStateTopMenu))},
    {32, typeid(CStateHubSubMenu), static_cast<std::int32_t>(sizeof(CStateHubSubMenu))},
    {33, typeid(CStateCharacterSelect), static_cast<std::int32_t>(sizeof(CStateCharacterSelect))},
    {34, typeid(CStateHubEntry), static_cast<std::int32_t>(sizeof(CStateHubEntry))},
    {35, typeid(CStateOnlineMenu), static_cast<std::int32_t>(sizeof(CStateOnlineMenu))},
    {36, typeid(CStatePreBattleMenu), static_cast<std::int32_t>(sizeof(CStatePreBattleMenu))},
    {37, typeid(CStatePresentation), static_cast<std::int32_t>(sizeof(CStatePresentation))},
    {38, typeid(CStateSessionStart), Outgrown<CStateSessionStart>(60)},
    {39, typeid(CStateEventQueue), static_cast<std::int32_t>(sizeof(CStateEventQueue))},
};

// Rounds up to the next multiple of 16, which is how the pool reports block sizes: 4 becomes 16,
// 44 becomes 48, 2276 becomes 2288, and 4480 stays as it is.
std::int32_t RoundToGranule(std::int32_t size) {
    return (size + 15) & ~15;
}

class SceneStateFactoryTest : public CFlowFixture {};

TEST_F(SceneStateFactoryTest, EveryIdOfTheTableGivesItsClassAndSizeFromPool15) {
    zuno::IMemoryAllocator* pool = GetPool(15);
    for (const SStateClass& entry : kStateClasses) {
        CSceneState* state = CreateSceneState(entry.id);
        ASSERT_NE(state, nullptr) << "id " << entry.id;
        // The object is dereferenced so that typeid gives its dynamic class; typeid of the pointer
        // would name CSceneState for every row.
        EXPECT_EQ(std::type_index(typeid(*state)), entry.type) << "id " << entry.id;
        EXPECT_EQ(state->GetId(), entry.id);
        EXPECT_EQ(state->GetClearFlags(), 63u);
        EXPECT_EQ(pool->BlockSize(state), RoundToGranule(entry.size)) << "id " << entry.id;
        EXPECT_EQ(pool->GetAllocationInfo(state)->tag, 43u);
        delete state;
        // Shows that delete gives the block back to pool 15. It also means that the pool must hold
        // nothing else while this test runs.
        EXPECT_EQ(pool->CountUsedBlocks(), 0);
    }
}

TEST_F(SceneStateFactoryTest, IdsWithoutAClassGiveNullWithoutAllocating) {
    const std::int32_t before = GetPool(15)->BytesInUse();
    // The five gaps in the table, the ids just past its end, and one far value on each side.
    for (std::int32_t id : {1, 7, 10, 25, 28, 40, 41, 42, 43, 1000, -1}) {
        EXPECT_EQ(CreateSceneState(id), nullptr) << "id " << id;
        EXPECT_EQ(GetPool(15)->BytesInUse(), before) << "id " << id;
    }
}

TEST_F(SceneStateFactoryTest, ThreadedStatesAskForTheirEntryOnTheInitialisationThread) {
    for (const SStateClass& entry : kStateClasses) {
        // Creation alone changes the manager, so both fields are set again before each id. The
        // reset flag is put in to show that the threaded flag is added to what is there and does
        // not replace it.
        manager.flags = CSceneStateManager::kFlagResetRequested;
        manager.loadingCallback = nullptr;
        CSceneState* state = CreateSceneState(entry.id);
        const bool threaded =
            entry.id == 0 || entry.id == 24 || entry.id == 27 || entry.id == 36 || entry.id == 38;
        EXPECT_EQ(manager.flags, CSceneStateManager::kFlagResetRequested |
                                     (threaded ? CSceneStateManager::kFlagThreadedEntry : 0))
            << "id " << entry.id;
        LoadingCallback expected = nullptr;
        if (entry.id == 0) expected = &PumpLoadingIndicator;
        if (entry.id == 27 || entry.id == 36) expected = &FillScreenBlack;
        if (entry.id == 24 || entry.id == 38) expected = &DrawLoadingIndicatorStep;
        EXPECT_EQ(manager.loadingCallback, expected) << "id " << entry.id;
        delete state;
    }
}

// The threaded states that have no behaviour of their own yet still end their loading screen, so that
// the states after them enter on the main thread again.
TEST_F(SceneStateFactoryTest, ThreadedStatesEndTheirLoadingScreen) {
    for (const std::int32_t id : {24, 27}) {
        SCOPED_TRACE(id);
        StackFakes({12});
        // Both counters start away from zero, so the zeros expected after the frame prove that
        // ending the loading screen cleared them.
        LoadingIndicatorFrameCount = 7;
        LoadingIndicatorScrollCount = 3;
        manager.RequestReplace(id);
        manager.CommitTransition(0, 0, 0, 0);
        RunFrame();
        ASSERT_NE(manager.stack[0], nullptr);
        EXPECT_EQ(manager.stack[0]->GetId(), id);
        EXPECT_EQ(manager.flags & CSceneStateManager::kFlagThreadedEntry, 0);
        EXPECT_EQ(manager.loadingCallback, nullptr);
        EXPECT_EQ(manager.deferredEndLoading.load(), 0);
        EXPECT_EQ(LoadingIndicatorFrameCount, 0u);
        EXPECT_EQ(LoadingIndicatorScrollCount, 0u);

        manager.RequestPush(12);
        manager.CommitTransition(0, 0, 0, 0);
        CFakeState* next = MakeFake(12);
        // The fake is put by hand into the slot the push opened, because its onEnter can record
        // the thread it runs on. Equal ids mean that entry is back on the thread of the test.
        manager.stack[manager.top] = next;
        std::uint32_t enteredOn = 0;
        next->onEnter = [&enteredOn] { enteredOn = win32::GetCurrentThreadId(); };
        Enter(GetPool(1));
        EXPECT_EQ(enteredOn, win32::GetCurrentThreadId());
        manager.Teardown();
    }
}

// Holds every block of pool 15 until released.
class CPoolHog {
public:
    CPoolHog() {
        zuno::IMemoryAllocator* pool = GetPool(15);
        // Takes the largest free block each time until the pool gives null. The floor of 16 keeps
        // the request from shrinking to nothing once little or no space is left.
        while (void* block = pool->Allocate(std::max(pool->LargestFreeBlock(), 16), &kGameAllocInfo)) {
            blocks.push_back(block);
        }
    }
    void Release() {
        for (void* block : blocks) GetPool(15)->Free(block);
        // Forgetting the blocks lets the destructor run after an explicit Release without freeing
        // them twice.
        blocks.clear();
    }
    ~CPoolHog() { Release(); }

private:
    std::vector<void*> blocks;
};

TEST_F(SceneStateFactoryTest, FailedAllocationLeavesTheSlotEmptyAndIsTriedAgain) {
    StackFakes({12});
    manager.RequestPush(2);
    manager.CommitTransition(0, 0, 0, 0);
    // The pool is filled only after the commit, so the request has already gone through and just
    // the making of the new state can fail in the next frame.
    CPoolHog hog;

    RunFrame();
    EXPECT_EQ(StackIds(), (std::vector<std::int32_t>{12, -1}));
    EXPECT_EQ(manager.GetVisibleState(), nullptr);
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    // The mode is already done, yet the transition still counts as pending while the top slot is
    // empty, shown as -1 in the stack. That lets the next frame try again.
    EXPECT_EQ(manager.IsTransitionPending(), 1);
    EXPECT_EQ(manager.CanResetVisibleState(), 0);

    hog.Release();
    // No second request or commit is made: with memory available, the frame alone fills the slot.
    RunFrame();
    EXPECT_EQ(StackIds(), (std::vector<std::int32_t>{12, 2}));
    EXPECT_EQ(manager.IsTransitionPending(), 0);
}

}  // namespace
