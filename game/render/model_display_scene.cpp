/*
 * Keeps a fixed number of character slots, each with a main model and up to two models attached to
 * its bones, and shows them over an optional backdrop. Cast entries decide which model row,
 * texture variant and part masks a key gets, so they are filled before LoadSlot reads them. Update
 * then advances voice, focus and fade state and steps each active slot, which records its models
 * into the draw bundle with the same index. Draw works from those recorded bundles: in priority
 * order it renders each slot into the view's target under its own stencil value and composites it
 * at once. Two frame arenas alternate between updates to hold the pose data, and the free
 * functions at the end own the single scene of the process.
 */
#include "game/render/model_display_scene.h"

#include <algorithm>
#include <iterator>

#include "app/app_window.h"
#include "app/game_singleton.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/scene_context.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/screen_shaders.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_motion_list_format.h"
#include "game/scene/scene_character_model.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/scene_view_pass.h"
#include "game/stage/scene_view_state.h"
#include "math/byte_reader.h"
#include "spine/game_system_manager.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kSceneAllocation = {43, 0};
// Device compare and stencil-operation indices.
constexpr std::uint32_t kCompareEqual = 2;
// The stencil reference grows with the draw position, so a slot drawn later passes over everything
// that earlier slots have marked.
constexpr std::uint32_t kCompareGreaterEqual = 6;
constexpr std::uint32_t kStencilKeep = 0;
constexpr std::uint32_t kStencilReplace = 2;
constexpr std::int32_t kFreeKey = CDisplayCastEntry::kFreeKey;
constexpr std::uint16_t kNoVariantId = 0xFFFF;
constexpr std::uint8_t kNoTextureVariant = 0xFF;
// Keys below this take their costume from the stage-variant table; the player's own costume row.
constexpr std::int32_t kCostumeKeys = 74;
constexpr std::int16_t kPlayerCostumeRow = 68;
// Character rows that link to one another.
constexpr std::uint32_t kLinkedCharacters = 47;

CModelDisplayScene* g_displayScene = nullptr;

// The display scene's tables are the parameter database's: a cast key is an entry row, whose variant ids are
// model rows; a model row is a variant row (its model id first, then the part variant and texture variant
// bytes); keys below the stage-variant table's rows take their costume from its columns; an entry row's
// character names the character row whose base character links it to another.
const VariantRow* FindModelEntry(const CParamDatabase* database, std::int32_t row) {
    // The sign is tested before the cast to size_t, because a negative row would turn into a huge
    // index. A missing database and a row outside the table both give null, so callers need only
    // one check.
    if (database == nullptr || row < 0 || static_cast<std::size_t>(row) >= std::size(database->variantRows))
        return nullptr;
    return &database->variantRows[row];
}

const EntryRow* FindEntryRow(const CParamDatabase* database, std::int32_t key) {
    if (database == nullptr || key < 0 || static_cast<std::size_t>(key) >= std::size(database->entryRows))
        return nullptr;
    return &database->entryRows[key];
}

// The model row of the entry's costume (variant slot); -1 when the slot is outside the row or empty.
std::int32_t CostumeModelRow(const EntryRow& entry, std::int32_t costume) {
    if (costume < 0 || costume >= EntryRow::kMaxVariants || entry.variantIds[costume] == kNoVariantId)
        return -1;
    return entry.variantIds[costume];
}

// A missing row and an id past the range both come back as kDisplayModelIdLimit, never as a
// negative number. Callers can therefore detect "no model" with the single test id >=
// kDisplayModelIdLimit.
std::int32_t ModelIdOfRow(const CParamDatabase* database, std::int32_t row) {
    const VariantRow* entry = FindModelEntry(database, row);
    return entry != nullptr && entry->value0 < kDisplayModelIdLimit ? entry->value0 : kDisplayModelIdLimit;
}

// Both variants are derived from entry.modelRow, so this has to run again after each change of
// that row; otherwise the entry would pair a new model with the old part and texture variants. A
// missing row resets both to 0.
void TakeRowVariants(const CParamDatabase* database, CDisplayCastEntry& entry) {
    const VariantRow* model = FindModelEntry(database, entry.modelRow);
    // A texture variant of 0xFF means none: the model's first.
    entry.textureVariant = model != nullptr && model->byte7 != kNoTextureVariant ? model->byte7 : 0;
    entry.partVariant = model != nullptr ? model->byte6 : 0;
}

}  // namespace

// Stops at the first step that fails and leaves what was built so far in place, so the caller must
// follow a false with Release. The allocator is stored first because Release needs it to free the
// arena block.
bool CDisplayDrawBundle::Build(zuno::IMemoryAllocator* from) {
    allocator = from;
    for (std::int32_t i = 0; i < 3; ++i)
        if (!Lists(i)->Init(kListNodes, from)) return false;
    if (!mainPass.Init(from, kMainBuckets, kDrawListEntries, kBatchRecords) ||
        !translucentPass.Init(from, kOtherBuckets, kDrawListEntries, kBatchRecords) ||
        !twoPassPass.Init(from, kOtherBuckets, kDrawListEntries, kBatchRecords))
        return false;
    if (!record.scene.Add(&mainPass, kMainPriority) || !record.scene.Add(&translucentPass, kOtherPriority) ||
        !record.scene.Add(&twoPassPass, kOtherPriority))
        return false;
    arenaBlock =
        from != nullptr ? from->Allocate(static_cast<std::int32_t>(kArenaBytes), &kSceneAllocation) : nullptr;
    if (arenaBlock == nullptr) return false;
    arena.Init(arenaBlock, kArenaBytes);
    if (arena.capacity <= 1) return false;
    // Set only once every part exists. StepSlot, SetFocus and BuildDrawOrder test this flag, so a
    // half-built bundle is neither recorded into nor drawn.
    enabled = 1;
    return true;
}

void CDisplayDrawBundle::Release() {
    mainPass.ReleaseBuffer();
    translucentPass.ReleaseBuffer();
    twoPassPass.ReleaseBuffer();
    for (std::int32_t i = 0; i < 3; ++i) Lists(i)->Release();
    // The light set is reference counted and has to be given back through HoldLightSet, while the
    // fog and the render block are plain pointers borrowed from the render settings and are merely
    // cleared.
    HoldLightSet(nullptr);
    record.fog = nullptr;
    renderBlock = nullptr;
    if (arenaBlock != nullptr && allocator != nullptr) allocator->Free(arenaBlock);
    arenaBlock = nullptr;
    arena = CWordStackArena{};
    enabled = 0;
}

void CDisplayDrawBundle::HoldLightSet(zuno::CSceneContext* lightSet) {
    // The new set gains its reference before the old one loses its own. If both are the same
    // object, the opposite order could drop the last reference and destroy the set that is about
    // to be stored. Null just gives up the held set.
    if (lightSet != nullptr) lightSet->AddRef();
    if (record.lightSet != nullptr) record.lightSet->Release();
    record.lightSet = lightSet;
}

CModelDisplayScene::CModelDisplayScene() {
    for (std::int32_t i = 0; i < kSlots; ++i) slots[i].Reset(i);
}

CModelDisplayScene::~CModelDisplayScene() {
    Release();
}

