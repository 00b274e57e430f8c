/*
 * Turns a raw event entry into an action object and supplies the shared behaviour of all actions.
 * CreateEventAction reads the type from the entry, checks that it has a name, takes size and
 * constructor from a compile-time table, then fills in the fields before calling Init. Derived
 * classes build on the helpers here: parameters come from the copied entry, while groups, areas
 * and officers are looked up through the current mission and roster. A delayed action stores its
 * mask and delay, and is either ticked at once or handed to the mission. DestroyEventAction ends
 * what CreateEventAction made.
 */
#include "game/event/event_action.h"

#include <cstring>
#include <new>

#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action_allegiance.h"
#include "game/event/event_action_gate.h"
#include "game/event/event_action_map.h"
#include "game/event/event_action_battle_state.h"
#include "game/event/event_action_mark.h"
#include "game/event/event_action_officer_move.h"
#include "game/event/event_action_officer_route.h"
#include "game/event/event_action_officer_settings.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

namespace {

// The class name of every action type 0 to 214, by type.
constexpr const char* kActionClassNames[CEventAction::kLastClassType + 1] = {
    "ControlGroupTimer",
    "SetGroupCounter",
    "SetGateState",
    "SetOfficerTeam",
    "SetOfficerExtFlag",
    "ChangeOfficerHealth",
    "SetOfficerBehaviour",
    "SetOfficerSquadRate",
    "RelocateSquadsAtCell",
    "SetOfficerRole",
    "SetOfficerLeader",
    "PlaceOfficerInBlock",
    "MarkOfficer",
    "ControlMissionTimer",
    "OfficerSaysBattleMessage",
    "RearmEvent",
    "PostGroupMessage",
    "OfficerSpeaksGroupLine",
    "QueueOutcomeRequest",
    "ReactivateOfficerSquads",
    "DeployOrWithdrawOfficer",
    "DeployTeamInRect",
    "MoveOfficerToCell",
    "ScatterSquadsFromBlock",
    "DataOnly24",
    "StorePlayerKoCount",
    "SetGroupCounterRandom",
    "StartStageCountdown",
    "PlayMusic",
    "FocusPlayerOnOfficer",
    "SetMissionSwitch",
    "SetPlayerGoal",
    "RequestEventCamera",
    "Inert33",
    "CommandMapObjectsInRect",
    "SwitchMapObjectsInRect",
    "DataOnly36",
    "PlaceOfficerAtCell",
    "SetOfficerLeaderWithMode",
    "PlaceOfficerInBlockWithMode",
    "PlaceOfficerAtCellWithMode",
    "ClearOfficerRouteMode",
    "QueueOutcomeRequestZero",
    "AlertCell",
    "SetProgressBit",
    "SetMissionHoldTime",
    "StartEventScene",
    "Inert47",
    "DataOnly48",
    "Inert49",
    "NoOp50",
    "NoOp51",
    "Inert52",
    "Inert53",
    "WithdrawOfficerOnline",
    "UnlockCollectionEntry",
    "ChangeAreaOwner",
    "SetMapObjectsDisplayInRect",
    "SetMissionSequence",
    "Inert59",
    "RestoreArea",
    "ReleaseArea",
    "StartCameraEffect",
    "SetAreaFlag",
    "GrantOfficerEffect",
    "ControlObjective",
    "ShowNotice",
    "ReactivateOfficer",
    "BlinkArea",
    "DataOnly69",
    "SetStageEffectSlot",
    "SetMapObjectsDisplayByKey",
    "FlagArea8",
    "FlagRandomArea8",
    "DataOnly74",
    "MoveOfficerToArea",
    "MoveOfficerToRandomArea",
    "PlaceOfficerAtPoint",
    "NoOp78",
    "SetOfficerFacing",
    "CueOfficerUnit",
    "SendOfficerToArea",
    "SendOfficerToAreaWithMode",
    "SetMapObjectsDisplayInRectByType",
    "SetPlayerOfficersExtFlag46",
    "ClearAllAreaFlag8",
    "LinkOfficerToObjective",
    "WatchAndBlinkArea",
    "SetMapPoint",
    "LinkCellToObjective",
    "SetOfficerUnitValue",
    "CommandMapObjectsByKey",
    "RaisePlayerControllerEvent",
    "QueuePlayerRequest",
    "ClearTeamAreasFlag8",
    "SetMapLayer",
    "RepostObjective",
    "PlaySound",
    "EndBattleOnOfficer",
    "SetCommanderStateByIndex",
    "SetOfficerTuningBytes",
    "SetAreaEventBytes",
    "SetRosterValue",
    "ForceMapMode",
    "SetOfficerUnitByteA",
    "GuideOfficer",
    "SetOfficerExtFlag21",
    "SetStageSwitch",
    "SetGateStateWithMark",
    "OfficerSpeech",
    "DataOnly110",
    "ReturnOfficerToSquad",
    "MarkOfficerCell",
    "MarkOrUnblinkOfficer",
    "BlinkCellWithMark",
    "BlinkOrUnblinkCellWithMark",
    "AlertAreaEvent",
    "WatchAreaEvent",
    "MakeOfficerAllyFollower",
    "RaiseOfficerWeight",
    "SendTaggedOfficersToArea",
    "RegroupOfficerAtAllyBase",
    "NoOp122",
    "RetreatOfficerToArea",
    "DefectOfficersToAlly",
    "ClearOfficerEffects",
    "FlagOfficerSquadLeader",
    "SetRosterCounter",
    "NoOp128",
    "SetOfficerSquadPace",
    "SetOfficerLinkByte",
    "SetOfficerSpeechByte",
    "AddPlayerTargetOfficer",
    "AddPlayerTargetArea",
    "AddPlayerTargetCell",
    "LinkAreaToGroupObjective",
    "SetRosterCounterFromCode",
    "RefreshKeyedMapObjects",
    "NoOp138",
    "BlinkOrUnblinkOfficer",
    "BlinkCellEndless",
    "DataOnly141",
    "MoveOfficerToPoint",
    "SetOfficerTagA",
    "UnlockMainArea",
    "SetCommanderStateIfAreaLost",
    "SetOfficerTagB",
    "SetOfficerStageByte",
    "SetCommanderFlagBit",
    "SetOfficerExtFlag29",
    "FlagAreaBit7",
    "NoOp151",
    "NoOp152",
    "CompleteObjectiveSlot",
    "SetPlayerFocusOfficer",
    "SetGroupResult",
    "SetOpenCounter",
    "SetOfficerScriptFlag",
    "SetEventFlagBit",
    "SetOfficerRoute",
    "SetOfficerRouteWithMode",
    "DataOnly161",
    "DataOnly162",
    "BlinkStagePoint",
    "BlinkStagePointEndless",
    "ReplaceObjectiveWithMessage",
    "SetOfficerEscortDelayed",
    "MoveOfficerNearOfficer",
    "MoveOfficerNearArea",
    "MoveOfficerToAreaOfClass",
    "DataOnly170",
    "DataOnly171",
    "DataOnly172",
    "LinkTeamAreasToGroupObjective",
    "SetCommanderState",
    "BlinkAreasOfTeam",
    "BlinkOfficersOfTeam",
    "RaiseBattleMessage",
    "ChangeAreaOwners",
    "ChangeOfficerTeams",
    "SetOfficerGuard",
    "SetOfficerLevel",
    "SetOfficerBehaviourBytes",
    "SetOfficerUnitByteB",
    "SetAreaGatesState",
    "PromoteOfficer",
    "SetOfficerSquadValues",
    "AddOfficerToGroupObjective",
    "SetProgressFlagByte",
    "LinkOfficerToObjectiveSlot",
    "LinkAreaToObjectiveSlot",
    "LinkCellToObjectiveSlot",
    "SetObjectiveSlotState",
    "FormatGroupMessage",
    "EscortOfficersInRect",
    "WithdrawOfficerOnlineAndWait",
    "PlayBattleMusic",
    "FlagOfficerSquadLeaderB",
    "DataOnly198",
    "AlertAreaByPair",
    "LinkAreaPairToGroupObjective",
    "SendOfficerToAreaByPair",
    "SendOfficerToAreaByPairWithMode",
    "MoveOfficerToOfficerCell",
    "PostGroupLogMessage",
    "SetObjectiveStateWithMessage",
    "SpawnPropsAtOfficer",
    "OrderSquadsInRect",
    "SetMapZoneIcon",
    "SetMapBlockRectIcon",
    "SetMapPairIcon",
    "ClearOfficerExtraByte",
    "SetOfficerEventWord",
    "SetMapPointerIcon",
    "ClearOfficerHold",
};
// Kept apart from the array above, which ends at kLastClassType; the types between the two have no
// name and are refused.
constexpr const char* kNoOpClassName = "NoOp255";

// The class of every type whose behaviour is built: its size and how it is made in memory. Every other
// known type is the base itself.
struct SActionClass {
    // CreateEventAction allocates this many bytes, so it must belong to the same class as
    // construct; ClassOf takes both from one type.
    std::size_t size;
    CEventAction* (*construct)(void* memory);
};

// Builds the object in memory the caller supplies, which must be large enough and suitably aligned
// for T. DestroyEventAction later frees the base pointer returned here, so CEventAction has to lie
// at the start of every derived object.
template <class T>
CEventAction* Construct(void* memory) {
    return ::new (memory) T();
}

// Ties size and constructor to a single T, so a row cannot pair the size of one class with the
// constructor of another.
template <class T>
constexpr SActionClass ClassOf() {
    return {sizeof(T), &Construct<T>};
}

// Indexed directly by type code, with kNoOpType as the last valid index. The table does no range
// check; GetEventActionClassName has to accept a type before it is used here.
struct SActionTable {
    SActionClass classes[CEventAction::kNoOpType + 1];

