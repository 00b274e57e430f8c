// The battle's areas (the bases the sides fight over, each covering up to nine 2,500-unit navigation cells),
// their sites and the gates through which squads enter and leave. The roster owns all three tables.
#pragma once

#include <cstddef>
#include <cstdint>

class CAreaGate;
class CAreaSite;
class CMapObject;
class COfficer;
class CSquad;
class CUnit;

namespace zuno {
class CByteReader;
}

// Its part files:
//   game/roster/battle_area.cpp   the area and its site: set-up, queries, health and snapshot records
//   game/roster/area_capture.cpp  hits, capture, ownership changes, sorties and the area's effects
//   game/roster/area_gate.cpp     the gates
class CBattleArea {
public:
    static constexpr std::uint32_t kMaxCells = 9;
    static constexpr std::uint32_t kMaxSites = 8;
    static constexpr std::uint32_t kMaxGates = 9;
    static constexpr std::uint32_t kMaxSquads = 16;
    static constexpr std::uint32_t kLinkedSlots = 5;
    // The leading block the snapshot keeps, and the whole snapshot record.
    static constexpr std::uint32_t kBlockSize = 144;
    static constexpr std::uint32_t kSnapshotSize = 210;
    static constexpr std::uint16_t kNoCharacter = 2000;
    static constexpr std::int32_t kNoTeam = 3;
    static constexpr std::uint16_t kNoObjective = 190;
    // Name ids past this give the empty text.
    static constexpr std::uint32_t kMaxNameId = 409;

    // ---- flags ----
    static constexpr std::uint32_t kChanging = 0x1;
    static constexpr std::uint32_t kReleased = 0x2;
    static constexpr std::uint32_t kCaptainPost = 0x4;
    // Officer effects that target areas wear down those with this flag (and not released).
    static constexpr std::uint32_t kEffectTarget = 0x8;
    static constexpr std::uint32_t kCapturePending = 0x10;
    static constexpr std::uint32_t kLowHealth = 0x40;
    static constexpr std::uint32_t kIconRuleOn = 0x80;
    static constexpr std::uint32_t kAlertRuleOn = 0x100;
    static constexpr std::uint32_t kTakenByTeam0 = 0x200;
    // Officer effects do not wear down its health (the mission's first area list).
    static constexpr std::uint32_t kProtected = 0x400;
    static constexpr std::uint32_t kSecondList = 0x800;
    static constexpr std::uint32_t kCaptainSortied = 0x20000;
    // The standby dispatch's marks, cleared at the start of every dispatch pass.
    static constexpr std::uint32_t kThreatMark1 = 0x40000;
    static constexpr std::uint32_t kRallyMark = 0x80000;
    static constexpr std::uint32_t kThreatMark3 = 0x100000;
    // Presence bits, rebuilt each frame from the squads standing in the area.
    static constexpr std::uint32_t kOwnerOrderKind2 = 0x200000;
    static constexpr std::uint32_t kOwnerFollowsEnemy = 0x400000;
    static constexpr std::uint32_t kTeam0Present = 0x800000;
    static constexpr std::uint32_t kTeam1Present = 0x1000000;
    static constexpr std::uint32_t kTeam2Present = 0x2000000;
    static constexpr std::uint32_t kPlayer1Present = 0x4000000;
    static constexpr std::uint32_t kPlayer2Present = 0x8000000;
    static constexpr std::uint32_t kCaptainFell = 0x10000000;
    static constexpr std::uint32_t kGarrisonPresent = 0x20000000;
    static constexpr std::uint32_t kPresenceMask = 0x0FE00000 | kGarrisonPresent;

    // ---- flags2 ----
    static constexpr std::uint32_t kNoMapAlert2 = 0x1;
    static constexpr std::uint32_t kNoDefenders2 = 0x2;
    static constexpr std::uint32_t kPlayersOnly2 = 0x4;
    static constexpr std::uint32_t kNoHits2 = 0x8;
    static constexpr std::uint32_t kIconShown2 = 0x10;
    static constexpr std::uint32_t kFollowsCapturer2 = 0x100;
    static constexpr std::uint32_t kNoHitsB2 = 0x400;
    // The second flag word's bit that makes the area a captain post.
    static constexpr std::uint32_t kCaptainPost2 = 0x800;
    // No standby officer is dispatched to the area.
    static constexpr std::uint32_t kNoStandbyDispatch2 = 0x2000;

