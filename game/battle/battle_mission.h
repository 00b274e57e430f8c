// The mission state of the running battle: the state word that picks the mission's frame handler and the
// roster phase, the switches, counters and timers the mission events, roster, HUD and map share, the two
// player records, the player focus, the battle log, and the run-time lists of the mission events. Its first
// 86,216 bytes are, byte for byte, the mission's part of the mid-battle image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/event/mission_events.h"

namespace zuno {
class IMemoryAllocator;
}
class CBattleMessageGenerator;
class CKeptBlockAllocator;
class CGroupTimer;
class COfficer;
struct SSnapshotHead;

// A player's record in the mission: its officer and area lists (340 bytes, saved raw).
struct CMissionPlayerRecord {
    static constexpr std::uint32_t kListSize = 16;
    static constexpr std::uint16_t kNoOfficer = 999;
    static constexpr std::uint8_t kNoArea = 255;

    void Reset();
    // The officer at a list position; kNoOfficer beyond the count.
    std::uint16_t GetOfficer(std::uint32_t position) const;

    static constexpr std::size_t kGoalBytes = 256;

    // The player's current goal, zero-terminated.
    char goalText[kGoalBytes];
    std::uint16_t officers[kListSize];
    std::uint8_t areas[kListSize];
    // The marked 500-unit cells.
    std::uint8_t cellX[kListSize];
    std::uint8_t cellZ[kListSize];
    std::uint8_t officerCount;
    std::uint8_t areaCount;
    std::uint8_t cellCount;
    std::uint8_t pad339;
};
static_assert(sizeof(CMissionPlayerRecord) == 340);
static_assert(offsetof(CMissionPlayerRecord, officers) == 256);
static_assert(offsetof(CMissionPlayerRecord, officerCount) == 336);

// An entry of the roster's message spans: kinds 1 and 3 use a and b, kinds 2 and 4 use c.
struct SMessageSpanEntry {
    std::uint8_t kind;
    std::uint8_t a;
    std::uint8_t b;
    std::uint8_t c;
};

struct SMissionFocus {
    std::uint16_t officer;
    std::uint8_t flag;
    std::uint8_t pad;
};

struct SExtraSetPair {
    std::uint32_t first;
    std::uint32_t second;
};

// An objective slot: the objective id (-1 free), its done byte and its flag byte, set when the objective's
// progress entry had been reached before the battle.
struct SFlaggedId {
    std::int16_t id;
    std::uint8_t done;
    std::uint8_t flag;
};

// The request record of a battle message generator (36 bytes, also what the online peer sends): the urgent,
// yields, all-modes and budget bytes, the stamp (the mission clock's second in the minute), twelve 16-bit
// kind fields (+8..+31) and a kind word (+32).
struct BattleMessageRequest {
    // First word 0x00010100 and everything after the second word zero; the second word is the caller's.
    void Init();

    std::uint32_t header;
    std::uint32_t value;
    std::uint8_t bytes[24];
    std::uint32_t extra;
};
static_assert(sizeof(BattleMessageRequest) == 36);

// One of the 14 mission data sets: six buffers copied out of the stage's mission data, with their sizes.
struct SMissionDataSet {
    static constexpr std::uint32_t kBuffers = 6;
    std::uint8_t* buffers[kBuffers];
    std::uint32_t sizes[kBuffers];
};

class CBattleMission;
using MissionStateHandler = void (*)(CBattleMission& mission, float step);

