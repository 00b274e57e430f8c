// Least form: a squad set up from its officer takes its flags, counts, team, kind and facing but no
// strength or combat values (the roster's character stat functions are not there yet); a player's squad
// takes no values from the player's character progress; a soldier's controller takes no name, look bytes
// or class from the character tables and the plain attack and defence of 100.
// Setting up a squad from its officer and a member's controller from its squad.
#include "game/roster/squad.h"

#include <algorithm>

#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"

namespace {

constexpr std::uint64_t kOfficerWithdrawn = 1ull << 5;
constexpr std::uint64_t kOfficerChainHead = 1ull << 28;
// Either extended set: the officer's name is hidden.
constexpr std::uint64_t kExtHiddenName = 1ull << 35;
constexpr std::int16_t kHiddenNameIndex = 117;
constexpr std::int32_t kStatMinimum = 1;
constexpr std::int32_t kStatMaximum = 10000;
// What a soldier's attack and defence are before the roster's level scaling applies.
constexpr std::int32_t kPlainSoldierStat = 100;

std::int16_t ClampStat(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp(value, kStatMinimum, kStatMaximum));
}

}  // namespace

void CSquad::InitFromOfficer(COfficer* officer, std::uint32_t number) {
    RecordSeamCall("CSquad::InitFromOfficer");
    killerOfficer = kNone;
    defeatCount = 0;
    killerTeam = kNoTeam;
    flags = number == 0 ? kActive | kOfficerLed : kActive;
    flags2 = 0;
    goal[0] = goal[1] = 0.0f;
    orderClock = 0.0f;
    team = officer->team;
    gateIndex = kNoGate;
    membersLeft = officer->squadCount != 0 && (officer->kind > 1 || number > 0) ? kMaxMembers : 0;
    memberCount = membersLeft;
    maxLive = static_cast<std::uint8_t>((flags & kLeaderLost) != 0 ? memberCount : memberCount + 1);
    if (officer->IsPlayerOfficer() != 0) {
        flags |= kPlayerSquad;
        memberCount = membersLeft = 0;
        InitPlayerSquadStats(officer->playerIndex);
        kind = 0;
    } else {
        kind = (flags & kOfficerLed) != 0 ? officer->kind : 4;
        leaderStat1 = 1000;
        leaderStat2 = 0;
        leaderValue = 0;
    }
    followedSquad = kNone;
    attackPercent = defencePercent = 100;
    damageDealtScale = damageTakenScale = 1.0f;
    playerDistance = -1.0f;
    facing = static_cast<float>(officer->facing8) * 0.7853982f;
    orderKind = 0;
    spawnCooldown = moveCredit = engageTimer = replanTimer = 0.0f;
    if ((officer->state & kOfficerWithdrawn) != 0) flags |= kAtGate;
    if ((officer->state & kOfficerChainHead) != 0 && number + 2 >= officer->squadCount)
        flags |= kReserve | kAtGate;
    secondaryPoint[0] = secondaryPoint[1] = 0.0f;
}

void CSquad::InitPlayerSquadStats(std::uint32_t /*player*/) {
    RecordSeamCall("CSquad::InitPlayerSquadStats");
    poolMax = poolStrength = 0;
    leaderStat2 = 0;
    leaderValue = 0;
}

// The squad writes the controller's leading block when a member comes into play: it alone knows which body
// the slot stands for.
int CUnitController::InitFromSquad(CSquad* squadToJoin, std::uint32_t memberSlot) {
    RecordSeamCall("CUnitController::InitFromSquad");
    const COfficer* leader = squadToJoin->leader;
    const bool officerLed = (squadToJoin->flags & CSquad::kOfficerLed) != 0;
    const bool leaderBody = officerLed && memberSlot == 0;
    state = 0;
    state2 = 0;
    slot = static_cast<std::uint8_t>(memberSlot);
    if ((squadToJoin->flags & CSquad::kPlayerSquad) != 0 && leaderBody) state = kStatePlayerCharacter;
    if ((squadToJoin->flags & CSquad::kPadControlled) != 0) state |= kStateHumanControlled;

    kind = 0;
    lookA = lookB = 0;
    nameIndex = 0;
    characterId = 0;
    aiRow = 0;
    grade = 0;
    unitClass = 0;
    if (leaderBody && leader != nullptr) {
        characterId = leader->characterId;
        aiRow = leader->characterWord;
        kind = static_cast<std::uint8_t>(leader->entryRow);
        lookA = leader->variantByte1;
        lookB = leader->variantByte2;
        nameIndex = ((leader->extA | leader->extB) & kExtHiddenName) != 0
                        ? kHiddenNameIndex
                        : static_cast<std::int16_t>(leader->nameIndex);
        grade = leader->leaderLevel;
    } else if (leader != nullptr) {
        characterId = leader->trooperId;
        aiRow = leader->trooperWord;
        grade = leader->trooperLevel;
    }
    if (leaderBody) unitClass = squadToJoin->kind;

    if (leaderBody) {
        state |= kStateRepresentative;
        maxHealth = squadToJoin->leaderMax;
        health = squadToJoin->leaderStrength;
        attackPercent = ClampStat(squadToJoin->attack);
        defencePercent = ClampStat(squadToJoin->defence);
        gaugeMax = squadToJoin->leaderStat1;
        gauge = squadToJoin->leaderStat2;
        leaderValue = squadToJoin->leaderValue;
    } else {
        // A squad without member slots has no member share.
        const std::int32_t share =
            squadToJoin->memberCount != 0 ? squadToJoin->poolMax / squadToJoin->memberCount : 0;
        maxHealth = std::max(1, share);
        health = squadToJoin->GetAverageMemberStrength();
        attackPercent = ClampStat(kPlainSoldierStat);
        defencePercent = ClampStat(kPlainSoldierStat);
        gaugeMax = 1000;
        gauge = 0;
        leaderValue = 0;
    }

    state |= kStateInPlay;
    healthTrail = health;
    homePosition = {};
    position = {};
    facing = {};
    gate = 0;
    reserved = -1;
    gaugeB = -1;
    moveGoal = currentWaypoint = {0.0f, 0.0f, 0.0f, 1.0f};
    moveGoalGround[0] = moveGoalGround[1] = 0.0f;
    waypointGround[0] = waypointGround[1] = 0.0f;
    routePoint[0] = routePoint[1] = 0.0f;
    previousRoutePoint[0] = previousRoutePoint[1] = 0.0f;
    targetIndex = secondIndex = previousTargetIndex = CSquad::kNone;
    actionCode = 0;
    justTargeted = 0;
    thinkTime = outOfFormationTime = zeroHealthTime = 0.0f;
    secondTimer = 0;
    if (leaderBody) state |= kStateNamedOfficer;
    return 0;
}
