// The unit spawn of a controller: where the unit appears and which way it faces, the unit manager's spawn,
// the battle values and the officer's settings handed to the new unit, and a player's skills.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

#include "app/application.h"
#include "app/background_jobs.h"
#include "math/byte_reader.h"
#include "math/vector_math.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid_flags.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"
#include "online/online_session.h"

namespace {

constexpr float kCellSize = 500.0f;
constexpr float kHalfCell = 250.0f;
constexpr float kQuarterTurn = std::numbers::pi_v<float> * 0.5f;
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
// Officers of this kind stand in a ring around their point.
constexpr std::uint8_t kRingOfficerKind = 11;
// How often a placement is drawn again before it falls back to the centre.
constexpr std::int32_t kPlacementTries = 100;
// Squad flags that place the spawn at the gather point, and at a gate.
constexpr std::uint32_t kSquadGathers = CSquad::kReplanned;
constexpr std::uint32_t kSquadFromGate = CSquad::kGateOrderPending;
// Squad flags that drop the new unit in from above.
constexpr std::uint32_t kSquadDropsIn = CSquad::kReplanRequested | CSquad::kReplanned;
constexpr float kDropHeight = 1500.0f;
constexpr float kDropValue = -0.98f;
// Character row (12850/1) flags: the body takes its team's colour; it gathers and leaves by a gate spot.
constexpr std::uint8_t kCharacterTeamColour = 0x2;
constexpr std::uint8_t kCharacterFreeSpot = 0x80;
constexpr std::uint8_t kNoSlot = 255;
constexpr std::uint32_t kLastStageModelKind = 73;
constexpr std::uint8_t kLastColour = 6;
// The spawn of the squad's members stands in formation by slot (x, z) before the heading turns it.
constexpr float kFormation[8][2] = {{-100.0f, 0.0f}, {200.0f, 0.0f},   {100.0f, 65.0f},  {100.0f, -65.0f},
                                    {0.0f, 130.0f},  {0.0f, -130.0f},  {-100.0f, 195.0f}, {-100.0f, -195.0f}};
constexpr float kLoneOffset = 100.0f;
// A squad gathering after a re-plan spawns at its gather point for units of these classes.
constexpr std::uint8_t kGatherClass = 4;
// Battle flag under which the computer drives the players' characters at full power.
constexpr std::uint32_t kBattleFlagFullPower = kProgressFlagLocked;
constexpr std::uint8_t kFullPowerMood = 5;
constexpr std::uint8_t kFullPowerLevel = 2;
constexpr std::int16_t kFullPowerFirst = 40;
constexpr std::int16_t kFullPowerOther = 45;
// Unit status words: the drive's full power (word 1), a player's officer (word 1), the body retreated
// (word 0); action word 0: the retreat's hold.
constexpr std::uint32_t kUnitStatusHighFullPower = 0x400;
constexpr std::uint32_t kUnitStatusHighPlayerOfficer = 0x10;
constexpr std::uint32_t kUnitStatusRetreated = CUnitStatus::kRetreated;
constexpr std::uint32_t kUnitActionRetreatHold = 0x10000;
// Online: the other player's unit follows what its machine sends.
constexpr std::uint32_t kUnitActionRemote = 0x800000;
// Officer extended flag 0x20000 (either set) marks its body as a player officer's.
constexpr std::uint64_t kExtPlayerOfficerMark = 0x20000;
// Officer gaugeFlags: the ally tag while inactive of team 0; team t's is kTagFirst << 3t.
constexpr std::uint32_t kTagFirst = 1u << 13;
// Mission health-phase thresholds with this bit are not set.
constexpr std::int32_t kPhaseSkipped = 0x2000000;
constexpr std::int32_t kKillCap = 9999;
constexpr std::uint8_t kLastStageKind = 73;
// A named officer placed by a mission starts its entry action; a body that comes back retreated its hold.
constexpr std::uint16_t kEntryActionBase = 1290;
constexpr std::uint16_t kRetreatHoldAction = 155;
// Squad flag under which the new unit comes in unseen: a squad returning through its gate.
constexpr std::uint32_t kSquadArrivesUnseen = CSquad::kReturnFlag;
// Class 4 bodies vary in size; the officer-led representative of an officer of entry class 3 stands large.
constexpr std::uint8_t kRankAndFileClass = 4;
constexpr std::uint8_t kLargeOfficerClass = 3;
// Online, skill 49 takes the battle's online level when that is higher; 255: no online level.
constexpr std::uint8_t kOnlineLevelSkill = 49;
constexpr std::uint8_t kNoOnlineLevel = 255;

bool StageLoaded() {
    return GetStageAreaGrid() != nullptr;
}

bool InArea2(const zuno::S_VECTOR4& point) {
    const CAreaGrid* grid = GetStageAreaGrid();
    return grid != nullptr && grid->IsInArea(CAreaGrid::kBlockedArea, point);
}

// Not in area 2, not blocked on the grid and clear of map objects: the test a formation point must pass
// where it does not lie in area 2.
bool IsPointFreeOfGridAndObjects(const zuno::S_VECTOR4& point) {
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr) return true;
    return !grid->IsBlocked(point, true) && !InArea2(point) && IsPointClearOfMapObjects(point) != 0;
}