// A context set on the scene takes precedence over the process-wide one. The result may still be
// null, which is why the callers test it before use.
CEventSceneContext* CModelDisplayScene::Context() const {
    return context != nullptr ? context : GetEventSceneContext();
}

const CParamDatabase* CModelDisplayScene::Database() const {
    return database != nullptr ? database : GetParamDatabase();
}

// Returns the slots, flags and cast table to their starting state and builds one bundle per slot.
// When a bundle fails, only that one is released here; those built before it stay until Release,
// which the destructor also runs.
bool CModelDisplayScene::Initialize(zuno::IMemoryAllocator* allocator) {
    for (std::int32_t i = 0; i < kSlots; ++i) slots[i].Reset(i);
    slideInRunning = slideOutRunning = lipMovementOff = pendingCommit = 0;
    focusFadeTimer = 0.0f;
    focusedKey = kFreeKey;
    for (CDisplayDrawBundle& bundle : bundles) {
        if (!bundle.Build(allocator)) {
            bundle.Release();
            return false;
        }
    }
    for (CDisplayCastEntry& entry : cast) entry = CDisplayCastEntry{};
    return AllocateFrameArenas(allocator);
}

// Can be called again without leaking: a block that is already there is kept and only its fill
// mark goes back to 0. An arena without a block gets capacity 0, and the result is true only when
// both arenas have their block.
bool CModelDisplayScene::AllocateFrameArenas(zuno::IMemoryAllocator* allocator) {
    arenaAllocator = allocator;
    for (std::uint32_t n = 0; n < 2; ++n) {
        SBumpArena& arena = frameArenas.arenas[(frameArenas.parity + n) & 1];
        arena.used = 0;
        if (arena.block == nullptr && allocator != nullptr)
            arena.block = allocator->Allocate(static_cast<std::int32_t>(kFrameArenaBytes), &kSceneAllocation);
        arena.capacity = arena.block != nullptr ? kFrameArenaBytes : 0;
    }
    return frameArenas.arenas[0].block != nullptr && frameArenas.arenas[1].block != nullptr;
}

// Each arena is reset after its block is freed, so a second call, such as the destructor's after
// an explicit Release, finds no block to free again. The arena allocator is cleared only after the
// loop that needs it.
void CModelDisplayScene::Release() {
    for (SBumpArena& arena : frameArenas.arenas) {
        if (arena.block != nullptr && arenaAllocator != nullptr) arenaAllocator->Free(arena.block);
        arena = SBumpArena{};
    }
    arenaAllocator = nullptr;
    for (CDisplayModelSlot& slot : slots)
        if (slot.IsActive()) slot.ReleaseModels();
    slideInRunning = slideOutRunning = lipMovementOff = pendingCommit = 0;
    silenceTimer = 0.0f;
    for (CDisplayDrawBundle& bundle : bundles) bundle.Release();
}

// Only active slots are compared, so a key left behind in an inactive slot is not found. Keys are
// expected to be unique among the active slots; with duplicates the lowest index would win.
std::int32_t CModelDisplayScene::FindSlotIndex(std::int32_t key) const {
    for (std::int32_t i = 0; i < kSlots; ++i)
        if (slots[i].IsActive() && slots[i].key == key) return i;
    return -1;
}

void CModelDisplayScene::SetClothStepping(std::int32_t value) {
    for (CDisplayModelSlot& slot : slots)
        if (slot.IsActive()) slot.holders[CDisplayModelSlot::kMain].clothStepping = value;
}

// ---- the per-frame update ----

void CModelDisplayScene::Update(float step) {
    const CEventSceneContext* ctx = Context();
    float level = 0.0f;
    bool busy = false;
    if (ctx != nullptr)
        for (std::int32_t c = 0; c < CEventSceneContext::kVoiceChannels; ++c) {
            // The loudest channel decides the level, and one busy channel is enough to count as
            // speech. Without a context both stay at silence, which closes the mouths below.
            level = std::max(level, ctx->voiceLevels[c]);
            busy = busy || ctx->voiceBusy[c] != 0;
        }
    if (lipMovementOff != 0) {
        talking = 0;
    } else if (!busy) {
        talking = 0;
        silenceTimer = 0.0f;
    } else if (level >= kTalkLevel) {
        talking = 1;
        silenceTimer = 0.0f;
    } else {
        // A voice that is playing but quiet keeps the mouth moving until the quiet has lasted
        // kSilenceHold, so short pauses between words do not close it. The timer is held at that
        // limit, so the mouth stays closed on further quiet steps, and one loud step sets it back
        // to 0 and starts the wait anew.
        silenceTimer += step;
        talking = 1;
        if (silenceTimer >= kSilenceHold) {
            silenceTimer = kSilenceHold;
            talking = 0;
        }
    }

    // Only the arena about to be filled is emptied. The other one still holds what the previous
    // update wrote, so pose data from that update stays readable during this one.
    frameArenas.GetCurrent()->used = 0;

    // A requested change of speaker is held in the pending fields until it can be applied to all
    // active slots together. The three counts tell whether every active slot has reached the same
    // end of its lighting fade.
    if (pendingCommit != 0) {
        bool lipChange = false;
        std::int32_t active = 0, dim = 0, full = 0;
        for (const CDisplayModelSlot& slot : slots) {
            if (!slot.IsActive()) continue;
            ++active;
            if (slot.pendingLipPermission != slot.lipPermission) lipChange = true;
            if (slot.litAmount <= 0.0f) ++dim;
            if (slot.litAmount >= 1.0f) ++full;
        }
        // No slot changes its lip permission, so nobody takes over the speaking part and the new
        // lit flags can start their fade at once. Only the lit flags are taken over in this case.
        if (!lipChange) {
            for (CDisplayModelSlot& slot : slots)
                if (slot.IsActive()) slot.lit = slot.pendingLit;
            // A real change of speaker waits until the active slots are all dark or all fully lit,
            // so the draw order does not switch in the middle of a fade. With two active slots at
            // 1.0 and 0.4, full is 1 and dim is 0 while active is 2, so the change stays pending
            // for a later update.
            pendingCommit = 0;
        } else if (dim == active || full == active) {
            for (CDisplayModelSlot& slot : slots) {
                if (!slot.IsActive()) continue;
                slot.lipPermission = slot.pendingLipPermission;
                slot.drawPriority = slot.pendingDrawPriority;
                slot.lit = slot.pendingLit;
            }
            pendingCommit = 0;
        }
    }

    // The test is strict and the timer rests at 0, so after a fade has ended each update with a
    // positive step enters this block again. That also settles the appearing and disappearing
    // flags which SetFocus sets without starting the timer.
    focusFadeTimer -= step;
    if (focusFadeTimer < 0.0f) {
        focusFadeTimer = 0.0f;
        for (CDisplayModelSlot& slot : slots) {
            if (slot.appearing != 0) {
                slot.visible = 1;
                slot.appearing = 0;
            }
            // A disappearing slot stays visible until this point, because Draw skips invisible
            // slots and could not show the fade-out otherwise.
            if (slot.disappearing != 0) {
                slot.visible = 0;
                slot.disappearing = 0;
            }
        }
    }

    for (std::int32_t i = 0; i < kSlots; ++i)
        if (slots[i].IsActive()) StepSlot(i, step);

    // Switches to the other arena for the next update. This must come after the slots are stepped,
    // since all of them have to allocate from the same arena within one update.
    frameArenas.parity ^= 1u;
}