    constexpr SActionTable() : classes{} {
        // Every row first gets the base class, so no constructor pointer is ever null. A type
        // without its own row below then yields an action whose Execute and Tick simply answer 1.
        for (SActionClass& entry : classes) entry = ClassOf<CEventAction>();
        // Each index is the type code stored in the entry and must match the position in
        // kActionClassNames: index 16, for example, is PostGroupMessage in both tables.
        classes[0] = ClassOf<ControlGroupTimer>();
        classes[1] = ClassOf<SetGroupCounter>();
        classes[2] = ClassOf<SetGateState>();
        classes[3] = ClassOf<SetOfficerTeam>();
        classes[4] = ClassOf<SetOfficerExtFlag>();
        classes[5] = ClassOf<ChangeOfficerHealth>();
        classes[6] = ClassOf<SetOfficerBehaviour>();
        classes[7] = ClassOf<SetOfficerSquadRate>();
        classes[8] = ClassOf<RelocateSquadsAtCell>();
        classes[9] = ClassOf<SetOfficerRole>();
        classes[10] = ClassOf<SetOfficerLeader>();
        classes[11] = ClassOf<PlaceOfficerInBlock>();
        classes[12] = ClassOf<MarkOfficer>();
        classes[13] = ClassOf<ControlMissionTimer>();
        // Types 14, 16, 17 and 109 are also listed in IsMessageAction of the task queue, which
        // charges them to the message budget. Moving one of these classes to another code means
        // changing that list too.
        classes[14] = ClassOf<OfficerSaysBattleMessage>();
        classes[15] = ClassOf<RearmEvent>();
        classes[16] = ClassOf<PostGroupMessage>();
        classes[17] = ClassOf<OfficerSpeaksGroupLine>();
        classes[18] = ClassOf<QueueOutcomeRequest>();
        classes[19] = ClassOf<ReactivateOfficerSquads>();
        classes[20] = ClassOf<DeployOrWithdrawOfficer>();
        classes[21] = ClassOf<DeployTeamInRect>();
        classes[22] = ClassOf<MoveOfficerToCell>();
        classes[23] = ClassOf<ScatterSquadsFromBlock>();
        classes[24] = ClassOf<DataOnly24>();
        classes[25] = ClassOf<StorePlayerKoCount>();
        classes[26] = ClassOf<SetGroupCounterRandom>();
        classes[27] = ClassOf<StartStageCountdown>();
        classes[28] = ClassOf<PlayMusic>();
        classes[29] = ClassOf<FocusPlayerOnOfficer>();
        classes[30] = ClassOf<SetMissionSwitch>();
        classes[31] = ClassOf<SetPlayerGoal>();
        classes[32] = ClassOf<RequestEventCamera>();
        classes[33] = ClassOf<Inert33>();
        classes[34] = ClassOf<CommandMapObjectsInRect>();
        classes[35] = ClassOf<SwitchMapObjectsInRect>();
        classes[36] = ClassOf<DataOnly36>();
        classes[37] = ClassOf<PlaceOfficerAtCell>();
        classes[38] = ClassOf<SetOfficerLeaderWithMode>();
        classes[39] = ClassOf<PlaceOfficerInBlockWithMode>();
        classes[40] = ClassOf<PlaceOfficerAtCellWithMode>();
        classes[41] = ClassOf<ClearOfficerRouteMode>();
        classes[42] = ClassOf<QueueOutcomeRequestZero>();
        classes[43] = ClassOf<AlertCell>();
        classes[44] = ClassOf<SetProgressBit>();
        classes[45] = ClassOf<SetMissionHoldTime>();
        classes[46] = ClassOf<StartEventScene>();
        classes[47] = ClassOf<Inert47>();
        classes[48] = ClassOf<DataOnly48>();
        classes[49] = ClassOf<Inert49>();
        // Types 50 and 51 have no row, so they stay the plain base. The same holds for 78, 122,
        // 128 and 138.
        classes[52] = ClassOf<Inert52>();
        classes[53] = ClassOf<Inert53>();
        classes[54] = ClassOf<WithdrawOfficerOnline>();
        classes[55] = ClassOf<UnlockCollectionEntry>();
        classes[56] = ClassOf<ChangeAreaOwner>();
        classes[57] = ClassOf<SetMapObjectsDisplayInRect>();
        classes[58] = ClassOf<SetMissionSequence>();
        classes[59] = ClassOf<Inert59>();
        classes[60] = ClassOf<RestoreArea>();
        classes[61] = ClassOf<ReleaseArea>();
        classes[62] = ClassOf<StartCameraEffect>();
        classes[63] = ClassOf<SetAreaFlag>();
        classes[64] = ClassOf<GrantOfficerEffect>();
        classes[65] = ClassOf<ControlObjective>();
        classes[66] = ClassOf<ShowNotice>();
        classes[67] = ClassOf<ReactivateOfficer>();
        classes[68] = ClassOf<BlinkArea>();
        classes[69] = ClassOf<DataOnly69>();
        classes[70] = ClassOf<SetStageEffectSlot>();
        classes[71] = ClassOf<SetMapObjectsDisplayByKey>();
        classes[72] = ClassOf<FlagArea8>();
        classes[73] = ClassOf<FlagRandomArea8>();
        classes[74] = ClassOf<DataOnly74>();
        classes[75] = ClassOf<MoveOfficerToArea>();
        classes[76] = ClassOf<MoveOfficerToRandomArea>();
        classes[77] = ClassOf<PlaceOfficerAtPoint>();
        classes[79] = ClassOf<SetOfficerFacing>();
        classes[80] = ClassOf<CueOfficerUnit>();
        classes[81] = ClassOf<SendOfficerToArea>();
        classes[82] = ClassOf<SendOfficerToAreaWithMode>();
        classes[83] = ClassOf<SetMapObjectsDisplayInRectByType>();
        classes[84] = ClassOf<SetPlayerOfficersExtFlag46>();
        classes[85] = ClassOf<ClearAllAreaFlag8>();
        classes[86] = ClassOf<LinkOfficerToObjective>();
        classes[87] = ClassOf<WatchAndBlinkArea>();
        classes[88] = ClassOf<SetMapPoint>();
        classes[89] = ClassOf<LinkCellToObjective>();
        classes[90] = ClassOf<SetOfficerUnitValue>();
        classes[91] = ClassOf<CommandMapObjectsByKey>();
        classes[92] = ClassOf<RaisePlayerControllerEvent>();
        classes[93] = ClassOf<QueuePlayerRequest>();
        classes[94] = ClassOf<ClearTeamAreasFlag8>();
        classes[95] = ClassOf<SetMapLayer>();
        classes[96] = ClassOf<RepostObjective>();
        classes[97] = ClassOf<PlaySound>();
        classes[98] = ClassOf<EndBattleOnOfficer>();
        classes[99] = ClassOf<SetCommanderStateByIndex>();
        classes[100] = ClassOf<SetOfficerTuningBytes>();
        classes[101] = ClassOf<SetAreaEventBytes>();
        classes[102] = ClassOf<SetRosterValue>();
        classes[103] = ClassOf<ForceMapMode>();
        classes[104] = ClassOf<SetOfficerUnitByteA>();
        classes[105] = ClassOf<GuideOfficer>();
        classes[106] = ClassOf<SetOfficerExtFlag21>();
        classes[107] = ClassOf<SetStageSwitch>();
        classes[108] = ClassOf<SetGateStateWithMark>();
        // The fourth of the message types, far from the other three: queueing an event with this
        // action offline adds 2 to the message budget.
        classes[109] = ClassOf<OfficerSpeech>();
        classes[110] = ClassOf<DataOnly110>();
        classes[111] = ClassOf<ReturnOfficerToSquad>();
        classes[112] = ClassOf<MarkOfficerCell>();
        classes[113] = ClassOf<MarkOrUnblinkOfficer>();
        classes[114] = ClassOf<BlinkCellWithMark>();
        classes[115] = ClassOf<BlinkOrUnblinkCellWithMark>();
        classes[116] = ClassOf<AlertAreaEvent>();
        classes[117] = ClassOf<WatchAreaEvent>();
        classes[118] = ClassOf<MakeOfficerAllyFollower>();
        classes[119] = ClassOf<RaiseOfficerWeight>();
        classes[120] = ClassOf<SendTaggedOfficersToArea>();
        classes[121] = ClassOf<RegroupOfficerAtAllyBase>();
        classes[123] = ClassOf<RetreatOfficerToArea>();
        classes[124] = ClassOf<DefectOfficersToAlly>();
        classes[125] = ClassOf<ClearOfficerEffects>();
        classes[126] = ClassOf<FlagOfficerSquadLeader>();
        classes[127] = ClassOf<SetRosterCounter>();
        classes[129] = ClassOf<SetOfficerSquadPace>();
        classes[130] = ClassOf<SetOfficerLinkByte>();
        classes[131] = ClassOf<SetOfficerSpeechByte>();
        classes[132] = ClassOf<AddPlayerTargetOfficer>();
        classes[133] = ClassOf<AddPlayerTargetArea>();
        classes[134] = ClassOf<AddPlayerTargetCell>();
        classes[135] = ClassOf<LinkAreaToGroupObjective>();
        classes[136] = ClassOf<SetRosterCounterFromCode>();
        classes[137] = ClassOf<RefreshKeyedMapObjects>();
        classes[139] = ClassOf<BlinkOrUnblinkOfficer>();
        classes[140] = ClassOf<BlinkCellEndless>();
        classes[141] = ClassOf<DataOnly141>();
        classes[142] = ClassOf<MoveOfficerToPoint>();
        classes[143] = ClassOf<SetOfficerTagA>();
        classes[144] = ClassOf<UnlockMainArea>();
        classes[145] = ClassOf<SetCommanderStateIfAreaLost>();
        classes[146] = ClassOf<SetOfficerTagB>();
        classes[147] = ClassOf<SetOfficerStageByte>();
        classes[148] = ClassOf<SetCommanderFlagBit>();
        classes[149] = ClassOf<SetOfficerExtFlag29>();
        classes[150] = ClassOf<FlagAreaBit7>();
        // Unlike 50 or 78, types 151 and 152 have classes of their own despite the similar names,
        // so they are not the plain base.
        classes[151] = ClassOf<NoOp151>();
        classes[152] = ClassOf<NoOp152>();
        classes[153] = ClassOf<CompleteObjectiveSlot>();
        classes[154] = ClassOf<SetPlayerFocusOfficer>();
        classes[155] = ClassOf<SetGroupResult>();
        classes[156] = ClassOf<SetOpenCounter>();
        classes[157] = ClassOf<SetOfficerScriptFlag>();
        classes[158] = ClassOf<SetEventFlagBit>();
        classes[159] = ClassOf<SetOfficerRoute>();
        classes[160] = ClassOf<SetOfficerRouteWithMode>();
        classes[161] = ClassOf<DataOnly161>();
        // Type 162 reuses the class of type 74, while its entry in the name table remains
        // DataOnly162. The name therefore does not always tell which C++ class was built.
        classes[162] = ClassOf<DataOnly74>();
        classes[163] = ClassOf<BlinkStagePoint>();
        classes[164] = ClassOf<BlinkStagePointEndless>();
        classes[165] = ClassOf<ReplaceObjectiveWithMessage>();
        classes[166] = ClassOf<SetOfficerEscortDelayed>();
        classes[167] = ClassOf<MoveOfficerNearOfficer>();
        classes[168] = ClassOf<MoveOfficerNearArea>();
        classes[169] = ClassOf<MoveOfficerToAreaOfClass>();
        classes[170] = ClassOf<DataOnly170>();
        // Shares the class of type 170. The object's type field still holds 171, so the two can be
        // told apart.
        classes[171] = ClassOf<DataOnly170>();
        classes[172] = ClassOf<DataOnly172>();
        classes[173] = ClassOf<LinkTeamAreasToGroupObjective>();
        classes[174] = ClassOf<SetCommanderState>();
        classes[175] = ClassOf<BlinkAreasOfTeam>();
        classes[176] = ClassOf<BlinkOfficersOfTeam>();
        classes[177] = ClassOf<RaiseBattleMessage>();
        classes[178] = ClassOf<ChangeAreaOwners>();
        classes[179] = ClassOf<ChangeOfficerTeams>();
        classes[180] = ClassOf<SetOfficerGuard>();
        classes[181] = ClassOf<SetOfficerLevel>();
        classes[182] = ClassOf<SetOfficerBehaviourBytes>();
        classes[183] = ClassOf<SetOfficerUnitByteB>();
        classes[184] = ClassOf<SetAreaGatesState>();
        classes[185] = ClassOf<PromoteOfficer>();
        classes[186] = ClassOf<SetOfficerSquadValues>();
        classes[187] = ClassOf<AddOfficerToGroupObjective>();
        classes[188] = ClassOf<SetProgressFlagByte>();
        classes[189] = ClassOf<LinkOfficerToObjectiveSlot>();
        classes[190] = ClassOf<LinkAreaToObjectiveSlot>();
        classes[191] = ClassOf<LinkCellToObjectiveSlot>();
        classes[192] = ClassOf<SetObjectiveSlotState>();
        classes[193] = ClassOf<FormatGroupMessage>();
        classes[194] = ClassOf<EscortOfficersInRect>();
        classes[195] = ClassOf<WithdrawOfficerOnlineAndWait>();
        classes[196] = ClassOf<PlayBattleMusic>();
        classes[197] = ClassOf<FlagOfficerSquadLeaderB>();
        // Shares the class of type 161, again under a name of its own.
        classes[198] = ClassOf<DataOnly161>();
        classes[199] = ClassOf<AlertAreaByPair>();
        classes[200] = ClassOf<LinkAreaPairToGroupObjective>();
        classes[201] = ClassOf<SendOfficerToAreaByPair>();
        classes[202] = ClassOf<SendOfficerToAreaByPairWithMode>();
        classes[203] = ClassOf<MoveOfficerToOfficerCell>();
        classes[204] = ClassOf<PostGroupLogMessage>();
        classes[205] = ClassOf<SetObjectiveStateWithMessage>();
        classes[206] = ClassOf<SpawnPropsAtOfficer>();
        classes[207] = ClassOf<OrderSquadsInRect>();
        classes[208] = ClassOf<SetMapZoneIcon>();
        classes[209] = ClassOf<SetMapBlockRectIcon>();
        classes[210] = ClassOf<SetMapPairIcon>();
        classes[211] = ClassOf<ClearOfficerExtraByte>();
        classes[212] = ClassOf<SetOfficerEventWord>();
        classes[213] = ClassOf<SetMapPointerIcon>();
        // The last row before the gap. A further type needs a higher kLastClassType, a name at the
        // same position and a row here; without the row it would quietly behave as the base.
        classes[214] = ClassOf<ClearOfficerHold>();
    }
};

// Built at compile time, so it is ready before any code runs and does not depend on the order in
// which static objects are initialised.
constexpr SActionTable kActionTable;

}  // namespace

