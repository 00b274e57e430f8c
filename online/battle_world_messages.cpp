/*
 * Collects the battle changes this machine would report to its peer, and answers incoming battle
 * messages. Most senders record their name and append an entry to one shared list, which
 * TakeBattleWorldMessages hands over and empties; area hits are summed in a separate table with
 * its own take. On the receiving side, the Apply methods first check that messaging is in effect,
 * and nearly all then just record their name. The gimmick trigger is the exception: it passes its
 * controller on to the event manager.
 */
#include "online/battle_world_messages.h"

#include <utility>

#include "game/data/progress_record.h"
#include "game/event/gimmick_event_manager.h"
#include "game/seams/seam_log.h"
#include "online/net_message.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

// Grows with each kept message until TakeBattleWorldMessages empties it; push order is the order
// in which the entries are handed out.
std::vector<SBattleWorldMessage> g_sent;
std::array<std::int32_t, kAreaHitTotals> g_areaHitTotals = {};

// Arguments a kind does not use are stored as 0, so a reader of the list cannot tell an omitted
// value from a real 0. Six values is the limit; a longer message needs both this signature and
// SBattleWorldMessage widened.
void Keep(std::int32_t type, std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth = 0,
          std::int32_t fifth = 0, std::int32_t sixth = 0) {
    g_sent.push_back({type, {first, second, third, fourth, fifth, sixth}});
}

}  // namespace

std::int32_t SendMemberDefeated(std::int32_t squad, std::int32_t memberSlot, std::int32_t attackerSquad) {
    RecordSeamCall("SendMemberDefeated");
    Keep(CNetMsgMemberDefeated::kNumber, squad, memberSlot, attackerSquad);
    return 1;
}

std::int32_t SendPlayerUnitState() {
    RecordSeamCall("SendPlayerUnitState");
    Keep(CNetMsgPlayerUnitState::kNumber, 0, 0, 0);
    // The result is a constant of the sender, not a sign of delivery: this one and the two player
    // senders below answer 0 although the message was kept, where the other senders answer 1.
    return 0;
}

std::int32_t SendPlayerSpecial(std::int32_t player, std::int32_t on) {
    RecordSeamCall("SendPlayerSpecial");
    Keep(CNetMsgPlayerSpecial::kNumber, player, on, 0);
    return 0;
}

std::int32_t SendPlayerLinkFlag(std::int32_t player) {
    RecordSeamCall("SendPlayerLinkFlag");
    Keep(CNetMsgPlayerLinkFlag::kNumber, player, 0, 0);
    return 0;
}

std::vector<SBattleWorldMessage> TakeBattleWorldMessages() {
    // Swapping in an empty list returns the entries and clears the store in one step, so a second
    // take straight after gives an empty list.
    return std::exchange(g_sent, {});
}

std::int32_t QueueAreaHitTotal(std::int32_t area, std::int32_t amount) {
    // The record may be null, so that is tested before its flags are read.
    const CProgressRecord* record = GetProgressRecord();
    // The host's flag is the committed-players bit: only the guest owes its hits.
    if (!IsOnlinePlay() || record == nullptr || (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) != 0)
        return 0;
    // Has to precede the cast below: an area of -1 would turn into a huge unsigned index.
    if (area < 0 || area >= kAreaHitTotals) return 0;
    // Repeated hits add up instead of queueing separately: 5 and then 7 on area 3 leave 12 in
    // entry 3. This total does not go on the message list.
    g_areaHitTotals[static_cast<std::size_t>(area)] += amount;
    return 1;
}

std::array<std::int32_t, kAreaHitTotals> TakeAreaHitTotals() {
    // The empty braces make a zero-filled array, so counting starts again from 0 for every area.
    return std::exchange(g_areaHitTotals, {});
}

std::int32_t SendSquadWeakened(std::int32_t squad, std::int32_t value) {
    RecordSeamCall("SendSquadWeakened");
    Keep(CNetMsgSquadWeakened::kNumber, squad, value, 0);
    return 1;
}

// memberSlot is stored as passed; the offset of 127 that the header describes must already be in
// it.
std::int32_t SendSquadDamage(std::int32_t squad, std::int32_t memberSlot, std::int32_t attackerSquad,
                             std::int32_t amount, std::int32_t finalBlow) {
    RecordSeamCall("SendSquadDamage");
    Keep(CNetMsgSquadDamage::kNumber, squad, memberSlot, attackerSquad, amount, finalBlow);
    return 1;
}

std::int32_t SendOfficerValue(std::int32_t kind, std::int32_t value, std::int32_t officer) {
    RecordSeamCall("SendOfficerValue");
    Keep(CNetMsgOfficerValue::kNumber, kind, value, officer);
    return 1;
}

std::int32_t SendAreaEvent(std::int32_t event, std::int32_t area, std::int32_t officer, std::int32_t team,
                           std::int32_t secondOfficer) {
    RecordSeamCall("SendAreaEvent");
    Keep(CNetMsgAreaEvent::kNumber, event, area, officer, team, secondOfficer);
    return 1;
}

// Shares type -1 with five other senders, so the type alone does not identify the message. Gate 2,
// team 1, kind 0 is kept as -1 with the values 2, 1, 0, 0, 0, 0.
std::int32_t SendGateMessage(std::int32_t gate, std::int32_t team, std::int32_t kind) {
    RecordSeamCall("SendGateMessage");
    Keep(kUnsettledMessageType, gate, team, kind);
    return 1;
}

std::int32_t SendHandoverMessage(std::int32_t slot, std::int32_t ended, std::int32_t officer) {
    RecordSeamCall("SendHandoverMessage");
    Keep(kUnsettledMessageType, slot, ended, officer);
    return 1;
}

