// The game database: the larger data tables kept as whole archive file images (character tables, move
// and effect tables converted to radians and seconds on load, the tables the battle subsystems read),
// the pair table built from file 28 and a block of global battle constants copied out of table 30.
// The game-system manager creates it, runs its 22 loaders at start-up and releases it at shutdown.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
class CDX9TexContext;
}  // namespace zuno
struct CCameraTableRow;
class CEffectLoadMask;

// The database's slot in BattleManagerTable.
inline constexpr int kGameDatabaseSlot = 17;

// Where the last loader that failed stopped: the archive file, the record and the byte offset in the file.
// The two portrait images of a character, filled on demand by CGameDatabase::LoadCharacterImages.
struct SCharacterImagePair {
    zuno::CDX9TexContext* images[2] = {};
};

// The AI parameter block (file 2533) as the brains and the player drivers read it.
struct CBattleAiParams {
    // {small-class, large-class} attackers that may engage a human player's unit, a unit of classes 0..3 and
    // a unit of classes 4 and 5.
    float playerCapacities[2] = {};
    float smallClassCapacities[2] = {};
    float largeClassCapacities[2] = {};
    // Close attackers of a human player's unit.
    float closeAttackers = 0.0f;
    float ringRadii[2] = {};
    float replanFrames = 0.0f;
};
// A count of the AI block as the byte a unit keeps: truncated, with negative values and NaN as 0 and values
// above 255 as 255.
std::uint8_t AttackerCountByte(float count);

struct S_GAME_DATABASE_FAILURE {
    std::uint32_t fileId;
    std::uint32_t record;
    std::uint32_t offset;
};

class CGameDatabase {
public:
    static constexpr int kConstantWords = 52;
    static constexpr std::uint32_t kDropOptionWords = 50;
    static constexpr std::uint32_t kDropOptionWordCount = 2;
    // Character ids from here on are rows of the second table of each pair (A2, B2).
    static constexpr std::int32_t kSecondTableFirstId = 212;
    static constexpr std::uint16_t kNoPairValue = 0xFFFF;
    static constexpr std::uint32_t kPairMemberCount = 96;

    // The table pointers, in the order the object keeps them.
    enum ETable {
        kTableA1,
        kTableA2,
        kTableB1,
        kTableB2,
        kTable29,
        kTable14,
        kTable0,
        kTable1,
        kTable32,
        kTable30,
        kTable31,
        kTable33,
        kTable13,
        kTable2532,
        kTable2533,
        kTable14597,
        kTable14594,
        kTable14596,
        kTable14598,
        kTable15,
        kTable2,
        kTable27,
        kPairTable,
        kLanguageTable,
        kTableCount
    };

    // Tables come from tableAllocator; owner is the allocator the object itself lives on.
    CGameDatabase(zuno::IMemoryAllocator* owner, zuno::IMemoryAllocator* tableAllocator,
                  zuno::IMemoryAllocator* secondAllocator);

    // The 22 loaders of GameDatabaseLoaderTable, each 1 when its table is loaded. A missing, short or
    // malformed file fails its loader, leaves its table null and notes where it failed.
    // A1 from file 18, then A2 from file 16.
    int LoadCharacterTables();
    // B1 from file 19, then B2 from file 17.
    int LoadCharacterTables2();
    // Its values above 8 become 8.
    int LoadTable29();
    int LoadTable14();
    int LoadTable32();
    // Angles to radians, frame counts to seconds; its record 3 becomes the constants block.
    int LoadTable30();
    // Frame counts to seconds.
    int LoadTable31();
    // Angles below 65535 to radians, frame counts to seconds.
    int LoadTable33();
    int LoadTable0();
    int LoadTable1();
    // Loaders 11 to 20: tables 13, 2532, 2533, 14597, 14594, 14596, 14598, 15, 2 and 27, loaded as they are;
    // a table whose rows are read here has its count of RecordBytes rows checked against the file.
    template <ETable Table, std::uint32_t FileId, std::uint32_t RecordBytes = 0>
    int LoadPlainTable();
    // From file 28: per used record its value and the mask of its members.
    int BuildPairTable();
    // File 2309 to 2313 by the interface language.
    int LoadLanguageTable();