zuno::S_VECTOR4 CellCentreOf(const std::int32_t cell[2]) {
    return {static_cast<float>(cell[0]) * kCellSize + kHalfCell, 0.0f,
            static_cast<float>(cell[1]) * kCellSize + kHalfCell, 1.0f};
}

std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

const SFile12850Row* CharacterRowOf(std::uint32_t character) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || character >= std::size(db->file12850Table1)) return nullptr;
    return &db->file12850Table1[character];
}

const EntryRow* KindRowOf(const SFile12850Row* character) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr || character == nullptr || character->entryRow >= std::size(db->entryRows)) return nullptr;
    return &db->entryRows[character->entryRow];
}

std::uint8_t CharacterFlags(std::uint32_t character) {
    const SFile12850Row* row = CharacterRowOf(character);
    return row != nullptr ? row->flags : 0;
}

std::int32_t StageSelector() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? static_cast<std::int32_t>(record->battle.setup.stageEntry) : 0;
}

// The character's model row: the kind row's model of its variant slot, or the kind's model for the stage;
// the base resource row's, colour 0, when the character's row lacks one of its four resource flags.
const VariantRow* ModelRowOf(std::uint32_t character, bool* baseRow) {
    const CGameSystemManager* manager = GetGameSystemManager();
    const CParamDatabase* db = GetParamDatabase();
    const SFile12850Row* row = CharacterRowOf(character);
    *baseRow = false;
    if (db == nullptr || row == nullptr) return nullptr;
    if (manager != nullptr && db->HasAllFourFlags(character) == 0) {
        *baseRow = true;
        return manager->GetVariantRow(manager->GetBaseResourceRow(static_cast<std::int32_t>(character)),
                                      StageSelector());
    }
    const EntryRow* kind = KindRowOf(row);
    if (kind == nullptr) return nullptr;
    std::uint32_t variant = kNoSlot;
    if (row->byte2 == kNoSlot && row->entryRow <= kLastStageModelKind) {
        const std::uint32_t* cell = db->GetStageValue(row->entryRow, static_cast<std::uint32_t>(StageSelector()));
        variant = cell != nullptr ? (*cell & 0xFFFF) : 0;
    } else {
        const std::uint32_t slot = row->byte2 == kNoSlot ? 0 : row->byte2;
        variant = slot < EntryRow::kMaxVariants ? kind->variantIds[slot] : 0;
    }
    return variant < std::size(db->variantRows) ? &db->variantRows[variant] : nullptr;
}