    // The area's fields from its set-up record (offsets within the record).
    struct SetupRecord {
        static constexpr std::uint32_t kBytes = 68;
        static constexpr std::uint32_t kEmpty = 0;  // u16, 255: empty entry
        static constexpr std::uint32_t kCaptainIds = 2;  // 3 x u16
        static constexpr std::uint32_t kNameId = 8;  // u16, 0xFFFF: the stage area row's
        static constexpr std::uint32_t kHealth = 10;  // u16
        static constexpr std::uint32_t kOwner = 12;
        static constexpr std::uint32_t kReleased = 14;
        static constexpr std::uint32_t kCaptainPost = 15;
        static constexpr std::uint32_t kFlags2 = 16;  // u32
        static constexpr std::uint32_t kCentreCell = 36;  // 2 x u16
        static constexpr std::uint32_t kCellCount = 40;
        static constexpr std::uint32_t kCells = 44;  // 9 x (x, z) bytes
        static constexpr std::uint16_t kNoName = 0xFFFF;
        static constexpr std::uint16_t kGenericPick = 1605;
        static constexpr std::uint16_t kOfficerPick = 1610;
    };

    // ---- set-up ----
    // Defaults: no owner yet (4), no sites, cells, officers or gates, captain ids 2000. 1.
    int Init(std::uint32_t areaId);
    // Fills the area from its set-up record (SetupRecord::kBytes); cell counts above 9 are cut to 9.
    void SetUpFromRecord(const std::uint8_t* record);
    // The stage area row whose cell pairs (or cross pairs) name one of the area's cells; 0 when none does.
    std::uint32_t FindStageAreaRow() const;
    // A free placement cell among the inner sub-cells of the area's cells its stage area row names.
    int PickAnchorCell(std::uint16_t* x, std::uint16_t* z) const;
    void GetAnchorCell(std::uint16_t out[2]) const;
    // A free 500-unit spawn cell near the anchor (four tries of the free-cell search), else the anchor.
    void FindSpawnCell(std::uint16_t out[2]) const;

    // ---- queries ----
    // Whether the point's navigation cell is one of the area's cells.
    bool ContainsPoint(float x, float z) const;
    // Whether the 500-unit cell lies in one of the area's cells.
    bool ContainsAreaCell(std::int32_t a, std::int32_t b) const;
    // 1 with the cell's index in the list when (x, z) is one of the area's cells; 0 otherwise.
    int FindCell(std::int32_t x, std::int32_t z, std::int32_t* index) const;
    // 1 when the 2,500-unit cell (cx, cz) is one of the area's cells; cells compare as signed bytes.
    int ContainsCell(std::int32_t cx, std::int32_t cz) const;
    // Appends the site while fewer than eight are held; 0 when it is dropped.
    int AddSite(CAreaSite* site);
    const char* GetNameText() const;
    std::uint32_t CountObjectives() const;
    std::uint16_t GetObjectiveId(std::uint32_t n) const;
    bool HasLinkedOfficer() const;
    bool IsLinkedSlotUsed(std::uint32_t slot) const;
    // Stores the officer in the slot and announces it (battle message kind 8).
    void AddLinkedOfficer(COfficer* officer, std::uint32_t slot);
    bool IsEnemyPresent() const;
    bool IsCaptainOut() const;
    std::uint32_t CountDefenders() const;
    std::uint32_t CountDefendersWithBit5() const;
    // The n-th other unreleased area of the team reachable on the ground from this one's anchor; -1 none.
    std::int32_t FindNearArea(std::int32_t team, std::uint32_t n) const;
    // Other unreleased areas of the team within the ground route limit of 125,000.
    std::uint32_t CountNearAreas(std::int32_t team) const;

