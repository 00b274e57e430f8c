// The table of battle-time singletons and the battle manager, the battle's central object: its players,
// their units, pads and cameras, the world unit that launches the stage's attacks, and the pools and
// singletons it creates for one battle and releases at its tear-down. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/math_types.h"
#include "game/camera/swing_chain.h"
#include "game/scene/event_scene.h"
#include "game/unit/group_super_move.h"
#include "game/unit/node_pool.h"
#include "game/battle/player_support_state.h"
#include "game/battle/unit_list.h"
#include "game/unit/paired_move_state.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_tuning.h"

namespace zuno {
class IMemoryAllocator;
}
class CAttackInstance;
class CAfterimage;
class CApplicationChannel;
struct BattleFrameRecord;
class CCameraDirector;
class CEffectInstance;
class CFollowCamera;
class CFollowCameraStage;
class CHitVolumeSet;
class CMotionCamera;
class COfficer;
class COrbitingModel;
class CSceneEnvironmentController;
class CPlayerViewController;
class CStageQuadtree;
struct QuadtreeHalf;
struct SFocusCandidate;
class CUnitManager;

// Slots of BattleManagerTable. Slots 14 to 28 are the battle-time singletons (22 is never filled); those
// below 14 are globals of the battle HUD and menus.
inline constexpr int kStatusIndicatorSlot = 13;
inline constexpr int kModelSlotPoolSlot = 14;
inline constexpr int kBattleManagerSlot = 15;
inline constexpr int kStageQuadtreeSlot = 16;
inline constexpr int kAttackInstancePoolSlot = 18;
inline constexpr int kHitRecordListsSlot = 19;
inline constexpr int kCameraDirectorSlot = 20;
inline constexpr int kUnitManagerSlot = 21;
inline constexpr int kThreadSlot = 22;
inline constexpr int kPropPoolSlot = 23;
inline constexpr int kEffectManagerSlot = 24;
inline constexpr int kCharacterShaderTablesSlot = 25;
inline constexpr int kModelDrawManagerSlot = 26;
inline constexpr int kSceneEnvironmentTableSlot = 27;
inline constexpr int kSceneRenderSettingsSlot = 28;
inline constexpr int kBattleManagerTableSize = 29;

// Only the pointers: each creator fills its slot and its release clears it.
inline void* BattleManagerTable[kBattleManagerTableSize] = {};
// The trail-node pool and the swing-chain pool live beside the table, created and released with the rest.
inline void* TrailNodePool = nullptr;
inline SwingChainPool BattleSwingChains;

using CAttackInstancePool = CPoolHolder<CAttackInstance>;
using CModelSlotPool = CPoolHolder<CHitVolumeSet>;
using CPropPool = CPoolHolder<COrbitingModel>;
using CTrailNodePool = CPoolHolder<CAfterimage>;

// One speaker of the battle: five words, the third the number of its voice file less 1.
struct SBattleSpeaker {
    std::int32_t words[5];
};

// The battle's speakers, whose voices are preloaded before the battle.
struct SBattleSpeakerList {
    std::int32_t count;
    const SBattleSpeaker* speakers;
};

// What the battle's load step hands to CreateBattleManager.
struct BattleCreateParams {
    zuno::IMemoryAllocator* allocator = nullptr;
    // 1 or 2; in online play the online player count.
    std::int32_t playerCount = 1;
    // Passed through, not read here.
    void* systemState = nullptr;
    // 1 when the progress record's two-player flag is set.
    std::int32_t splitScreen = 0;
    // Non-zero in an online battle.
    std::uint32_t online = 0;
    // Passed through, not read here.
    std::uint32_t extra = 0;
};

// What a linked unit is spawned as: its type and group row, and the spawn's bits and extra word.
struct SLinkedSpawnValues {
    std::int32_t type = 0;
    std::int32_t groupRow = 0;
    std::uint32_t bits = 0;
    std::int32_t extra = 0;
};

// A player's attack trail: the units one attack has hit, lent to the attack as its hit list.
struct SAttackTrail {
    std::int32_t count;
    CUnit* units[158];
    std::uint8_t spare[156];
    // The attack that owns the trail and its identifier.
    CAttackInstance* attack;
    std::int32_t attackId;
};