// Its part files:
//   game/battle/battle_mission.cpp     the record, its lists and its image parts
//   game/event/battle_log.cpp          the battle log and speech posts
//   game/event/battle_task_queue.cpp   the task queue, the message budget and the message generators
//   game/event/mission_state.cpp       the state callbacks, the battle clock and a fresh battle's start
//   game/event/mission_evaluation.cpp  the event groups' update and replay
//   game/event/mission_data.cpp        the mission data, the set-up objects and the event groups' release
class CBattleMission {
public:
    static constexpr std::uint32_t kSavedBytes = 86216;
    static constexpr std::uint16_t kNoOfficer = CMissionPlayerRecord::kNoOfficer;
    static constexpr std::uint32_t kPlayers = 2;
    static constexpr std::uint32_t kSpanEntries = 16;
    static constexpr std::uint32_t kLogSlots = 256;
    // The log keeps its newest entries in all but the last slot.
    static constexpr std::uint32_t kLogKept = 255;
    static constexpr std::uint32_t kHealthPhases = 5;
    static constexpr std::uint32_t kExtraSets = 13;
    static constexpr std::uint32_t kFlaggedIds = 15;
    static constexpr std::uint32_t kDataSets = 14;
    static constexpr std::uint32_t kMaxGenerators = 32;
    static constexpr std::uint32_t kMaxTasks = 64;
    static constexpr std::uint32_t kMaxRunningActions = 32;
    static constexpr float kLogRepeatSeconds = 30.0f;
    static constexpr float kWonHoldSeconds = 3.0f;

    // Mission states: starting, running, won, lost, ended; 5 is not used; prepared with the battle not
    // started. Handlers and roster phases exist for 0 to 4.
    static constexpr std::uint32_t kStateStarting = 0;
    static constexpr std::uint32_t kStateRunning = 1;
    static constexpr std::uint32_t kStateWon = 2;
    static constexpr std::uint32_t kStateLost = 3;
    static constexpr std::uint32_t kStateEnded = 4;
    static constexpr std::uint32_t kStatePrepared = 6;
    static constexpr std::uint32_t kHandlerCount = 5;

    CBattleMission(zuno::IMemoryAllocator* ownerAllocator, zuno::IMemoryAllocator* workAllocator);
    ~CBattleMission();
    CBattleMission(const CBattleMission&) = delete;
    CBattleMission& operator=(const CBattleMission&) = delete;

    // Empties the groups and generators, reserves the task queue, loads the message and event tables;
    // answers 1.
    int Reset();
    // Frees what the mission holds; every pointer is left null, so a second call does nothing.
    void ReleaseContents();
    // Every saved field back to its start value; draws randomPick3 from the game's generator.
    void ResetHeader();
    // The switches, player records, spans, focus and timer fields of a new object.
    void ResetPlayerState();
    // Builds the stage's mission data and the roster; 0 when the mission data cannot be built.
    int PrepareNewBattle();
    // The same for a battle resumed from a mid-battle image, whose state is applied afterwards.
    int PrepareResumedBattle();
    // Copies the mission's part of a mid-battle image over the saved fields and brings every count and
    // index it carries back into range; 0 when the part is shorter than the saved fields.
    int RestoreSavedPart(const std::uint8_t* part, std::uint32_t size);
    // Writes the saved fields at start; the end, or null when they do not fit before limit.
    std::uint8_t* WriteSavedPart(std::uint8_t* start, std::uint8_t* limit) const;
    // The handler of the current state, for states 0 to 4 and only while handlersPaused is 0.
    void RunStateHandler(float step);
    // The per-frame step after the state handler (step in seconds).
    void Update(float step);

    void SetPlayerFocus(std::uint16_t officer, std::uint8_t flag, std::uint32_t player);
    void UpdatePlayerFocus();
    void ClearPlayerFocus(std::uint32_t player);