// Whether the character's resources are loaded and none of its loads is pending; without a resource
// manager nothing loads on demand, and a character counts as loaded.
bool IsResident(std::uint32_t character, std::int32_t colour) {
    const CGameSystemManager* manager = GetGameSystemManager();
    return (manager == nullptr || manager->IsCharacterResident(static_cast<std::int32_t>(character), colour) != 0) &&
           IsResourceLoadIdle(static_cast<std::int32_t>(character)) != 0;
}

// Whether the character's unit type comes out at a free spot: its game-database row's placement flag.
bool PlacesAtFreeSpot(std::uint32_t character) {
    bool baseRow = false;
    const VariantRow* model = ModelRowOf(character, &baseRow);
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = model != nullptr && database != nullptr
                                  ? database->GetCharacterRow(static_cast<std::int32_t>(model->value0))
                                  : nullptr;
    return row != nullptr &&
           (zuno::LoadU32(row + SCharacterRowLayout::kFlags) & SCharacterRowLayout::kFlagFreeSpawnSpot) != 0;
}

// The map object the stage links to the area (the object on its first site's link that has one), or null.
const CMapObject* LinkedMapObjectOf(const CBattleArea& area) {
    const CStageManager* stage = GetStageManager();
    const CStageAreaData* data = stage != nullptr ? stage->areaData : nullptr;
    if (data == nullptr || area.id >= CStageAreaData::kGimmickRecordCount) return nullptr;
    for (const CStageAreaData::SGimmickSubSlot& slot : data->gimmicks[area.id].subSlots)
        if (slot.mapObject != nullptr) return slot.mapObject;
    return nullptr;
}

// The centre the squad's member stands around: the squad's cell, the officer's pending point, the gather
// point or a gate cell, moved to a free cell nearby when nobody may stand there.
zuno::S_VECTOR4 ChooseSpawnCentre(CUnitController& controller, std::int32_t useOfficerPoint,
                                  zuno::S_VECTOR4* facing) {
    COfficer* officer = controller.officer;
    CSquad* squad = controller.squad;
    zuno::S_VECTOR4 c = {};
    if (squad != nullptr) c = CellCentreOf(squad->areaCell);
    // The officer's pending placement is used up once the spawn stands on it.
    if (officer != nullptr && useOfficerPoint != 0) {
        c = {officer->pendingPos[0], 0.0f, officer->pendingPos[1], 1.0f};
        officer->pendingFacing = -1.0f;
    }
    if (squad == nullptr) return c;

    const std::uint8_t characterFlags = CharacterFlags(controller.characterId);
    const std::uint8_t unitClass = controller.unitClass;
    const bool freeSpot =
        (characterFlags & kCharacterFreeSpot) != 0 || PlacesAtFreeSpot(controller.characterId);
    // A ring officer's squad rings its own cell, or the map object its area is linked to.
    const bool ring = officer != nullptr && officer->kind == kRingOfficerKind;
    if (ring) {
        CBattleRoster* roster = GetBattleRoster();
        const CBattleArea* area = roster != nullptr ? roster->GetArea(officer->homeArea) : nullptr;
        const CMapObject* object = area != nullptr ? LinkedMapObjectOf(*area) : nullptr;
        if (object != nullptr && object->instance != nullptr) {
            const float* m = object->instance->worldMatrix;
            c = {m[12], 0.0f, m[14], 1.0f};
            const float length = std::hypot(m[0], m[2]);
            if (length > 0.0f) *facing = {m[0] / length, 0.0f, m[2] / length, 0.0f};
        }
    } else if ((squad->flags & kSquadGathers) != 0) {
        if (freeSpot || unitClass <= kGatherClass)
            c = {squad->lastPosition[0], 0.0f, squad->lastPosition[1], 1.0f};
    } else if ((squad->flags & kSquadFromGate) != 0) {
        CBattleRoster* roster = GetBattleRoster();
        CAreaGate* chosen = roster != nullptr && squad->gateIndex >= 0
                                ? roster->GetGate(static_cast<std::uint32_t>(squad->gateIndex))
                                : nullptr;
        if (squad->TracksMembers() != 0 && officer != nullptr && officer->HasState(COfficer::kStateRandomGate) != 0 &&
            roster != nullptr) {
            const CBattleArea* area = roster->GetArea(officer->GetCurrentArea());
            const std::int32_t pick = RandomBelow(static_cast<std::int32_t>(CBattleArea::kMaxGates));
            if (area != nullptr && area->gates[pick] != nullptr) chosen = area->gates[pick];
        }
        if (chosen != nullptr) {
            controller.gate = static_cast<std::uint8_t>(chosen->index);
            const std::int32_t k = RandomBelow(2);
            const std::int32_t cell[2] = {chosen->cellX[k], chosen->cellZ[k]};
            c = CellCentreOf(cell);
            squad->facing = static_cast<float>(chosen->direction) * kQuarterTurn;
            if (freeSpot || unitClass < 2) {
                zuno::S_VECTOR4 spot = {};
                std::int32_t candidate = 0;
                if (PickGateSpot(*chosen, &spot, &candidate) != 0) c = spot;
            }
        }
        controller.state |= CUnitController::kStateFromGate;
    }

    // A centre nobody may stand on moves the squad to a free cell nearby.
    if (StageLoaded() && !InArea2(c) &&
        (GetStageAreaGrid()->IsBlocked(c, true) || IsPointClearOfMapObjects(c) == 0)) {
        zuno::S_VECTOR4 found = {};
        FindStandingCell(false, squad, c, &found, true);
        squad->destination[0] = found.x;
        squad->destination[1] = found.z;
        squad->CommitDestination();
        c = CellCentreOf(squad->areaCell);
    }
    return c;
}