// Steps one slot in two parts. With an enabled bundle it picks the motions, advances the holders
// and records their draws; the mouth, lighting and slide values that follow advance even when the
// bundle is disabled.
void CModelDisplayScene::StepSlot(std::int32_t index, float step) {
    CDisplayModelSlot& slot = slots[index];
    CDisplayDrawBundle& bundle = bundles[index];
    const CEventSceneContext* ctx = Context();
    if (bundle.enabled != 0) {
        // Memory taken from the bundle's arena during this step is given back by the matching pop
        // at the end of the block. The pop comes after the passes and the view pass have ended, as
        // they may still use that memory until then.
        std::uint32_t* savePoint = bundle.arena.PushSavePoint();
        // The models are classified against view 0 of the game's scene.
        CSceneViewPass* viewPass = nullptr;
        CGameSystemManager* system = GetGameSystemManager();
        if (const CSceneEnvironmentController* viewZero =
                system != nullptr ? system->GetPlayerState(0) : nullptr)
            viewPass = CSceneViewPass::Begin(GetSceneViewState(*viewZero), viewZero->mainLightDirection, 0);
        CModelDrawManager* manager = GetModelDrawManager();
        // From here until the passes are ended below, the draw manager records into this slot's
        // three passes. That keeps each character's draws apart, so RenderSlot can later render
        // them under a stencil value of their own.
        if (manager != nullptr)
            manager->BeginExternalDrawPasses(&bundle.arena, &bundle.mainPass, &bundle.translucentPass,
                                             &bundle.twoPassPass);
        // The order matters: both state machines choose their motion first and the world matrix is
        // rebuilt next, so the holders below advance the motion chosen in this step and place it
        // with the current position.
        StepBodyMotion(slot);
        StepExpression(slot);
        slot.RebuildWorld();
        SBumpArena* arena = frameArenas.GetCurrent();
        const float viewDepth = ctx != nullptr ? ctx->cameraViewDepth : 0.0f;
        bool ended[CDisplayModelSlot::kHolders] = {};
        for (std::int32_t h = 0; h < CDisplayModelSlot::kHolders; ++h)
            ended[h] =
                slot.holders[h].Step(h, step, viewPass, slot.world, arena, slot.poseParameters, viewDepth);
        (void)ended;
        // Every pass the manager still has open is ended and its pointer cleared, so later draws
        // made through the manager cannot land in this slot's bundle.
        if (manager != nullptr) {
            CModelDrawPass** current[] = {&manager->currentMain,        &manager->currentSecondary,
                                          &manager->currentTranslucent, &manager->currentTwoPass,
                                          &manager->currentStageOwned,  &manager->currentShadow};
            for (CModelDrawPass** pass : current) {
                if (*pass == nullptr) continue;
                (*pass)->End();
                *pass = nullptr;
            }
        }
        if (viewPass != nullptr) viewPass->End();
        bundle.arena.PopSavePoint(savePoint);
    }

    // Mouth: keys are unique among the active slots, so the slot with this slot's key is this slot.
    if (slot.expressionRequest == CDisplayModelSlot::kNone)
        slot.expressionRequest = slot.expression != CDisplayModelSlot::kNone ? slot.expression : 0;
    // Written after StepExpression has run, so a change in the voice reaches the mouth motion in
    // the next update. A slot without lip permission always asks for the closed mouth, whoever is
    // talking.
    slot.mouthRequest = slot.lipPermission != 0 ? talking : 0;

    // Lit amount.
    const float move = step * kLitRate;
    // Moves towards 1 or 0 at kLitRate per second and stops there. The clamp yields exactly 0.0 or
    // 1.0 at the ends, which the pending commit in Update relies on when it counts dark and fully
    // lit slots.
    slot.litAmount = std::clamp(slot.lit != 0 ? slot.litAmount + move : slot.litAmount - move, 0.0f, 1.0f);

    // Slide.
    if (slot.slideActive != 0) {
        if (slot.slideDirection != 0) {
            // Twice the step means a whole slide takes half a second: at 1/60 s per step the
            // progress grows by 1/30, about 30 steps from 0 to 1. The slot is shown only once the
            // progress is above 0, so it does not flash up before the slide begins.
            slot.slideProgress += 2.0f * step;
            if (slot.slideProgress > 0.0f) slot.shown = 1;
            if (slot.slideProgress > 1.0f) {
                slot.slideProgress = 1.0f;
                slot.slideActive = 0;
                slideInRunning = 0;
            }
        } else {
            slot.slideProgress -= 2.0f * step;
            if (slot.slideProgress < 0.0f) {
                // Hides the slot when the slide-out is over and records that in slidOut, which
                // LoadSlot clears when a new model takes the slot.
                slot.shown = 0;
                slot.slideProgress = 0.0f;
                slot.slideActive = 0;
                slot.slidOut = 1;
                slideOutRunning = 0;
            }
        }
    }
    if (slot.slideOffsetOn != 0) {
        // The offset shrinks to 0 as the progress reaches 1, and it points to the side the slot
        // stands on. At progress 0.25 it is 0.75 * kSlideDistance, or minus that for a slot with
        // negative x. The world matrix was already rebuilt earlier in this step, so the new offset
        // can only reach it at the next rebuild.
        float x = (1.0f - std::clamp(slot.slideProgress, 0.0f, 1.0f)) * kSlideDistance;
        if (slot.position.x < 0.0f) x = -x;
        slot.positionOffset = {x, 0.0f, 0.0f, 0.0f};
    }
}

// ---- the slot machines ----

void CModelDisplayScene::PlayBodyVariant(CDisplayModelSlot& slot, std::int32_t motion, std::int32_t variant,
                                         float blend, bool loop, std::int32_t previousPhase) {
    const CEventSceneContext* ctx = Context();
    CDisplayModelHolder& main = slot.holders[CDisplayModelSlot::kMain];
    // Variant 0 is the start of a body motion, 1 its loop and 2 its end, and the number is stored
    // as the phase. Ends run at 1.5 times speed; loops, and the very first start of a slot that
    // had no phase yet, use the slot's own loop speed. Without a context the holder is given no
    // motion.
    main.Play(blend, ctx != nullptr ? ctx->FindBodyMotion(slot.key, motion, variant) : nullptr, loop);
    if (variant == 2)
        main.speed = 1.5f;
    else if (variant == 1 || (variant == 0 && previousPhase == CDisplayModelSlot::kPhaseNone))
        main.speed = slot.bodyLoopSpeed;
    else
        main.speed = 1.0f;
    slot.bodyPhase = variant;
    slot.body = motion;
}