    // Runs the 22 loaders in table order; the first that fails ends the run with 0.
    int Load();
    // Frees every present table through the table allocator and clears its pointer.
    void Release();

    // The 608-byte row of a character (A1 for ids 0 to 211, A2 row id - 212 above); null for an id
    // outside the loaded table.
    const std::uint8_t* GetCharacterRow(std::int32_t id) const;
    // The 352-byte unit type row of the same id (B1, B2).
    const std::uint8_t* GetCharacterRow2(std::int32_t id) const;
    // The support record of a support character entry (table 14597); null for an entry outside the loaded
    // table.
    const std::uint8_t* GetSupportRecord(std::int32_t character) const;
    // The entry's 4-byte support row for a stage, where a stage past the last row takes the last; null for an
    // entry outside the loaded table or a negative stage.
    const std::uint8_t* GetSupportRow(std::int32_t character, std::int32_t stage) const;
    // The support type row (table 14596) and the buff row (table 14598); null outside the loaded table.
    const std::uint8_t* GetSupportTypeRow(std::int32_t row) const;
    const std::uint8_t* GetBuffRow(std::int32_t row) const;
    // The camera table's row (table 33); null for a row outside the loaded table.
    const CCameraTableRow* GetCameraTableRow(std::int32_t row) const;
    // The bone of a role in the unit type's skeleton: the bone table's row `role` in the column the type's
    // character row names (0xFFFF when the skeleton has none); -1 for a type, role or column outside its
    // table.
    std::int32_t GetUnitTableCell(std::int32_t unitType, std::int32_t role) const;
    // The radius the character tables measure a unit's collision scale against; 1.0 when unset.
    float GetUnitRadiusBase() const;
    // The 272-byte general row (table 2532); null for an index outside the 98 rows or the loaded table.
    const std::uint8_t* GetGeneralRow(std::int32_t index) const;
    // The AI parameter row of an index: the general row, where an index outside the 98 rows or the loaded
    // table takes row 0; null only while the table has no row 0.
    const std::uint8_t* GetAiParamRow(std::int32_t index) const;
    // Reads the AI block into params; 0, with every value 0, while no block is loaded.
    int GetBattleAiParams(CBattleAiParams* params) const;
    // The 16-byte row of a skill id (table 15); null outside the loaded table.
    const std::uint8_t* GetSkillRow(std::int32_t id) const;
    // The 188-byte row of event scene `scene` (table 14594); null for a scene outside 0..189 or the loaded
    // table.
    const std::uint8_t* GetEventSceneRow(std::int32_t scene) const;
    // The 208-byte attack row of table 30; null for a row outside the loaded table.
    const std::uint8_t* GetAttackRow(std::int32_t row) const;
    // The 176-byte row of the hit volume table (table 29); null for a row outside the loaded table.
    const std::uint8_t* GetHitVolumeRow(std::int32_t row) const;
    // The 32-byte record of the hit shape table (table 27); null outside the loaded table. Its count: 0
    // while it is not loaded.
    const std::uint8_t* GetHitShape(std::int32_t index) const;
    std::uint32_t GetHitShapeCount() const;
    // The 256-byte attack event list of table 31; null for a list outside the loaded table.
    const std::uint8_t* GetAttackEventList(std::int32_t list) const;
    // The row of a character kind in table 0; null for a kind outside the loaded table.
    const std::uint8_t* GetKindRow(std::int32_t kind) const;
    // The OR of the character's mask words named by the index list of table 0 row kind; -1 when the list
    // is empty; 0 when the character or the kind is not in its table.
    std::int32_t GetCharacterMask(std::int32_t id, std::int32_t kind) const;
    // The character's word of the column (0 to 15) ANDed with GetCharacterMask, the word alone for an
    // empty list; 0 when the character, the kind or the column is not in its table.
    std::uint32_t GetMaskedColumn(std::int32_t id, std::int32_t kind, std::int32_t column) const;
    // Fills the character's image pair held by the game-system manager: for ids below 116 the images named
    // by table 0 row id (+120 and +122, 0xFFFF ends), for 116 archive files 4812 and 4811. Nothing when the
    // manager holds no pair for the id or its first image is there already.
    void LoadCharacterImages(std::int32_t id) const;
    // The value of the first pair entry holding both members; 0xFFFF when a equals b, when a member is
    // past 95 or when no entry holds both.
    std::uint16_t FindPairEntry(std::uint32_t a, std::uint32_t b) const;
    // Flags, in the set, the resources of the effect rows that the first 250 records of table 30 name
    // (+180 and +182), and those of every record their chains lead on to (+168); ids past the effect
    // manager's table are skipped. Nothing without the effect manager or the table.
    void FlagRecordEffects(CEffectLoadMask* flags) const;