// A player's officers: count (at most 16), the selected companion and the one whose rank the player's unit
// holds, the officers in the order they joined, the units called from them and a second list.
struct SOfficerBlock {
    static constexpr std::uint8_t kCapacity = 16;

    std::uint8_t count;
    COfficer* selectedOfficer;
    COfficer* currentOfficer;
    std::int32_t words[2];
    COfficer* officerList[kCapacity];
    CUnit* officers[kCapacity];
    CUnit* others[kCapacity];
};

// The player's officer list is empty again: no count, no officers and none of their units.
inline void ClearPlayerOfficerList(SOfficerBlock& block) {
    block.count = 0;
    for (COfficer*& officer : block.officerList) officer = nullptr;
    for (CUnit*& officer : block.officers) officer = nullptr;
}

// A player's short record: four words and a 16-bit word, cleared together.
struct SPlayerShortRecord {
    std::int32_t words[4];
    std::uint16_t shortWord;
};

// The finisher: how long it runs, its unit, its two effects and its switches.
struct SFinisherBlock {
    float duration;
    CUnit* unit;
    CEffectInstance* effects[2];
    std::uint8_t active;
    std::uint8_t cameraMotionStarted;
    std::uint8_t flash;
    std::uint8_t forced;
};

// The fan positions a player's variant bursts have left, drawn at random.
struct BurstBag {
    static constexpr std::uint8_t kPositions = 5;
    // All five positions back.
    void Refill();
    // A remaining position, taken out (a GameRandom draw with two or more left); 0 when none is left.
    std::int32_t Draw();

    std::uint8_t count;
    std::uint8_t positions[kPositions];
};

// One shown burst: seconds since shown, its place in the 1280 x 720 design space, its scale and its effect
// (null: the entry is free).
struct SBurstEntry {
    float time;
    std::int16_t x;
    std::int16_t y;
    float scale;
    CEffectInstance* effect;
};

// A player's screen bursts: the attack and burst code (255 none) of the current set, the entry used last,
// the fan side filled first, whether the set is of the variant form, and five entries.
struct SBurstBlock {
    static constexpr std::uint8_t kNoKind = 255;
    static constexpr std::uint8_t kEntries = 5;

    std::int32_t lastAttackId;
    std::uint8_t kind;
    std::uint8_t slot;
    std::uint8_t side;
    std::uint32_t variant;
    BurstBag bag;
    SBurstEntry entries[kEntries];
};

// Its part files:
//   game/battle/battle_manager.cpp        the manager, its pools, views and cameras
//   game/battle/battle_moves.cpp          the movement pass
//   game/battle/battle_frame.cpp          the rest of a battle frame
//   game/battle/battle_attacks.cpp        the attack pass
//   game/battle/battle_event_units.cpp    the units while an event scene plays
//   game/battle/battle_player_steps.cpp   the players' steps
//   game/battle/battle_props.cpp          the props lying on the field
//   game/battle/battle_bursts.cpp         the screen bursts
//   game/battle/battle_name_plates.cpp    the name plates
//   game/battle/battle_online_states.cpp  the player units' states an online battle sends
// What a mission or a scene forces on one player's pad input, applied after the pad read.
struct SInputOverride {
    std::uint32_t remapFrom = 0;  // bits moved to remapTo
    std::uint32_t remapTo = 0;
    std::uint32_t clearMask = 0;
    std::uint32_t forceMask = 0;  // bits added, except during category-1 actions
    std::uint8_t killMove = 0;
    std::uint8_t killAim = 0;
};

class CBattleManager {
public:
    static constexpr std::int32_t kPlayers = 2;
    // A pad slot or camera set of 2 means none.
    static constexpr std::int32_t kNone = 2;
    static constexpr std::int32_t kButtonMapEntries = 32;
    static constexpr std::int32_t kFinisherCandidates = 158;
    static constexpr std::int32_t kUnitCapacity = 478;
    // 2 in sessions where both players share view 0.
    static constexpr std::int32_t kSharedViewMode = 2;

