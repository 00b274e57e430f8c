// The battle's resource preload: which characters of the battle need their resources, and with which motion
// variants, body flags, colours and voice roles they are requested before the pools load.
#include "game/roster/battle_roster.h"

#include <cstdint>
#include <cstring>

#include "math/byte_reader.h"
#include "spine/game_system_manager.h"
#include "game/camera/effect_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/content_text_registry.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_character_table.h"
#include "game/roster/battle_resource_requests.h"
#include "game/roster/officer.h"
#include "game/roster/officer_local.h"
#include "game/sound/voice_line_table.h"

namespace {

using officer_detail::CharacterRowAt;
using officer_detail::CharacterVariant;
using officer_detail::EntryRowAt;

constexpr std::uint16_t kNoCharacter = 2000;
constexpr std::uint16_t kNone16 = 0xFFFF;
// Character rows naming entry rows from here on stand for nobody a battle shows.
constexpr std::uint16_t kFirstHiddenEntry = 206;
// The icons every battle shows.
constexpr std::int32_t kBattleIcons[] = {99, 100, 102};
// A character row with all four stage-slot flags has resources of its own.
constexpr std::uint8_t kAllStageSlots = 0xF;
constexpr std::uint32_t kExtAllColours = 45;
constexpr std::uint16_t kLastReactionRow = 98;
constexpr std::uint32_t kMotionGroups = 8;
// Motion variants within a body type's group of four.
constexpr std::uint32_t kMotionPlayer = 0;
constexpr std::uint32_t kMotionAlly = 1;
constexpr std::uint32_t kMotionComputer = 2;
// Body flags of the character pool.
constexpr std::uint32_t kBodyPlayer = 1;
constexpr std::uint32_t kBodyOtherTeam = 2;
constexpr std::uint32_t kBodyTeam0 = 4;
// Progress pick tables, and how many trooper characters a battle asks for.
constexpr std::uint32_t kPickOfficer = 0;
constexpr std::uint32_t kPickGeneric = 1;
constexpr std::uint32_t kPickGate = 2;
constexpr std::uint32_t kPickCommander = 3;
constexpr std::uint32_t kTrooperLimit = 6;
// Voice characters: those with voice sets, and those a player or the ally list can speak for.
constexpr std::uint32_t kLastVoiceCharacter = 90;
constexpr std::uint32_t kLastSpeakingCharacter = 74;
// Player block bytes: the variant slot and the entry row of the player's character.
constexpr std::uint32_t kBlockVariantSlot = 0;
constexpr std::uint32_t kBlockEntryRow = 2;

const VariantRow* VariantAt(std::uint32_t row) {
    const CParamDatabase* database = GetParamDatabase();
    return database != nullptr && row < std::size(database->variantRows) ? &database->variantRows[row]
                                                                         : nullptr;
}

std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

bool IsTwoPlayer() {
    return (ProgressFlags() & kProgressFlagSecondPlayer) != 0;
}

std::uint16_t Pick(std::uint32_t table, std::uint32_t team) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || team >= SBattleSetupArea::kSides) return kNoCharacter;
    return record->battle.setup.sideRows[table][team];
}

const std::uint8_t* ResourceRowOf(std::int32_t resource) {
    const CGameDatabase* database = GetGameDatabase();
    return database != nullptr ? database->GetCharacterRow(resource) : nullptr;
}

bool IsColouredByTeam(std::int32_t resource) {
    const std::uint8_t* row = ResourceRowOf(resource);
    return row != nullptr &&
           (zuno::LoadU32(row + SCharacterRowLayout::kFlags) & SCharacterRowLayout::kFlagShared) != 0;
}

// A character as the battle requests it: its variant row, resource character, body and colour.
struct SResolved {
    const VariantRow* variant;
    std::int32_t resource;
    std::int32_t body;
    std::int32_t colour;
};

