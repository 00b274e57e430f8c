/*
 * Steps one previewed unit through a switch-based state machine, at most one state per call. A
 * swap runs kIdle, kLoad, kLoading, kSettling, kShown, kHiding, kRelease, kWaitRemoval, kUnloading
 * and back to kIdle; a selection that changes during loading leaves through kCancelling into
 * kRelease. The requested pair may change at any time, but it is copied to the shown pair only in
 * kIdle, so loading, unit set-up and unloading work on the same pair. Steps only queue reader
 * jobs, and Update kicks the reader afterwards. A scene pass runs the backdrop callback, and the
 * sign helper draws the caption and its dots.
 */
#include "ui/widgets/character_preview.h"

#include <cmath>
#include <iterator>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/background_jobs.h"
#include "math/vector_math.h"
#include "app/pad_state.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/follow_camera.h"
#include "game/camera/motion_camera.h"
#include "game/data/param_database.h"
#include "game/stage/scene_render_settings.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"

namespace {

// Marks an empty variant slot in an entry row, and an unset value0 or value8 in a variant row.
constexpr std::uint16_t kUnset = 0xFFFF;
// The device's compare index of less-or-equal.
constexpr std::uint32_t kCompareLessEqual = 3;
// Two degrees a frame at full turn.
constexpr float kTurnRadiansPerFrame = 0.034906585f;
// Stick deflections up to this size leave the facing alone, so a stick that rests slightly off
// centre does not turn the model.
constexpr float kTurnDeadZone = 0.001f;
constexpr float kFocusLimit = 100000.0f;
constexpr std::int32_t kFocusPriority = 128;
constexpr std::int32_t kSignLayer = 14;
constexpr std::int32_t kSignTextEntry = 177;
constexpr std::int32_t kSignDotEntry = 176;
constexpr std::int32_t kSignTextWidth = 368;
constexpr std::int32_t kSignTextHeight = 48;
constexpr std::int32_t kSignDotSize = 16;
// Smaller than the dot size, so neighbouring dot boxes overlap by 5 design units.
constexpr std::int32_t kSignDotStep = 11;
// The frame within the cycle divided by this is the number of dots: frames 0 to 29 give none, 30
// to 59 one, 60 to 89 two and 90 to 119 three.
constexpr std::int32_t kSignFramesPerDot = 30;
constexpr std::int32_t kSignCycleFrames = 120;

// Advanced by every sign drawn.
std::uint32_t g_signFrames = 0;

CCharacterPreview* g_currentPreview = nullptr;
zuno::IMemoryAllocator* g_currentPreviewOwner = nullptr;

// The variant row of an entry row's costume slot, or null when the slot is unset.
const VariantRow* CostumeRecord(const CParamDatabase& database, const SCharacterPair& pair) {
    // Both indices are range-checked before the tables are read, because the pair comes straight
    // from the caller and may hold kNoCharacter.
    if (pair.character < 0 || static_cast<std::size_t>(pair.character) >= std::size(database.entryRows))
        return nullptr;
    if (pair.costume < 0 || pair.costume >= EntryRow::kMaxVariants) return nullptr;
    const std::uint16_t id = database.entryRows[pair.character].variantIds[pair.costume];
    if (id == kUnset || id >= std::size(database.variantRows)) return nullptr;
    const VariantRow& record = database.variantRows[id];
    // A row counts only with both values set: value0 becomes the modelId of the load jobs and
    // value8 the model's setting in CreateUnit, so a half-filled row would pass 0xFFFF on.
    if (record.value0 == kUnset || record.value8 == kUnset) return nullptr;
    return &record;
}

// The caller gives w, since adding it as well would turn two points with w 1 into one with w 2.
zuno::S_VECTOR4 Add3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b, float w) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, w};
}

S2DBox EntryBox(const STextureSetEntry& entry) {
    return {entry.x, entry.y, entry.width, entry.height};
}

}  // namespace