// Sets neutral values only. CreateEventAction fills in the entry, indices and type after
// construction, so a derived constructor cannot read parameters yet; that work belongs in Init.
CEventAction::CEventAction()
    : playerMask(0),
      phase(0),
      delayLeft(0.0f),
      type(kNoType),
      groupIndex(0),
      actionIndex(0),
      eventIndex(0),
      officerBase(0),
      officerCount(0),
      entry{} {}

// The base accepts any entry. An override that answers 0 makes CreateEventAction take the object
// down again and return null.
int CEventAction::Init(const std::uint8_t* /*entry*/) {
    return 1;
}

// Also called after a failed Init, so an override must cope with an object that was only partly
// set up.
void CEventAction::Terminate() {}

// The officer may be null: ExecuteOnOfficer and TickThenApply pass on whatever
// ResolveActionOfficer finds. Overrides have to check for that themselves.
void CEventAction::Apply(COfficer* /*officer*/) {}

int CEventAction::Execute(std::uint8_t /*playerMask*/) {
    return 1;
}

// Answers 1 for done, in line with TickThenApply, which answers 0 while the delay is still
// running.
int CEventAction::Tick(float /*step*/) {
    return 1;
}

std::uint16_t CEventAction::GetParam(std::uint32_t n) const {
    // Parameters are numbered from 1. Zero must be refused here, because n - 1 would wrap to a
    // huge unsigned offset.
    if (n < 1 || n > kParams) return 0;
    // Two bytes per parameter: n = 1 starts at kParams, n = 3 at kParams + 4.
    const std::uint32_t at = SEventEntryLayout::kParams + 2 * (n - 1);
    // The low byte comes first: bytes 34 12 give 0x1234. Reading byte by byte works at any
    // alignment.
    return static_cast<std::uint16_t>(entry[at] | entry[at + 1] << 8);
}