// Takes a slot from one body motion to the next without cutting it off. With motion 3 looping and
// 7 requested, variant 2 of motion 3 plays first and the request stays set; when that has run out,
// variant 0 of motion 7 starts and clears the request, and after it variant 1 of motion 7 loops.
void CModelDisplayScene::StepBodyMotion(CDisplayModelSlot& slot) {
    CDisplayModelHolder& main = slot.holders[CDisplayModelSlot::kMain];
    if (slot.bodyRequest != CDisplayModelSlot::kNone && slot.bodyPhase != CDisplayModelSlot::kPhaseEnd) {
        // Motion 0 and "none" need no ending, so the requested motion starts straight away and the
        // request is used up. In the other case the request must survive, because the end phase
        // reads it when its motion is over.
        if (slot.body != 0 && slot.body != CDisplayModelSlot::kNone) {
            PlayBodyVariant(slot, slot.body, 2, 0.5f, false, slot.bodyPhase);
        } else {
            PlayBodyVariant(slot, slot.bodyRequest, 0, 0.0f, false, slot.bodyPhase);
            slot.bodyRequest = CDisplayModelSlot::kNone;
        }
    }
    // Everything below reacts to a motion that has played to its end, so the step stops here while
    // the motion is still running or there is none.
    if (main.loaded == 0 || main.motion == nullptr || main.motionTime < main.Duration()) return;
    if (slot.bodyPhase == CDisplayModelSlot::kPhaseStart) {
        PlayBodyVariant(slot, slot.body, 1, 0.0f, true, slot.bodyPhase);
    } else if (slot.bodyPhase == CDisplayModelSlot::kPhaseEnd &&
               slot.bodyRequest != CDisplayModelSlot::kNone) {
        PlayBodyVariant(slot, slot.bodyRequest, slot.body == 0 ? 1 : 0, 0.0f, false, slot.bodyPhase);
        slot.bodyRequest = CDisplayModelSlot::kNone;
    }
}

void CModelDisplayScene::PlayExpressionVariant(CDisplayModelSlot& slot, std::int32_t expression,
                                               std::int32_t variant, float blend, bool loop) {
    const CEventSceneContext* ctx = Context();
    CDisplayModelHolder& head = slot.holders[CDisplayModelSlot::kHead];
    head.Play(blend, ctx != nullptr ? ctx->FindExpressionMotion(slot.key, expression, variant) : nullptr,
              loop);
    // Start variants run at normal speed and variant 1, the loop with a closed mouth, at 1.5
    // times. All the others, which are the talking loops and the ending, share expressionEndSpeed.
    head.speed = variant == 0 ? 1.0f : variant == 1 ? 1.5f : slot.expressionEndSpeed;
}

// Drives the head much as StepBodyMotion drives the body, with the mouth as a second input. Going
// from expression 4 to 9 while talking plays variant 3 of 4, then variant 0 of 9, then variant 2
// of 9 as a loop. Slots without a first attached model never enable this and return at once.
void CModelDisplayScene::StepExpression(CDisplayModelSlot& slot) {
    if (slot.expressionEnabled == 0) return;
    constexpr std::int32_t kNone = CDisplayModelSlot::kNone;
    constexpr std::int32_t kMouthNone = CDisplayModelSlot::kMouthNone;
    if ((slot.expressionRequest != kNone || slot.mouthRequest != kMouthNone) &&
        slot.expressionPhase != CDisplayModelSlot::kExpressionEnd) {
        // A request for the mouth alone counts as a request for the current expression, so it ends
        // up in the branch that only exchanges the mouth variant.
        const std::int32_t request =
            slot.expressionRequest != kNone ? slot.expressionRequest : slot.expression;
        // With no expression yet, or when leaving expression 0 for another, there is nothing to
        // end and the start variant plays directly.
        if (slot.expression == kNone || (slot.expression == 0 && request != 0)) {
            PlayExpressionVariant(slot, request, 0, 0.0f, false);
            slot.expressionPhase = CDisplayModelSlot::kPhaseStart;
            slot.expression = request;
            slot.mouth = slot.mouthRequest;
            slot.expressionRequest = kNone;
            slot.mouthRequest = kMouthNone;
        } else if (request == slot.expression) {
            if (slot.mouthRequest != kMouthNone && slot.mouthRequest != slot.mouth) {
                // Mouth states 0, 1 and 2 map to loop variants 1, 2 and 4; variant 3 is left out
                // because it is the ending. The loop is restarted only when the mouth state
                // differs from the current one, otherwise it would jump back to its beginning on
                // every update.
                static constexpr std::int32_t kVariant[3] = {1, 2, 4};
                static constexpr float kBlend[3] = {0.25f, 0.1f, 0.5f};
                const std::int32_t m = std::clamp(slot.mouthRequest, 0, 2);
                PlayExpressionVariant(slot, slot.expression, kVariant[m], kBlend[m], true);
            }
            slot.mouth = slot.mouthRequest;
            slot.expressionRequest = kNone;
            slot.mouthRequest = kMouthNone;
        } else {
            // Another expression is wanted, so the current one plays its ending first. The request
            // is deliberately not cleared: the end phase below reads it to learn what comes next.
            PlayExpressionVariant(slot, slot.expression, 3, 0.5f, false);
            slot.expressionPhase = CDisplayModelSlot::kExpressionEnd;
        }
    }
    const CDisplayModelHolder& head = slot.holders[CDisplayModelSlot::kHead];
    if (head.loaded == 0 || head.motion == nullptr || head.motionTime < head.Duration()) return;
    if (slot.expressionPhase == CDisplayModelSlot::kPhaseStart) {
        PlayExpressionVariant(slot, slot.expression,
                              slot.mouth == 0   ? 1
                              : slot.mouth == 1 ? 2
                                                : 4,
                              0.0f, true);
        slot.expressionPhase = CDisplayModelSlot::kPhaseLoop;
    } else if (slot.expressionPhase == CDisplayModelSlot::kExpressionEnd) {
        // Expression 0 has no start variant to wait for and goes straight to its loop, the talking
        // one if the mouth is moving. Any other expression begins with variant 0 and reaches its
        // loop through the start phase above.
        const std::int32_t next = slot.expressionRequest != kNone ? slot.expressionRequest : 0;
        if (slot.mouthRequest != kMouthNone) slot.mouth = slot.mouthRequest;
        if (next == 0) {
            PlayExpressionVariant(slot, 0, slot.mouth == 1 ? 2 : 1, 0.0f, false);
            slot.expressionPhase = CDisplayModelSlot::kPhaseLoop;
        } else {
            PlayExpressionVariant(slot, next, 0, 0.0f, false);
            slot.expressionPhase = CDisplayModelSlot::kPhaseStart;
        }
        slot.expression = next;
        slot.expressionRequest = kNone;
        slot.mouthRequest = kMouthNone;
    }
}

void CModelDisplayScene::SetExpression(std::int32_t key, std::int32_t expression,
                                       std::int32_t talkingRequest) {
    const std::int32_t index = FindSlotIndex(key);
    if (index < 0) return;
    CDisplayModelSlot& slot = slots[index];
    // Only values below kNone are real expressions. Any other value means "leave the expression
    // alone": a request that is already waiting is kept, and otherwise the current expression, or
    // 0 if there is none, is asked for again so that the mouth request has something to act on.
    if (expression < CDisplayModelSlot::kNone)
        slot.expressionRequest = expression;
    else if (slot.expressionRequest == CDisplayModelSlot::kNone)
        slot.expressionRequest = slot.expression != CDisplayModelSlot::kNone ? slot.expression : 0;
    slot.mouthRequest = talkingRequest;
}

// ---- slots ----

