// Mission event actions: the base every action type derives from, the factory that makes an action from
// its 32-byte entry, the bodies many types share (officer resolution, delayed running) and the catalogue
// of every type by class name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/event/mission_file_format.h"

class CBattleArea;
class CGroupSlot;
class COfficer;
class CSquad;
class CMissionEventGroup;
namespace zuno {
class IMemoryAllocator;
}

class CEventAction {
public:
    static constexpr std::uint32_t kEntryBytes = SEventRecordLayout::kEntryBytes;
    static constexpr std::uint32_t kParams = SEventEntryLayout::kParamCount;
    // The type an action holds until the factory stores the entry's.
    static constexpr std::uint32_t kNoType = 215;
    static constexpr std::uint32_t kLastClassType = 214;
    static constexpr std::uint32_t kNoOpType = 255;
    static constexpr std::uint32_t kAllocationTag = 43;
    // A delay this close to 0 fires inside Execute.
    static constexpr float kDelayEpsilon = 1.1920929e-5f;
    // Officer state bits that keep an officer out of ApplyToAllOfficers: 0x2, 0x8 and withdrawn (0x20).
    static constexpr std::uint64_t kSkippedOfficerBits = 0x2 | 0x8 | 0x20;

    CEventAction();
    virtual ~CEventAction() = default;
    CEventAction(const CEventAction&) = delete;
    CEventAction& operator=(const CEventAction&) = delete;

    // Reads the entry's parameters into the class's fields; 1 accepted, 0 refused. The base reads nothing.
    virtual int Init(const std::uint8_t* entry);
    // Called only when Init refused; no type does anything here.
    virtual void Terminate();
    // Acts on one officer, which may be null (then nothing happens).
    virtual void Apply(COfficer* officer);
    // Runs the action for the players in playerMask; the result is not used. The base does nothing.
    virtual int Execute(std::uint8_t playerMask);
    // Counts a waiting action down by step seconds; 1 when it is finished and leaves the mission's list.
    virtual int Tick(float step);

    // Parameter n (1 to 15) of the entry copy.
    std::uint16_t GetParam(std::uint32_t n) const;
    // The absolute officer index officer parameter n names: officerBase + Pn.
    std::uint32_t GetOfficerParam(std::uint32_t n) const { return std::uint32_t{officerBase} + GetParam(n); }
    // The action's event group in the running mission; null when there is none.
    CMissionEventGroup* GetGroup() const;

    // The officer an absolute officer index names for the players in mask (the placeholder
    // officerBase + officerCount is the player's officer); table entry 0 for an index past the table.
    COfficer* ResolveActionOfficer(std::uint32_t index, std::uint8_t mask) const;
    // The area an area key names in the roster's key table, in the column of the action's group; null for
    // key 255, a key the column does not hold or an area the roster does not have.
    CBattleArea* ResolveActionArea(std::uint16_t key) const;
    // Apply on every officer of the roster's table that has none of kSkippedOfficerBits.
    void ApplyToAllOfficers();
    // Applies at once when delay is about 0, else waits in the mission's delayed actions (a full list
    // drops it: it never fires). Answers 1.
    int DelayedExecute(std::uint8_t mask, float delay);
    // delayLeft -= step; 0 while time is left, else Apply on the officer and 1.
    int TickThenApply(float step, std::uint32_t officerIndex);
    // Apply on the officer that officerIndex names for the action's own player mask. Answers 1.
    int ExecuteOnOfficer(std::uint32_t officerIndex);
    // playerMask := mask, then ExecuteOnOfficer.
    int ExecuteOnOfficerKeepMask(std::uint8_t mask, std::uint32_t officerIndex);
    // Takes the message cost of a posting type from the mission's budget and the budget its event holds,
    // neither below 0.
    void PayMessageCost();
    // The keyed slot record of the action's group with the key, else the first free one, which takes the key;
    // null without one, or for a key of 190 (the free key) or more.
    CGroupSlot* FindOrClaimGroupSlot(std::uint32_t key) const;
    // Objective `objective` of the action's group takes the area with the value (remove 0), or lets it go
    // with its objective flag and its map blink; nothing without the objective or the area.
    void LinkAreaToObjective(CBattleArea* area, std::uint32_t objective, std::uint16_t value,
                             std::uint16_t remove) const;
    // The officer officerIndex names for the mask becomes the leader of its team on objective `objective`
    // of the action's group and is tagged as a target (a team-0 officer may then reach its top gauge level):
    // 1; 0 for a missing objective or officer, or an officer withdrawn, defeated, kept from specials or
    // objectives, or of a class that is no target.
    int AddOfficerToObjective(std::uint32_t officerIndex, std::uint8_t mask, std::uint32_t objective) const;