CMissionEventGroup* CEventAction::GetGroup() const {
    const CBattleMission* mission = GetBattleMission();
    // Looked up by index on each call instead of keeping a pointer, so the answer follows the
    // mission that is current now. Without a mission it is null.
    return mission != nullptr ? mission->FindEventGroup(groupIndex) : nullptr;
}

CBattleArea* CEventAction::ResolveActionArea(std::uint16_t key) const {
    const CBattleRoster* roster = GetBattleRoster();
    // The kNoArea key means that no area is named, so it is turned away before the neighbour
    // lookup.
    if (roster == nullptr || key == CBattleRoster::kNoArea) return nullptr;
    // The key is not used as a roster index itself; it is first translated relative to the
    // action's group.
    return roster->GetArea(FindGridNeighbourIndex(groupIndex, key));
}

COfficer* CEventAction::ResolveActionOfficer(std::uint32_t index, std::uint8_t mask) const {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    // The index just past the group's own officers means the player's officer. With base 10 and
    // count 5, indices 10 to 14 are the group's and 15 picks by player mask.
    if (index == std::uint32_t{officerBase} + officerCount) {
        // Any mask other than 2 selects entry 0, including the 0 an action holds before a mask is
        // stored.
        if (mask != 2) return roster->GetOfficer(0);
        // Mask 2 needs a second player; with fewer than two the result is null, and Apply receives
        // that null.
        if (roster->playerTable.count < 2) return nullptr;
        // The second player's officer is entry 1, or entry 0 when the table has only one.
        return roster->GetOfficer(roster->officerTable.count > 1 ? 1 : 0);
    }
    // The roster answers entry 0 for an index past its table.
    return roster->GetOfficer(index);
}