// The controller's character, or the character of the officer that tagged it while that one is loaded.
std::uint32_t ChooseSpawnCharacter(const CUnitController& controller) {
    const COfficer* officer = controller.officer;
    const std::uint32_t characterId = controller.characterId;
    const bool named = (controller.state & CUnitController::kStateNamedOfficer) != 0;
    if (officer == nullptr || !named || officer->team >= COfficer::kTeams) return characterId;
    const std::uint32_t team = officer->team;
    if ((officer->gaugeFlags & (kTagFirst << (3 * team))) == 0 || officer->taggedBy[team] == CUnitController::kNoIndex)
        return characterId;
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* substitute = roster != nullptr ? roster->GetOfficer(officer->taggedBy[team]) : nullptr;
    if (substitute == nullptr) return characterId;
    bool baseRow = false;
    const VariantRow* model = ModelRowOf(substitute->characterId, &baseRow);
    const std::int32_t colour = model != nullptr && !baseRow ? model->byte7 : 0;
    return IsResident(substitute->characterId, colour) ? substitute->characterId : characterId;
}

}  // namespace

int CUnitController::IsSpawnPointUsable(const zuno::S_VECTOR4& point) {
    const CAreaGrid* grid = GetStageAreaGrid();
    if (grid == nullptr) return 1;
    if (grid->IsInArea(CAreaGrid::kBlockedArea, point)) return 1;
    if (grid->IsBlocked(point, true)) return 0;
    return IsPointClearOfMapObjects(point) != 0 ? 1 : 0;
}