    // Saved with the event.
    std::uint8_t playerMask;
    std::uint8_t phase;
    float delayLeft;
    // Rebuilt from the entry.
    std::uint32_t type;
    std::uint8_t groupIndex;
    std::uint8_t actionIndex;
    std::uint16_t eventIndex;
    std::uint8_t officerBase;
    std::uint8_t officerCount;
    std::uint8_t entry[kEntryBytes];
};

// Makes the action of one 32-byte entry with allocation tag 43; null for an unknown type (above 255, or
// 215 to 254), a failed allocation, or an entry its class refuses. An action made here is destroyed with
// DestroyEventAction on the same allocator.
CEventAction* CreateEventAction(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                std::uint32_t groupIndex, std::uint32_t eventIndex, std::uint32_t actionIndex,
                                std::uint32_t officerBase, std::uint32_t officerCount);
// Terminate, destructor and free through the allocator; nothing for null.
void DestroyEventAction(zuno::IMemoryAllocator* allocator, CEventAction* action);
// The class name of an action type of the catalogue; null for a type the factory does not know.
const char* GetEventActionClassName(std::uint32_t type);

// ---- group counters, timers and event control ----

// Type 0: timer F1 of the group: 0 starts it counting up, 1 stops it, 2 zeroes it, 3 and 4 add and take
// F3 seconds.
class ControlGroupTimer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t timerIndex = 0;
    std::uint16_t operation = 0;
    std::uint16_t seconds = 0;
};

// Type 1: counter F1 of the group: operation 0 sets it, 1 adds (saturating).
class SetGroupCounter : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t counterIndex = 0;
    std::uint16_t operation = 0;
    std::int16_t amount = 0;
};

// Type 15: puts an event of the group back into its untriggered state.
class RearmEvent : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t targetEvent = 0;
};

// Type 13: the mission timer the HUD shows, on timer F3 of the group: mode 0 starts a countdown of F4
// seconds (sub-mode 0) or adds F4 to a shown one (sub-mode 1); 1 stops a shown one; 2 stops it (sub-mode 0);
// 3 and above resume it (sub-mode 0). Style F5 other than 1 keeps the timer shown always. 0 without the timer.
class ControlMissionTimer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t mode = 0;
    std::uint16_t subMode = 0;
    std::uint16_t timerIndex = 0;
    std::int16_t seconds = 0;
    std::uint16_t style = 0;
};

// Type 25: counter F1 := the knock-out count of the first player's officer, or the second's for mask 2.
class StorePlayerKoCount : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t counterIndex = 0;
    std::uint16_t unused = 0;
};

// Type 26: counter F1 := a random value from F2 to F3; in mode number 20 the mission's cycle byte instead,
// counting round the range.
class SetGroupCounterRandom : public CEventAction {
public:
    static constexpr std::uint16_t kCyclingMode = 20;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t counterIndex = 0;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
};

// Type 30: sets (F2 == 1) or clears mission switch F1 (P1, or P1 + 1 above 6); clearing switch 4 sets bit 7.
class SetMissionSwitch : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t bit = 0;
    std::uint16_t on = 0;
};