// Calls Apply once for each officer in roster order, leaving out empty slots and officers that
// have the skipped state bits. Here, unlike in ExecuteOnOfficer, Apply never gets null.
void CEventAction::ApplyToAllOfficers() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    // The count is read again on every pass, so the loop follows a table whose count changes
    // during Apply.
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = static_cast<COfficer*>(roster->officerTable.items[i]);
        if (officer != nullptr && officer->HasState(kSkippedOfficerBits) == 0) Apply(officer);
    }
}

int CEventAction::DelayedExecute(std::uint8_t mask, float delay) {
    // Mask and delay are stored first because both paths below depend on them: an immediate Tick,
    // and later ticks that resolve the officer through playerMask.
    playerMask = mask;
    delayLeft = delay;
    // Uses a small band around zero instead of an exact float comparison. A delay inside it gets
    // one tick with step 0 and is never listed with the mission.
    if (delayLeft >= -kDelayEpsilon && delayLeft <= kDelayEpsilon) {
        Tick(0.0f);
        return 1;
    }
    CBattleMission* mission = GetBattleMission();
    // Without a mission the action is not listed, yet the answer is still 1, so the result does
    // not tell whether the delay is being counted.
    if (mission != nullptr) mission->AddRunningAction(this);
    return 1;
}

// Uses the playerMask already stored in the action. If the caller has a new mask, it must go
// through ExecuteOnOfficerKeepMask, which stores the mask before resolving the officer.
int CEventAction::ExecuteOnOfficer(std::uint32_t officerIndex) {
    Apply(ResolveActionOfficer(officerIndex, playerMask));
    return 1;
}