    // Entry i of buffer 1 of a set: the text it points at, or null when the set, its buffer, the entry or
    // the place it names lies outside what the set holds.
    const std::uint8_t* GetDataText(std::uint32_t set, std::uint32_t entry) const;
    // Text i of a set's message block (buffer 0), as GetDataText reads the speech block.
    const std::uint8_t* GetMessageText(std::uint32_t set, std::uint32_t entry) const;
    // Entry i of buffer 2 of a set as a signed 16-bit value; 0 when it lies outside.
    std::int32_t GetDataValue(std::uint32_t set, std::uint32_t entry) const;
    int IsBattleDecided() const;
    // Queues a task (at most kMaxTasks): by priority before the first lower one not flagged 0x40, else at
    // the end. 0 when the queue is full.
    int InsertTaskByPriority(CBattleTask* task, int byPriority);
    void ReleaseMessageWeight(std::int32_t weight);
    // Logs a situation text (kind 0 to 2) with the pending message marks of the first list, or of the second
    // with useSecondMarks, and shows it in the HUD's battle log unless the presentation is off. The prefix of
    // the text is taken off in place, so text is the caller's own buffer, never one of the log's entries.
    // Answers the new count: 256 when the oldest entry made room.
    int PostBattleLog(char* text, float displayTime, int flag, int kind, int useSecondMarks);
    // Shows an officer's line in the HUD's speech window and, with append, logs it; showPosition marks the
    // speaker's cell when the speaker is on the field with a squad. The mission events' lines show their
    // portrait's variant 0; the message generators give the speaker's. Answers the new count when logged, else
    // the count.
    int PostSpeech(const char* text, std::uint16_t voiceId, std::uint16_t nameIndex, std::uint8_t portrait,
                   std::uint8_t style, std::uint8_t team, COfficer* officer, int append, int showPosition,
                   std::uint8_t portraitVariant = 0);
    // Stores a log entry and renews logRepeatTimer: a full log drops its oldest entry. The new count, 256
    // when an entry was dropped.
    int AppendLogEntry(const BattleLogEntry& entry);
    // The slot a new entry takes, as AppendLogEntry makes room for it; *answer gets the count it answers.
    BattleLogEntry& TakeLogSlot(int* answer);
    // Adds a generator (at most kMaxGenerators); 0 when the list is full.
    int AddGenerator(CBattleMessageGenerator* generator);
    // Adds a running action (at most kMaxRunningActions); 0 when the list is full.
    int AddRunningAction(CEventAction* action);
    // Adds an event group; 0 when its storage cannot grow.
    int AddEventGroup(CMissionEventGroup* group);
    // The group built with a group index (0 the mission file, i + 1 sub-mission file i); null when none was.
    // A file without events builds no group, so a group's place in the array may lie before its index.
    CMissionEventGroup* FindEventGroup(std::uint32_t groupIndex) const;
    // Calls f(slot) for every keyed slot in use (key not the free key) of every event group, in group order,
    // until f answers false.
    template <typename F>
    void ForEachKeyedSlot(F&& f) const {
        for (std::uint32_t g = 0; g < eventGroupCount && eventGroups != nullptr; ++g) {
            const CMissionEventGroup* group = eventGroups[g];
            if (group == nullptr) continue;
            for (std::uint32_t s = 0; s < CMissionEventGroup::kSlots; ++s) {
                const CGroupSlot* slot = group->GetSlot(s);
                if (slot != nullptr && slot->key != CGroupSlot::kFreeKey && !f(*slot)) return;
            }
        }
    }

    // The event state of the mid-battle image (game/event/mission_events.cpp). Save answers the end, or null
    // when it does not fit before limit. Load reads it over the groups rebuilt from the mission files and
    // answers the end; null, with nothing changed, when the bytes up to end do not hold a whole state that
    // fits the rebuilt groups, or a generator cannot be made again. Queue entries and delayed actions that
    // name what does not exist are passed over.
    std::uint8_t* SaveEventState(std::uint8_t* out, std::uint8_t* limit) const;
    const std::uint8_t* LoadEventState(const std::uint8_t* in, const std::uint8_t* end);

    // Frees the event groups' list storage (the event runtime's).
    void ReleaseEventGroups();