// Type 44: sets (F2 == 1) or clears game-state bit F1 of the progress record.
class SetProgressBit : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t bit = 0;
    std::uint16_t on = 0;
};

// Type 45: the mission's hold time := F1 milliseconds.
class SetMissionHoldTime : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    float milliseconds = 0.0f;
};

// Type 58: the health phases of officer F1: up to five percentages F2 to F6, ended by the first 0.
class SetMissionSequence : public CEventAction {
public:
    static constexpr std::uint32_t kCodes = 5;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint8_t codes[kCodes] = {};
};

// ---- messages and speech ----

// The message cost that a type that posts a text or a line takes when it runs.
inline constexpr std::int32_t kMessageCost = 2;

// Type 16: text F1 of the group's message block, its tags filled with officers F2 to F4, the party values
// and areas F5, F6, logged for F7 seconds; text 0 posts nothing. The cost is paid either way.
class PostGroupMessage : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t message = 0;
    std::uint16_t officers[3] = {};
    std::uint16_t areas[2] = {};
    std::uint16_t displayTime = 0;
    std::uint16_t partyMode = 0;
    std::uint16_t partySide0 = 0;
    std::uint16_t partySide1 = 0;
    std::uint16_t parties[3] = {};
};

// Type 193: prepares group message F1 with its officers, party values and areas as type 204 would, and
// shows it nowhere.
class FormatGroupMessage : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t message = 0;
    std::uint16_t officers[3] = {};
    std::uint16_t parties[3] = {};
    std::uint16_t areas[2] = {};
};

// Type 204: group message F1 in the battle log for P12 seconds, its tags filled with officers P2 to P4, party
// values P5 to P7 and the areas of class P8 / number P10 and class P9 / number P11 (keys above 14 name none).
// The cost is paid either way.
class PostGroupLogMessage : public CEventAction {
public:
    static constexpr std::uint16_t kMaxAreaKey = 14;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t message = 0;
    std::uint16_t officers[3] = {};
    std::uint16_t parties[3] = {};
    std::uint16_t areaClasses[2] = {};
    std::uint16_t areaNumbers[2] = {};
    std::uint16_t displayTime = 0;
};

// Type 17: officer F1 speaks line F3 of the group's speech block with its voice; in side mode (F7 == 1) an
// officer of the player's own character speaks as the player.
class OfficerSpeaksGroupLine : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t showPosition = 0;
    std::uint16_t line = 0;
    std::uint16_t style = 0;
    std::uint16_t force = 0;
    std::uint16_t noLog = 0;
    std::uint16_t sideMode = 0;
};

// Type 86: officer F1 joins (flag F3) or, with F4, leaves objective F2 of the group.
class LinkOfficerToObjective : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t objective = 0;
    std::uint16_t flag = 0;
    std::uint16_t remove = 0;
};

// Type 89: cell (F1, F2) joins objective F3 (at most 8 cells) or, with F4, leaves it; the battle map blinks
// the cell either way, and takes its blink away with the cell.
class LinkCellToObjective : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t objective = 0;
    std::uint16_t remove = 0;
};

// ---- presentation, sound and the battle's end ----

// Type 29: after F4 seconds the first player's view focuses on officer F1 (F2 == 1, locked with F3 == 1) or
// lets its focus go.
class FocusPlayerOnOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t on = 0;
    std::uint16_t lock = 0;
    float delay = 0.0f;
};

// Type 62: after the delay the mission shakes the first player's view with power F1 for F2 seconds; nothing
// (and no wait) while the presentation is off or in split play.
class StartCameraEffect : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t effect = 0;
    float time = 0.0f;
    float delay = 0.0f;
};

// Type 97: after the delay plays sound F1: bank (F1 >> 7) & 0xFF, id F1 & 0x7F.
class PlaySound : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t sound = 0;
    float delay = 0.0f;
};