    const std::uint8_t* GetTable(ETable table) const { return tables[table]; }
    // For the content-package merge, which writes package rows over the loaded images.
    std::uint8_t* GetMutableTable(ETable table) { return tables[table]; }
    const S_GAME_DATABASE_FAILURE& GetLastFailure() const { return lastFailure; }

    // The drop option's two chances (words 50 and 51 of the constants block): per level, in tenths of a
    // percent, of an ordinary drop becoming kind 12 and kind 11. 0 for another index.
    std::uint32_t GetDropOptionPercent(std::uint32_t which) const {
        return which < kDropOptionWordCount ? constants[kDropOptionWords + which] : 0;
    }

    // How long a homing prop lies still before it moves, in hundredths of a second (the constants block's).
    float GetHomingDelay() const;

    // Copied from table 30's record 3 on load, with flag bits set.
    std::uint32_t constants[kConstantWords];
    // The share of the step that motions take during a special slow step. No table read fills it yet: 1.0
    // leaves the step as it is.
    float specialSlowFactor = 1.0f;
    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* tableAllocator = nullptr;
    zuno::IMemoryAllocator* secondAllocator = nullptr;

private:
    // The image of the file, or null after noting the failure: a file that cannot be read, one shorter
    // than its header, or one whose count of recordBytes records runs past its end (recordBytes 0: the
    // records' size belongs to the table's readers and only the header is checked).
    std::uint8_t* LoadImage(std::uint32_t fileId, std::uint32_t recordBytes,
                            zuno::IMemoryAllocator* allocator);
    // Keeps the image as the table, freeing a previous one.
    void StoreTable(ETable table, std::uint8_t* image);
    void FreeTable(ETable table);
    int LoadTableAsIs(ETable table, std::uint32_t fileId, std::uint32_t recordBytes);
    const std::uint8_t* FindRow(ETable table, std::uint32_t rowBytes, std::int32_t row) const;
    const std::uint8_t* FindCharacterRow(ETable first, ETable second, std::uint32_t rowBytes,
                                         std::int32_t id) const;
    // The OR of the character's mask words, or -1 for an empty list; false when the kind is missing, or
    // the character for a list that is not empty.
    bool CombineMask(std::int32_t id, std::int32_t kind, std::int32_t* mask) const;
    void NoteFailure(std::uint32_t fileId, std::uint32_t record, std::uint32_t offset);

    std::uint8_t* tables[kTableCount] = {};
    S_GAME_DATABASE_FAILURE lastFailure = {};
};

inline constexpr int kGameDatabaseLoaderCount = 22;
using GameDatabaseLoader = int (CGameDatabase::*)();
// The loaders in the order the game runs them.
extern const GameDatabaseLoader GameDatabaseLoaderTable[kGameDatabaseLoaderCount];

// The existing database, or a new empty one on owner kept in BattleManagerTable; null when it cannot be
// made.
CGameDatabase* CreateGameDatabase(zuno::IMemoryAllocator* owner, zuno::IMemoryAllocator* tableAllocator,
                                  zuno::IMemoryAllocator* secondAllocator);
// Releases the tables, frees the database and empties its slot; nothing when there is none.
void ReleaseGameDatabase();
CGameDatabase* GetGameDatabase();