    // ---- saved part ----------------------------------------------------------------------------------
    std::uint32_t state;
    std::uint8_t aiWaitsForEventCamera;
    std::uint8_t kept5[3];
    // Officers defeated, by officer kind (0..5) x 3 + team; each stops at 0xFFFF.
    std::uint16_t defeatCounts[18];
    std::uint8_t kept44;
    // Set by the first event that withdraws an officer in an online battle; no later one does.
    std::uint8_t withdrawalLatch;
    std::uint8_t officersWithdrawn;
    std::uint8_t eventCameraActive;
    float actionTimer;
    std::uint8_t handlersPaused;
    std::uint8_t lostByRoster;
    std::uint8_t kept54[2];
    float cameraEffectPower;
    float cameraEffectTime;
    std::uint32_t kept64;
    std::uint8_t kept68[4];
    std::uint8_t healthPhase;
    std::uint8_t healthPhasePercent[kHealthPhases];
    std::uint8_t healthPhaseCount;
    std::uint8_t kept79;
    std::uint32_t healthPhaseOfficer;
    std::uint16_t kept84[4];
    std::uint16_t kept92;
    // An index below 5 that the roster's fresh set-up reads, and the word it writes.
    std::uint8_t byte94;
    std::uint8_t kept95;
    std::uint16_t word96;
    std::uint8_t kept98[2];
    std::uint32_t switchBits;
    CMissionPlayerRecord players[kPlayers];
    SMessageSpanEntry messageSpanA[kSpanEntries];
    SMessageSpanEntry messageSpanB[kSpanEntries];
    std::uint8_t messageSpanACount;
    std::uint8_t messageSpanBCount;
    // The battle map's layer (its map page), set by mission events; the map follows a change.
    std::uint8_t mapLayer;
    std::uint8_t kept915;
    SMissionFocus focus[kPlayers];
    std::uint8_t kept924;
    std::uint8_t eventCounterA;
    std::uint8_t eventCounterB;
    std::uint8_t randomPick3;
    std::uint8_t timerShown;
    std::uint8_t timerFlag;
    std::uint16_t pad930;
    std::uint16_t timerGroup;
    std::uint16_t timerIndex;
    float logRepeatTimer;
    // The battle map's value when not negative; -1 clears it.
    std::int8_t byte940;
    std::uint8_t kept941[3];
    std::uint32_t kept944[4];
    std::uint32_t messageKindMask;
    std::uint32_t kept964[2];
    SExtraSetPair extraSetPair[kExtraSets];
    std::uint16_t missionCounter;
    std::uint16_t missionIds[3];
    std::uint8_t kept1084[2];
    // Read by the unit code.
    std::uint8_t bytes1086[3];
    std::uint8_t kept1089;
    std::uint16_t flaggedOfficersA[kSpanEntries];
    std::uint16_t flaggedOfficersB[kSpanEntries];
    SFlaggedId flaggedIds[kFlaggedIds];
    std::uint8_t kept1214[2];
    std::uint32_t battleLogCount;
    BattleLogEntry battleLog[kLogSlots];
    std::uint32_t messageSerial;

    // ---- run-time part -------------------------------------------------------------------------------
    MissionStateHandler stateHandlers[kHandlerCount];
    CMissionEventGroup** eventGroups;
    std::uint32_t eventGroupCount;
    std::uint32_t eventGroupCapacity;
    CBattleMessageGenerator* generators[kMaxGenerators];
    std::uint32_t generatorCount;
    CKeptBlockAllocator* generatorBlocks;
    CBattleTask* taskQueue[kMaxTasks];
    std::uint32_t taskCount;
    CEventAction* runningActions[kMaxRunningActions];
    std::uint32_t runningActionCount;
    zuno::IMemoryAllocator* owner;
    zuno::IMemoryAllocator* workAllocator;
    std::int32_t messageBudget;
    SMissionDataSet dataSets[kDataSets];
    std::uint32_t word0;
    float timeSinceWon;
    std::uint8_t byte0;
    // Set, no unit speaks.
    std::uint8_t voicesOff;
    // Run-time fields the battle code keeps beside the mission's own: the mission clock (the first event
    // group's first count-up timer), whether the mission has started, the officers of the mission's
    // officer groups, and a word carried over from the previous battle that a battle start clears.
    float missionTimer;
    std::uint8_t started;
    std::uint32_t officerCount;
    std::uint32_t carriedOverWord;
    // How many of the roster's officers, from its first, are support instances whose players' flags follow
    // their support characters.
    std::uint32_t supportInstanceCount;