    // stateFlags.
    static constexpr std::uint32_t kStateAttackWindow = 0x1;
    static constexpr std::uint32_t kStateNoSecondView = 0x8;
    // Set by the event-scene driver once a scene or its movie has played, cleared when the driver enters
    // again; no pad vibrates while it is set.
    static constexpr std::uint32_t kStateEventPlayed = 0x20;
    static constexpr std::uint32_t kStateFlag40 = 0x40;
    // Set by the movement pass in a paused frame: the next unit pass is the frozen one.
    static constexpr std::uint32_t kStateUnitsFrozen = 0x100;
    // Cleared with the attack window at the end of the unit pass.
    static constexpr std::uint32_t kStateFlag80 = 0x80;
    // Units may stand anywhere: the field's extent does not bound them.
    static constexpr std::uint32_t kStateFreeBounds = 0x200;
    static constexpr std::uint32_t kStateTwoViewsRequested = 0x400;
    static constexpr std::uint32_t kStateTwoViewsDrawn = 0x800;
    static constexpr std::uint32_t kStateSingleViewOverride = 0x1000;
    // Flags of the attacks the world unit launches.
    static constexpr std::uint32_t kWorldAttackFlags = 0x1040;

    CBattleManager();
    virtual ~CBattleManager();
    CBattleManager(const CBattleManager&) = delete;
    CBattleManager& operator=(const CBattleManager&) = delete;

    // 1 when every battle singleton exists and the players are set up; 0 at the first failure.
    int Initialize(const BattleCreateParams& params);
    // Pad slots and camera sets of both players, then their button maps.
    void SetupPlayerSlots(const BattleCreateParams& params);
    // Entries 0 to 15 of both players, from their pad slot's configuration in the progress record.
    void LoadButtonMaps();
    // Makes an active unit player `player`'s (2 or more: player 0), binding the player's camera set when
    // asked and the player has one.
    void AssignPlayerUnit(CUnit* unit, std::int32_t player, std::int32_t bindCamera, std::int32_t mode);
    // Whether per-player queries serve `player`: offline both, online only the local player.
    bool IsPlayerServed(std::int32_t player) const;
    // 1 when player e's acting unit (its mount while it rides) is not in its special state and has no
    // partner with it; 0 without a unit.
    int IsPartnerCallAllowed(std::int32_t e) const;
    // 1 when player e's acting unit is not in its special state and its control word's top bit or status
    // bit 0x8000 is clear; 0 without a unit.
    int IsPartnerSwitchAllowed(std::int32_t e) const;
    // 1 when the player's camera set exists, the player is served and the set is held by a request.
    int IsPlayerCameraHeld(std::int32_t player) const;
    // 1 while the player's camera set runs a scripted event (a path or a setting event).
    int IsPlayerCameraBusy(std::int32_t player) const;
    // 1 while a scripted camera event runs: the mission's event camera or either player's busy camera.
    int IsCameraEventRunning() const;
    // Whether slot 0 or 1 holds camera set 0 or 1.
    bool HasCameraSet(std::int32_t slot) const {
        return slot >= 0 && slot < kPlayers && cameraSet[slot] >= 0 && cameraSet[slot] < kNone;
    }
    // Whether the player's unit (its linked body while linked) may act: not while frozen, nor with a
    // companion. False for a player without a unit or not served.
    bool CanPlayerAct(std::int32_t player) const;
    // Whether the player's unit may be hit: not while frozen, nor while guarding with the guard button down.
    bool CanPlayerBeHit(std::int32_t player) const;
    // 1 while the players' input waits: an event camera of the mission, a held camera set, a group special,
    // a unit with button bits 0x88 down, or (with one view) an occupied player.
    int IsInputSuspended() const;
    // 1 when some player's unit runs action attribute 32 or a paired move, or the player's group special runs.
    int IsAnyPlayerOccupied() const;
    // Whether the players' special end applies: both retreated with two views, else either defeated or
    // retreated, or player 0's alone defeated. Online only once the players are committed.
    bool IsPlayerSpecialActive() const;
    // Each view with a controller shows the unit and the camera of the player whose camera set it is.
    void UpdateViewEnvironment();
    // Each view with a controller draws this frame with a copy of its player's camera.
    void CopyViewCameras();
    // Each camera set turns by the pad input of its player, when that player is served; nothing on a step
    // below 1.1920929e-5.
    void UpdatePlayerCameraInput(float step);
    // Each camera set runs its frame for its player, with the stage's collision answers (null: none);
    // nothing on a step below 1.1920929e-5.
    void UpdateCameras(float step, float realStep, const CFollowCameraStage* stage);
    // Splits the screen between the players (on) or gives view 0 the whole screen (off).
    void SetTwoViewMode(std::int32_t on, CUnit* unit);
    // Hands trail `slot` of `player` to the attack; null for a player or slot out of range.
    SAttackTrail* SetAttackTrail(std::int32_t player, std::int32_t slot, CAttackInstance* attack);
    // Launches attack row `row` of the attack table from the world unit for team `team` at `position`,
    // facing `direction`. Null while the attack window is closed or when the attack cannot be launched.
    CAttackInstance* LaunchWorldAttack(std::int32_t row, std::int32_t team, const zuno::S_VECTOR4& position,
                                       const zuno::S_VECTOR4& direction);
    // The same without a direction, the attack taking `hitList` as its hit list.
    CAttackInstance* LaunchWorldAttackAt(std::int32_t row, std::int32_t team, const zuno::S_VECTOR4& position,
                                         SAttackTrail* hitList);
    // A unit linked to `source` on its side, placed at `position` (the source's previous position when that
    // is off the stage grid or in a blocked cell) and taking over the source's power, gauge and skills.
    // Null when none is spawned.
    CUnit* SpawnLinkedUnit(CUnit* source, const SLinkedSpawnValues& values, const zuno::S_VECTOR4& position,
                           const zuno::S_VECTOR4& facing, std::int32_t value, std::int32_t kind,
                           CAttackInstance* ownerAttack, std::uint32_t flag);
    // Empties the world unit and makes it the active world attacker again.
    void ResetWorldUnit();
    // Ends every attack the world unit still owns; pooled ones go back to the attack-instance pool.
    void EndWorldUnitAttacks();