    // ---- health ----
    void Regenerate(float dt);
    void AddRegenBonus();
    void Heal(std::int32_t kind);
    void UpdateLowHealth();
    bool IsRegenBlocked() const;
    void UpdateReachability();

    // ---- capture and ownership changes (area_capture.cpp) ----
    // Presence bits from the active squads standing in the area's cells.
    void UpdatePresence();
    // Squads of the team standing in the area learn that it changed hands.
    void HoldSquadsOfTeam(std::int32_t team);
    // The garrison timer: 1 while no garrison squad has stood in the area for more than 30 s.
    int StepSortieTimer(float dt);
    void DispatchGarrison(float dt);
    void DispatchPlayerEscort();
    // A hit on the area by a defeat of its owner's troops inside it: health loss and capture. 0 when the hit
    // does nothing, the victim's team when it is not the owner's, else 1.
    int TakeHit(COfficer* attacker, CUnit* unit, std::int32_t team, COfficer* victim, bool officerKill, bool heavy,
                bool fixed, std::int32_t amount, bool report);
    // Online: a hit of a fixed amount by the remote player's officer, on the host or offline.
    void TakeHitFromPeer(std::int32_t amount);
    // Online: the peer's health for the owner's team.
    void SetHealthFromPeer(std::int16_t value, std::int32_t team);
    // The attacker's team, else the team with most squads standing in the area (a player's squad: team 0).
    std::int32_t GetMajorityTeam(const COfficer* attacker) const;
    void CaptureBy(COfficer* attacker, std::int32_t team);
    void ChangeOwner(std::int32_t team);
    // Completes an owner change once the old officers are withdrawn.
    void FinishOwnerChange();
    void ApplyCaptainIdentity(COfficer* who, std::int32_t team);
    // Takes the area out of the fight; the officers retreat (retreat) or are withdrawn.
    void Release(bool retreat);
    void Restore();
    bool LinkDefenders();
    bool LinkAssignedOfficers();
    // Releases linked officers that no longer qualify; the number still linked.
    std::uint32_t CheckLinkedOfficers();
    std::int32_t CheckCaptain();
    void ResolvePendingCapture();
    int RespawnCaptain();
    void CaptainReturn();
    void AnnounceCaptainSortie();
    // Within 8,000 units on the ground of a player's unit (player 2 only in two-player play).
    bool IsNearPlayer(const float* point) const;
    // Starts the effects of row `row` of the area effect table at the area's cells (only at its anchor with
    // anchorOnly), turned toward a player's unit inside the area with aimAtPlayer; nothing for a released
    // area.
    void SpawnAreaEffects(std::uint16_t row, bool anchorOnly, bool aimAtPlayer);

    // ---- snapshot ----
    // The leading block, little-endian at its fixed offsets (kBlockSize bytes).
    void WriteBlock(std::uint8_t* out) const;
    // The snapshot record (kSnapshotSize bytes): the block, then the sites, gates, squads and officers as
    // table indices; the position after it.
    std::uint8_t* WriteSnapshot(std::uint8_t* out) const;
    // Reads a record written by WriteSnapshot field by field, turning indices into the roster's objects
    // (an index past its table gives none); 0, with the area unchanged, when the record is short or its
    // owner is not a team or 3.
    int ReadSnapshot(zuno::CByteReader& in);