bool ResolveOwn(std::uint32_t character, SResolved* out) {
    const SFile12850Row* row = CharacterRowAt(character);
    const EntryRow* entry = row != nullptr ? EntryRowAt(row->entryRow) : nullptr;
    const VariantRow* variant = entry != nullptr ? CharacterVariant(*row, entry) : nullptr;
    if (variant == nullptr) return false;
    *out = {variant, variant->value0, entry->value12, variant->byte7};
    return true;
}

// The own resolution, in the base resource row's resources when the shared-resource switch is on or the row
// lacks a stage slot; the colour stays. ownResource (may be null) receives the resource before that.
bool Resolve(std::uint32_t character, SResolved* out, std::int32_t* ownResource) {
    if (!ResolveOwn(character, out)) return false;
    if (ownResource != nullptr) *ownResource = out->resource;
    const CGameSystemManager* manager = GetGameSystemManager();
    const SFile12850Row* row = CharacterRowAt(character);
    if (manager == nullptr ||
        (manager->sharedRowMode == 0 && (row->flags & kAllStageSlots) == kAllStageSlots))
        return true;
    SResolved base = {};
    if (ResolveOwn(
            static_cast<std::uint32_t>(manager->GetBaseResourceRow(static_cast<std::int32_t>(character))),
            &base)) {
        out->resource = base.resource;
        out->body = base.body;
    }
    return true;
}

// The variant's icon and, when it has one, its HUD portrait.
void RequestPictures(const VariantRow& variant, IBattleResourceRequests& requests) {
    requests.RequestCharacterIcon(variant.value2);
    if (variant.value4 != kNone16 && variant.value4 < kBattleCharacterTableSize)
        BattleCharacterTable[variant.value4] = 1;
}

// Motion variant bit of the body's type; 0 for a body without a row or a type past the mask.
std::uint32_t MotionBit(std::int32_t body, std::uint32_t variant) {
    const std::uint8_t* row = FindKindRow(body);
    const std::uint32_t type =
        row != nullptr ? zuno::LoadU16(row + SKindRowLayout::kBitGroup) : kMotionGroups;
    return type < kMotionGroups ? 1u << (4 * type + variant) : 0;
}

std::uint32_t CharacterMask(std::int32_t resource, std::int32_t body) {
    const CGameDatabase* database = GetGameDatabase();
    return database != nullptr ? static_cast<std::uint32_t>(database->GetCharacterMask(resource, body)) : 0;
}

// The motion set of the body and the resource row, which both take the same motion variants.
void RequestModel(const SResolved& c, std::uint32_t mask, int shared, IBattleResourceRequests& requests) {
    const std::int32_t set = MotionSetOfKind(c.body);
    if (set >= 0) requests.RequestMotionSet(set, mask);
    requests.RequestResourceRow(c.resource, mask, CharacterMask(c.resource, c.body), shared, c.colour);
}

void LoadReactionLists(std::uint16_t row) {
    CAiReactionTables* tables = CAiReactionTables::Get();
    if (tables == nullptr || row > kLastReactionRow) return;
    tables->LoadListA(row, tables->allocator);
    tables->LoadListB(row, tables->allocator);
}

// The body's effect part and the resource's effect packages.
void MarkEffects(const SResolved& c) {
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return;
    if (c.body >= 0 && c.body < CEffectLoadRequest::kModelParts)
        effects->loadRequest.modelPartFlags[c.body] = 1;
    MarkCharacterResourceDeps(&effects->loadRequest, c.resource, 1);
}