// Type 98: the battle ends around officer F1: play holds, deployed officers withdraw, voices stop, and the
// host tells its peer.
class EndBattleOnOfficer : public CEventAction {
public:
    static constexpr std::int32_t kNetCommandBattleEnd = 2;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
};

// ---- types that have no effect when run (the event still counts them as run) ----

// Type 24: keeps P2 to P7 and P1.
class DataOnly24 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t values[6] = {};
    std::uint16_t first = 0;
};

class Inert33 : public CEventAction {};

// Type 36: runs on officer 0 with an empty Apply.
class DataOnly36 : public CEventAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 47: waits P2 sixtieths, then applies nothing to officer P1.
class Inert47 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t officerIndex = 0;
    float delay = 0.0f;
};

class DataOnly48 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t value = 0;
};

// Types 49 and 52: never finish a wait (they never start one).
class Inert49 : public CEventAction {
public:
    int Tick(float step) override;
};

class Inert52 : public CEventAction {
public:
    int Tick(float step) override;
};

// Type 53: only takes the player mask.
class Inert53 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t value = 0;
};

// Type 59: only takes the player mask.
class Inert59 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t values[5] = {};
};

class DataOnly69 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t value = 0;
    float firstDelay = 0.0f;
    float secondDelay = 0.0f;
};

class DataOnly74 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t values[2] = {};
};

// ---- officer settings ----

// Type 3: officer F1 changes to team F2.
class SetOfficerTeam : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t team = 0;
};

// Type 4: extended bit F2 (0..63) of officer F1 set (F3 == 1) in set A (F4 != 0) or B, or cleared in B and,
// with F4, in A; some bits carry side effects on the officer, its squads and its units.
class SetOfficerExtFlag : public CEventAction {
public:
    static constexpr std::uint32_t kBits = 64;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t bit = 0;
    std::uint16_t set = 0;
    std::uint16_t setSelector = 0;
};

// Type 5: officer F1's troops gain or lose F4 percent (-50..100) of their strength or health: mode F2 == 1
// the own squad (selector F3 == 1 leaves a member-tracked one alone), otherwise every squad of the ring.
class ChangeOfficerHealth : public CEventAction {
public:
    static constexpr std::int32_t kLowestPercent = -50;
    static constexpr std::int32_t kHighestPercent = 100;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t mode = 0;
    std::uint16_t selector = 0;
    std::int32_t percent = 0;
};

// Squad strength changes by p percent of its maximum (at least 1), its reserve by p percent of its total
// (within the reserve's cap, at least the members left).
void ScaleSquadStrength(CSquad& squad, std::int32_t percent);
// Every member of a member-tracked squad that stands with its unit gains p percent of its maximum health
// (within 1 and its maximum); the squad's strength or reserve follows.
void ScaleTrackedMembersHealth(CSquad& squad, std::int32_t percent);

// Type 6: officer F1's mood class := F2 (the squads' damage formula and the units' grade follow it).
class SetOfficerBehaviour : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t value = 0;
};

// Type 7: every squad of officer F1 takes F3 percent (at most 800) as its damage-taken rate (F2 != 0) or
// its damage-dealt rate.
class SetOfficerSquadRate : public CEventAction {
public:
    static constexpr std::uint16_t kMaxPercent = 800;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t selector = 0;
    std::uint16_t percent = 0;
};

// Type 9: officer F1 takes behaviour F2, leaving its leader and its orders.
class SetOfficerRole : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t role = 0;
};

// Type 10: officer F1 goes after officer F2 (the first player's for the placeholder) under a movement order;
// officers that hold, halt or keep an area refuse, and a follower of behaviour 5 follows only its own team.
class SetOfficerLeader : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint32_t leaderIndex = 0;

protected:
    // The table entry F2 names (entry 0 past the table); null without a roster.
    COfficer* NamedLeader() const;
};