CCharacterPreview* GetCurrentCharacterPreview() {
    return g_currentPreview;
}

zuno::IMemoryAllocator* GetCurrentCharacterPreviewOwner() {
    return g_currentPreviewOwner;
}

// Only replaces the two pointers. The previous preview is neither destroyed nor handed back here,
// so the caller has to deal with it itself.
void SetCurrentCharacterPreview(CCharacterPreview* preview, zuno::IMemoryAllocator* owner) {
    g_currentPreview = preview;
    g_currentPreviewOwner = owner;
}

// Two empty pairs compare unequal, so SetRequest does not return early when "no character" is
// requested again; it just stores the empty pair once more.
bool CharacterPairEquals(const SCharacterPair& a, const SCharacterPair& b) {
    return a.character != CCharacterPreview::kNoCharacter && a.character == b.character &&
           a.costume == b.costume;
}

// The entry row fills baseId, costume and furtherId; modelId and variant stay 0 when the costume
// slot is unset. The result depends only on the pair and the tables, which is why kWaitRemoval can
// rebuild the record from the shown pair for the unload job.
SPreviewLoadRecord GetPreviewLoadRecord(const SCharacterPair& pair) {
    SPreviewLoadRecord record = {};
    const CParamDatabase* database = GetParamDatabase();
    if (database == nullptr || pair.character < 0 ||
        static_cast<std::size_t>(pair.character) >= std::size(database->entryRows))
        return record;
    const EntryRow& row = database->entryRows[pair.character];
    record.baseId = row.character;
    record.costume = pair.costume;
    record.furtherId = row.value10;
    if (const VariantRow* costume = CostumeRecord(*database, pair)) {
        record.modelId = costume->value0;
        record.variant = costume->byte7;
    }
    return record;
}

void CCharacterPreview::CRenderCallback::Execute(zuno::CScene* /*scene*/) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    if (preview.drawCallback != nullptr) preview.drawCallback();
    // Nothing is drawn in between: the pair is run only for the device state it leaves behind.
    // End2D must follow only a Begin2D that succeeded.
    if (device->Begin2D()) device->End2D();
    device->SetDepthFunc(kCompareLessEqual);
}

CCharacterPreview::~CCharacterPreview() {
    // The scene lists hold a pointer to a member of this object, so the entry has to go before the
    // object does.
    if (CSceneRenderSettings* settings = GetSceneRenderSettings()) settings->RemoveEntries(&renderCallback);
}

// Leaves hold, displayMode, turningPlayer and the place of the sign as the owner set them.
void CCharacterPreview::Reset(std::int32_t value) {
    ownerValue = value;
    state = kIdle;
    // Once on the lists however often the preview starts over.
    if (CSceneRenderSettings* settings = GetSceneRenderSettings()) {
        settings->RemoveEntries(&renderCallback);
        settings->AddPassEntry(&renderCallback, 0, 0, 0, 0, 0);
    }
    shown = {kNoCharacter, 0};
    requested = {kNoCharacter, 0};
    unitPosition = {};
    unitFacing = {};
    eyeOffset = {0.0f, 120.0f, 800.0f, 1.0f};
    targetOffset = {0.0f, 120.0f, 0.0f, 1.0f};
}

void CCharacterPreview::SetRequest(std::int32_t character, std::int32_t costume) {
    SCharacterPair pair = {character, costume};
    if (CharacterPairEquals(pair, requested)) return;
    const CParamDatabase* database = GetParamDatabase();
    // The fallback is applied before storing. If slot 3 of character 5 is unset, (5, 3) is stored
    // as (5, 0); asking for (5, 3) again passes the early return but ends in the same stored pair,
    // so no reload follows.
    if (database != nullptr && CostumeRecord(*database, pair) == nullptr) pair.costume = 0;
    requested = pair;
}

