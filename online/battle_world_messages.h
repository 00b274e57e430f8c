// Least form: the senders keep what they would send on a list that tests take and accept it; nothing goes on
// the wire and no guard applies. The battle kinds' Apply (and the event batch's) pass the guard and change
// nothing.
// Senders of the battle world's changes to the other player of an online battle.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One message as its sender was asked for it: the kind's type number and its arguments in order.
struct SBattleWorldMessage {
    std::int32_t type;
    std::int32_t values[6];
};

// A member of a squad was defeated (squad, member slot, attacker squad or 999).
std::int32_t SendMemberDefeated(std::int32_t squad, std::int32_t memberSlot, std::int32_t attackerSquad);
// The local unit has just retreated (value 0, kind 0).
std::int32_t SendPlayerUnitState();
// The player's special state, on or off.
std::int32_t SendPlayerSpecial(std::int32_t player, std::int32_t on);
// The player's unit is in a paired move.
std::int32_t SendPlayerLinkFlag(std::int32_t player);
// A squad was brought down to one health (squad, value).
std::int32_t SendSquadWeakened(std::int32_t squad, std::int32_t value);
// A member of a squad took damage (squad, member slot + 127, attacker squad or 999, amount, final blow 0 or 1).
std::int32_t SendSquadDamage(std::int32_t squad, std::int32_t memberSlot, std::int32_t attackerSquad,
                             std::int32_t amount, std::int32_t finalBlow);
// An officer value for the machine that commits the battle (kind 0 or 1, value, officer).
std::int32_t SendOfficerValue(std::int32_t kind, std::int32_t value, std::int32_t officer);
// A second-gauge gain of an item effect for a unit without that gauge (controller index, amount). Its message
// kind is not settled yet: it is only recorded, nothing is kept.
std::int32_t SendSecondGaugeMessage(std::int32_t controller, std::int32_t amount);
// An officer's gauge points for the peer (points, officer table index). Its message kind is not settled yet:
// it is only recorded, nothing is kept.
std::int32_t QueueOfficerGaugeSync(std::int32_t points, std::int32_t officer);
// An area event for the peer: event code (0 captured, 1 captain returns, 2 captain defeated, 3 captain sorties,
// 4 defender linked, 5 defender lost, 6 defender released), area, officer (999 = none), team, second officer.
std::int32_t SendAreaEvent(std::int32_t event, std::int32_t area, std::int32_t officer, std::int32_t team,
                           std::int32_t secondOfficer);
// A gate's change for the peer (gate index, team, kind: 0 team changed, 1 and 2 a squad left the first or
// second queue). Its message kind is not settled yet: it is kept with type kUnsettledMessageType.
inline constexpr std::int32_t kUnsettledMessageType = -1;
std::int32_t SendGateMessage(std::int32_t gate, std::int32_t team, std::int32_t kind);
// A squad broke or came back through a gate (squad, defeat count, breaker's squad or 999, flag); its last
// stand (squad, breaker's squad or 999); a rally heal of its leader (squad, amount). Their message kinds are
// not settled yet: they are kept with type kUnsettledMessageType.
std::int32_t SendSquadBreakMessage(std::int32_t squad, std::int32_t defeatCount, std::int32_t breakerSquad,
                                   std::int32_t flag);
std::int32_t SendLastStandMessage(std::int32_t squad, std::int32_t breakerSquad);
std::int32_t SendRallyHealMessage(std::int32_t squad, std::int32_t amount);
// A hand-over record began (ended 0) or ended (1) for the officer (slot, ended, officer); a standby officer
// was dispatched (officer, type 0..2 for groups 1..3, area id, target area or 255, anchor x, anchor z). Their
// message kinds are not settled yet: they are kept with type kUnsettledMessageType.
std::int32_t SendHandoverMessage(std::int32_t slot, std::int32_t ended, std::int32_t officer);
std::int32_t SendAreaDispatchMessage(std::int32_t officer, std::int32_t type, std::int32_t area, std::int32_t target,
                                     std::int32_t anchorX, std::int32_t anchorZ);
// A guest's hits on an area, for the host: adds the amount to the area's entry of the hit totals. Nothing on
// the host, outside online play or for an area index outside 0..24. 1 when added.
inline constexpr std::int32_t kAreaHitTotals = 25;
std::int32_t QueueAreaHitTotal(std::int32_t area, std::int32_t amount);
// The totals queued since the last take, by area index; the table is cleared.
std::array<std::int32_t, kAreaHitTotals> TakeAreaHitTotals();
// The messages asked for since the last take, oldest first; the list is empty afterwards.
std::vector<SBattleWorldMessage> TakeBattleWorldMessages();