bool CModelDisplayScene::LoadSlot(std::int32_t slotIndex, std::int32_t key, std::int32_t characterRow,
                                  const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& direction) {
    if (slotIndex < 0 || slotIndex >= kSlots) return false;
    CDisplayModelSlot& slot = slots[slotIndex];
    const CEventSceneContext* ctx = Context();
    const std::int32_t modelId = ModelIdOfRow(Database(), characterRow);
    // ModelIdOfRow reports a missing row as the limit itself, so this test also rejects unknown
    // character rows before anything in the slot is changed.
    if (modelId < 0 || modelId >= kDisplayModelIdLimit) return false;
    const CDisplayCastEntry* entry = FindCastEntry(key);
    // The cast entry supplies the texture variant, and the context may replace it for the current
    // scene. A key without a cast entry still loads, with variant 0 and all parts shown.
    std::int32_t variant = entry != nullptr ? entry->textureVariant : 0;
    if (ctx != nullptr) variant = ctx->GetSceneTextureVariant(modelId, variant);
    const std::uint8_t* modelRecord =
        ctx != nullptr ? FindMotionModelRecord(ctx->motionModels, ctx->motionModelsSize, modelId) : nullptr;
    const std::uint8_t* attachments =
        ctx != nullptr ? FindMotionRecord(ctx->motionAttachments, ctx->motionAttachmentCount, modelId)
                       : nullptr;

    // The main model goes first because the attached models are given a pointer to it and hang on
    // one of its bones. If it fails, the slot's position and key stay untouched; if an attached
    // model fails later, the main model and the key are already in place.
    if (!slot.holders[CDisplayModelSlot::kMain].Load(0, modelId, variant, nullptr, -1,
                                                     entry != nullptr ? entry->partMasks[0] : ~0u, &slot))
        return false;
    slot.position = position;
    slot.direction = direction;
    slot.positionOffset = slot.directionOffset = {};
    slot.RebuildWorld();
    slot.loadState = 0;
    slot.key = key;
    slot.slidOut = 0;

    // A non-null record implies a non-null context, which is why ctx is used below without another
    // test. An id at or above the limit marks an unused attachment place and is skipped without
    // failing the load.
    if (attachments != nullptr) {
        for (std::int32_t k = 1; k <= 2; ++k) {
            const std::int32_t attachedId =
                zuno::LoadU16(attachments + (k == 1 ? SMotionAttachmentRecordLayout::kModel1
                                                    : SMotionAttachmentRecordLayout::kModel2));
            const std::int32_t bone =
                zuno::LoadU16(attachments + (k == 1 ? SMotionAttachmentRecordLayout::kBone1
                                                    : SMotionAttachmentRecordLayout::kBone2));
            if (attachedId >= kDisplayModelIdLimit) continue;
            // The first attached model is the one that carries the expressions, so the expression
            // machine is enabled only for a slot that has it.
            if (k == 1) slot.expressionEnabled = 1;
            const std::uint8_t* attachedRecord =
                FindMotionModelRecord(ctx->motionModels, ctx->motionModelsSize, attachedId);
            // A model whose record names no part table cannot be masked by one, so all of its
            // parts are shown whatever the cast entry holds for it.
            const bool noPartTable = attachedRecord != nullptr &&
                                     zuno::LoadU16(attachedRecord + SMotionModelRecordLayout::kPartTable) ==
                                         SMotionModelRecordLayout::kNoPartTable;
            const std::uint32_t mask = noPartTable ? ~0u : entry != nullptr ? entry->partMasks[k] : ~0u;
            if (!slot.holders[k].Load(k, attachedId, 0, &slot.holders[CDisplayModelSlot::kMain].model, bone,
                                      mask, &slot))
                return false;
        }
        slot.drawPriority = slot.pendingDrawPriority =
            zuno::LoadU16(attachments + SMotionAttachmentRecordLayout::kDrawPriority);
    }
    // Without a model record the camera height and loop speed keep the values the slot already
    // has.
    if (modelRecord != nullptr) {
        slot.cameraHeight = zuno::LoadF32(modelRecord + SMotionModelRecordLayout::kCameraHeight);
        slot.bodyLoopSpeed = zuno::LoadF32(modelRecord + SMotionModelRecordLayout::kSpeed);
    }
    return true;
}

void CModelDisplayScene::ResetSlot(std::int32_t key) {
    const std::int32_t index = FindSlotIndex(key);
    if (index < 0) return;
    CDisplayModelSlot& slot = slots[index];
    // The models have to be released while the holders still refer to them. Construct and Reset
    // then bring the fields back to their initial state, and Reset gives the slot its index again.
    slot.ReleaseModels();
    slot.Construct();
    slot.Reset(index);
}

// Applies the last pose of a looping motion to the main and head models; both must be loaded. The
// same motion number selects the body motion and the expression. The key serves only to look up
// these motions and is not compared with the key of the slot.
void CModelDisplayScene::PoseSlotAtMotionEnd(std::int32_t slotIndex, std::int32_t key,
                                             std::int32_t bodyMotion) {
    if (slotIndex < 0 || slotIndex >= kSlots) return;
    CDisplayModelSlot& slot = slots[slotIndex];
    CDisplayModelHolder& main = slot.holders[CDisplayModelSlot::kMain];
    CDisplayModelHolder& head = slot.holders[CDisplayModelSlot::kHead];
    if (main.loaded == 0 || head.loaded == 0) return;
    const CEventSceneContext* ctx = Context();
    const SPresentationMotion* body = ctx != nullptr ? ctx->FindBodyMotion(key, bodyMotion, 1) : nullptr;
    const SPresentationMotion* face =
        ctx != nullptr ? ctx->FindExpressionMotion(key, bodyMotion, 1) : nullptr;
    auto end = [](const SPresentationMotion* m) {
        // The length in seconds is the frame count over the frame rate: 90 frames at 30 per second
        // give 3.0, the time at which the motion ends. A missing motion is posed at time 0.
        return m != nullptr ? static_cast<float>(m->frameCount) / m->framesPerSecond : 0.0f;
    };
    SBumpArena* arena = frameArenas.GetCurrent();
    // The posing writes the models' current bone binding; the pose they had is put back afterwards.
    auto* mainInstance = static_cast<CModelInstance*>(main.model.instance);
    auto* headInstance = static_cast<CModelInstance*>(head.model.instance);
    zuno::S_MATRIX44* mainSaved = mainInstance != nullptr ? mainInstance->binding.current : nullptr;
    zuno::S_MATRIX44* headSaved = headInstance != nullptr ? headInstance->binding.current : nullptr;
    ApplyModelPose(main.model, body, end(body), slot.world, arena, slot.poseParameters);
    ApplyModelPose(head.model, face, end(face), slot.world, arena, slot.poseParameters);
    if (mainInstance != nullptr) mainInstance->binding.current = mainSaved;
    if (headInstance != nullptr) headInstance->binding.current = headSaved;
}

// ---- focus ----