    // ---- read by the roster: the players' records carried over from the previous battle, kept outside the
    // saved bytes; officer images in the layout of an officer's snapshot block, squad records in the layout of
    // a squad's leading block ----
    struct CarriedPlayerRecords {
        std::uint32_t flags;
        std::uint8_t officers[kPlayers][448];
        std::uint8_t squads[kPlayers][208];
        // Non-zero while the squad records hold a carried squad.
        std::uint32_t squadsPresent;
    };
    CarriedPlayerRecords carriedPlayerRecords;
    // ---- run-time fields of the unit controllers (game/roster/unit_controller.cpp) ----
    // Per team whether the mission boosts it and how: mode 0 or 3 raises attack and defence, 1 attack only,
    // 2 defence only; the boost's attack and defence factors.
    std::uint8_t teamBoosted[3] = {};
    std::uint8_t teamBoostMode[3] = {};
    float teamBoostFactors[2] = {};
    // While non-zero, an event's placement of a down officer waits for the battle manager instead of moving it
    // at once.
    std::uint8_t relocationLock = 0;
    // The level of the watched officer (healthPhaseOfficer) as its unit last reported it.
    std::uint8_t watchedLevel = 0;
    // While set, no label rises over any unit.
    std::uint8_t labelsHidden = 0;
    // ---- read and written by the roster's frame passes ----
    static constexpr std::uint32_t kTeams = 3;
    // Both set: the roster's sliced passes do nothing.
    std::uint8_t pauseBytes[2];
    // The two bonus counts a and b of the team strength.
    std::uint16_t strengthBonusCounts[2];
    // Per team: the special state is running, the special officer's own index (999 none) and its special
    // kind (255 none).
    std::uint8_t specialActive[kTeams];
    std::uint16_t specialOfficer[kTeams];
    std::uint8_t specialKind[kTeams];
    // Set with state 3 when the players are defeated: every AI unit activity ends.
    std::uint8_t endFlag;
    // ---- written by the mission events ----
    // Set while an event camera has faded the battle's sounds out.
    std::uint8_t quietSounds;
    // Officer flags an event asked for and the officer's troops refused.
    std::uint32_t refusedOfficerFlags = 0;
    // Set, no battle message generator tells anything.
    std::uint8_t allMessagesOff = 0;

    // ---- event groups and mission data (records, loading, release) ----
    // Loads the mission file and its sub-mission files, fills their stage set-up slots, copies their text
    // sections and builds one event group per file with events; rebuild 1 after a restore (result pairs and
    // objective slots stay as restored). 0 when a file or a set-up slot is missing.
    int LoadMissionData(int rebuild);
    // The stage's objects of the set-up slots loaded for this battle (load step 5); resuming 1 for a
    // battle resumed from a mid-battle image.
    void PlaceSetupObjects(int resuming);
    // The roster's set-up of a fresh battle (load step 6, before Begin).
    void SetUpRosterFresh();

    // ---- event evaluation, mission state, battle clock and start ----
    // One pass of every active group (flag 0x02 set, 0x04 clear), in array order.
    void UpdateEventGroups();
    // The set-up run of every group in array order, whatever its flags.
    void ReplayEventGroups();
    // Moves the battle to its end state (2 won, 3 lost): in play-mode 1 only the host does, and it first
    // takes the session's running bit off while the state is still open.
    void ApplyEndOfBattle(std::uint32_t endState);
    // The state callbacks of states 0 to 3 (step in seconds).
    static void OnStart(CBattleMission& mission, float step);
    static void OnRun(CBattleMission& mission, float step);
    static void OnVictory(CBattleMission& mission, float step);
    static void OnDefeat(CBattleMission& mission, float step);
    // The active groups' timers and the battle's time limit.
    void UpdateClock(float step);
    // The players' area requests; the second player's only while the progress record serves its slot.
    void UpdatePlayerSlots();
    // The battle clock: group 0's timer 0 in seconds, 0 without it.
    float GetBattleClock() const;
    // The mission's start in a fresh battle: state 0, the stage's and roster's set-up, the groups' set-up
    // runs between two officer passes.
    void Begin();