    // ---- the battle frame (game/battle/battle_frame.cpp, battle_moves.cpp) ----
    // The driver's second call of a frame: the frame record, then the movement pass over the worker
    // channels (unit n on channel n mod 3); once the channels are idle the attack window opens; then the
    // channels are flipped and woken, the frame waits until they have run the frame's jobs, and the unit
    // manager's end-of-frame step runs.
    void StepFrame(float realStep, float scaledStep, CSceneEnvironmentController* view0,
                   CSceneEnvironmentController* view1);
    // The driver's first call of a frame, with the steps stored by the previous StepFrame: the frozen pass
    // when a paused frame asked for it, else the timers, the wait for the channels and the unit pass.
    void UpdateTimersAndUnits();
    // Fills the record for this frame's model, effect and post-effect code; returns its frame rate.
    float FillFrameRecord(BattleFrameRecord& record, CSceneEnvironmentController* view0,
                          CSceneEnvironmentController* view1, float step);
    // The unit pass: every unit in list order, with far and unseen units updated about every other frame.
    void UpdateUnits(float step);
    // Flips framePhase and files every unit into the quadtree half of the new phase.
    void BuildUnitQuadtree(float step);
    // Whether the quadtree pass files the unit.
    static bool IsFiledInQuadtree(const CUnit& unit);
    // The pass that replaces the unit pass one frame after a pause began.
    void UpdateUnitsFrozen();
    // The unit's share of the frame before its jobs are posted.
    void PrepareUnitMove(float step, CUnit* unit);
    // Posts the unit's movement jobs in their fixed order on the job list; a null list runs them at once.
    void PostUnitMoveJobs(CUnit* unit, CApplicationChannel* jobList);
    // Posts the unit's model jobs (bones, attachments, submission) on the job list; a null list runs them
    // at once with the frame record.
    void PostUnitModelJobs(CUnit* unit, CApplicationChannel* jobList);
    // A deferred unit's jobs, run at once on the main thread.
    void UpdateUnitDeferred(CUnit* unit);
    // The attack pass: links of leaving units dropped, leaving units released, every attack stepped and tested
    // against the current quadtree half, the world unit's last.
    void StepAttacks(float realStep, float scaledStep);
    // The name plates, indicators and target marks of one view.
    void DrawNamePlates(CSceneEnvironmentController* view, std::int32_t index);
    // In an online battle: each player unit's defeat, special, paired, retreat and action states to the peer.
    void SendOnlineStates();
    // The event scene's hold on the units: hidden while it plays, its actors updated, shown again after it.
    void HideUnitsForEventScene();
    void UpdateUnitsDuringEventScene(float step);
    void RestoreUnitsAfterEventScene();
    // Closes a finished event scene and gives the battle back its HUD, caption, officers and units.
    void EndEventSceneIfDone(BattleFrameRecord& record);
    // The unit list over the manager's unit array.
    CUnitList UnitList() { return CUnitList(units, &unitCount, unitCapacity); }
    // Whether a unit is thinned: updated about every other frame.
    bool IsThinningCandidate(const CUnit& unit) const;

