// Least form: areas, sites and gates hold only what the roster and its passes read; their set-up, snapshot
// records, capture, health and gate queues are not there, the per-frame steps and the effect spawn only
// record their call, and a gate's queue operations only mark the squad as queued or not.
// The battle's areas (the bases the sides fight over, each covering up to nine 2,500-unit navigation cells),
// their sites and the gates through which squads enter and leave. The roster owns all three tables.
#pragma once

#include <cstdint>

class CAreaGate;
class CMapObject;
class CSquad;

class CBattleArea {
public:
    static constexpr std::uint32_t kMaxCells = 9;
    static constexpr std::uint32_t kMaxGates = 9;
    static constexpr std::uint32_t kChanging = 0x1;
    static constexpr std::uint32_t kReleased = 0x2;
    static constexpr std::uint32_t kFlag4 = 0x4;
    // Officer effects that target areas wear down those with this flag (and not released).
    static constexpr std::uint32_t kEffectTarget = 0x8;
    // Officer effects do not wear down its defence.
    static constexpr std::uint32_t kProtected = 0x400;
    static constexpr std::uint32_t kFlag10 = 0x10;
    // The second flag word's bit that makes the area a captain post.
    static constexpr std::uint32_t kCaptainPost2 = 0x800;

    // 1 when the 2,500-unit cell (cx, cz) is one of the area's cells; cells compare as signed bytes.
    int ContainsCell(std::int32_t cx, std::int32_t cz) const;

    // The per-frame steps the roster's area pass runs, in its order.
    void PreStep();
    void ChangingStep(float dt);
    void TimerStep(float dt);
    void OwnerStep();
    void GateStep();
    void CaptureStep(float dt);
    void HealthStep();
    void Flag10Step();
    void UpdateLowHealth();
    // Starts the effects of row `row` of the area effect table at the area's cells (only at its anchor with
    // anchorOnly), turned toward a player's unit inside the area with aimAtPlayer; nothing for a released
    // area.
    void SpawnAreaEffects(std::uint16_t row, bool anchorOnly, bool aimAtPlayer);

    std::uint8_t id = 0;
    std::uint8_t group = 255;
    std::uint8_t number = 255;
    // 1, 2, 3 select the kinds FindAreaOfKind asks for; 16 at init.
    std::uint8_t kind = 16;
    std::int32_t owner = 3;
    std::int32_t confirmedOwner = 3;
    // In an online battle, the owner the host last heard of.
    std::int32_t onlineOwner = 3;
    std::uint32_t flags = 0;
    std::uint32_t flags2 = 0;
    // The 500-unit cell (x, z) where the area's squads spawn and return to.
    std::uint16_t anchor[2] = {};
    std::int8_t cellCount = 0;
    std::int8_t cells[kMaxCells][2] = {};
    // The 2,500-unit cell (x, z) at the middle of the area: the free-cell search spreads out around it.
    std::int8_t centreCell[2] = {};
    std::uint16_t defence = 0;
    std::uint16_t maxDefence = 0;
    // The gates through which the area's squads enter and leave, the first ones first.
    CAreaGate* gates[kMaxGates] = {};
};

class CAreaSite {
public:
    std::uint32_t index = 0;
};

class CAreaGate {
public:
    // Keeper re-assignment due: the gate pass runs the closed step instead of the update.
    static constexpr std::uint32_t kKeeperDue = 0x4;
    static constexpr std::int32_t kBaseKind = 40;
    static constexpr std::uint32_t kNoTeam = 3;

    // Queues the squad in the gate's second queue: 1, or 0 when it is already queued at a gate.
    int AddSquadPriority(CSquad* squad);
    // Takes a queued squad out of the gate's queues.
    void RemoveSquad(CSquad* squad);

    // The gate pass's steps.
    void ClosedStep();
    void Update(float dt);
    void PostStep();

    std::uint32_t index = 0;
    // The gate's two 500-unit cells: cell k is (cellX[k], cellZ[k]).
    std::uint16_t cellX[2] = {};
    std::uint16_t cellZ[2] = {};
    std::uint32_t team = 3;
    std::uint32_t flags = 0;
    // The owned base's index in the stage's map object table, and the object it names once bound.
    std::uint32_t baseIndex = 0;
    CMapObject* base = nullptr;
    CBattleArea* area = nullptr;
    std::uint32_t onlineTeam = 3;

    // ---- where squads come out: read by the squads' spawn ----
    // The 500-unit cell in front of the gate (x, z), and the gate's facing in quarter turns (0..3).
    std::uint16_t exitCell[2] = {};
    std::uint32_t direction = 0;
};
