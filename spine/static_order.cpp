/*
 * Builds process-wide objects in one fixed order and undoes them in reverse. RunStaticInitialisers
 * walks kInitialisers from the top, calls each row's build function with the row's argument and
 * then registers its exit routine, if it has one, in the caller's list. RunAll later takes that
 * list from its end, so the post effect creators are destroyed before the collision calls, and the
 * scene state manager after both. The small functions in between adapt different set-up calls to
 * the one StaticRoutine signature.
 */
#include "spine/static_order.h"

#include <memory>
#include <new>

#include "app/app_window.h"
#include "spine/load_progress.h"
#include "engine/effect/effect_collision_call.h"
#include "engine/render/post_effect_functor_creator.h"
#include "game/battle/battle_setup_override.h"
#include "game/data/gi_table.h"
#include "flow/scene_state_manager.h"
#include "game/sound/sound_system.h"
#include "ui/system_message_window.h"

namespace {

// constinit makes the list ready at load time, so no constructor can run later and wipe routines
// that are already registered.
constinit CExitRoutineList g_exits;

// Its flags and last step 0, no loading screen.
void BuildLoadProgress(std::int32_t) {
    CLoadProgress& progress = GetLoadProgress();
    // Rebuilding in place keeps the object's address, so references taken earlier reach the fresh
    // object.
    std::destroy_at(&progress);
    std::construct_at(&progress);
}

// Idle (mode 39), no error pending, its boxes closed.
void BuildSystemMessageWindow(std::int32_t) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    std::destroy_at(&window);
    std::construct_at(&window);
}

// No device, no bank loaded, no voice-line table and no line heard yet.
void BuildSoundGlobals(std::int32_t) {
    CSoundSystem::ResetToStatic();
}

void BuildAppWindow(std::int32_t) {
    ResetAppWindow();
}

// The manager starts with its static state (no state, nothing requested, an empty stack, no lock).
void BuildSceneStateManager(std::int32_t) {
    GetSceneStateManager();
}

// By now the application's shutdown has emptied the stack; what is left is left and deleted.
void ShutdownSceneStateManager(std::int32_t) {
    GetSceneStateManager().Teardown();
}

void ResetOverrideRecord(std::int32_t) {
    ResetGiOverrideRecord();
}

void ResetOverrideTable(std::int32_t) {
    ResetGiOverrideLists();
}

void BuildGiTable(std::int32_t) {
    CGiTable::Construct();
}

void BuildCollisionCall(std::int32_t kind) {
    zuno::ConstructEffectCollisionCall(kind);
}

void DestroyCollisionCall(std::int32_t kind) {
    zuno::DestroyEffectCollisionCall(kind);
}

// The index is the row's order less 76: row 82 passes 6. The same number goes to the destroy call,
// so each creator is undone by the index it was built with.
void BuildPostEffectCreator(std::int32_t index) {
    zuno::ConstructPostEffectFunctorCreator(index);
}

void DestroyPostEffectCreator(std::int32_t index) {
    zuno::DestroyPostEffectFunctorCreator(index);
}

// Nothing sorts by the order field: the rows run as they are written here, so a new row has to be
// put at its place by hand.
constexpr SStaticInitialiser kInitialisers[] = {
    {10, "CLoadProgress", BuildLoadProgress, nullptr, 0},
    {14, "CSystemMessageWindow", BuildSystemMessageWindow, nullptr, 0},
    {17, "CSceneStateManager", BuildSceneStateManager, ShutdownSceneStateManager, 0},
    {19, "GiOverrideRecord", ResetOverrideRecord, nullptr, 0},
    {20, "GiOverrideLists", ResetOverrideTable, nullptr, 0},
    {21, "CGiTable", BuildGiTable, nullptr, 0},
    {25, "game sound globals", BuildSoundGlobals, nullptr, 0},
    {71, "CAppWindow", BuildAppWindow, nullptr, 0},
    {74, "particle collision call", BuildCollisionCall, DestroyCollisionCall,
     zuno::kEffectCollisionParticleCall},
    {75, "pair collision call", BuildCollisionCall, DestroyCollisionCall, zuno::kEffectCollisionPairCall},
    {76, "PostEffectFunctorDefault creator", BuildPostEffectCreator, DestroyPostEffectCreator, 0},
    {77, "PostEffectFunctorDOFMerge creator", BuildPostEffectCreator, DestroyPostEffectCreator, 1},
    {78, "PostEffectFunctorMGF creator", BuildPostEffectCreator, DestroyPostEffectCreator, 2},
    {79, "PostEffectFunctorOnce creator", BuildPostEffectCreator, DestroyPostEffectCreator, 3},
    {80, "PostEffectFunctorSwitchTex creator", BuildPostEffectCreator, DestroyPostEffectCreator, 4},
    {81, "PostEffectFunctorRenderStar creator", BuildPostEffectCreator, DestroyPostEffectCreator, 5},
    {82, "BrightnessAndContrast creator", BuildPostEffectCreator, DestroyPostEffectCreator, 6},
    {83, "ImabeBasedColorCorrect creator", BuildPostEffectCreator, DestroyPostEffectCreator, 7},
    {84, "PostEffectFunctorMRT creator", BuildPostEffectCreator, DestroyPostEffectCreator, 8},
    {85, "PostEffectFunctorRenderLensFlare creator", BuildPostEffectCreator, DestroyPostEffectCreator, 9},
    {86, "PostEffectFunctorRenderAnamorphicStar creator", BuildPostEffectCreator, DestroyPostEffectCreator,
     10},
    {87, "PostEffectFunctorRenderHexDOF creator", BuildPostEffectCreator, DestroyPostEffectCreator, 11},
};

}  // namespace

bool CExitRoutineList::Register(const char* name, StaticRoutine routine, std::int32_t argument) {
    // With count at 160 the next write would land past the end of entries, so the call is refused
    // first.
    if (count >= kCapacity) return false;
    // Only the name pointer is kept, so the text has to outlive the list; the table passes string
    // literals.
    entries[count++] = {name, routine, argument};
    return true;
}

void CExitRoutineList::RunAll() {
    // count is read again on each pass, so a routine registered by a running one is run next,
    // before the older ones.
    while (count > 0) {
        // Taken off first, so that a routine that registers another cannot make this one run twice.
        const SEntry entry = entries[--count];
        // There is no null test here, so a registered routine must not be null;
        // RunStaticInitialisers checks before it registers.
        entry.routine(entry.argument);
    }
}

std::span<const SStaticInitialiser> GetStaticInitialisers() {
    return kInitialisers;
}

void RunStaticInitialisers(CExitRoutineList& exits) {
    for (const SStaticInitialiser& row : kInitialisers) {
        if (row.initialise != nullptr) row.initialise(row.argument);
        if (row.exit != nullptr) exits.Register(row.name, row.exit, row.argument);
    }
}

CExitRoutineList& GetProgramExitRoutines() {
    return g_exits;
}