    // ---- the props lying on the field (game/battle/battle_props.cpp) ----
    // Spawns a prop of `kind` at `position`, the lift byte kept in its tag; 1 when it stands there. At the
    // small class's quota the oldest idle prop (kind 0 or 4), else the first small one, makes way; at the
    // large class's quota the nearest player collects the first large prop. 0 leaves the counters as they
    // were.
    int SpawnProp(std::int32_t kind, const zuno::S_VECTOR4& position, std::int32_t lift);
    // A ring of `count` props of `kind` around the officer's unit, facing its way (its last valid place when
    // it stands inside a map object or a kind-2 cell), else around the officer's place facing +z. A defeated
    // officer without a unit drops none.
    void SpawnPropsAround(const COfficer* source, std::int32_t kind, std::int32_t count);
    // `count` props of `kind` on a ring of 200 units around `centre`, the first along `facing`; a point
    // inside a map object or a kind-2 cell comes in to 20 units, else to the centre.
    void SpawnPropsInRing(const zuno::S_VECTOR4& centre, const zuno::S_VECTOR4& facing, std::int32_t kind,
                          std::int32_t count);
    // Every prop's frame, in list order: a live prop that has been out long enough is collected by player
    // 0's unit, else player 1's; a collected or expired one is despawned.
    void UpdateProps(float step, CUnit* unit0, CUnit* unit1, bool eventScenePlaying);
    // 1 when the unit, alive and within reach of the prop (100 units beyond its radius, its feet at most
    // 100 above the prop), collects it.
    int TryPickup(std::int32_t player, CUnit* unit, COrbitingModel* prop);
    // The unit collects the prop: its status effect of the prop's kind, the controller event, the player's
    // pickup counters; the prop goes. 0 (the prop stays) without a controller or when the effect is refused.
    int Pickup(std::int32_t player, CUnit* unit, COrbitingModel* prop);
    // The player unit nearest to the prop collects it; nothing without one.
    void PickupByNearestPlayer(COrbitingModel* prop);
    // The served player unit nearest to `point` (3D; ties keep player 0), its position copied out; null
    // when there is none. `player` (may be null) takes its index.
    CUnit* NearestPlayerUnit(zuno::S_VECTOR4* outPosition, const zuno::S_VECTOR4& point,
                             std::int32_t* player = nullptr) const;
    // The point a homing prop at `from` moves toward: the nearest served player unit's position. 0 without
    // one (the prop stays where it is).
    int FindPropTarget(const zuno::S_VECTOR4& from, zuno::S_VECTOR4* target) const;

    // ---- screen bursts (game/battle/battle_bursts.cpp) ----
    // A landed attack of the player pops a burst near the middle of the player's screen: a plain burst for
    // a new attack, or the next of a fan of variant bursts; nothing for a burst code above 27, for the same
    // plain attack again while its burst shows, or while the attack's cooldown runs.
    void ShowBurst(std::int32_t player, CAttackInstance* attack);
    // Every burst of the player stopped and forgotten; the set is none.
    void ClearBursts(std::int32_t player);
    // Each shown burst ages by the real step and springs into place; it goes at the end of its life.
    void UpdateScreenBursts(float step);
    // The entry's effect scaled and placed on the screen for its age: plain bursts grow, overshoot and
    // settle.
    static void PlaceBurst(SBurstEntry& entry, std::uint32_t variant);

