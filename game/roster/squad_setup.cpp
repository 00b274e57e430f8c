// Least form: a squad set up from its officer takes its flags, counts, team, kind and facing but no
// strength or combat values (the roster's character stat functions are not there yet); a player's squad
// takes no values from the player's character progress.
#include "game/roster/squad.h"

#include "game/roster/officer.h"
#include "game/seams/seam_log.h"

namespace {

constexpr std::uint64_t kOfficerWithdrawn = 1ull << 5;
constexpr std::uint64_t kOfficerChainHead = 1ull << 28;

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
    if ((officer->state & kOfficerChainHead) != 0 && number + 2 >= officer->squadCount) flags |= kReserve | kAtGate;
    secondaryPoint[0] = secondaryPoint[1] = 0.0f;
}

void CSquad::InitPlayerSquadStats(std::uint32_t /*player*/) {
    RecordSeamCall("CSquad::InitPlayerSquadStats");
    poolMax = poolStrength = 0;
    leaderStat2 = 0;
    leaderValue = 0;
}
