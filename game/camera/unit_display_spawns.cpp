/*
 * Starts effects from table 0 in three ways. A burst is placed once and left pending. A bone
 * request waits in a queue of four until SpawnBoneRequests turns it into a matrix and passes it to
 * SpawnEffectWithBudget, which may refuse it. A following effect reads its place from the caller's
 * matrix and may be dropped by the view test or merged into a cluster. All of them go through the
 * global effect manager, and without it nothing spawns.
 */
#include "game/camera/unit_display_spawns.h"

#include <cmath>

#include "app/application.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_object_steps.h"
#include "game/camera/game_camera.h"
#include "game/data/battle_progress.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/unit_display_requests.h"
#include "game/data/progress_record.h"
#include "game/render/model_instance.h"
#include "game/unit/unit.h"
#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "online/online_session.h"

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

namespace {

// Indexed by voice event minus 1: event 3 takes row 104 here and row 113 in the second table,
// whose entries are each 9 higher.
constexpr std::uint16_t kVoiceRowsA[10] = {100, 101, 104, 105, 107, 103, 103, 108, 100, 106};
constexpr std::uint16_t kVoiceRowsB[10] = {109, 110, 113, 114, 116, 112, 112, 117, 109, 115};
constexpr std::uint32_t kBurstRows[3] = {131, 134, 134};
constexpr std::int32_t kNoPlayerKind = 10;
// Burst effects skip the layers without unit effects (0x02) and the overlay layer (0x40).
constexpr std::uint16_t kBurstHideBits = 0x02 | 0x40;
constexpr float kZero = 0.000011920929f;
// The y part of a unit vector about 0.28 degrees from vertical.
constexpr float kNearlyVertical = 0.9999881f;
// A bone request closer than this to the camera of one view (of either of two views) is near.
constexpr float kNearOneView = 3800.0f;
constexpr float kNearTwoViews = 3000.0f;
constexpr std::uint32_t kTwoPlayerBattle = 0x8000;
constexpr std::uint32_t kRequestHasPosition = 0x20;
// A followed effect is stepped once at its spawn, by one frame.
constexpr float kOneFrame = 0.016666668f;
// Spawn kinds of a followed effect by the views that see it.
constexpr std::int32_t kFirstViewKind = 0;
constexpr std::int32_t kSecondViewKind = 1;
constexpr std::int32_t kBothViewsKind = 2;
constexpr std::uint32_t kBehaviourAlignToGround = 3;

S_MATRIX44 Identity() {
    S_MATRIX44 m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Without a progress record the battle counts as having one view.
bool IsTwoViewBattle() {
    const CProgressRecord* progress = GetProgressRecord();
    return progress != nullptr && (progress->FlagWord() & kTwoPlayerBattle) != 0;
}

// A frame along the request's direction at the position: up is y, or x for a direction close to it. False
// without a usable direction.
bool BasisFromDirection(const SBoneEffectRequest& request, const S_VECTOR4& at, S_MATRIX44* out) {
    // The fourth value doubles as the "no direction" mark: a fresh request holds 1.0 and stops
    // here, so whoever sets a direction must also set w below this limit, for example to 0.
    if (request.direction.w >= kZero) return false;
    S_VECTOR4 direction = {request.direction.x, request.direction.y, request.direction.z, 0.0f};
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Written as a negation so that a NaN length fails as well as a zero one, before the vector is
    // normalized.
    if (!(length > 0.0f)) return false;
    NormalizeVector3(&direction);
    // An up vector parallel to the direction would leave the side axis undefined, so a nearly
    // vertical direction takes x instead.
    const S_VECTOR4 up = std::fabs(direction.y) >= kNearlyVertical ? S_VECTOR4{1.0f, 0.0f, 0.0f, 0.0f}
                                                                   : S_VECTOR4{0.0f, 1.0f, 0.0f, 0.0f};
    const S_VECTOR4 translation = {at.x, at.y, at.z, 1.0f};
    MakeBasisFromDirection(out, &direction, &up, &translation);
    return true;
}

// Whether player `player`'s view camera sees the point; false without a battle or a camera of the player.
bool ViewSees(std::int32_t player, const S_VECTOR4& point) {
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    if (director == nullptr || !director->HasPlayerCamera(player)) return false;
    const CGameCamera* camera = director->GetActiveCamera(player);
    return camera != nullptr && !camera->IsOutsideViewVolume(point);
}

// Either source is enough: the progress flag for a second player, or the battle's own request for
// two views.
bool HasTwoLocalPlayers() {
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0) return true;
    const CBattleManager* battle = GetBattleManager();
    return battle != nullptr && (battle->stateFlags & CBattleManager::kStateTwoViewsRequested) != 0;
}

}  // namespace