    // ---- player focus, officers and the finisher (game/battle/battle_player_steps.cpp) ----
    // Each local player's unit reads its pad (or has its input cleared while the player may not act) and
    // sends its rumble request to the pad; its companion's rumble goes to the same pad.
    void UpdatePlayerTargets();
    // Whether player p may not act this frame: the game held, the HUD hidden or the pause map open, the
    // mission's event camera, p's camera held or p's group special running.
    bool IsPlayerInputHeld(std::int32_t player) const;
    // The player's focus for the frame: the nearest candidate, the focus button, the stick switch and the
    // unit's focus point.
    void UpdateFocus(CUnit* unit, std::int32_t player);
    // The targetable unit horizontally nearest to the unit within 2,000 (first found wins ties); null while
    // the progress flags block the focus.
    CUnit* FindNearestFocusCandidate(const CUnit* unit, std::int32_t player);
    // The targetable unit within 2,000 whose heading seen from the unit turns least from `direction`
    // clockwise (or counter-clockwise), not the unit keyed excludedKey; null when none.
    CUnit* FindAngularNeighbour(const CUnit* unit, const zuno::S_VECTOR4& direction, std::int32_t excludedKey,
                                std::int32_t counterClockwise);
    // The player's focus released (a player's unit was reset).
    void ClearFocus(std::int32_t player);
    // A player's unit locks on to its player's focus.
    void ApplyFocusToUnit(CUnit* unit);
    // An active, eligible officer joins the player's list and is flagged as the player's.
    void RegisterOfficerForPlayer(std::int32_t player, COfficer* officer);
    // Appends to the player's list; a full list (16) drops the officer.
    void AddOfficerToPlayer(std::int32_t player, COfficer* officer);
    // Each player's officers and selected companion, once per frame.
    void RefreshPlayerOfficers();
    // The player's unit takes the selected officer's rank and, from rank 3, a rank bonus.
    void UpdateSelectedOfficer(std::int32_t player);
    void ClearSelectedOfficer(std::int32_t player);
    // Each player's group-special and paired-move states.
    void UpdatePlayerStates();
    void UpdateGroupSpecials(float realStep, float scaledStep);
    void UpdatePairedMoves(float step);
    // The finisher: 1 when started; its tick while its duration runs; its end; the candidates the unit pass
    // collected.
    int StartFinisher(CUnit* unit, std::int32_t endBattle, std::int32_t effectIndex, float duration,
                      float timeScale, std::int32_t forced);
    // The player's finisher on a unit sent flying: 1 when started; quiet refuses where the camera motion
    // cannot start.
    int StartPlayerFinisher(CUnit* unit, std::int32_t quiet);
    void TickFinisher(float step);
    void EndFinisher();
    // A unit sent flying by player p's blow; a full list keeps its units unless one slides heavier.
    void AddFinisherCandidate(CUnit* unit, std::int32_t player);
    // Enters the units the frame's hit reactions marked (CUnit::finisherPlayer) in unit order, so that the
    // lists are written on the main thread only and come out the same on every run.
    void CollectFinisherCandidates();
    void UpdateFinisherCandidates();