    // ---- the leading block (kBlockSize bytes; offsets are fixed by the snapshot) ----
    std::uint8_t id = 0;
    std::uint8_t reserved1[2] = {};
    std::uint8_t siteCount = 0;
    std::uint8_t reserved4 = 0;
    std::uint8_t lastAttackerTeam = 255;
    std::int16_t lastAttackerOfficer = -1;
    std::uint16_t captainIds[3] = {kNoCharacter, kNoCharacter, kNoCharacter};
    std::uint16_t defenderIds[5] = {kNoCharacter, kNoCharacter, kNoCharacter, kNoCharacter, kNoCharacter};
    std::int32_t owner = 4;
    std::int32_t previousOwner = 4;
    std::uint32_t flags = 0;
    std::uint32_t flags2 = 0;
    std::int16_t maxHealth = 0;
    std::int16_t health = 0;
    // 1 shows the fixed area name text; 1, 2, 3 select the kinds FindAreaOfKind asks for; 16 at init.
    std::uint8_t kind = 16;
    std::uint8_t reserved45[3] = {};
    std::uint32_t word48 = 0;
    std::uint8_t reserved52[4] = {};
    std::uint16_t word56 = 0xFFFF;
    std::uint8_t byte58 = 255;
    std::uint8_t reserved59 = 0;
    float regenTimer = 0.0f;
    // Cleared when the area ends up with no owner.
    std::uint32_t noOwnerWord = 0;
    std::uint16_t pairsA[3] = {};
    std::uint16_t pairsB[3] = {200, 200, 200};
    // The 500-unit cell (x, z) where the area's squads spawn and return to.
    std::uint16_t anchor[2] = {};
    // Two (team, mode) pairs: the map icon rule and the map alert rule; team 4 = rule off.
    std::uint8_t iconRules[4] = {};
    std::uint32_t word88 = 0;
    float ratio92 = 1.0f;
    std::uint32_t word96 = 3;
    float playerDistance = 0.0f;
    float sortieTimer = 0.0f;
    std::uint8_t byte108 = 255;
    std::uint8_t playerCanReach = 0;
    std::uint8_t officerCanReach = 0;
    std::uint8_t idCopy = 0;
    std::uint32_t nameId = 0;
    std::int8_t cellCount = 0;
    std::uint8_t reserved117[3] = {};
    std::int8_t cells[kMaxCells][2] = {};
    std::uint8_t reserved138[2] = {};
    // The 2,500-unit cell (x, z) at the middle of the area: the free-cell search spreads out around it.
    std::int8_t centreCell[2] = {};
    std::uint8_t reserved142[2] = {};

    // ---- past the leading block ----
    CAreaSite* sites[kMaxSites] = {};
    // The gates through which the area's squads enter and leave; null slots are free.
    CAreaGate* gates[kMaxGates] = {};
    CSquad* squads[kMaxSquads] = {};
    COfficer* garrisonOfficer = nullptr;
    COfficer* captain = nullptr;
    // Defenders linked while a capture is pending.
    COfficer* linked[kLinkedSlots] = {};
    // The owner at set-up; online, the host steps only areas whose confirmed owner equals their owner.
    std::int32_t confirmedOwner = 4;
    // The area layout's group and number of the area (set-up).
    std::uint8_t group = 255;
    std::uint8_t number = 255;
    // The region mission events draw random areas from; 255 for none.
    std::uint8_t region = 255;
    // Three bytes mission events set for their readers; 255 until set. Run-only.
    std::uint8_t eventBytes[3] = {255, 255, 255};

private:
    // A cell's index, or -1.
    std::int32_t CellIndex(std::int32_t x, std::int32_t z) const;
    bool IsGateKeeperDue() const;
    // One of the first two gates, drawn by the generator's bit 16; may be null.
    CAreaGate* PickFirstGates() const;
    void SendOutSquad(CSquad& squad);
    void SortieSquads(COfficer* officer, bool team0Limit);
    void Capture(COfficer* attacker, std::int32_t team);
    bool TakeLinkSlot(COfficer& officer, bool setArea);
};

static_assert(offsetof(CBattleArea, lastAttackerOfficer) == 6);
static_assert(offsetof(CBattleArea, captainIds) == 8);
static_assert(offsetof(CBattleArea, defenderIds) == 14);
static_assert(offsetof(CBattleArea, owner) == 24);
static_assert(offsetof(CBattleArea, flags) == 32);
static_assert(offsetof(CBattleArea, maxHealth) == 40);
static_assert(offsetof(CBattleArea, kind) == 44);
static_assert(offsetof(CBattleArea, word48) == 48);
static_assert(offsetof(CBattleArea, word56) == 56);
static_assert(offsetof(CBattleArea, regenTimer) == 60);
static_assert(offsetof(CBattleArea, noOwnerWord) == 64);
static_assert(offsetof(CBattleArea, pairsA) == 68);
static_assert(offsetof(CBattleArea, pairsB) == 74);
static_assert(offsetof(CBattleArea, anchor) == 80);
static_assert(offsetof(CBattleArea, iconRules) == 84);
static_assert(offsetof(CBattleArea, ratio92) == 92);
static_assert(offsetof(CBattleArea, playerDistance) == 100);
static_assert(offsetof(CBattleArea, sortieTimer) == 104);
static_assert(offsetof(CBattleArea, byte108) == 108);
static_assert(offsetof(CBattleArea, idCopy) == 111);
static_assert(offsetof(CBattleArea, nameId) == 112);
static_assert(offsetof(CBattleArea, cellCount) == 116);
static_assert(offsetof(CBattleArea, cells) == 120);
static_assert(offsetof(CBattleArea, centreCell) == 140);
static_assert(offsetof(CBattleArea, sites) == CBattleArea::kBlockSize);

