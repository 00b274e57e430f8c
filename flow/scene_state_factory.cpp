/*
 * Turns a state id into a live scene state object. A table indexed by id holds, per class, two
 * sizes and a function that constructs the class in given memory; CreateSceneState checks the id,
 * takes pool memory for the larger size and runs that function. The caller gets the object through
 * its CSceneState base and ends it with delete, which runs the destructor and then hands the
 * memory back to the pool.
 */
#include "flow/scene_state_factory.h"

#include <algorithm>
#include <iterator>
#include <new>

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

namespace {

// Instantiated once per state class, which gives the table plain function pointers of one type
// although the classes differ.
template <class TState>
CSceneState* Construct(void* memory) {
    // The global placement new is named explicitly because CSceneState deletes its own operator
    // new, and an unqualified new would find that one.
    return ::new (memory) TState();
}

struct SStateClass {
    // The object size of the 32-bit game; a class that has outgrown it gets its own.
    std::int32_t size;
    // Size of the class as built here; the larger of the two sizes is allocated, so a table number
    // that is too low cannot make the block too small.
    std::int32_t classSize;
    CSceneState* (*construct)(void* memory);
};

template <class TState>
constexpr SStateClass Entry(std::int32_t size) {
    return {size, static_cast<std::int32_t>(sizeof(TState)), &Construct<TState>};
}

// A state whose 32-bit object held parts this one keeps elsewhere: its own size.
template <class TState>
constexpr SStateClass OwnSizeEntry() {
    return Entry<TState>(static_cast<std::int32_t>(sizeof(TState)));
}

// Fills the ids without a class so that the later rows keep their index; the null construct marks
// the gap.
constexpr SStateClass kNoClass = {0, 0, nullptr};

// Indexed by state id.
constexpr SStateClass kStateClasses[] = {
    Entry<CStateBoot>(4),                 // 0
    kNoClass,                             // 1
    Entry<CStateMovie>(44),               // 2
    OwnSizeEntry<CStateSaveData>(),       // 3
    Entry<CStateReset>(4),                // 4
    Entry<CStateStartupSaveCheck>(4480),  // 5
    Entry<CStateAchievementSync>(8),      // 6
    kNoClass,                             // 7
    Entry<CStateStartupLogos>(92),        // 8
    Entry<CStateTitle>(2276),             // 9
    kNoClass,                             // 10
    Entry<CStateBattle>(56),              // 11
    OwnSizeEntry<CStateEventSceneDriver>(),    // 12
    OwnSizeEntry<CStateGalleryReplay>(),     // 13
    OwnSizeEntry<CStateEventScene>(),          // 14
    OwnSizeEntry<CStateTalkScene>(),     // 15
    OwnSizeEntry<CStateSettingsMenu>(),   // 16
    OwnSizeEntry<CStateEndPicture>(),         // 17
    OwnSizeEntry<CStateBattleStart>(),    // 18
    OwnSizeEntry<CStateSessionEnd>(),     // 19
    OwnSizeEntry<CStatePortraitPlate>(),      // 20
    OwnSizeEntry<CStatePauseMenu>(),      // 21
    OwnSizeEntry<CStateMessageDialog>(),     // 22
    Entry<CStateMainMenu>(12084),         // 23
    OwnSizeEntry<CStateCollectionMenu>(), // 24
    kNoClass,                             // 25
    Entry<CStateSystemMessage>(1116),     // 26
    OwnSizeEntry<CStateBattleResult>(),   // 27
    kNoClass,                             // 28
    Entry<CStateMenuLoad>(44),            // 29
    OwnSizeEntry<CStateMoviePresentation>(),   // 30
    OwnSizeEntry<CStateTopMenu>(),        // 31
    OwnSizeEntry<CStateHubSubMenu>(),     // 32
    OwnSizeEntry<CStateCharacterSelect>(), // 33
    OwnSizeEntry<CStateHubEntry>(),       // 34
    OwnSizeEntry<CStateOnlineMenu>(),     // 35
    OwnSizeEntry<CStatePreBattleMenu>(),  // 36
    OwnSizeEntry<CStatePresentation>(),   // 37
    Entry<CStateSessionStart>(60),        // 38
    OwnSizeEntry<CStateEventQueue>(),     // 39
};

// Is 40, so ids 40 and 41 lie past the table although the manager counts 42 ids.
constexpr std::int32_t kClassCount = static_cast<std::int32_t>(std::size(kStateClasses));

}  // namespace

CSceneState* CreateSceneState(std::int32_t id) {
    // The range is tested first, since the lookup would otherwise read outside the table.
    if (id < 0 || id >= kClassCount || kStateClasses[id].construct == nullptr) return nullptr;
    const SStateClass& entry = kStateClasses[id];
    // On a 64-bit build the virtual table pointer alone takes 8 bytes, so id 0 with its listed 4
    // gets at least 8.
    void* memory = AllocSceneState(std::max(entry.size, entry.classSize));
    return memory != nullptr ? entry.construct(memory) : nullptr;
}