// Type 38: as type 10, then the movement order's mode: F3 == 1 move bit B, else A.
class SetOfficerLeaderWithMode : public SetOfficerLeader {
public:
    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint16_t mode = 0;
};

// Type 20: after P3 sixtieths officer F1 appears (F2 == 0), begins its retreat (2) or withdraws (any other).
class DeployOrWithdrawOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t operation = 0;
    float delay = 0.0f;
};

// Type 41: officer F1's movement bits cleared.
class ClearOfficerRouteMode : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
};

// Type 54: an online battle holds play and ends, officer F1 withdrawing with F2 == 1; the action waits a
// second there (none offline), and for an F2 other than 0 or 1 it keeps waiting.
class WithdrawOfficerOnline : public CEventAction {
public:
    static constexpr float kOnlineDelay = 1.0f;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t withdrawMode = 0;
    std::uint16_t unused = 0;
    float delay = 0.0f;
};

// Type 64: officer F1 casts an officer effect of kind F2: 0 on cell (F3, F4), 1 on officer F5 while it is on
// the field, 2 on the flagged areas, 3 over the whole field; row F7, size class F6 and the overrides.
class GrantOfficerEffect : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t kind = 0;
    std::uint16_t targetX = 0;
    std::uint16_t targetZ = 0;
    std::uint32_t secondOfficer = 0;
    std::uint16_t sizeClass = 0;
    std::uint16_t row = 0;
    float endValue = 0.0f;
    std::uint16_t spread = 0;
    float volleyInterval = 0.0f;
    float volleyJitter = 0.0f;
    std::uint8_t volleySize = 0;
    std::uint16_t fourVolleys = 0;
};

// Type 79: a stance order for officer F1: stance F2 for its own body (F3 == 1) or its members, facing code F4
// (eighths of a turn; 8: no direction), anchor (F5, F7).
class SetOfficerFacing : public CEventAction {
public:
    static constexpr std::uint16_t kNoDirection = 8;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t value = 0;
    std::uint16_t slot = 0;
    std::uint16_t direction = 0;
    std::uint16_t anchorX = 0;
    std::uint16_t unused = 0;
    std::uint16_t anchorZ = 0;
};

// Type 80: the unit of officer F1's own body gets the white fade and its slow finisher.
class CueOfficerUnit : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
};

// Type 84: for each playing player whose officer's body stands with its unit: F1 == 1 sets extended bit 46,
// 2 clears it, 0 settles the unit's special gauge on its shown value; the body is flagged for a refresh.
class SetPlayerOfficersExtFlag46 : public CEventAction {
public:
    static constexpr std::uint32_t kBit = 46;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t operation = 0;
};

// Type 90: officer F1's unit tag := F2 (its body takes it at its next controller update).
class SetOfficerUnitValue : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint8_t value = 0;
};

// Type 93: area-effect request F1 (flags F2 == 1, F3 == 1, value F4) for the first player, and the second in
// two-player play.
class QueuePlayerRequest : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t request = 0;
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t value = 0;
};

// Type 100: officer F1's four event bytes := the low bytes of P2 to P5.
class SetOfficerTuningBytes : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint8_t bytes[4] = {};
};


// Type 206: `count` props of kind `propType` on a ring around officer F1's squad leader unit.
class SpawnPropsAtOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t propType = 0;
    std::uint16_t count = 0;
};

// ---- outcome requests, music, event camera and scenes, notices, player controller events ----

// Type 18: asks the outcome request queue for progress value pair F1 (kind 1; its flag is F2 != 1).
class QueueOutcomeRequest : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t value = 0;
    std::uint16_t flag = 0;
};

// Type 42: asks the outcome request queue for event scene F1 (kind 0; its flag is F2 != 0).
class QueueOutcomeRequestZero : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t value = 0;
    std::uint16_t flag = 0;
};