bool CCharacterPreview::IsReaderIdle() {
    CBackReadMgr* reads = GetBackReadMgr();
    if (reads == nullptr) return true;
    // Queued jobs count as busy even for a deferring reader; it is drained only once the queue is
    // empty, and then counts as finished within the same call.
    if (reads->HasJobs()) return false;
    if (reads->IsDeferring()) {
        reads->Drain();
        return true;
    }
    return !reads->IsBusy();
}

std::int32_t CCharacterPreview::IsIdle() {
    if (CBackReadMgr* reads = GetBackReadMgr()) {
        // Unlike IsReaderIdle, this drains a deferring reader first and looks at the queue
        // afterwards. The state is tested last, so the drain happens in whatever state the preview
        // is.
        if (reads->IsDeferring())
            reads->Drain();
        else if (reads->IsBusy())
            return 0;
        if (reads->HasJobs()) return 0;
    }
    return state == kIdle ? 1 : 0;
}

// The step comes first so that jobs it submits are already queued when the reader is kicked in the
// same frame.
std::int32_t CCharacterPreview::Update() {
    Step();
    CBackReadMgr* reads = GetBackReadMgr();
    return reads != nullptr ? reads->Kick() : 0;
}

void CCharacterPreview::RunStageStep() {
    if (CStageFrameDriver* driver = GetStageFrameDriver()) driver->Update();
}

void CCharacterPreview::Step() {
    switch (state) {
        case kIdle:
            // With no character requested the machine rests here, which is also how an emptied
            // selection ends after the old model has been unloaded.
            if (hold == 0 && requested.character != kNoCharacter) {
                shown = requested;
                state = kLoad;
            }
            break;
        case kLoad: {
            const SPreviewLoadRecord record = GetPreviewLoadRecord(shown);
            // Five jobs with the same ids, told apart only by the part number 0 to 4.
            for (std::uint32_t part = 0; part < kLoadParts; ++part)
                SubmitBackgroundJob(kLoadJobKind, static_cast<std::uint32_t>(record.modelId),
                                    static_cast<std::uint32_t>(record.baseId),
                                    static_cast<std::uint32_t>(record.variant),
                                    static_cast<std::uint32_t>(record.furtherId), part, 0);
            state = kLoading;
            break;
        }
        case kLoading: {
            if (!IsReaderIdle()) {
                // The selection moved on while its predecessor was still loading. Only jobs of the
                // load kind are cancelled, and the reader may still be busy with one, hence the
                // separate wait in kCancelling.
                if (!CharacterPairEquals(requested, shown)) {
                    if (CBackReadMgr* reads = GetBackReadMgr()) reads->CancelJobs(kLoadJobKind);
                    state = kCancelling;
                }
                break;
            }
            if (CreateUnit() == 0) {
                // No case handles kFailed, so the preview stays there until Reset.
                state = kFailed;
                break;
            }
            CBattleManager* battle = GetBattleManager();
            // The unit takes player slot 0 only when nobody holds it. Its position and facing are
            // then read from whichever unit is in the slot, so a preview joining an occupied slot
            // stands where that unit stands.
            if (battle->playerUnit[0] == nullptr && unit->IsActive()) {
                battle->playerUnit[0] = unit;
                unit->AssignToPlayer(0);
                if (battle->playerCount < 2) unit->AttachPlayerCamera(0, 1);
                battle->stateFlags &= ~CBattleManager::kStateFlag40;
            }
            if (battle->playerUnit[0] != nullptr) {
                unitPosition = battle->playerUnit[0]->position;
                unitFacing = battle->playerUnit[0]->facing;
            }
            unit->SetPlacement(unitPosition, unitFacing);
            FocusCamera();
            showDelay = kDelayFrames;
            state = kSettling;
            break;
        }
        case kCancelling:
            // CreateUnit has not run for this pair, but the way out still leads through kRelease,
            // because kWaitRemoval submits the job that unloads the pair.
            if (IsReaderIdle()) state = kRelease;
            break;
        case kSettling:
            RunStageStep();
            // The unit is still hidden by CreateUnit's SetModelDisplay(0) during these ten stage
            // steps.
            if (--showDelay <= 0) state = kShown;
            break;
        case kShown: {
            const float axis = GetPadState(turningPlayer == 1 ? 1 : 0).rightX;
            if (std::fabs(axis) > kTurnDeadZone)
                RotateVectorY(&unitFacing, &unitFacing, axis * kTurnRadiansPerFrame);
            // The facing is kept in unitFacing and written to the unit every frame. The camera
            // request uses the position only, so the model turns while the view stands still.
            unit->SetPlacement(unitPosition, unitFacing);
            FocusCamera();
            // Either a different request or a set hold flag sends the model away; the unit is
            // hidden at once but stays alive for ten more stage steps.
            if (CharacterPairEquals(requested, shown) && hold == 0) {
                unit->SetModelDisplay(displayMode);
                unit->SetModelHighlight(displayMode == 0 ? 1 : 0);
                RunStageStep();
            } else {
                unit->SetModelDisplay(0);
                unit->SetModelHighlight(1);
                unloadDelay = kDelayFrames;
                state = kHiding;
            }
            break;
        }
        case kHiding:
            FocusCamera();
            RunStageStep();
            if (--unloadDelay <= 0) state = kRelease;
            break;
        case kRelease:
            if (unit != nullptr) unit->RequestRemove(1);
            removalWait = kDelayFrames;
            state = kWaitRemoval;
            break;
        case kWaitRemoval:
            // The stage must keep stepping while the unit is still active after RequestRemove. The
            // removal wait does not count down until it is gone; the tenth step without it submits
            // the unload.
            if (unit != nullptr && unit->IsActive()) {
                RunStageStep();
                break;
            }
            unit = nullptr;
            if (--removalWait <= 0) {
                const SPreviewLoadRecord record = GetPreviewLoadRecord(shown);
                SubmitBackgroundJob(kUnloadJobKind, static_cast<std::uint32_t>(record.modelId),
                                    static_cast<std::uint32_t>(record.baseId),
                                    static_cast<std::uint32_t>(record.variant), 0, 0, 0);
                state = kUnloading;
            }
            break;
        case kUnloading:
            // A new load can start only from kIdle, so it cannot overlap the unload of the
            // previous model.
            if (IsReaderIdle()) state = kIdle;
            break;
        default:
            break;
    }
}