    // ---- battle task queue, message budget and shared predicates ----
    // Queues a task by priority, or with byPriority 0 at the head; 0 when the task may not be queued or the
    // queue holds kMaxTasks.
    int PushTask(CBattleTask* task, int byPriority);
    // Queues a triggered event, reserving the message budget of its speech and message actions; online it
    // goes through PushOnlineEventTask. 0 when refused (the caller resets the event).
    int PushEventTask(CMissionEvent* event);
    // The host stamps the event for its peer and queues it by priority, a guest appends it; 0 offline.
    int PushOnlineEventTask(CMissionEvent* event);
    // Queues an event the online peer reports as run; 1 also when no such event exists, 0 when refused.
    int TriggerEventRemote(std::uint32_t groupIndex, std::uint32_t eventIndex, std::int32_t randomState);
    // Runs the head of the queue until the queue is empty or blocked; once per frame.
    void RunTaskQueue();
    // Sorts the queue again by priority, started tasks keeping their place.
    void ReorderTaskQueue();
    // Makes, lists and queues a message generator of a kind; 1 also when the post is filtered out, 0 when
    // the generator could not be made or listed.
    int PostMessageGenerator(std::uint32_t kind, BattleMessageRequest& request, int force);
    // Takes a generator out of the list and the budget, cancels and destroys it.
    void RemoveMessageGenerator(CBattleMessageGenerator* generator);
    // What message generators are made on and given back to: blocks of the owner allocator reserved when
    // the mission is reset, used again by generator after generator and given back with the mission (the
    // owner itself when they could not be reserved).
    zuno::IMemoryAllocator* GeneratorAllocator();
    std::uint32_t SumGroupOfficerCounts() const;

    // ---- officer lists, attachments and the shown timer ----
    // Sets officersWithdrawn; every existing officer that is retreating and not a player's is withdrawn.
    void WithdrawRetreatingOfficers();
    // Player p's (0 or 1) target areas: each listed area that exists loses the player's area flag, then the
    // list is emptied.
    void ClearPlayerTargetAreas(std::uint32_t player);
    // Entry n of player p's target officers; null at or past the count, for 999 or another player.
    COfficer* GetPlayerTargetOfficer(std::uint32_t player, std::uint32_t n) const;
    // Appends a mark for the next battle log post, to the first list or to the second one that a post may ask
    // for instead; kinds 1 and 3 keep the cell (x, y), kinds 2 and 4 the id. Nothing on a full list.
    void PushMessageMark(std::uint8_t kind, std::uint8_t x, std::uint8_t y, std::uint8_t id);
    void PushSecondMessageMark(std::uint8_t kind, std::uint8_t x, std::uint8_t y, std::uint8_t id);
    // The timer the HUD shows: timerIndex of group timerGroup while timerShown or timerFlag is set; null
    // otherwise or when the group or the timer does not exist.
    CGroupTimer* GetDisplayedTimer() const;
    // A side's (0 or 1) recently met officers: the first four entries of its list, the officers marked with
    // the side's gauge flag. A fifth pushes out the earliest, whose mark goes. Answers 1.
    int AddRecentOfficer(std::uint32_t side, std::uint16_t officer);
    // The officer leaves both lists and loses both marks.
    void RemoveRecentOfficer(std::uint16_t officer);
};

