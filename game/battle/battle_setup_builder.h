// The battle set-up builder: it decides what the next battle consists of before the battle is loaded (a
// field, a scenario, a variant and, in game mode 2, up to 13 additional entries) and chooses characters for
// the placeholder officers of every mission record. It works from the session request, the stage's GI
// overrides (game/battle/battle_setup_override.h) and the parameter database, and writes its results into
// the progress record's battle set-up. Every random choice draws from the game's generator, which the build
// first sets to the request's seed, so one request always yields the same battle. The stage set-up reads the
// builder's copies of the mission records while the battle loads.
#pragma once

#include <cstdint>

#include "app/game_session_param.h"
#include "game/battle/stage_setup.h"
#include "game/event/mission_file_format.h"

namespace zuno {
class IMemoryAllocator;
}

inline constexpr std::uint32_t kSetupNoField = 64;
inline constexpr std::uint32_t kSetupNoRow = 499;  // scenarios, entries and stages
inline constexpr std::uint32_t kSetupNoOfficerRow = 2001;
inline constexpr std::uint32_t kSetupCharacters = 206;
// Mission record officer ids with a meaning of their own: the placeholder the builder fills, and the
// special ids the character tests leave alone.
inline constexpr std::uint16_t kPlaceholderOfficer = kMissionBuilderCharacter;
inline constexpr std::uint16_t kSpecialOfficers[] = {1605, 1610, 1615, 1620};
inline constexpr std::uint16_t kSideSpecialOfficer = 1620;
// What a placeholder that no pass could fill receives: for slot categories 3 and 4, and for 0, 1, 2 and 5.
inline constexpr std::uint32_t kGenericCategory34Character = 94;
inline constexpr std::uint32_t kGenericCharacter = 74;

class CBattleSetupBuilder {
public:
    static constexpr std::uint32_t kRecordBlocks = 14;
    static constexpr std::uint32_t kMaxEntries = kRecordBlocks - 1;
    static constexpr std::uint32_t kSides = 3;

    CBattleSetupBuilder();
    virtual ~CBattleSetupBuilder();

    // Builds the next battle from the request and writes it into the progress record's battle set-up; 1.
    int Build(const CGameSessionParam& param);
    // Field 64, scenario, variant and entries 499, counts 0, every record block empty, the side rows 2001 and
    // the leader flags 0.
    void ResetPlan();

    void PickField();
    // Also loads the chosen scenario's officer records into the next record block.
    void PickScenario();
    void PickVariant();
    // Game mode 2 only; other modes leave the list empty.
    void BuildEntryList();
    // Chooses characters for the placeholders of every block, then the side rows.
    void ResolvePlaceholders();
    // Fills the placeholders of an entry's block from the entry's own exclusion rows; 0 when a side lacks
    // candidates for them (nothing is then filled).
    int AssignEntryCharacters(std::uint32_t block, std::uint32_t entry);
    // One of the entry rows that stand in for any entry; kSetupNoRow when there is none.
    std::uint32_t PickReplacementEntry();
    // 1 when a record of any block that is not a special officer and whose sub-key is 2 or more names the
    // character through its officer row.
    int UsesCharacterEntry(std::uint32_t character) const;
    // 1 when a block holds a side special officer (1620) of the side.
    int HasSpecialOfficer(std::uint32_t side) const;

    // Block n when it is in use, else null: the stage set-up slot n reads its officers' picks here.
    const StageRecordBlock* GetRecordBlock(std::uint32_t block) const;

    zuno::IMemoryAllocator* owner = nullptr;
    // The plan.
    std::uint32_t field = kSetupNoField;
    std::uint32_t scenario = kSetupNoRow;
    std::uint32_t variant = kSetupNoRow;
    std::uint32_t entryCount = 0;
    std::uint32_t entries[kMaxEntries] = {};
    std::uint32_t blockCount = 0;
    // Block 0: the scenario's officer records; blocks 1 to 13 those of the entries in list order.
    StageRecordBlock recordBlocks[kRecordBlocks];
    // Per side.
    std::uint32_t leaderFlags[kSides] = {};
    std::uint16_t sideRowsA[kSides] = {};
    std::uint16_t sideRowsB[kSides] = {};
    std::uint16_t sideRowsC[kSides] = {};
    std::uint16_t sideRowsD[kSides] = {};
    CGameSessionParam request = {};
    std::uint32_t spare = 0;

private:
    // Takes the next block for the officer records of the scenario's (entry false) or the entry's mission
    // data file: 1 when they loaded, 0 when the file is missing or unreadable (the block stays, empty), -1
    // when no block is left.
    int LoadBlock(std::uint32_t number, bool entry);
    // Appends the entry with its records in the next block; false when the list or the blocks are full.
    bool AppendEntry(std::uint32_t entry);
    void ResolveSideRows();
    void IndexOfficerRows();

    // Per character: the first officer row naming it that the first two placeholder steps may take, and the
    // first and last rows with flag byte 1 (kSetupNoOfficerRow: none).
    std::uint16_t earlyOfficerRow[kSetupCharacters] = {};
    std::uint16_t firstOfficerRow[kSetupCharacters] = {};
    std::uint16_t lastOfficerRow[kSetupCharacters] = {};
};

// Copies the officer records of a mission data file image (its section 0) into the block; 0, with the block
// empty, when the section's descriptor or records run past the image.
int ReadMissionRecordBlock(StageRecordBlock& block, const std::uint8_t* file, std::uint32_t bytes);

// The partner of a character (its row's partner link); kSetupCharacters or more when it has none.
std::uint32_t GetPartnerCharacter(std::uint32_t character);

// Creates the builder once on the work pool and builds the next battle from the request: the GI tables of
// an earlier call are released and the request stage's loaded first. Null while a builder exists, and when
// the content reader, the GI tables or the builder cannot be had (nothing is then kept).
CBattleSetupBuilder* CreateBattleSetupBuilder(const CGameSessionParam& param);
// Destroys the builder and frees it on its pool with the stage's GI tables, then releases the current stage
// set-up slot when it is loaded; nothing is skipped for a missing builder.
void ReleaseBattleSetupBuilder();
CBattleSetupBuilder* GetBattleSetupBuilder();