// Takes a unit, initialises it from the load record of the shown pair, then attaches the cameras
// and derives the framing from the model's size. A failure returns 0 with the unit given back and
// the live count unchanged.
int CCharacterPreview::CreateUnit() {
    CBattleManager* battle = GetBattleManager();
    CUnitManager* units = battle != nullptr ? battle->unitManager : nullptr;
    if (units == nullptr || units->liveUnitCount >= units->unitLimit) return 0;
    CUnit* taken = units->TakeUnit();
    if (taken == nullptr) return 0;
    const SPreviewLoadRecord record = GetPreviewLoadRecord(shown);
    UnitSpawnParams spawn;
    spawn.typeId = static_cast<std::int16_t>(record.modelId);
    spawn.groupRow = static_cast<std::int16_t>(record.baseId);
    spawn.variant = static_cast<std::int16_t>(record.variant);
    // Facing +z, from where the stick turns it.
    spawn.direction = {0.0f, 0.0f, 1.0f, 0.0f};
    if (units->InitUnitFromSpawn(taken, spawn, units->unitSerialCounter) == 0) {
        units->ReturnUnit(taken);
        return 0;
    }
    // Counted only after the initialisation succeeded, so the failure path above has nothing to
    // take back.
    ++units->liveUnitCount;
    unit = taken;
    for (std::uint8_t& byte : unit->actionStateBytes) byte = 0;
    unit->kindFlags |= CUnit::kKindEventControlled | CUnit::kKindPreview;
    const S2DBackBuffer screen = Get2DBackBuffer();
    const float aspect = screen.width / screen.height;
    if (battle->followCamera != nullptr) battle->followCamera->AttachToUnit(aspect, unit);
    if (battle->motionCamera != nullptr) battle->motionCamera->Setup(aspect, unit);
    const CParamDatabase* database = GetParamDatabase();
    if (const VariantRow* costume = database != nullptr ? CostumeRecord(*database, shown) : nullptr)
        unit->model.setting = costume->value8;
    unit->SetModelDisplay(0);
    const float a = unit->model.recordSizes[0];
    const float b = unit->model.recordSizes[1];
    targetOffset = {0.0f, b, 0.0f, 1.0f};
    eyeOffset = {0.0f, b, a, 1.0f};
    // The sideways shift of the aim grows with the eye distance, which keeps the viewing angle the
    // same for every model size: a distance of 600 shifts by -110, one of 300 by -55.
    extraTargetOffset = {-110.0f * a / 600.0f, 0.0f, 0.0f, 0.0f};
    FocusCamera();
    return 1;
}