// The resource's voice characters get the officer's role bit (and bit 0 for an ally); a player speaks with
// its main one, an ally's join the ally list.
void RequestVoices(std::int32_t resource, std::int32_t player, const COfficer& officer, bool allColours) {
    CVoiceLineTable* voices = GetVoiceLineTable();
    const std::uint8_t* row = ResourceRowOf(resource);
    if (voices == nullptr || row == nullptr) return;
    const std::uint32_t main = zuno::LoadU32(row + SCharacterRowLayout::kVoiceCharacter);
    const std::uint16_t second = zuno::LoadU16(row + SCharacterRowLayout::kSecondVoiceCharacter);
    const bool ally = officer.team == 0 || allColours;
    const std::uint32_t role = player >= 0 ? 1 : officer.team == 0 ? 2 : 3;
    const auto bits = static_cast<std::uint16_t>((1u << role) | (ally ? 1u : 0u));
    if (main <= kLastVoiceCharacter) voices->wantedGroups[main] |= bits;
    if (second <= kLastVoiceCharacter) voices->wantedGroups[second] |= bits;
    if (main > kLastSpeakingCharacter) return;
    if (player >= 0) {
        voices->pairSides[player] = static_cast<std::int16_t>(main);
        return;
    }
    if (!ally) return;
    const auto append = [voices](std::uint32_t character) {
        if (voices->pairCount < CVoiceLineTable::kPairListLength)
            voices->pairList[voices->pairCount++] = static_cast<std::int16_t>(character);
    };
    append(main);
    if (second != kNone16) append(second);
}

// The player's progress block names the character the player plays.
bool ResolvePlayer(std::int32_t player, SResolved* out) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return false;
    std::uint8_t block[4];
    std::memcpy(block, &record->battle.players[player], sizeof block);
    const EntryRow* entry = EntryRowAt(block[kBlockEntryRow]);
    const std::uint8_t slot = block[kBlockVariantSlot];
    const VariantRow* variant =
        entry != nullptr && slot < EntryRow::kMaxVariants ? VariantAt(entry->variantIds[slot]) : nullptr;
    if (variant == nullptr) return false;
    *out = {variant, variant->value0, entry->value12, variant->byte7};
    return true;
}

// Table indices 0 and 1 stand for the two players.
constexpr std::uint32_t kPlayerSlots = 2;

}  // namespace