void CModelDisplayScene::SetFocus(std::int32_t key, bool all) {
    const CEventSceneContext* ctx = Context();
    const bool single = ctx != nullptr && ctx->singleSpeaker != 0;
    for (std::int32_t i = 0; i < kSlots; ++i) {
        CDisplayModelSlot& slot = slots[i];
        if (!slot.IsActive() || bundles[i].enabled == 0) continue;
        auto fadeIn = [&slot] {
            // A slot that is already visible and not on its way out is left alone, so focusing it
            // again does not restart its fade.
            if (slot.visible != 0 && slot.disappearing == 0) return;
            slot.appearing = 1;
            slot.disappearing = 0;
            // Visible is set at the start of the fade-in, since Draw skips invisible slots; the
            // alpha computed there makes the slot come up gradually.
            slot.visible = 1;
        };
        if (all) {
            fadeIn();
            continue;
        }
        if (slot.key == key) {
            fadeIn();
        } else if (slot.visible != 0 || slot.appearing != 0) {
            slot.appearing = 0;
            slot.disappearing = 1;
        }
        if (single) {
            const std::int32_t on = slot.key == key ? 1 : 0;
            // The amount is set together with the flag, so the slot jumps to fully lit or fully
            // dark and no lighting fade runs.
            slot.litAmount = static_cast<float>(on);
            slot.lit = slot.pendingLit = slot.lipPermission = slot.pendingLipPermission = on;
            slot.drawPriority = slot.pendingDrawPriority;
        }
    }
    focusedKey = key;
    // Single-speaker mode starts no fade. With the timer resting at 0, Draw gives an appearing
    // slot full alpha and a disappearing one none, so the switch shows immediately.
    if (!single) focusFadeTimer = kFocusFade;
}

// ---- draw ----

std::int32_t CModelDisplayScene::BuildDrawOrder(std::int32_t order[kSlots]) const {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < kSlots; ++i) {
        const CDisplayModelSlot& slot = slots[i];
        if (!slot.IsActive() || bundles[i].enabled == 0) continue;
        std::int32_t at = count;
        for (std::int32_t j = 0; j < count; ++j) {
            const CDisplayModelSlot& listed = slots[order[j]];
            if (listed.drawPriority < slot.drawPriority ||
                (listed.drawPriority == slot.drawPriority && listed.key <= slot.key)) {
                at = j;
                break;
            }
        }
        // Entries move up starting from the end, so none is overwritten before it has been copied.
        for (std::int32_t j = count; j > at; --j) order[j] = order[j - 1];
        order[at] = i;
        ++count;
    }
    return count;
}

void CModelDisplayScene::Draw(const SDisplaySceneView* view) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    std::int32_t order[kSlots] = {};
    const std::int32_t count = BuildDrawOrder(order);
    const CEventSceneContext* ctx = Context();
    if (ctx != nullptr && ctx->backdropFlagged != 0 && ctx->backdropTexture != nullptr && device != nullptr) {
        const std::int32_t rect[4] = {0, 0, GetScreenWidth(), GetScreenHeight()};
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        device->SetTexture(0, ctx->backdropTexture);
        device->DrawRect(rect, uv, 0xFFFFFFFFu, 0.0f);
    }
    for (std::int32_t j = 0; j < count; ++j) {
        const CDisplayModelSlot& slot = slots[order[j]];
        // Hidden slots are skipped but keep their place in the order, so the position j, and with
        // it the stencil value, of the other slots does not depend on who is visible.
        if (slot.shown == 0 || slot.visible == 0) continue;
        if (view != nullptr && device != nullptr) {
            // The models are rendered outside 2D mode, which is entered again afterwards because
            // the composite that follows is a flat rectangle. If the device was not in 2D mode, it
            // is left that way.
            const bool in2D = device->IsIn2DMode();
            if (in2D) device->End2D();
            RenderSlot(order[j], j, *view);
            if (in2D) device->Begin2D();
        }
        // Maps the lit amount to a grey level from 32 to 255, so an unlit character is darkened
        // but never black. An amount of 0.5 gives 143.5, cut to 143.
        const auto b = static_cast<std::uint32_t>(32.0f + 223.0f * slot.litAmount) & 0xFFu;
        float alpha;
        // A running slide decides the alpha before any focus fade does. With a quarter of
        // kFocusFade left, an appearing slot has 191 and a disappearing one 63, so the two
        // crossfade on the same timer.
        if (slot.slideActive != 0)
            alpha = std::clamp(slot.slideProgress, 0.0f, 1.0f) * 255.0f;
        else if (slot.appearing != 0)
            alpha = (1.0f - focusFadeTimer / kFocusFade) * 255.0f;
        else if (slot.disappearing != 0)
            alpha = focusFadeTimer * 255.0f / kFocusFade;
        else
            alpha = slot.visible != 0 ? 255.0f : 0.0f;
        const std::uint32_t a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) & 0xFFu;
        // Engine colours are R, G, B, A bytes.
        if (view != nullptr && device != nullptr)
            CompositeSlot(j, b | (b << 8) | (b << 16) | (a << 24), *view);
    }
    // Rendering a slot clears the depth; with no slot in the order that never happens, so it is
    // done here for whatever is drawn next.
    if (count == 0 && device != nullptr) device->ClearView(zuno::kClearDepth, 0, 1.0f);
}

// Renders the recorded passes of one slot into the view's target and marks the covered pixels with
// the stencil value of its position. CompositeSlot must follow before the next slot is rendered,
// as the target is shared by all slots.
void CModelDisplayScene::RenderSlot(std::int32_t slotIndex, std::int32_t position,
                                    const SDisplaySceneView& view) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || slotIndex < 0 || slotIndex >= kSlots) return;
    CDisplayDrawBundle& bundle = bundles[slotIndex];
    CModelDrawPass* passes[] = {&bundle.mainPass, &bundle.translucentPass, &bundle.twoPassPass};
    for (CModelDrawPass* pass : passes) {
        // The passes carry stencil settings of their own, so replacing on a passed test has to be
        // set on each of them as well as on the device below.
        pass->stencilEnable = 1;
        pass->stencilWriteMask = 0xFF;
        pass->stencilFail = kStencilKeep;
        pass->stencilDepthFail = kStencilKeep;
        pass->stencilPass = kStencilReplace;
    }
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr) return;
    // Each slot starts from a cleared depth; the stencil keeps what earlier slots wrote.
    if (device->IsInScene() && !device->IsIn2DMode()) {
        zuno::CDX9Surface* surface =
            settings->sceneSurfaces[0] != nullptr ? settings->sceneSurfaces[0]->GetSurfaces() : nullptr;
        const zuno::S_RENDER_TARGET_SET* defaults = device->GetDefaultTargetSet();
        zuno::CDX9Surface* depth = defaults != nullptr ? defaults->GetDepthSurface() : nullptr;
        // The targets are pushed only for the clear that comes with it and popped again right
        // away. Just the depth is cleared; clearing the stencil too would lose the marks of
        // earlier slots.
        if (surface != nullptr &&
            device->PushRenderTargetsAndClear(&surface, depth, 1, false, zuno::kClearDepth, 0, 1.0f))
            device->PopRenderTargets();
    }
    // The render pass clears the view's depth when it binds the view's target.
    CRenderPass::Prepare(0, zuno::kClearDepth, 0);
    const SRenderViewRecord& viewZero = settings->viewRecords[0];
    // The bundle keeps a reference, so the light set stays alive for as long as the record points
    // at it; the next render of this slot or Release gives it back.
    bundle.HoldLightSet(viewZero.lightSet);
    bundle.record.fog = viewZero.fog;
    bundle.renderBlock = settings->cameraBlock;
    device->SetStencilEnable(1);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace);
    // Position 0 uses kStencilBase, position 1 twice that and position 2 three times, so each slot
    // has its own value. The compare mask is 8 bits wide, so kSlots * kStencilBase has to stay
    // within 255 for the values to remain distinct and rising.
    device->SetStencilFunc(kCompareGreaterEqual,
                           kStencilBase + kStencilBase * static_cast<std::uint32_t>(position), 0xFF);
    settings->SetViewRect(SViewRect{view.width, view.height, 0, 0, 0.0f, 1.0f});
    // Remembered so that the check after the pass can tell whether it left a render target bound.
    const std::int32_t stackTop = device->GetTargetStackTop();
    CRenderPass::Execute(bundle.renderBlock, &bundle.record, nullptr, view.target);
    // A pass that used its arm bound the view's target for its clear: whatever it left bound goes, so that
    // the composite and the next slot draw where the presentation does.
    if (settings->clearPending == 0 && device->GetTargetStackTop() > stackTop) device->PopRenderTargets();
    settings->passUsed = 1;
}