// The one sender that fills all six values of an entry.
std::int32_t SendAreaDispatchMessage(std::int32_t officer, std::int32_t type, std::int32_t area, std::int32_t target,
                                     std::int32_t anchorX, std::int32_t anchorZ) {
    RecordSeamCall("SendAreaDispatchMessage");
    Keep(kUnsettledMessageType, officer, type, area, target, anchorX, anchorZ);
    return 1;
}

// Answers 1 like the senders that keep a message, so the caller sees no difference, but
// TakeBattleWorldMessages will not show the call.
std::int32_t SendSecondGaugeMessage(std::int32_t /*controller*/, std::int32_t /*amount*/) {
    RecordSeamCall("SendSecondGaugeMessage");
    return 1;
}

std::int32_t QueueOfficerGaugeSync(std::int32_t /*points*/, std::int32_t /*officer*/) {
    RecordSeamCall("QueueOfficerGaugeSync");
    return 1;
}

std::int32_t SendSquadBreakMessage(std::int32_t squad, std::int32_t defeatCount, std::int32_t breakerSquad,
                                   std::int32_t flag) {
    RecordSeamCall("SendSquadBreakMessage");
    Keep(kUnsettledMessageType, squad, defeatCount, breakerSquad, flag);
    return 1;
}

std::int32_t SendLastStandMessage(std::int32_t squad, std::int32_t breakerSquad) {
    RecordSeamCall("SendLastStandMessage");
    Keep(kUnsettledMessageType, squad, breakerSquad, 0);
    return 1;
}

std::int32_t SendRallyHealMessage(std::int32_t squad, std::int32_t amount) {
    RecordSeamCall("SendRallyHealMessage");
    Keep(kUnsettledMessageType, squad, amount, 0);
    return 1;
}

namespace {

// The receiving pattern of a battle kind: the guard holds, or the kind's effect is recorded.
std::int32_t ApplyBattleKind(const char* name) {
    // Both ways out answer 1, so the return value does not tell whether the guard held; only the
    // recorded name does.
    if (IsAloneInSession() || IsOnlineMessagingOff()) return 1;
    RecordSeamCall(name);
    return 1;
}

// Types 15, 20 and 24 answer 0 when they pass the guard without a session.
std::int32_t ApplyBattleKindOfSession(const char* name) {
    if (IsAloneInSession() || IsOnlineMessagingOff()) return 1;
    // Recorded before the session is looked up, so the name appears even when the answer is 0.
    RecordSeamCall(name);
    return GetOnlineSession() != nullptr ? 1 : 0;
}

}  // namespace

// The parameter is unnamed because it has no influence here. The name passed on is the only thing
// that sets this Apply apart from the others that use ApplyBattleKind, so a new kind needs its own
// string.
std::int32_t CNetMsgEventBatch::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgEventBatch::Apply");
}

std::int32_t CNetMsgSquadTargets::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgSquadTargets::Apply");
}

std::int32_t CNetMsgMemberDefeated::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgMemberDefeated::Apply");
}

std::int32_t CNetMsgPlayerUnitState::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgPlayerUnitState::Apply");
}

std::int32_t CNetMsgSquadWeakened::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgSquadWeakened::Apply");
}

// Goes through the session variant, so it can answer 0, unlike the kinds around it.
std::int32_t CNetMsgAreaEvent::Apply(std::int32_t) {
    return ApplyBattleKindOfSession("CNetMsgAreaEvent::Apply");
}

std::int32_t CNetMsgGroupAddSquad::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgGroupAddSquad::Apply");
}

std::int32_t CNetMsgAreaCounter::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgAreaCounter::Apply");
}

std::int32_t CNetMsgOfficerPlacement::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgOfficerPlacement::Apply");
}

std::int32_t CNetMsgOfficerHandover::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgOfficerHandover::Apply");
}

std::int32_t CNetMsgGroupOrder::Apply(std::int32_t) {
    return ApplyBattleKindOfSession("CNetMsgGroupOrder::Apply");
}

std::int32_t CNetMsgSquadEvent::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgSquadEvent::Apply");
}

std::int32_t CNetMsgOfficerRecover::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgOfficerRecover::Apply");
}

// Has the same guard and the same answers as ApplyBattleKindOfSession, but is written out because
// it has a real effect and records no name. The session test comes before the effect, so without a
// session no trigger is applied.
std::int32_t CNetMsgGimmickTrigger::Apply(std::int32_t) {
    if (IsAloneInSession() || IsOnlineMessagingOff()) return 1;
    if (GetOnlineSession() == nullptr) return 0;
    // A missing manager is not an error: the trigger is dropped and the answer is still 1.
    if (CGimmickEventManager* gimmicks = GetGimmickEventManager()) gimmicks->ApplyPeerTrigger(controllerGroup, controller);
    return 1;
}

std::int32_t CNetMsgPlayerSpecial::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgPlayerSpecial::Apply");
}

std::int32_t CNetMsgPlayerLinkFlag::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgPlayerLinkFlag::Apply");
}

std::int32_t CNetMsgUnitState::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgUnitState::Apply");
}

// The receiving side of SendSquadDamage; none of the values carried by the message are read, so no
// health changes here.
std::int32_t CNetMsgSquadDamage::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgSquadDamage::Apply");
}

std::int32_t CNetMsgUnitMotion::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgUnitMotion::Apply");
}

std::int32_t CNetMsgUnitMove::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgUnitMove::Apply");
}

std::int32_t CNetMsgSquadPosition::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgSquadPosition::Apply");
}

std::int32_t CNetMsgAreaCaptains::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgAreaCaptains::Apply");
}

std::int32_t CNetMsgOfficerValue::Apply(std::int32_t) {
    return ApplyBattleKind("CNetMsgOfficerValue::Apply");
}