// Type 28: after the delay stops the music (F4 == 1), restarts track F1 when it already plays, or plays it
// (the override track when one is set) with fade variant F2.
class PlayMusic : public CEventAction {
public:
    static constexpr std::uint32_t kStopFadeMs = 2000;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t track = 0;
    std::uint16_t fade = 0;
    float delay = 0.0f;
    std::uint16_t stop = 0;
};

// Type 32: the local player's view flies to eye A looking at B over P8 sixtieths, holds P9 sixtieths and
// returns; play holds unless P13, and the battle's sounds quieten unless P12 == 1.
class RequestEventCamera : public CEventAction {
public:
    static constexpr std::int32_t kRequestPriority = 137;
    // The camera set's flag of a running event camera.
    static constexpr std::uint32_t kCameraSetEventFlag = 0x100;
    // The battle sounds an event camera fades out.
    static constexpr std::int32_t kFirstQuietSound = 9;
    static constexpr std::int32_t kLastQuietSound = 63;
    static constexpr float kQuietFadeTime = 30.0f;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    float eye[4] = {};
    float target[4] = {};
    std::uint16_t unusedValue = 0;
    float flyTime = 0.0f;
    float holdTime = 0.0f;
    float unusedTime = 0.0f;
    std::uint32_t unusedWord = 0;
    std::uint32_t keepSounds = 0;
    std::uint32_t keepPlay = 0;
};

// Type 46: starts loading event scene F1 over the battle, except in two-player play.
class StartEventScene : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t scene = 0;
    std::uint8_t variant = 0;
    std::uint16_t unused = 0;
};

// Type 55: after the delay the HUD tells of collection entry F1 once, and the entry is marked seen.
class UnlockCollectionEntry : public CEventAction {
public:
    static constexpr std::int32_t kUnlockNoticeKind = 3;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t collectionEntry = 0;
    float delay = 0.0f;
};

// Type 66: the notice box shows mission notice F1 for F3 sixtieths (0: until closed) or, with F2 != 1,
// closes; with F4 == 1 only once per collection entry F5.
class ShowNotice : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t text = 0;
    std::uint16_t show = 0;
    std::uint16_t time = 0;
    std::uint16_t entryMode = 0;
    std::uint16_t collectionEntry = 0;
    std::uint16_t colourMode = 0;
    std::uint16_t colourSlots[2] = {};
};

// Type 92: after the delay raises controller event F1 (not 0 or 4) for the players whose officer is down.
class RaisePlayerControllerEvent : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t event = 0;
    float delay = 0.0f;
};

// ---- player goals and objectives ----

// Type 31: player slot F1's goal := mission text F2 with officers F3 to F6 and numbers F10 to F13 filled in;
// a running mission also logs the goal announcement, and the player's marks are cleared.
class SetPlayerGoal : public CEventAction {
public:
    static constexpr std::uint32_t kTextEntries = 128;
    static constexpr std::uint32_t kAnnounceText = 44;
    static constexpr std::uint32_t kSecondAnnounceText = 45;
    static constexpr float kAnnounceTime = 2.0f;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t player = 0;
    std::uint16_t text = 0;
    std::uint16_t officers[4] = {};
    std::uint16_t areas[3] = {};
    std::uint16_t numbers[4] = {};
};

// Type 65: group message F1 with objective F2 of the group: operation F3 starts it (map marks, log line,
// panel entry, banner), 2 achieves it, 3 fails it, 4 removes it; its state becomes F3 in any case.
class ControlObjective : public CEventAction {
public:
    static constexpr std::uint8_t kStarted = 1;
    static constexpr std::uint8_t kAchieved = 2;
    static constexpr std::uint8_t kFailed = 3;
    static constexpr std::uint8_t kRemoved = 4;
    static constexpr std::uint32_t kBannerNew = 2;
    static constexpr std::uint32_t kBannerAchieved = 3;
    static constexpr std::uint32_t kBannerFailed = 4;
    static constexpr float kHoldSeconds = 2.0f;
    static constexpr float kLogTime = 2.0f;
    static constexpr std::uint16_t kNoAnnouncer = 300;
    static constexpr std::uint8_t kColours = 16;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t message = 0;
    std::uint16_t objective = 0;
    std::uint16_t operation = 0;
    std::uint16_t officers[3] = {};
    std::uint16_t parties[3] = {};
    std::uint16_t areas[2] = {};
    std::uint16_t markSwitch = 0;
    std::uint16_t markColours[4] = {};
};