// Draws the view's texture as one rectangle, limited by the stencil to the pixels this slot has
// just marked. The colour carries the lit amount as grey and the fade as alpha, so a character
// fades as one flat picture and its overlapping parts do not show through each other.
void CModelDisplayScene::CompositeSlot(std::int32_t position, std::uint32_t colour,
                                       const SDisplaySceneView& view) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    device->SetStencilEnable(1);
    // The reference must be computed exactly as in RenderSlot, otherwise the equality test would
    // match no pixel or those of another slot.
    device->SetStencilFunc(kCompareEqual, kStencilBase + kStencilBase * static_cast<std::uint32_t>(position),
                           0xFF);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
    device->SetAlphaBlendEnable(0, 1);
    device->SetColorWriteEnable(0, 1, 1);
    device->SetBlendState(CModelDrawPass::kDefaultBlendState);
    device->SetAlphaTestEnable(0);
    if (IsScreenShaderLoaded(kScreenAlphaOverwriteSlot)) ApplyScreenAlphaOverwrite(1.0f, 0.0001f);
    device->SetDepthWriteEnable(0);
    device->SetTexture(0, view.texture);
    const std::int32_t rect[4] = {0, 0, view.width, view.height};
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device->DrawRect(rect, uv, colour, 2.9802325e-7f);
    // Puts back the states that later drawing depends on: no screen shader, alpha test on and
    // stencil off. Depth writes are left off.
    device->SetScissorTestEnable(0);
    UnbindScreenShader();
    device->SetAlphaTestEnable(1);
    device->SetStencilEnable(0);
}

// ---- the cast table ----

const CDisplayCastEntry* CModelDisplayScene::FindCastEntry(std::int32_t key) const {
    // The free key never matches, so a search for it returns null instead of the first unused
    // entry.
    for (const CDisplayCastEntry& entry : cast)
        if (entry.key == key && key != kFreeKey) return &entry;
    return nullptr;
}

void CModelDisplayScene::AddCastEntry(std::int32_t key, std::int16_t voiceValue) {
    // A key that is already in the table keeps its entry and its voice value unchanged. When no
    // entry is free, the new key is dropped without a report, and LoadSlot later treats it as a
    // key without a cast entry.
    if (FindCastEntry(key) != nullptr) return;
    CDisplayCastEntry* entry = nullptr;
    for (CDisplayCastEntry& candidate : cast)
        if (candidate.key == kFreeKey) {
            entry = &candidate;
            break;
        }
    if (entry == nullptr) return;
    entry->key = key;
    entry->voiceValue = voiceValue;
    const CParamDatabase* database = Database();
    const EntryRow* character = FindEntryRow(database, key);
    // The default model row is the entry's first variant.
    entry->modelRow =
        static_cast<std::int16_t>(character != nullptr ? std::max(CostumeModelRow(*character, 0), 0) : 0);
    const CEventSceneContext* ctx = Context();
    if (key < kCostumeKeys && ctx != nullptr && database != nullptr) {
        if (ctx->costumeFlag == 0) {
            // A column past the last one reads the last; the low half of a column is its variant id.
            const std::int32_t column =
                std::clamp(ctx->costumeVariantColumn, 0,
                           static_cast<std::int32_t>(std::size(StageVariantRow{}.columns)) - 1);
            entry->modelRow =
                static_cast<std::int16_t>(database->stageVariantRows[key].columns[column] & 0xFFFFu);
        } else if (key == 0) {
            // The fixed row is the fallback for key 0. The costume from the progress record
            // replaces it only when the record, the entry row, the character index and the costume
            // slot all prove valid; a single miss leaves the fallback standing.
            entry->modelRow = kPlayerCostumeRow;
            if (ctx->character == 0) {
                // The player's character in the costume the progress record keeps for the current profile's
                // entry.
                const CProgressRecord* record = GetProgressRecord();
                const EntryRow* worn =
                    record != nullptr ? FindEntryRow(database, record->profile.Current().entryRow) : nullptr;
                const std::int32_t row =
                    worn != nullptr && worn->character < CCharacterProgress::kCount
                        ? CostumeModelRow(*worn, record->characters[worn->character].costumeSlot)
                        : -1;
                if (row >= 0) entry->modelRow = static_cast<std::int16_t>(row);
            }
        }
    }
    // Comes last because the branches above may have replaced the model row, and the part and
    // texture variants have to belong to the final one.
    TakeRowVariants(database, *entry);
}

std::int16_t CModelDisplayScene::GetCastVariant(std::int32_t key) const {
    const CDisplayCastEntry* entry = FindCastEntry(key);
    return entry != nullptr ? entry->partVariant : 0;
}

// Puts a chosen costume on every cast entry of the character and of the character linked to it.
// Nothing changes when the key has no entry row or the costume slot is empty. Models that are
// already loaded are not touched; LoadSlot reads the result.
void CModelDisplayScene::ApplyProgressCostumes(std::int32_t character, std::int32_t costume) {
    if (character == kFreeKey) return;
    const CParamDatabase* database = Database();
    const EntryRow* row = FindEntryRow(database, character);
    if (row == nullptr) return;
    const std::int32_t modelRow = CostumeModelRow(*row, costume);
    if (modelRow < 0) return;
    // The character's character row links it, through its base character, to that one's entry row.
    std::int32_t linked = -1;
    if (row->character < kLinkedCharacters) {
        const std::uint32_t base = database->characterRows[row->character].baseCharacter;
        if (base < kLinkedCharacters) linked = database->characterRows[base].entryRow;
    }
    for (CDisplayCastEntry& entry : cast) {
        // Free entries are ruled out before the keys are compared, so the -1 that stands for "no
        // linked character" cannot select one of them.
        if (entry.key == kFreeKey || (entry.key != character && entry.key != linked)) continue;
        entry.modelRow = static_cast<std::int16_t>(modelRow);
        TakeRowVariants(database, entry);
    }
}