// An event outside 1 to 10, such as 0 or 11, takes the first entry, row 100.
std::uint16_t GetVoiceEffectRowA(std::int32_t voiceEvent, std::int32_t) {
    return voiceEvent >= 1 && voiceEvent <= 10 ? kVoiceRowsA[voiceEvent - 1] : kVoiceRowsA[0];
}

std::uint16_t GetVoiceEffectRowB(std::int32_t voiceEvent) {
    return voiceEvent >= 1 && voiceEvent <= 10 ? kVoiceRowsB[voiceEvent - 1] : kVoiceRowsB[0];
}

int StartBurstEffect(SBurstEffectNode* node, CUnit* owner, std::int32_t kind, const S_VECTOR4& position,
                     const S_VECTOR4&) {
    // The result is dropped, but the draw comes before the checks, so the random sequence moves on
    // by one even when no burst starts.
    RandomBelow(100);
    const CEffectManager* manager = GetEffectManager();
    if (kind < 0 || kind > 2 || manager == nullptr) return 0;
    CEffectInstance* instance = manager->tables[0].SpawnEffect(kBurstRows[kind], 1, kNoPlayerKind);
    if (node != nullptr) {
        // Written before the null test, so after a refused spawn the node holds null and not an
        // instance from earlier use.
        node->instance = instance;
        node->owner = owner;
    }
    if (instance == nullptr) return 0;
    instance->hideBits |= kBurstHideBits;
    S_MATRIX44 at = Identity();
    at.m[3][0] = position.x;
    at.m[3][1] = position.y;
    at.m[3][2] = position.z;
    instance->SetTransform(at, false);
    instance->flags |= CEffectInstance::kFlagStartPending;
    return 1;
}

CEffectInstance* SpawnEffectWithBudget(std::uint32_t row, const S_MATRIX44& matrix, bool near, std::int32_t budget) {
    CEffectManager* manager = GetEffectManager();
    if (manager == nullptr) return nullptr;
    CEffectSpawnBudgets::SBudget* charged =
        budget >= 0 && budget < CEffectSpawnBudgets::kCount ? &manager->spawnBudgets.budgets[budget] : nullptr;
    // Only the count before the spawn is tested. With a limit of 8 and 7 used, a near spawn passes
    // and takes the count to 9, and the next request is refused.
    if (charged != nullptr && charged->used >= charged->limit) return nullptr;
    CEffectInstance* instance = manager->tables[0].SpawnEffect(row, 1, kNoPlayerKind);
    // A near spawn may take the count one past the limit.
    if (charged != nullptr) charged->used = static_cast<std::uint16_t>(charged->used + (near ? 2 : 1));
    if (instance == nullptr) return nullptr;
    instance->localMatrix = Identity();
    instance->SetTransform(matrix, true);
    return instance;
}

SBoneEffectRequest* CUnitDisplayRequests::PushBoneRequest(std::uint16_t row, const S_VECTOR4* position,
                                                          std::int8_t budget) {
    if (boneRequestCount >= kMaxBoneRequests) return nullptr;
    SBoneEffectRequest& request = boneRequests[boneRequestCount++];
    // Slots are used again each time the queue refills, so the old direction, flags and bone are
    // cleared before the new values go in.
    request = {};
    request.row = row;
    request.budget = budget;
    if (position != nullptr) {
        request.position = *position;
        request.flags |= kRequestHasPosition;
    }
    return &request;
}