    zuno::IMemoryAllocator* allocator = nullptr;
    CAttackInstancePool* attackInstancePool = nullptr;
    CHitRecordLists* hitRecordLists = nullptr;
    CPropPool* propPool = nullptr;
    CModelSlotPool* modelSlotPool = nullptr;
    CTrailNodePool* trailNodePool = nullptr;
    CStageQuadtree* stageQuadtree = nullptr;
    CCameraDirector* cameraDirector = nullptr;
    CUnitManager* unitManager = nullptr;
    // Copied into every unit by the next unit pass while pending.
    zuno::S_VECTOR4 unitOverride = {};
    float unitOverrideValue = 0.0f;
    std::int32_t unitOverridePending = 0;
    // Per player: the pad bit of each battle action (entries 0 to 15 used).
    std::uint32_t buttonMaps[kPlayers][kButtonMapEntries] = {};
    SInputOverride inputOverrides[kPlayers] = {};
    std::int32_t playerCount = 0;
    std::int32_t padSlot[kPlayers] = {};
    std::int32_t cameraSet[kPlayers] = {};
    CUnit* playerUnit[kPlayers] = {};
    // The stage's wind, set once by the stage area data; the flag says it was set.
    float windDirection[3] = {};
    float windStrength = 0.0f;
    std::int32_t windFlag = 0;
    CUnit* finisherShown[kPlayers] = {};
    CUnit* finisherLead[kPlayers] = {};
    CUnit* finisherCandidates[kPlayers][kFinisherCandidates] = {};
    // Owns the attacks of the stage and the mission events; in no unit list.
    CUnit worldUnit;
    // The world unit's action record: it runs no action of a table.
    static constexpr std::size_t kWorldActionRecordBytes = 272;
    std::uint8_t worldActionRecord[kWorldActionRecordBytes] = {};
    CPlayerViewController* viewController[kPlayers] = {};
    std::uint32_t viewEffectFlags[kPlayers] = {};
    CUnit* nearestFocusCandidate[kPlayers] = {};
    CUnit* focusUnit[kPlayers] = {};
    // Per player: the unit of the player's objective (null: none). The lock target and lock candidate are
    // focusUnit and nearestFocusCandidate.
    CUnit* objectiveUnit[kPlayers] = {};
    // Per player: the pad buttons that recentre the camera (matched against the pad's held and pressed bits).
    std::uint32_t cameraResetMask[kPlayers] = {};
    SAttackTrail attackTrails[kPlayers][2] = {};
    float realStep = 0.0f;
    float scaledStep = 0.0f;
    std::int32_t framePhase = 0;
    std::uint32_t stateFlags = 0;
    // The slow-motion factor: while timeScaleTimer runs the battle step is the frame step times it.
    float timeScale = 1.0f;
    float timeScaleTimer = 0.0f;
    float slowTimer = 0.0f;
    float finishCountdown = -1.0f;
    SFinisherBlock finisher = {};
    CEventScene eventScene;
    SBurstBlock burstBlocks[kPlayers] = {};
    SOfficerBlock officerBlocks[kPlayers] = {};
    // Each player's chosen partner: its index in the roster's party list, kNoPartner for none.
    static constexpr std::int32_t kNoPartner = -1;
    std::int32_t chosenPartner[kPlayers] = {kNoPartner, kNoPartner};
    // Shared by both players; its effects byte makes the views take their units late in the frame.
    CPairedMoveState pairedMove;
    CGroupSpecial groupSpecial;
    // Non-zero while a player's event display runs: the units spawned meanwhile are highlighted.
    std::int32_t eventDisplay[kPlayers] = {};
    // The units of the current frame.
    std::int32_t unitCount = 0;
    std::int32_t unitCapacity = 0;
    CUnit** units = nullptr;

    // Fields of the session code: the view mode word, the UI's screen-layer words, the speakers whose
    // voices are preloaded (null: none), and player 0's preview cameras.
    std::int32_t modeWord = 0;
    std::uint32_t viewFlags = 0;
    std::int32_t screenWords[2] = {};
    const SBattleSpeakerList* speakerList = nullptr;
    CFollowCamera* followCamera = nullptr;
    CMotionCamera* motionCamera = nullptr;

