// Setting up a squad from its officer and a member's controller from its squad.
#include "game/roster/squad.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/roster_stats.h"
#include "game/roster/unit_controller.h"

namespace {

constexpr std::uint64_t kOfficerWithdrawn = 1ull << 5;
constexpr std::uint64_t kOfficerChainHead = 1ull << 28;
constexpr std::int32_t kStatMinimum = 1;
constexpr std::int32_t kStatMaximum = 10000;

// The most a player squad's leader strength, attack, defence and leader stat may be.
constexpr std::int32_t kPlayerStrengthLimit = 10000;
constexpr std::int32_t kPlayerCombatLimit = 1000;
constexpr std::int32_t kRankStep = 1000;
// Entry rows above this take their variant from the entry row itself, never from the per-stage table.
constexpr std::uint32_t kLastStageVariantEntry = 73;
constexpr std::uint8_t kNoVariantSlot = 255;
constexpr std::uint16_t kByteLimit = 255;

std::int16_t ClampStat(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp(value, kStatMinimum, kStatMaximum));
}

std::int16_t SaturateShort(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// Row i of a table, or its first row for an index past the end.
template <typename T, std::size_t N>
const T& RowOrFirst(const T (&table)[N], std::uint32_t index) {
    return table[index < N ? index : 0];
}

std::int32_t SaturateInt(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Strength, attack and defence before the battle level scales them: words 4, 5 and 6 of the character's
// 16-byte parameter row; all 0 without a database.
SStatDefinition CharacterStats(std::uint32_t character) {
    const CParamDatabase* db = GetParamDatabase();
    if (db == nullptr) return {0, 0, 0};
    const SFile12850Row& row = RowOrFirst(db->file12850Table1, character);
    return {row.value8, row.value10, row.value12};
}

// The variant row of a character: the entry row's variant of the character's slot (slot 0 for none), or,
// for an entry row of the per-stage table without a slot, that table's variant for the battle's stage.
const VariantRow& ResolveVariantRow(const CParamDatabase& db, const SFile12850Row& character) {
    const std::uint32_t entry = character.entryRow;
    if (character.byte2 != kNoVariantSlot || entry > kLastStageVariantEntry) {
        const std::uint32_t slot = character.byte2 != kNoVariantSlot ? character.byte2 : 0;
        const EntryRow& row = RowOrFirst(db.entryRows, entry);
        return RowOrFirst(db.variantRows, slot < EntryRow::kMaxVariants ? row.variantIds[slot] : 0);
    }
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t* cell =
        db.GetStageValue(entry, record != nullptr ? record->battle.setup.stageEntry : 0);
    return RowOrFirst(db.variantRows, cell != nullptr ? *cell : 0);
}

std::uint8_t LimitToByte(std::uint16_t value) {
    return static_cast<std::uint8_t>(std::min(value, kByteLimit));
}

}  // namespace

void CSquad::InitFromOfficer(COfficer* officer, std::uint32_t number) {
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
        const bool officerLed = (flags & kOfficerLed) != 0;
        std::uint32_t leaderCharacter = officer->trooperId;
        if (officerLed) {
            leaderCharacter = (officer->state & COfficer::kStateAltLeader) != 0 ? officer->altCharacterId
                                                                                : officer->characterId;
        }
        kind = officerLed ? officer->kind : 4;
        const SStatDefinition leaderStats = CharacterStats(leaderCharacter);
        leaderMax = leaderStrength = leaderPrevious = ScaleStatByLevel0(leaderStats);
        poolMax = poolStrength =
            SaturateInt(std::int64_t{memberCount} * ScaleStatByLevel0(CharacterStats(officer->trooperId)));
        attack = SaturateShort(ScaleStatByLevel1(leaderStats));
        defence = SaturateShort(ScaleStatByLevel2(leaderStats));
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

void CSquad::InitPlayerSquadStats(std::uint32_t player) {
    leaderMax = leaderStrength = leaderPrevious = std::min(GetPlayerStat0(player), kPlayerStrengthLimit);
    attack = SaturateShort(std::min(GetPlayerStat1(player), kPlayerCombatLimit));
    defence = SaturateShort(std::min(GetPlayerStat2(player), kPlayerCombatLimit));
    // The leader stat grows with the character's rank, up to the rank limit of its character row.
    std::int32_t rank = 0;
    std::int32_t rankLimit = 0;
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && player < std::size(record->battle.players)) {
        const CCharacterProgress& character = record->battle.players[player].character;
        rank = character.derivedValueA;
        if (const CParamDatabase* db = GetParamDatabase()) {
            if (const CharacterRow* row = db->GetCharacterRow(character.entryRow))
                rankLimit = row->levels[1].derivedStartA;
        }
    }
    leaderStat1 = static_cast<std::int16_t>(std::min(kRankStep * rank, kRankStep * rankLimit));
    poolMax = poolStrength = 0;
    leaderStat2 = 0;
    leaderValue = 0;
}

// The squad writes the controller's leading block when a member comes into play: it alone knows which body
// the slot stands for.
int CUnitController::InitFromSquad(CSquad* squadToJoin, std::uint32_t memberSlot) {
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
        nameIndex = static_cast<std::int16_t>(leader->GetNameIndex());
        grade = leader->leaderLevel;
    } else if (leader != nullptr) {
        characterId = leader->trooperId;
        aiRow = leader->trooperWord;
        grade = leader->trooperLevel;
        // A soldier is described by its character's rows: the name, the look of its variant and the kind
        // of its entry row.
        if (const CParamDatabase* db = GetParamDatabase()) {
            const SFile12850Row& row = RowOrFirst(db->file12850Table1, characterId);
            nameIndex = static_cast<std::int16_t>(row.value6);
            const VariantRow& variant = ResolveVariantRow(*db, row);
            lookA = LimitToByte(variant.value2);
            lookB = LimitToByte(variant.value4);
            unitClass = RowOrFirst(db->entryRows, row.entryRow).byte14;
        }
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
        const SStatDefinition stats = CharacterStats(characterId);
        attackPercent = ClampStat(ScaleStatByLevel1(stats));
        defencePercent = ClampStat(ScaleStatByLevel2(stats));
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