void CUnitDisplayRequests::SpawnBoneRequests(CUnit* unit) {
    // The count is saved and cleared before the early return, so the requests of a unit that is
    // not shown are dropped instead of appearing later. The loop reads the entries through the
    // saved count.
    const std::int32_t count = boneRequestCount;
    boneRequestCount = 0;
    const bool twoViews = IsTwoViewBattle();
    if (unit == nullptr || !unit->IsModelShownForEffects(twoViews)) return;
    const SModelFrameHalf& half = unit->model.CurrentHalf();
    bool near = half.viewDistance[0] < kNearOneView;
    if (twoViews) {
        // With two views a distance counts only if that player's visible flag is set, and the
        // limit is tighter: a unit at 3500 is near in one view but not in two.
        near = ((half.flags & CUnitModel::kFrameVisiblePlayer0) != 0 && half.viewDistance[0] < kNearTwoViews) ||
               ((half.flags & CUnitModel::kFrameVisiblePlayer1) != 0 && half.viewDistance[1] < kNearTwoViews);
    }
    CUnitBoneSource& bones = unit->effectSlots.bones;
    bones.unit = unit;
    for (std::int32_t i = 0; i < count; ++i) {
        const SBoneEffectRequest& request = boneRequests[i];
        if (request.row == SBoneEffectRequest::kNoRow) continue;
        S_MATRIX44 matrix;
        if (request.bone == SBoneEffectRequest::kWorld) {
            // A world request without a direction stands unrotated at its position.
            if (!BasisFromDirection(request, request.position, &matrix)) {
                matrix = Identity();
                matrix.m[3][0] = request.position.x;
                matrix.m[3][1] = request.position.y;
                matrix.m[3][2] = request.position.z;
            }
        } else {
            // A bone the model does not have places nothing.
            if (!bones.HasBone(request.bone)) continue;
            bones.GetMatrix(request.bone, &matrix);
            const S_VECTOR4 at = {matrix.m[3][0], matrix.m[3][1], matrix.m[3][2], 1.0f};
            // The result can be ignored: without a usable direction the matrix is left untouched
            // and keeps the bone's own axes. With one, only the bone's position survives, which is
            // why it was copied out first.
            BasisFromDirection(request, at, &matrix);
        }
        SpawnEffectWithBudget(request.row, matrix, near, request.budget);
    }
}

CEffectInstance* SpawnEffectFollowing(std::uint32_t row, S_MATRIX44* matrix) {
    CEffectManager* manager = GetEffectManager();
    if (manager == nullptr || matrix == nullptr) return nullptr;
    const CEffectTable& table = manager->tables[0];
    const SEffectTableRow* tableRow = table.GetRow(row);
    if (tableRow == nullptr) return nullptr;
    const CEffectInstancePool* pools = GetEffectInstancePool();
    const CEffectResourceSlot* slot = pools != nullptr ? pools->GetSlot(static_cast<std::uint16_t>(table.slot)) : nullptr;
    const SEffectInfo* info = slot != nullptr ? slot->GetInfo(tableRow->column) : nullptr;
    // With no effect info the flags are 0, so the effect skips the view test and gets neither the
    // ground behaviour nor the position-only flag.
    const std::uint32_t infoFlags = info != nullptr ? info->flags : 0u;
    const S_VECTOR4 at = {matrix->m[3][0], matrix->m[3][1], matrix->m[3][2], 1.0f};

    std::int32_t kind = kNoPlayerKind;
    if ((infoFlags & SEffectInfo::kFlagScreen) != 0) {
        std::int32_t local = 0;
        if (IsOnlinePlay()) {
            const CProgressRecord* record = GetProgressRecord();
            // In online play the first view tested is that of this machine's own player, taken
            // from the low bit of the run word.
            local = record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer) & 1) : 0;
        }
        const bool seen0 = ViewSees(local, at);
        const bool seen1 = HasTwoLocalPlayers() && ViewSees(1, at);
        if (!seen0 && !seen1) return nullptr;
        // A point seen only by the second view gives kind 1, one seen by both gives 2. Without the
        // screen flag the kind stays 10.
        kind = seen0 && seen1 ? kBothViewsKind : (seen1 ? kSecondViewKind : kFirstViewKind);
    }
    // This comes after the view test, so a screen effect that no view sees adds no point. The
    // first view set that lists the row takes the point and ends the call; later sets are not
    // searched.
    for (std::int32_t view = 0; view < CEffectManager::kViewClusterSets; ++view) {
        for (const std::uint16_t clusterRow : manager->clusterRows[view]) {
            // Unused entries are skipped first, so a row number equal to the "none" value can't
            // match them.
            if (clusterRow == CEffectManager::kNoClusterRow || clusterRow != row) continue;
            manager->clusterSets[view].AddPoint(at, static_cast<std::int32_t>(row));
            return nullptr;
        }
    }

    CEffectInstance* instance = table.SpawnEffect(row, 1, kind);
    if (instance == nullptr) return nullptr;
    instance->localMatrix = Identity();
    instance->SetTransformSource(matrix, true);
    if ((infoFlags & SEffectInfo::kFlagAlignToGround) != 0) instance->SetBehaviour(kBehaviourAlignToGround);
    if ((infoFlags & SEffectInfo::kFlagPositionOnly) != 0) instance->flags |= CEffectInstance::kFlagPositionOnly;
    instance->flags |= CEffectInstance::kFlagKeep;
    // Stepped last, once the matrix source, behaviour and flags are in place.
    AdvanceEffectObject(instance->effect, kOneFrame);
    return instance;
}