    // Per player: set while the player's view shows a special view (the battle asks for post-effect level 4).
    std::int32_t specialView[kPlayers] = {};
    // The units' action tuning of the battle, handed to the worker channels with every frame block.
    UnitActionTuning actionTuning = DefaultUnitActionTuning();
    // Each player's support characters and support units.
    SPlayerSupportState support[kPlayers] = {};

private:
    CUnit* PlayerQueryUnit(std::int32_t player) const;
    // The player whose camera set is `set`, or -1.
    std::int32_t PlayerOfCameraSet(std::int32_t set) const;
    CAttackInstance* LaunchFromWorldUnit(std::int32_t row, std::int32_t team,
                                         const zuno::S_VECTOR4 (&placement)[4], SAttackTrail* hitList);

public:
    // ---- steps of the battle frame's passes (battle_frame.cpp, battle_attacks.cpp, battle_event_units.cpp) ----
    // 1 when the cameras may target the unit: a sided unit of a camera-target character, or (outside an
    // online battle whose players are not yet committed) one of the key player 0's motion camera tracks.
    std::uint8_t IsCameraTarget(const CUnit& unit) const;

private:
    // Each view's one-shot post effects follow its unit's action attribute 43 and skill bit 0x2.
    void UpdateViewPostEffects();
    // Whether an event scene may start: no fade, a running clock, no hold, a scene asked for and loaded.
    bool IsEventSceneGateOpen();
    // Starts the loaded event scene and hands it the HUD, the caption and the clock.
    void StartEventScene(BattleFrameRecord& record);
    // A thinned unit keeps its last pose; any other runs its update.
    void UpdateOrKeepPose(CUnit* unit);
    // The effects attached to a unit with a live model that is not scripted.
    void UpdateAttachedEffects(CUnit* unit);
    // A leaving unit loses its links; a unit whose type trims its trackers trims them.
    void DropLinksOrTrimTrackers(CUnit* unit);
    // Every unit whose remove is pending goes back to the unit manager.
    void ReleaseLeavingUnits();
    // The current quadtree half takes the pass's two steps and time; null without a quadtree.
    QuadtreeHalf* BeginAttackPass(float firstStep, float secondStep);
    // The unit's hit records, its position for the pass, its attacks moved and tested against the half.
    void StepUnitAttacks(CUnit* unit, float firstStep, float secondStep, QuadtreeHalf* half);

public:
    // ---- the roster's view of the players (game/roster/) ----
    // Each player's focus officer: stored by the roster when it resumes its controllers, read by the
    // officer's snapshot.
    class COfficer* focusOfficer[kPlayers] = {};
    // ---- read by the roster's frame passes ----
    // The battle speed option (bit 0): set, the roster's controller pass takes the short budget.
    std::uint8_t battleSpeedOption = 0;
    // ---- written by the mission events ----
    // The first player's focus target: a roster focus candidate the mission chose (null: none).
    SFocusCandidate* firstPlayerFocusTarget = nullptr;
    // Set when an online battle's event has withdrawn an officer until its unit leaves the field.
    std::uint8_t globalWithdrawal = 0;
};

// Creators of the battle singletons: each returns the object in its slot when there is one, else makes it
// from `allocator` and stores it there. Null when it cannot be had (the slot stays empty) or cannot be
// initialised (it stays in its slot for the tear-down).
CAttackInstancePool* CreateAttackInstancePool(zuno::IMemoryAllocator* allocator, std::int32_t count);
CHitRecordLists* CreateHitRecordLists(zuno::IMemoryAllocator* allocator, std::int32_t countPerList);
CPropPool* CreatePropPool(zuno::IMemoryAllocator* allocator, std::int32_t count);
CModelSlotPool* CreateModelSlotPool(zuno::IMemoryAllocator* allocator, std::int32_t count);
CTrailNodePool* CreateTrailNodePool(zuno::IMemoryAllocator* allocator, std::int32_t count);
CUnitManager* CreateUnitManager(zuno::IMemoryAllocator* allocator, std::int32_t capacity);
CCameraDirector* CreateCameraDirector(zuno::IMemoryAllocator* allocator, std::int32_t cameraSets);
CStageQuadtree* CreateStageQuadtree(zuno::IMemoryAllocator* allocator, std::int32_t capacity);

// The manager in slot 15 when there is one (not initialised again); else a new one stored in slot 15 and
// initialised. Null when it cannot be made or initialised; slot 15 then keeps what was made.
CBattleManager* CreateBattleManager(zuno::IMemoryAllocator* allocator, const BattleCreateParams& params);
// Releases every per-battle singleton but the manager, which stays in slot 15.
void ReleaseBattleObjects();
// The whole tear-down: the battle's objects, then the manager through its allocator; slot 15 is cleared.
// Nothing when there is no manager.
void FreeBattleManager();
// The unit tear-down's thread slot (22), never filled: nothing to release on an empty slot.
void ReleaseThreadSlot();
// The manager in slot 15, or null.
CBattleManager* GetBattleManager();