int CUnitController::ChooseSpawnPoint(std::uint32_t memberSlot, zuno::S_VECTOR4* outPosition,
                                      zuno::S_VECTOR4* outFacing, std::int32_t useOfficerPoint) {
    zuno::S_VECTOR4 facingOut = outFacing != nullptr ? *outFacing : zuno::S_VECTOR4{1.0f, 0.0f, 0.0f, 0.0f};
    const zuno::S_VECTOR4 c = ChooseSpawnCentre(*this, useOfficerPoint, &facingOut);
    zuno::S_VECTOR4 p = {c.x, 0.0f, c.z, 1.0f};

    if (officer != nullptr && officer->kind == kRingOfficerKind) {
        // A ring of 100 to 190 units round the centre; the centre itself once no draw is accepted.
        bool accepted = false;
        for (std::int32_t i = 0; i < kPlacementTries && !accepted; ++i) {
            const std::int32_t r1 = RandomBelow(36);
            const std::int32_t r2 = RandomBelow(10);
            const float radius = static_cast<float>(r2 * 10 + 100);
            const float angle = static_cast<float>(r1 * 10) * kDegree;
            p = {c.x + radius * std::cos(angle), 0.0f, c.z - radius * std::sin(angle), 1.0f};
            accepted = !StageLoaded() || InArea2(p) || IsPointFreeOfGridAndObjects(p);
        }
        if (!accepted) p = {c.x, 0.0f, c.z, 1.0f};
    } else if (squad != nullptr) {
        if (squad->membersLeft != 0) {
            facingOut = {1.0f, 0.0f, 0.0f, 0.0f};
            const zuno::S_VECTOR4 offset =
                memberSlot < std::size(kFormation)
                    ? zuno::S_VECTOR4{kFormation[memberSlot][0], 0.0f, kFormation[memberSlot][1], 0.0f}
                    : zuno::S_VECTOR4{};
            zuno::S_VECTOR4 turned = {};
            RotateVectorY(&turned, &offset, squad->facing);
            p = {c.x + turned.x, 0.0f, c.z + turned.z, 1.0f};
        } else if (memberSlot > 0) {
            p.x = c.x + ((memberSlot & 1) != 0 ? kLoneOffset : -kLoneOffset);
            p.z = c.z + (memberSlot >= 2 ? kLoneOffset : -kLoneOffset);
        }
        bool accepted = !StageLoaded() || InArea2(p) || IsPointFreeOfGridAndObjects(p);
        for (std::int32_t i = 0; i < kPlacementTries && !accepted; ++i) {
            p.x = c.x + 100.0f - 10.0f * static_cast<float>(RandomBelow(20));
            p.z = c.z + 100.0f - 10.0f * static_cast<float>(RandomBelow(20));
            accepted = InArea2(p) || IsPointFreeOfGridAndObjects(p);
        }
        if (!accepted) p = {c.x, 0.0f, c.z, 1.0f};
        const zuno::S_VECTOR4 unturned = facingOut;
        RotateVectorY(&facingOut, &unturned, squad->facing);
    }

    const int usable = IsSpawnPointUsable(p);
    if (usable == 0 && officer != nullptr) p = {officer->pos[0], 0.0f, officer->pos[1], 0.0f};
    if (StageLoaded()) {
        const CStageManager* stage = GetStageManager();
        const float point[3] = {p.x, p.y, p.z};
        p.y = std::isfinite(p.x) && std::isfinite(p.z) ? GroundHeightAt(point)
                                                        : (stage != nullptr ? stage->defaultHeight : 0.0f);
    }
    homePosition = p;
    if (outPosition != nullptr) *outPosition = p;
    if (outFacing != nullptr) *outFacing = facingOut;
    return usable;
}