// Computes the part masks that LoadSlot hands to the holders. It should run once the cast is
// complete, because the turn an entry takes depends on all entries that share its attached model;
// adding one later can change the result for the others.
void CModelDisplayScene::ComputeCastPartMasks() {
    const CEventSceneContext* ctx = Context();
    const CParamDatabase* database = Database();
    if (ctx == nullptr) return;
    const std::int32_t scene = ctx->sceneIndex < 0 ? 0 : ctx->sceneIndex;
    for (std::int32_t i = 0; i < kCastEntries; ++i) {
        CDisplayCastEntry& entry = cast[i];
        // Entries with these keys keep the masks they have, but they still count below when
        // entries sharing a model are tallied.
        if (entry.key == kFreeKey || entry.key > 205 || (entry.key >= 186 && entry.key <= 201)) continue;
        const std::int32_t bodyId = ModelIdOfRow(database, entry.modelRow);
        const std::uint8_t* attachments =
            FindMotionRecord(ctx->motionAttachments, ctx->motionAttachmentCount, bodyId);
        const std::uint8_t* bodyRecord =
            FindMotionModelRecord(ctx->motionModels, ctx->motionModelsSize, bodyId);
        entry.partMasks[0] = ComputeModelPartMask(bodyId, entry.partVariant, 0, 0, 0, -1, -1, bodyRecord);
        // Cleared first, so an entry without attachments, or with an unused attachment place, does
        // not keep the mask of an earlier model.
        entry.partMasks[1] = entry.partMasks[2] = 0;
        if (attachments == nullptr) continue;
        const std::int32_t first = zuno::LoadU16(attachments + SMotionAttachmentRecordLayout::kModel1);
        // Entries sharing the first attached model take turns over three variants.
        std::int32_t sharing = 0, before = 0;
        for (std::int32_t j = 0; j < kCastEntries; ++j) {
            const CDisplayCastEntry& other = cast[j];
            if (other.key == kFreeKey) continue;
            const std::uint8_t* otherAttachments = FindMotionRecord(
                ctx->motionAttachments, ctx->motionAttachmentCount, ModelIdOfRow(database, other.modelRow));
            if (otherAttachments == nullptr ||
                zuno::LoadU16(otherAttachments + SMotionAttachmentRecordLayout::kModel1) != first)
                continue;
            // The entry also counts itself, so sharing is at least 1 and before is its place among
            // the sharers, starting at 1.
            ++sharing;
            if (j <= i) ++before;
        }
        std::int32_t rotation = 0;
        if (sharing >= 2) {
            const std::int32_t c = before;
            // In scene 4 the sharers 1, 2 and 3 get (1+1)%3 = 2, (1+2)%3 = 0 and (1+3)%3 = 1. In
            // scene 5, an odd one, the order runs the other way: (2+2)%3 = 1, (2+1)%3 = 0 and
            // (2+0)%3 = 2. Up to three sharers thus always differ, and the assignment changes from
            // scene to scene. An entry that shares with nobody keeps 0.
            rotation = (scene % 3 + ((scene % 2) == 0 ? c : 3 - c)) % 3;
        }
        for (std::int32_t k = 1; k <= 2; ++k) {
            const std::int32_t id =
                zuno::LoadU16(attachments + (k == 1 ? SMotionAttachmentRecordLayout::kModel1
                                                    : SMotionAttachmentRecordLayout::kModel2));
            if (id >= kDisplayModelIdLimit) continue;
            const std::uint8_t* record = FindMotionModelRecord(ctx->motionModels, ctx->motionModelsSize, id);
            // The rotation was worked out from the first attached model, so only that one receives
            // it; the second always gets 0.
            const std::int32_t extra = k == 1 ? rotation : 0;
            entry.partMasks[k] = ComputeModelPartMask(id, entry.partVariant, k, extra, extra, -1, -1, record);
        }
    }
}

// Recomputes the mask of one model of a character with a part column added or removed and applies
// it to the loaded holder. Index 0 is the main model, 1 and 2 the attached ones. The cast entry
// keeps its stored mask, so a slot loaded again starts from that one.
void CModelDisplayScene::RefreshPartMask(std::int32_t key, std::int32_t modelIndex, std::int32_t addColumn,
                                         std::int32_t removeColumn) {
    const CDisplayCastEntry* entry = FindCastEntry(key);
    const CEventSceneContext* ctx = Context();
    if (entry == nullptr || ctx == nullptr || modelIndex < 0 || modelIndex > 2) return;
    const std::int32_t bodyId = ModelIdOfRow(Database(), entry->modelRow);
    std::int32_t id = bodyId;
    if (modelIndex > 0) {
        const std::uint8_t* attachments =
            FindMotionRecord(ctx->motionAttachments, ctx->motionAttachmentCount, bodyId);
        if (attachments == nullptr) return;
        id = zuno::LoadU16(attachments + (modelIndex == 1 ? SMotionAttachmentRecordLayout::kModel1
                                                          : SMotionAttachmentRecordLayout::kModel2));
        if (id >= kDisplayModelIdLimit) return;
    }
    const std::uint8_t* record = FindMotionModelRecord(ctx->motionModels, ctx->motionModelsSize, id);
    const std::uint32_t mask =
        ComputeModelPartMask(id, entry->partVariant, modelIndex, 0, 0, addColumn, removeColumn, record);
    const std::int32_t slot = FindSlotIndex(key);
    // Without an active slot for the key there is no holder to update and the computed mask is
    // dropped.
    if (slot >= 0) slots[slot].holders[modelIndex].SetPartMask(modelIndex, mask);
}

// ---- the process's scene ----

int CreateModelDisplayScene(zuno::IMemoryAllocator* allocator) {
    // Without its part tables the scene still stands; models that need a table then show no part.
    if (GetDisplayPartTables() == nullptr) LoadDisplayPartTables(allocator);
    const CModelDisplayScene* made = CreateGameSingleton<CModelDisplayScene>(
        g_displayScene, allocator,
        [allocator](CModelDisplayScene* scene) { return scene->Initialize(allocator); });
    return made != nullptr ? 1 : 0;
}

void FreeModelDisplayScene() {
    // Taken down in the reverse order of creation: the scene and its models go first, the part
    // tables after them.
    ReleaseGameSingleton<CModelDisplayScene>(g_displayScene,
                                             [](CModelDisplayScene* scene) { scene->Release(); });
    ReleaseDisplayPartTables();
}

bool HasModelDisplayScene() {
    return g_displayScene != nullptr;
}

// Null before creation and after the scene is freed, so callers have to test it. The flag and
// update functions below accept a missing scene: flags read as 0, and updates and writes do
// nothing.
CModelDisplayScene* GetModelDisplayScene() {
    return g_displayScene;
}

std::uint32_t GetModelDisplaySceneFlags() {
    return g_displayScene != nullptr ? g_displayScene->flags : 0;
}

bool IsModelDisplaySceneActive() {
    return (GetModelDisplaySceneFlags() & 1u) != 0;
}

void UpdateModelDisplayScene(float seconds) {
    if (g_displayScene != nullptr) g_displayScene->Update(seconds);
}

void SetModelDisplaySceneFlags(std::uint32_t flags) {
    // Replaces the whole flag word. To change one bit, such as bit 0 that marks the scene as
    // active, a caller has to combine it with the current flags first.
    if (g_displayScene != nullptr) g_displayScene->flags = flags;
}