// Type 96: officer F8 announces objective F2 again with group message F1; the objective is started.
class RepostObjective : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t message = 0;
    std::uint16_t objective = 0;
    std::uint16_t officers[3] = {};
    std::uint16_t parties[3] = {};
    std::uint16_t areas[2] = {};
    std::uint16_t poster = 0;
};

// Type 165: group message P1 starts objective P3 of the group in place of objective P2, which is retired
// (state 5) while it is still open; the new one takes over the retired one's leaders.
class ReplaceObjectiveWithMessage : public CEventAction {
public:
    static constexpr std::uint8_t kReplaced = 5;
    static constexpr std::uint32_t kBannerReplaced = 5;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t message = 0;
    std::uint16_t retired = 0;
    std::uint16_t objective = 0;
    std::uint16_t officers[3] = {};
    std::uint16_t parties[3] = {};
    std::uint16_t areas[2] = {};
    std::uint16_t markSwitch = 0;
    std::uint16_t markColours[4] = {};
};

// Type 205: group message P1 with objective P2 of the group: operation P3 = 1 starts it, 2 achieves it, 3
// fails it and 4 removes it whatever its state; any other P3 only becomes its state. The message cost is paid.
class SetObjectiveStateWithMessage : public CEventAction {
public:
    static constexpr std::uint16_t kMaxAreaKey = 14;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t message = 0;
    std::uint16_t objective = 0;
    std::uint16_t operation = 0;
    std::uint16_t officers[2] = {};
    std::uint16_t party = 0;
    std::uint16_t areaClasses[2] = {};
    std::uint16_t areaNumbers[2] = {};
    std::uint16_t markSwitch = 0;
    std::uint16_t markColours[4] = {};
};

// Type 135: the area of key P1 joins objective P3 of the group with value P2, or leaves it (P4).
class LinkAreaToGroupObjective : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t value = 0;
    std::uint16_t objective = 0;
    std::uint16_t remove = 0;
};

// Type 173: every area team P1 owns (neutral ones aside) joins objective P2 with the team as its value, or
// leaves it.
class LinkTeamAreasToGroupObjective : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team = 0;
    std::uint16_t objective = 0;
    std::uint16_t remove = 0;
};

// Type 187: officer P3 (with P2 == 1) leads its team on objective P1 of the group; when it is not taken and
// P4 == 1, officer P5 does.
class AddOfficerToGroupObjective : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t objective = 0;
    std::uint16_t tryFirst = 0;
    std::uint32_t firstIndex = 0;
    std::uint16_t secondOn = 0;
    std::uint32_t secondIndex = 0;
};

// Type 200: the area of class P1 and number P2 joins objective P4 with value P3, or leaves it (P5).
class LinkAreaPairToGroupObjective : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaClass = 0;
    std::int16_t areaNumber = 0;
    std::uint16_t value = 0;
    std::uint16_t objective = 0;
    std::uint16_t remove = 0;
};

// Type 189: officer P1 joins the keyed slot of objective id P2 with flag P3 == 1, or leaves it (P4).
class LinkOfficerToObjectiveSlot : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t objectiveId = 0;
    std::uint16_t flag = 0;
    std::uint16_t remove = 0;
};