int CUnitController::SpawnUnit() {
    CBattleManager* battle = GetBattleManager();
    CUnitManager* units = battle != nullptr ? battle->unitManager : nullptr;
    if (units == nullptr) return 0;
    const bool named = (state & kStateNamedOfficer) != 0 && officer != nullptr;
    const bool playerCharacter = (state & kStatePlayerCharacter) != 0;
    std::uint32_t character = ChooseSpawnCharacter(*this);

    UnitSpawnParams params;
    params.position = homePosition;
    params.direction = facing;
    if (named && officer->HasState(COfficer::kStateFixedPlacement) != 0) {
        const float point[3] = {officer->fixedPlace[0], 0.0f, officer->fixedPlace[2]};
        params.position = {point[0], StageLoaded() ? GroundHeightAt(point) : 0.0f, point[2], 1.0f};
        params.direction = {officer->fixedTurn[0], officer->fixedTurn[1], officer->fixedTurn[2], 0.0f};
    }
    params.variant = named && officer->variantByte1 < UnitSpawnParams::kRandomVariant
                         ? static_cast<std::int16_t>(officer->variantByte1)
                         : UnitSpawnParams::kRandomVariant;

    std::int32_t player = kNoPlayer;
    if (playerCharacter) {
        player = named ? officer->playerIndex : kNoPlayer;
        const CProgressRecord* record = GetProgressRecord();
        const bool chosen =
            record != nullptr && named && officer->IsPlayerOfficer() != 0 &&
            (player == 0 || (player == 1 && (ProgressFlags() & kProgressFlagSecondPlayer) != 0));
        if (chosen) {
            const CParamDatabase* db = GetParamDatabase();
            const std::uint32_t entry = record->battle.players[player].character.entryRow;
            if (db != nullptr && entry < std::size(db->entryRows)) character = db->entryRows[entry].character;
        }
    }

    bool baseRow = false;
    const VariantRow* model = ModelRowOf(character, &baseRow);
    const EntryRow* kind = KindRowOf(CharacterRowOf(character));
    if (model == nullptr || kind == nullptr) return 0;
    params.typeId = static_cast<std::int16_t>(model->value0);
    params.groupRow = static_cast<std::int16_t>(kind->character);
    std::int32_t colour = baseRow ? 0 : model->byte7;
    if ((CharacterFlags(character) & kCharacterTeamColour) != 0 && officer != nullptr &&
        officer->IsPlayerOfficer() == 0) {
        colour = officer->team;
    } else if (colour > kLastColour) {
        colour = 0;
    }
    params.costumeId = static_cast<std::int16_t>(colour);
    params.bindCamera = 1;
    // Before the battle proper, and for a squad coming back through its gate, the body is there at once;
    // otherwise it fades in.
    const CBattleMission* mission = GetBattleMission();
    const bool arrivesUnseen =
        (squad != nullptr && (squad->flags & kSquadArrivesUnseen) != 0) || mission == nullptr || mission->state == 0;
    params.fadeIn = arrivesUnseen ? 0 : 1;
    // A pad-driven member is drawn as the players' partners are.
    params.isPartner = (state & kStateHumanControlled) != 0 ? 1 : 0;
    // A body on its officer's fixed point stays where it is put; the others settle on the ground.
    params.groundMode = named && officer->HasState(COfficer::kStateFixedPlacement) != 0 ? 0 : 1;

    CUnit* made = nullptr;
    if (!playerCharacter) {
        if (!IsResident(character, colour)) return 0;
        params.scaleMode = SpawnScaleMode();
        made = units->SpawnExtraUnit(params);
    } else {
        made = units->SpawnUnit(player, params);
    }
    if (made == nullptr) return 0;
    unit = made;
    if (playerCharacter) {
        made->identity.costumeId = 0;
        AttachPlayerCameras(player);
        if (!IsOnlinePlay() || GetLocalPlayerSlot(static_cast<std::uint32_t>(player)) != kNoPlayer) {
            LoadPlayerSkills(player);
        } else {
            made->actionFlags.words[0] |= kUnitActionRemote;
        }
    }

    // The body starts from the status block's defaults (a player's unit may have been assigned already),
    // bound to this controller.
    made->status.Reset({});
    made->AttachController(this);
    CUnitStatus& status = made->status;
    status.unitClass = unitClass;
    status.side = SquadSide();
    status.maxHealth = maxHealth;
    made->SetHealth(health);
    status.specialGaugeMax = gaugeMax;
    status.specialGauge = std::clamp<std::int16_t>(gauge, 0, std::max<std::int16_t>(gaugeMax, 0));
    status.stats[0] = static_cast<std::uint16_t>(attackPercent);
    status.stats[1] = static_cast<std::uint16_t>(defencePercent);
    status.portraitId = lookA;
    status.portraitIdAlt = lookB;
    if (gaugeB >= 0)
        status.gaugeValue = std::clamp(static_cast<float>(gaugeB), 0.0f, static_cast<float>(status.gaugeMax));
    made->sideMark = SideMarkOf();
    made->standingEffect = 0;
    made->standingEffectInstance = nullptr;
    ApplyStandingEffect();

    if ((ProgressFlags() & kBattleFlagFullPower) != 0 && playerCharacter && named) {
        officer->moodClass = kFullPowerMood;
        officer->levelByte = kFullPowerLevel;
        status.statusFlags.words[1] |= kUnitStatusHighFullPower;
        made->identity.powerLevel = IsPlayerOfficerUnit(0) != 0 ? kFullPowerFirst : kFullPowerOther;
    }
    // Squads that re-planned drop their members in from above, and so does a gate squad whose body is held.
    if (squad != nullptr && ((squad->flags & kSquadDropsIn) != 0 ||
                             ((squad->flags & kSquadFromGate) != 0 && made->IsControlLocked())))
        made->RaiseAndRequestAction(kDropHeight, std::bit_cast<std::int32_t>(kDropValue));
    return 1;
}