int CEventAction::ExecuteOnOfficerKeepMask(std::uint8_t mask, std::uint32_t officerIndex) {
    playerMask = mask;
    return ExecuteOnOfficer(officerIndex);
}

// Counts the delay down and applies once it is used up. With 1.0 left and steps of 0.4, the rest
// is 0.6, then 0.2, then below zero, so the third call applies and answers 1. The delay is not
// reset, so a caller that goes on ticking after 1 would apply again.
int CEventAction::TickThenApply(float step, std::uint32_t officerIndex) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    // The officer is resolved only now, so the roster's state at the end of the delay decides, not
    // its state at the start.
    Apply(ResolveActionOfficer(officerIndex, playerMask));
    return 1;
}

CEventAction* CreateEventAction(zuno::IMemoryAllocator* allocator, const std::uint8_t* entry,
                                std::uint32_t groupIndex, std::uint32_t eventIndex, std::uint32_t actionIndex,
                                std::uint32_t officerBase, std::uint32_t officerCount) {
    if (allocator == nullptr || entry == nullptr) return nullptr;
    // The type is the first 16-bit value of the entry, low byte first: bytes 6D 00 give type 109.
    const std::uint32_t type = static_cast<std::uint32_t>(entry[0] | entry[1] << 8);
    // Doubles as the range check for the class table. An unknown type stops here, before anything
    // is allocated.
    if (GetEventActionClassName(type) == nullptr) return nullptr;
    const zuno::S_ALLOCATION_INFO info = {CEventAction::kAllocationTag, 0};
    const SActionClass& actionClass = kActionTable.classes[type];
    void* memory = allocator->Allocate(static_cast<std::int32_t>(actionClass.size), &info);
    if (memory == nullptr) return nullptr;
    CEventAction* action = actionClass.construct(memory);
    // The action keeps its own copy, so GetParam does not depend on the caller's buffer later. The
    // entry must hold at least kEntryBytes.
    std::memcpy(action->entry, entry, CEventAction::kEntryBytes);
    // The indices are narrowed without a check: a group index of 300 would be stored as 44.
    // Callers must pass values that fit, 16 bits for the event index and 8 for the others.
    action->groupIndex = static_cast<std::uint8_t>(groupIndex);
    action->eventIndex = static_cast<std::uint16_t>(eventIndex);
    action->actionIndex = static_cast<std::uint8_t>(actionIndex);
    action->officerBase = static_cast<std::uint8_t>(officerBase);
    action->officerCount = static_cast<std::uint8_t>(officerCount);
    action->type = type;
    // Init comes last so that it can already use the parameters, the group and the officer range.
    if (action->Init(entry) != 0) return action;
    // Undoes the creation in reverse after a refused Init: Terminate while the derived object is
    // still whole, then the destructor, then the memory. The caller gets null and owns nothing.
    action->Terminate();
    action->~CEventAction();
    allocator->Free(memory);
    return nullptr;
}

// The allocator must be the one given to CreateEventAction. A null action is ignored.
void DestroyEventAction(zuno::IMemoryAllocator* allocator, CEventAction* action) {
    if (action == nullptr) return;
    // Must run before the destructor: a virtual call made from the base destructor would no longer
    // reach the derived Terminate.
    action->Terminate();
    action->~CEventAction();
    // With a null allocator the object is still ended, but its memory is not returned.
    if (allocator != nullptr) allocator->Free(action);
}

const char* GetEventActionClassName(std::uint32_t type) {
    // The array has a fixed size, so a name left out at its end would read as null here and
    // CreateEventAction would refuse that type.
    if (type <= CEventAction::kLastClassType) return kActionClassNames[type];
    // Null marks an unknown type, which is what CreateEventAction tests for.
    return type == CEventAction::kNoOpType ? kNoOpClassName : nullptr;
}