void CCharacterPreview::FocusCamera() {
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || battle->cameraDirector == nullptr) return;
    SFocusCameraRequest request;
    // The extra offset moves only the point looked at, not the eye, so the camera turns slightly
    // and the model appears off centre.
    request.target = Add3(Add3(unitPosition, targetOffset, 0.0f), extraTargetOffset, targetOffset.w);
    request.eye = Add3(unitPosition, eyeOffset, eyeOffset.w);
    for (float& limit : request.limits) limit = kFocusLimit;
    request.values[0] = -1.0f;
    request.values[1] = -1.0f;
    battle->cameraDirector->StartFocusCamera(0, request, 1, kFocusPriority);
}

void CCharacterPreview::DrawLoadingSign() const {
    if (state > kFailed) return;
    // A model that is settling or shown needs no sign, but a set hold flag draws it regardless.
    const bool wanted = state != kSettling && state != kShown && requested.character != kNoCharacter;
    if (!wanted && hold == 0) return;
    const std::int32_t x = signX != -1 ? signX : 689 + SelectByLanguage(0, 51, 13, 0, -27);
    const std::int32_t y = signY != -1 ? signY : 339;
    DrawPreviewLoadingSign(x, y);
}

void DrawPreviewLoadingSign(std::int32_t x, std::int32_t y) {
    const auto n = static_cast<std::int32_t>(g_signFrames++ % kSignCycleFrames);
    const S2DBackBuffer screen = Get2DBackBuffer();
    const float sx = screen.width / kDesignWidth;
    const float sy = screen.height / kDesignHeight;
    // Takes a design position and size and returns scaled corners: with sx 2, a caption at x 689
    // and 368 wide spans 1378 to 2114.
    const auto rect = [sx, sy](std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
        return S2DRect{static_cast<float>(left) * sx, static_cast<float>(top) * sy,
                       static_cast<float>(left + width) * sx, static_cast<float>(top + height) * sy};
    };
    const CTextureSet& atlas = GetUiAtlas();
    DrawSprite(atlas.texture, rect(x, y, kSignTextWidth, kSignTextHeight),
               EntryBox(atlas.GetEntry(kSignTextEntry)), nullptr, kSignLayer, 0, 0);
    // The dots start at the caption's right edge and sit on its bottom edge, at y + 48 - 16 = y +
    // 32.
    const S2DBox dot = EntryBox(atlas.GetEntry(kSignDotEntry));
    for (std::int32_t i = 0; i < n / kSignFramesPerDot; ++i)
        DrawSprite(atlas.texture,
                   rect(x + kSignTextWidth + kSignDotStep * i, y + kSignTextHeight - kSignDotSize,
                        kSignDotSize, kSignDotSize),
                   dot, nullptr, kSignLayer, 0, 0);
}