int CBattleRoster::PreloadResources(IBattleResourceRequests& requests) {
    CAiReactionTables* tables = CAiReactionTables::Get();
    if (tables == nullptr) return 0;
    if (!tables->HasAttackTable() && tables->LoadAttackTable(tables->allocator) == 0) return 0;
    if (!tables->HasSurroundPatterns() && tables->LoadSurroundPatterns(tables->allocator) == 0) return 0;
    for (const std::int32_t icon : kBattleIcons) requests.RequestCharacterIcon(icon);

    const bool twoPlayer = IsTwoPlayer();
    bool allColours[SBattleSetupArea::kSides] = {};
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        const COfficer* officer = static_cast<const COfficer*>(officerTable.items[i]);
        if (officer == nullptr || officer->characterId == kNoCharacter) continue;
        const bool playerOfficer = officer->IsPlayerOfficer() != 0;
        if (!twoPlayer && ((playerOfficer && officer->playerIndex == 1) || officer->sideCode == 1)) continue;
        if (playerOfficer && officer->playerIndex == 0 && officer->ownIndex != 0) continue;
        const bool everyColour = officer->HasExtFlagBit(kExtAllColours) != 0;
        if (everyColour && officer->team < SBattleSetupArea::kSides) allColours[officer->team] = true;

        const SFile12850Row* row = CharacterRowAt(officer->characterId);
        SResolved c = {};
        if (row == nullptr || row->entryRow >= kFirstHiddenEntry ||
            !Resolve(officer->characterId, &c, nullptr))
            continue;
        RequestPictures(*c.variant, requests);
        std::int32_t player = -1;
        if (static_cast<std::uint32_t>(i) < kPlayerSlots) {
            if (!(playerOfficer && officer->playerIndex == 0) && !twoPlayer) continue;
            player = i;
        }
        if (player < 0 && officer->team < SBattleSetupArea::kSides && IsColouredByTeam(c.resource))
            c.colour = officer->team;
        if (player >= 0) {
            if (!ResolvePlayer(player, &c)) continue;
            RequestPictures(*c.variant, requests);
        }

        std::uint32_t mask = 0;
        std::uint32_t bodyFlags = kBodyPlayer;
        if (player >= 0) {
            mask = MotionBit(c.body,
                             (ProgressFlags() & kProgressFlagLocked) != 0 ? kMotionComputer : kMotionPlayer);
        } else if (officer->team == 0) {
            mask = MotionBit(c.body, kMotionAlly) | MotionBit(c.body, kMotionComputer);
            bodyFlags = kBodyTeam0;
        } else {
            mask = MotionBit(c.body, kMotionComputer) | (everyColour ? MotionBit(c.body, kMotionAlly) : 0);
            bodyFlags = kBodyOtherTeam | (everyColour ? kBodyTeam0 : 0);
        }
        const bool coloured = IsColouredByTeam(c.resource);
        const int shared = twoPlayer && player < 0 ? 1 : coloured ? 1 : 0;
        RequestModel(c, mask, shared, requests);
        requests.RequestBody(c.body, bodyFlags);
        const std::uint8_t* bodyRow = FindKindRow(c.body);
        if (everyColour && (coloured || (bodyRow != nullptr &&
                                         zuno::LoadU16(bodyRow + SKindRowLayout::kWord21) != kNone16))) {
            const std::uint32_t characterMask = CharacterMask(c.resource, c.body);
            for (std::int32_t colour = 0; colour < 3; ++colour)
                requests.RequestResourceRow(c.resource, mask, characterMask, shared, colour);
        }
        LoadReactionLists(officer->characterWord);
        MarkEffects(c);
        RequestVoices(c.resource, player, *officer, everyColour);
    }

    std::uint32_t troopers = 0;
    for (std::int32_t i = 0; i < officerTable.count && troopers < kTrooperLimit; ++i) {
        const COfficer* officer = static_cast<const COfficer*>(officerTable.items[i]);
        if (officer == nullptr || officer->characterId == kNoCharacter) continue;
        if (!twoPlayer && officer->IsPlayerOfficer() != 0 && officer->playerIndex == 1) continue;
        if (officer->trooperId == kNoCharacter || officer->trooperId == Pick(kPickGeneric, officer->team))
            continue;
        RequestCharacterResources(officer->trooperId, officer->team, requests);
        ++troopers;
    }

    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        const CBattleArea* area = static_cast<const CBattleArea*>(areaTable.items[i]);
        if (area == nullptr) continue;
        for (std::uint8_t team = 0; team < SBattleSetupArea::kSides; ++team) {
            if (area->captainIds[team] != kNoCharacter)
                RequestCharacterResources(area->captainIds[team], team, requests);
        }
    }

    for (std::uint8_t team = 0; team < SBattleSetupArea::kSides; ++team) {
        const auto request = [&](std::uint16_t character, std::uint8_t as) {
            if (character != kNoCharacter) RequestCharacterResources(character, as, requests);
        };
        const std::uint16_t generic = Pick(kPickGeneric, team);
        if (allColours[team]) {
            for (std::uint8_t colour = 0; colour < SBattleSetupArea::kSides; ++colour)
                request(generic, colour);
        } else {
            request(generic, team);
        }
        request(Pick(kPickGate, team), team);
        request(Pick(kPickOfficer, team), team);
        const std::uint16_t commander = Pick(kPickCommander, team);
        if (commander != generic) request(commander, team);
    }
    return 1;
}

void CBattleRoster::RequestCharacterResources(std::uint16_t character, std::uint8_t team,
                                              IBattleResourceRequests& requests) {
    SResolved c = {};
    std::int32_t ownResource = 0;
    if (!Resolve(character, &c, &ownResource)) return;
    // The team colour follows the character's own resources, tested before any base row stands in.
    if (team < SBattleSetupArea::kSides && IsColouredByTeam(ownResource)) c.colour = team;
    const int shared = IsTwoPlayer() || IsColouredByTeam(c.resource) ? 1 : 0;
    RequestModel(c, MotionBit(c.body, kMotionComputer), shared, requests);
    requests.RequestBody(c.body, team == 0 ? kBodyTeam0 : kBodyOtherTeam);
    LoadReactionLists(CharacterRowAt(character)->value4);
    MarkEffects(c);
}