std::uint32_t CUnitController::SpawnScaleMode() const {
    const bool largeRepresentative = officer != nullptr && officer->entryClass == kLargeOfficerClass &&
                                     squad != nullptr && (squad->flags & CSquad::kOfficerLed) != 0 &&
                                     (state & kStateRepresentative) != 0;
    if (largeRepresentative) return UnitSpawnParams::kScaleLarge;
    return unitClass == kRankAndFileClass ? UnitSpawnParams::kScaleRandom : UnitSpawnParams::kScaleGroup;
}

void CUnitController::AttachPlayerCameras(std::int32_t player) {
    CBattleManager* battle = GetBattleManager();
    if (unit == nullptr || battle == nullptr || player < 0 || player >= CBattleManager::kPlayers) return;
    // Sets 0 and 1 are the players' own; a respawned body takes them over from the one that fell.
    if (battle->cameraSet[player] != 0 && battle->cameraSet[player] != 1) return;
    CCameraDirector* director = battle->cameraDirector;
    if (director == nullptr) return;
    director->BindPlayerUnit(player, unit, 1);
    director->ResetPlayerCamera(player);
}

std::uint8_t CUnitController::SideMarkOf() const {
    if (officer == nullptr || (state & kStateNamedOfficer) == 0) return CUnit::kSideMarkOther;
    if (officer->IsPlayerOfficer() != 0) return CUnit::kSideMarkPlayerOfficer;
    return officer->team == 1 || officer->team == 2 ? CUnit::kSideMarkEnemyOfficer : CUnit::kSideMarkOther;
}

std::uint8_t CUnitController::SquadSide() const {
    if (squad != nullptr) return squad->team;
    return officer != nullptr ? officer->team : std::uint8_t{0};
}

void CUnitController::ApplyStandingEffect() {
    if (unit == nullptr || officer == nullptr) return;
    switch (officer->standingEffect) {
        case 0:
            unit->ClearPermanentEffect(kStandingEffectClearDelay);
            break;
        case 1:
            unit->ApplyPermanentEffect1();
            break;
        case 2:
            unit->ApplyPermanentEffect2();
            break;
        case 3:
            unit->ApplyPermanentEffect3();
            break;
        default:
            break;
    }
}

