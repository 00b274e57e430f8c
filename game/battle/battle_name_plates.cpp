// The name plates of one battle view: each unit's plate above its head, the player's target and the
// indicators of the stage's map objects.
#include "game/battle/battle_manager.h"

#include "spine/game_system_manager.h"
#include "math/math_constants.h"
#include "game/battle/unit_overlays.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/unit_manager.h"

namespace {

// Game-system flags of a pause (0x4) or a menu (0x20) over the battle.
constexpr std::uint32_t kSystemPausedOrMenu = 0x24;
// Progress flag word: the HUD is off (0x80000); online views serve the local player, then player 2 (0x20000).
constexpr std::uint32_t kProgressHudOff = 0x80000;
constexpr std::uint32_t kProgressOnlineViews = 0x20000;
// The action category whose unit shows the special (level) plate.
constexpr std::uint16_t kSpecialPlateCategory = 13;
constexpr std::int32_t kIndicatorSoundBank = 0;
constexpr std::int32_t kIndicatorSound = 40;
// The design space of a player's view.
constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

struct SScreenPoint {
    float x;
    float y;
    float depth;
};

// The world point through the view's camera into the design space; false behind the eye.
bool ProjectToView(const CSceneEnvironmentController& view, float x, float y, float z, SScreenPoint* out) {
    const zuno::S_MATRIX44& m = view.currentCamera.camera.viewProjection;
    const float clipX = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    const float clipY = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    const float clipZ = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    const float clipW = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    if (!(clipW > kMathSmallLength)) return false;
    out->x = (clipX / clipW * 0.5f + 0.5f) * kDesignWidth;
    out->y = (0.5f - clipY / clipW * 0.5f) * kDesignHeight;
    out->depth = clipZ / clipW;
    return true;
}

// The player whose unit the view serves.
std::int32_t ViewPlayer(CProgressRecord* record, std::int32_t index) {
    if (record == nullptr || (record->FlagWord() & kProgressOnlineViews) == 0) return index;
    return index == 0 ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer))
                      : CUnitIdentity::kNoPlayer;
}

// Every map object turned on for the view gets its indicator; one that was not indicated before sounds.
void IndicateMapObjects(const CSceneEnvironmentController& view, std::int32_t index) {
    // The stage publishes its map-object table for readers without the manager at hand.
    const CMapObjectTable* table = GetStagePointQueryContext().mapObjects;
    if (table == nullptr || table->objects == nullptr) return;
    const auto bit = static_cast<std::uint8_t>(1u << index);
    for (std::uint32_t i = 0; i < table->objectCount; ++i) {
        CMapObject* object = table->objects[i];
        if (object == nullptr) continue;
        if ((object->indicatorViews & bit) == 0) {
            object->indicatedViews &= static_cast<std::uint8_t>(~bit);
            continue;
        }
        const float* at = object->GetWorldPosition();
        SScreenPoint point{};
        if (ProjectToView(view, at[0], at[1], at[2], &point)) {
            AddObjectIconOverlay(index, object, point.x, point.y, point.depth);
        }
        if ((object->indicatedViews & bit) == 0) {
            object->indicatedViews |= bit;
            GetSeManager().PlaySe(kIndicatorSoundBank, kIndicatorSound, 1);
        }
    }
}

}  // namespace

void CBattleManager::DrawNamePlates(CSceneEnvironmentController* view, std::int32_t index) {
    if (index < 0 || index >= SUnitOverlays::kPlayers) return;
    BeginUnitOverlays(index);
    SUnitOverlays& overlays = GetUnitOverlays();
    const CGameSystemManager* system = GetGameSystemManager();
    CProgressRecord* record = GetProgressRecord();
    const bool hidden = overlays.enabled == 0 || overlays.hidden != 0 ||
                        (system != nullptr && (system->sessionFlags & kSystemPausedOrMenu) != 0) ||
                        (record != nullptr && (record->FlagWord() & kProgressHudOff) != 0);
    if (!hidden && view != nullptr && unitManager != nullptr) {
        const std::int32_t viewPlayer = ViewPlayer(record, index);
        for (const CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
            if (!IsUnitShownInView(*unit, index)) continue;
            SScreenPoint head{};
            const float above = unit->identity.height * unit->identity.scale;
            if (!ProjectToView(*view, unit->position.x, unit->position.y + above, unit->position.z, &head))
                continue;
            if (UnitHasOverlay(*unit)) {
                if (overlays.gaugesOn != 0 && !unit->IsPlayerControlled()) {
                    AddGaugeOverlay(index, unit, head.x, head.y, head.depth);
                }
                float width = 0.0f;
                AddNamePlateOverlay(index, unit, head.x, head.y, head.depth, &width);
                if (overlays.gaugesOn != 0 && unit->status.specialGaugeMax > 0) {
                    AddRingGaugeOverlay(index, unit, head.x - width / 2.0f, head.y, head.depth);
                }
            }
            if (unit->IsPlayerControlled() && unit->GetPlayerIndex() == viewPlayer) {
                IndicateMapObjects(*view, index);
                if (unit->actionCategory == kSpecialPlateCategory) {
                    AddLevelOverlay(index, unit, head.x, head.y, head.depth);
                }
            }
        }
    }
    overlays.buildIndex[index] = (overlays.buildIndex[index] + 1) % SUnitOverlays::kBuffers;
}