// Type 190: the area of key P1 joins the keyed slot of objective id P3 with value P2, or leaves it (P4).
class LinkAreaToObjectiveSlot : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t value = 0;
    std::uint16_t objectiveId = 0;
    std::uint16_t remove = 0;
};

// Type 191: cell (P1, P2) joins the keyed slot of objective id P3 (at most 8 cells), or leaves it (P4).
class LinkCellToObjectiveSlot : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t objectiveId = 0;
    std::uint16_t remove = 0;
};

// Notice codes of the players' officers for their objectives: completed elsewhere, new, done.
inline constexpr std::uint8_t kObjectiveNoticeOther = 1;
inline constexpr std::uint8_t kObjectiveNoticeNew = 2;
inline constexpr std::uint8_t kObjectiveNoticeDone = 3;
inline constexpr float kObjectiveNoticeSeconds = 10.0f;
// The notice with the code on the local player's officer online; offline on player 0's, and player 1's too
// in two-player play.
void NotifyObjectivePlayers(std::uint8_t code);

// Type 192: the keyed slot of objective id P1 turns done (P2 != 0) or active, its state never going down;
// an activated one tells the players.
class SetObjectiveSlotState : public CEventAction {
public:
    static constexpr std::uint8_t kActive = 1;
    static constexpr std::uint8_t kDone = 2;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t objectiveId = 0;
    std::uint16_t done = 0;
};

// Type 153: objective id P1 is reported complete: its keyed slot turns done when the progress record has the
// objective enabled, the players are told, and the outcome queue gets a kind-2 request. Ids of 190 or more
// are refused.
class CompleteObjectiveSlot : public CEventAction {
public:
    static constexpr std::int32_t kRequestObjective = 2;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t objectiveId = 0;
};

// Copies text into output (bytes long, always ended), replacing each "%s" by the display name of the next of
// four officers and each "%d" by the next of four numbers, in the order they appear; a fifth of a kind or a
// missing officer ends the replacement, the rest of the text staying as it is.
void FormatActionPlaceholders(char* output, std::size_t bytes, const char* text,
                              const COfficer* const (&officers)[4], const std::int32_t (&numbers)[4]);

// ---- officer speech and battle situation messages ----

// Type 14: officer F1 says its battle message of column F2 in the speech window.
class OfficerSaysBattleMessage : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t column = 0;
    std::uint16_t showPosition = 0;
    std::uint16_t value4 = 0;
    std::uint16_t force = 0;
    std::uint16_t noLog = 0;
    std::uint16_t value7 = 0;
};

// Type 109: officer P4 speaks line P3 of the group's speech block when the speaker of row P1 is (P2 != 0) or
// is not (P2 == 0) of the first player's faction; name and portrait may be overridden.
class OfficerSpeech : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t speakerRow = 0;
    std::uint16_t sideTest = 0;
    std::uint16_t line = 0;
    std::uint16_t officerIndex = 0;
    std::uint16_t showPosition = 0;
    std::uint16_t style = 0;
    std::uint16_t force = 0;
    std::uint16_t noLog = 0;
    std::uint16_t nameOverride = 0;
    std::uint16_t nameIndex = 0;
    std::uint16_t portraitOverride = 0;
    std::uint16_t portrait = 0;
};

// Type 177: a battle situation message generator of kind P1 (2 an officer, 3 an area, 14 two officers) is
// made and queued; never on an online guest.
class RaiseBattleMessage : public CEventAction {
public:
    static constexpr std::uint16_t kKindOfficer = 2;
    static constexpr std::uint16_t kKindArea = 3;
    static constexpr std::uint16_t kKindTwoOfficers = 14;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t kind = 0;
    std::uint16_t flagC = 0;
    std::uint16_t flagD = 0;
    std::uint16_t officerIndex = 0;
    std::uint16_t secondOfficer = 0;
    std::uint16_t areaKey = 0;
    std::uint16_t flagF = 0;
    std::uint16_t flagE = 0;
};