// A link of an area to a neighbouring navigation cell, possibly held by a gate object of the stage.
class CAreaSite {
public:
    static constexpr std::uint32_t kBlockSize = 64;
    static constexpr std::uint32_t kSnapshotSize = 66;

    // index := index; the defaults of the leading block; no officer.
    void Init(std::uint32_t siteIndex);
    void WriteBlock(std::uint8_t* out) const;
    // The record: the block, then the officer's table index (-1 = none); the position after it.
    std::uint8_t* WriteSnapshot(std::uint8_t* out) const;
    // 0, with the site unchanged, when the record is short; an officer index past the table gives none.
    int ReadSnapshot(zuno::CByteReader& in);

    std::uint32_t index = 0;
    // Non-zero: the site sets no gate state.
    std::uint32_t noGateState = 2;
    // 0..3 toward the neighbouring cell (x + 1, z - 1, x - 1, z + 1).
    std::uint32_t direction = 4;
    std::uint32_t gateStateKind = 4;
    float gatePosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t linkCell[2] = {};
    std::uint8_t reserved40[4] = {};
    std::uint32_t word44 = 0;
    std::int32_t word48 = -1;
    std::uint8_t byte52 = 255;
    std::uint8_t reserved53[11] = {};

    COfficer* officer = nullptr;
};

static_assert(offsetof(CAreaSite, gatePosition) == 16);
static_assert(offsetof(CAreaSite, linkCell) == 32);
static_assert(offsetof(CAreaSite, word44) == 44);
static_assert(offsetof(CAreaSite, byte52) == 52);
static_assert(offsetof(CAreaSite, officer) == CAreaSite::kBlockSize);

// A place where a side's troops enter the field, beside an owned base of the stage, with two queues of squads
// that wait to come out: the first lets out up to two squads a second, the second up to two every five
// seconds in a second the first let out nothing.
class CAreaGate {
public:
    static constexpr std::uint32_t kQueueSlots = 20;
    static constexpr std::uint32_t kBlockSize = 48;
    static constexpr std::uint32_t kSnapshotSize = 132;
    // The map object type of an owned base.
    static constexpr std::int32_t kBaseType = 40;
    static constexpr std::uint32_t kNoTeam = 3;
    static constexpr std::uint32_t kNoPendingTeam = 4;
    // ---- flags ----
    // A beaten keeper turns the gate neutral instead of handing it to the winner.
    static constexpr std::uint32_t kNeutralOnDefeat = 0x1;
    // The keeper stays withdrawn and its squad is never queued.
    static constexpr std::uint32_t kKeeperStaysOut = 0x2;
    // Keeper re-assignment due: the gate pass runs AssignKeeper instead of the update.
    static constexpr std::uint32_t kKeeperDue = 0x4;
    // The keeper's own squad waits in the first queue.
    static constexpr std::uint32_t kKeeperQueued = 0x8;
    // Held by a live area, which decides its team.
    static constexpr std::uint32_t kHeldByArea = 0x10;
    // Online gate message kinds.
    static constexpr std::int32_t kMessageTeam = 0;
    static constexpr std::int32_t kMessageFirstQueue = 1;
    static constexpr std::int32_t kMessageSecondQueue = 2;