void CUnitController::ApplyOfficerToUnit() {
    if (unit == nullptr) return;
    CUnit& u = *unit;
    if (officer == nullptr) return;
    COfficer& o = *officer;
    const bool named = (state & kStateNamedOfficer) != 0;
    u.level = o.levelByte;
    u.shownLevel = o.levelByte;

    const CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && named && mission->healthPhaseOfficer == o.ownIndex) {
        const std::uint32_t count = std::min<std::uint32_t>(mission->healthPhaseCount, CBattleMission::kHealthPhases);
        for (std::uint32_t i = 0; i < CBattleMission::kHealthPhases; ++i) {
            const std::int32_t threshold = mission->healthPhasePercent[i] * u.status.maxHealth / 100;
            if ((threshold & kPhaseSkipped) == 0) u.status.healthPhaseThresholds[i] = threshold;
        }
        u.status.healthPhaseCount = static_cast<std::uint8_t>(count);
        u.status.healthPhase = mission->healthPhase;
    } else if (named && o.HasState(COfficer::kStateLeader) != 0 && (o.team == 1 || o.team == 2)) {
        u.SetDefaultHealthPhases();
    }

    if ((state & kStatePlayerCharacter) != 0) {
        u.appearance[0] = o.appearance[0];
        u.appearance[1] = o.appearance[1];
        u.visible = o.HasState(COfficer::kStateBodyHidden) != 0 ? 0 : 1;
    } else if (named && o.entryRow <= kLastStageKind) {
        const CParamDatabase* db = GetParamDatabase();
        const std::uint32_t* cell =
            db != nullptr ? db->GetStageValue(o.entryRow, static_cast<std::uint32_t>(StageSelector())) : nullptr;
        if (cell != nullptr) {
            u.appearance[0] = static_cast<std::int16_t>(*cell & 0xFFFF);
            u.appearance[1] = static_cast<std::int16_t>(*cell >> 16);
        }
    }
    if (named && o.appearanceIndex != COfficer::kNone8) u.appearance[0] = o.appearanceIndex;

    if (named) {
        if (o.HasState(COfficer::kStateFixedPlacement) != 0)
            u.PostAction(static_cast<std::uint16_t>(kEntryActionBase + o.entryAction));
        u.status.killCount = static_cast<std::uint16_t>(std::min(u.status.killCount + o.unitKills, kKillCap));
        u.grade = o.gradeByte;
        if (o.IsPlayerOfficer() != 0 || ((o.extA | o.extB) & kExtPlayerOfficerMark) != 0)
            u.status.statusFlags.words[1] |= kUnitStatusHighPlayerOfficer;
        // The body was out when it was last taken from the field: it comes back retreated.
        if (o.HasState(COfficer::kStateBodyOut) != 0) state |= kStateRetreatMirror;
    }
    PushOfficerFlagsToUnit();
    if ((state & kStateRetreatMirror) != 0) {
        u.status.statusFlags.words[0] |= kUnitStatusRetreated;
        u.actionFlags.words[0] |= kUnitActionRetreatHold;
        u.PostAction(kRetreatHoldAction);
    }
    if (targetIndex != kNoIndex && target == nullptr) {
        const CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr || roster->FindActiveController(targetIndex) == nullptr) targetIndex = kNoIndex;
    }
}

void CUnitController::LoadPlayerSkills(std::int32_t player) {
    if (unit == nullptr) return;
    unit->skills = CSkillSet{};
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || player < 0 || player > 1) return;
    const CCharacterProgress& character = record->battle.players[player].character;
    const auto level = static_cast<std::int32_t>(character.GetSkillRank());
    const std::uint8_t onlineLevel = IsOnlinePlay() ? record->battle.GetArenaLevel() : kNoOnlineLevel;
    for (const std::uint8_t skill : character.skillSlots) {
        if (skill >= CCharacterProgress::kSkillIdLimit) continue;
        const bool raised = skill == kOnlineLevelSkill && onlineLevel != kNoOnlineLevel && onlineLevel > level;
        unit->skills.Add(skill, raised ? onlineLevel : level);
    }
}