static_assert(offsetof(CBattleMission, aiWaitsForEventCamera) == 4);
static_assert(offsetof(CBattleMission, officersWithdrawn) == 46);
static_assert(offsetof(CBattleMission, actionTimer) == 48);
static_assert(offsetof(CBattleMission, handlersPaused) == 52);
static_assert(offsetof(CBattleMission, cameraEffectTime) == 60);
static_assert(offsetof(CBattleMission, healthPhase) == 72);
static_assert(offsetof(CBattleMission, healthPhaseOfficer) == 80);
static_assert(offsetof(CBattleMission, byte94) == 94);
static_assert(offsetof(CBattleMission, switchBits) == 100);
static_assert(offsetof(CBattleMission, players) == 104);
static_assert(offsetof(CBattleMission, players) + sizeof(CMissionPlayerRecord) == 444);
static_assert(offsetof(CBattleMission, messageSpanA) == 784);
static_assert(offsetof(CBattleMission, messageSpanB) == 848);
static_assert(offsetof(CBattleMission, messageSpanACount) == 912);
static_assert(offsetof(CBattleMission, focus) == 916);
static_assert(offsetof(CBattleMission, randomPick3) == 927);
static_assert(offsetof(CBattleMission, timerGroup) == 932);
static_assert(offsetof(CBattleMission, logRepeatTimer) == 936);
static_assert(offsetof(CBattleMission, byte940) == 940);
static_assert(offsetof(CBattleMission, messageKindMask) == 960);
static_assert(offsetof(CBattleMission, extraSetPair) == 972);
static_assert(offsetof(CBattleMission, missionCounter) == 1076);
static_assert(offsetof(CBattleMission, bytes1086) == 1086);
static_assert(offsetof(CBattleMission, flaggedOfficersA) == 1090);
static_assert(offsetof(CBattleMission, flaggedOfficersB) == 1122);
static_assert(offsetof(CBattleMission, flaggedIds) == 1154);
static_assert(offsetof(CBattleMission, battleLogCount) == 1216);
static_assert(offsetof(CBattleMission, battleLog) == 1220);
static_assert(offsetof(CBattleMission, messageSerial) == 86212);
static_assert(offsetof(CBattleMission, messageSerial) + sizeof(std::uint32_t) == CBattleMission::kSavedBytes);

// Destroys a mission that exists, then makes a new one on the owner allocator and resets it; null when
// memory is short or the reset fails. While it lives, its battle writes the mid-battle images.
CBattleMission* CreateBattleMission(zuno::IMemoryAllocator* ownerAllocator,
                                    zuno::IMemoryAllocator* workAllocator);
// Releases the mission's contents and event groups and frees it, and with it the mid-battle image's
// writers; nothing when there is none.
void DestroyBattleMission();
CBattleMission* GetBattleMission();
// 1 while the HUD shows a message that must be read first.
int IsHudMessageBusy();

// A part of a held mid-battle image: its bytes up to where the next part starts.
struct SBattleImagePart {
    const std::uint8_t* bytes;
    std::uint32_t size;
};
inline constexpr std::uint32_t kBattleImageParts = 8;
inline constexpr std::uint32_t kBattleImageMissionPart = 1;
inline constexpr std::uint32_t kBattleImageEventPart = 3;
inline constexpr std::uint32_t kBattleImageRosterPart = 4;
// Splits a held image (bufferBytes of it readable) into its parts; 0 when its length is 1,024,000 or more
// or passes the bytes held, or its part offsets are not in order inside it after its first 16 bytes.
int SplitBattleImage(const SSnapshotHead& head, const std::uint8_t* image, std::uint32_t bufferBytes,
                     SBattleImagePart (&parts)[kBattleImageParts]);
// The mission's side of a resume from a held image: the header reset, the log cleared, the mission's part
// copied, the battle prepared, the roster's part restored, then the event state; last the focus officers
// and the shown timer are checked against what was rebuilt. 0 when the image or a part is unusable.
int ResumeBattleMission(CBattleMission& mission, const SSnapshotHead& head, const std::uint8_t* image,
                        std::uint32_t bufferBytes);

// The mission's writers of the mid-battle image (parts 1 and 3); null without a mission or room.
std::uint8_t* WriteBattleMissionPart(std::uint8_t* start, std::uint8_t* limit);
std::uint8_t* WriteBattleMissionEvents(std::uint8_t* start, std::uint8_t* limit);