    // One gate definition of set-up layer 0.
    struct Definition {
        static constexpr std::uint32_t kBytes = 12;
        static constexpr std::uint32_t kX = 0;  // u16, 100-unit steps
        static constexpr std::uint32_t kZ = 2;
        static constexpr std::uint32_t kDirection = 4;
        static constexpr std::uint32_t kTeam = 5;
        static constexpr std::uint32_t kFlags = 8;  // u32
    };

    // index := index; no base, keeper or area; both queues empty; flags 0. 1.
    int Init(std::uint32_t gateIndex);
    // Binds the gate to the owned base nearest the definition's point; 0 when there is none.
    int SetupFromDefinition(const std::uint8_t* definition);
    void SetArea(CBattleArea* owningArea);
    // Team 0..3 (4: nothing): the base shows it, the queues are emptied, the keeper retreats and keeper
    // re-assignment becomes due.
    void SetTeam(std::uint32_t newTeam);
    // The first queue (at the front for a squad of a garrison officer): 1, or 0 when the squad is already
    // queued or the queue is full.
    int AddSquad(CSquad* squad);
    int AddSquadPriority(CSquad* squad);
    int InsertSquad(CSquad* squad, std::uint32_t queue, bool front);
    // Takes a queued squad out of the gate's queues, the ones behind it moving up.
    void RemoveSquad(CSquad* squad);
    // Lets the head of the queue out onto gate cell k: 1, or 0 when the queue is empty or the head waits.
    int ReleaseNext(std::uint32_t queue, std::uint32_t k);
    // Empties a squad out of the queues on a team change.
    void ReleaseSquad(CSquad* squad);
    void Update(float dt);
    void FollowOfficerTeam();
    void AssignKeeper();
    void OnMissionFlagsChanged();
    void SetOnlineTeam(std::uint32_t newTeam);

    // The leading block, little-endian at its fixed offsets (kBlockSize bytes).
    void WriteBlock(std::uint8_t* out) const;
    // The record (kSnapshotSize bytes): the block, the keeper, the area's id (-1 = none) and both queues as
    // table indices; the position after it.
    std::uint8_t* WriteSnapshot(std::uint8_t* out) const;
    // 0, with the gate unchanged, when the record is short or its team (0..3) or pending team (0..4) is
    // out of range; indices past their tables give none.
    int ReadSnapshot(zuno::CByteReader& in);

    // ---- the leading block (kBlockSize bytes) ----
    std::uint32_t index = 0;
    // The gate's two 500-unit cells: cell k is (cellX[k], cellZ[k]).
    std::uint16_t cellX[2] = {};
    std::uint16_t cellZ[2] = {};
    // 0..3; squads let out or placed by the gate face direction x pi/2.
    std::uint32_t direction = 0;
    std::uint32_t team = kNoTeam;
    std::uint32_t pendingTeam = kNoPendingTeam;
    std::uint32_t flags = 0;
    float releaseTimer = 0.0f;
    float priorityTimer = 0.0f;
    std::uint16_t queuedCount = 0;
    std::uint16_t priorityCount = 0;
    // The 500-unit cell in front of the gate (x, z).
    std::uint16_t exitCell[2] = {};
    // The owned base's index in the stage's map object table, and the object it names once bound.
    std::uint32_t baseIndex = 0;

    // ---- past the leading block ----
    CMapObject* base = nullptr;
    COfficer* keeper = nullptr;
    CBattleArea* area = nullptr;
    CSquad* queue[kQueueSlots] = {};
    CSquad* priorityQueue[kQueueSlots] = {};
    // Online: the team the peer confirmed last.
    std::uint32_t onlineTeam = kNoTeam;

private:
    void ShowTeamOnBase(std::uint32_t shown, std::int32_t keepNeutral);
};

static_assert(offsetof(CAreaGate, direction) == 12);
static_assert(offsetof(CAreaGate, releaseTimer) == 28);
static_assert(offsetof(CAreaGate, queuedCount) == 36);
static_assert(offsetof(CAreaGate, exitCell) == 40);
static_assert(offsetof(CAreaGate, baseIndex) == 44);
static_assert(offsetof(CAreaGate, base) == CAreaGate::kBlockSize);
