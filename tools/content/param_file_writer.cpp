#include "tools/content/param_file_writer.h"

#include <iterator>

#include "game/data/param_message_format.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/map_region_writer.h"
#include "tools/content/sample_music.h"
#include "ui/battle/map_region_format.h"

namespace content {

namespace {

struct SField {
    std::uint32_t offset;
    std::uint32_t width;
};

// A table's record as laid out in the file.
struct SRecordLayout {
    std::vector<SField> fields;
    SParamRecordSize size;
};

SRecordLayout ExpandFields(const char* fields) {
    SRecordLayout layout;
    layout.size = ForEachParamField(fields, [&layout](std::uint32_t offset, std::uint32_t width) {
        layout.fields.push_back({offset, width});
    });
    return layout;
}

// The sample's item rows: what each kind does when taken, how often defeated units leave each kind by
// difficulty half, defeated class and the killer's health band, and the status kinds' weights.
void AddSampleItemRows(std::vector<SParamValue>& file12849) {
    struct SEffect {
        std::uint32_t type, value, extra;
    };
    constexpr std::uint32_t kNoEffect = 0xFF;
    constexpr SEffect kNone = {kNoEffect, 0, 0};
    // Types: 0 health, 1 first gauge, 2 and 3 the player's attack and defence bonus (extra: frames),
    // 4 reward, 5 second gauge.
    constexpr SEffect kEffects[][2] = {
        {{0, 200, 0}, kNone},     {{0, 500, 0}, kNone},       {{2, 20, 1800}, kNone}, {{3, 20, 1800}, kNone},
        {{1, 300, 0}, kNone},     {{1, 1000, 0}, kNone},      {{5, 100, 0}, kNone},   {{4, 0, 0}, kNone},
        {{4, 0, 0}, {0, 100, 0}}, {{0, 100, 0}, {1, 100, 0}}, {{0, 1000, 0}, kNone},  {{4, 0, 0}, kNone},
        {{4, 0, 0}, {5, 50, 0}}};
    const SItemEffectRowLayout layout;
    for (std::uint32_t kind = 0; kind < ParamRows(12849, layout.kTable); ++kind) {
        for (std::uint32_t entry = 0; entry < 2; ++entry) {
            const SEffect& effect = kind < std::size(kEffects) ? kEffects[kind][entry] : kNone;
            const std::uint32_t at = layout.kEntries[entry];
            file12849.push_back({layout.kTable, kind, at + layout.kType, effect.type, 1});
            file12849.push_back({layout.kTable, kind, at + layout.kValue, effect.value, 2});
            file12849.push_back({layout.kTable, kind, at + layout.kExtra, effect.extra, 2});
        }
    }
    // Prop types 0 (a small heal lying still) and 10 (a heal that homes in) show the first prop model with the
    // first glow, raised a little above the model.
    const SPropTypeRowLayout prop;
    for (const std::uint32_t kind : {kSamplePropType, kSampleHomingPropType}) {
        file12849.push_back({prop.kTable, kind, prop.kModelIndex, 0, 1});
        file12849.push_back({prop.kTable, kind, prop.kGlowIndex, 0, 1});
        file12849.push_back({prop.kTable, kind, prop.kGlowHeight, kSamplePropGlowHeight, 2});
    }
    // Small heals are the common drop, more so for a badly hurt killer (band 2); the bonus items come only
    // from leaders and officers (class groups 0 and 1).
    struct SWeight {
        std::uint32_t kind, weight, bandTwoWeight;
        bool leadersOnly;
    };
    constexpr SWeight kWeights[] = {{0, 60, 150, false}, {1, 20, 40, false}, {4, 20, 20, false},
                                    {2, 10, 10, true},   {3, 10, 10, true},  {7, 30, 30, false}};
    for (const SWeight& w : kWeights) {
        for (std::uint32_t column = 0; column < kDropWeightColumns; ++column) {
            const std::uint32_t group = column % 9 / 3;
            if (w.leadersOnly && group == 2) continue;
            const std::uint32_t weight = column % 3 == 2 ? w.bandTwoWeight : w.weight;
            file12849.push_back({kDropWeightTable, w.kind, DropWeightFileOffset(column), weight, 2});
        }
    }
    for (std::uint32_t row = 0; row < ParamRows(12849, kStatusDropTable); ++row) {
        for (std::uint32_t at = 0; at < kStatusDropRowBytes; at += 2)
            file12849.push_back({kStatusDropTable, row, at, 30, 2});
    }
}

// Start of the table's first row; table is 1 to the file's table count.
std::uint32_t TableOffset(const SParamFileLayout& file, std::uint32_t table) {
    std::uint32_t offset = file.hasHeader ? kParamHeaderBytes : 0;
    for (std::uint32_t i = 0; i + 1 < table; ++i) {
        offset += file.tables[i].rows * ParamRecordSize(file.tables[i].fields).fileBytes;
    }
    return offset;
}

void PutLe(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t value, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The character choice's rows: key rows 0 and 1 (sample characters 0 and 1) open from the first story entry,
// in that order; those two characters have three variants each (their own and the variant rows of sample
// characters 2 and 3, models 2 and 3); four equipment entries (12864/1) of costs 1, 1, 2 and 3 that every
// character may wear, the others undefined.
void AddCharacterChoiceRows(std::vector<SParamValue>& file12852, std::vector<SParamValue>& file12853,
                            std::vector<SParamValue>& file12864) {
    constexpr std::uint32_t kChoiceCharacters = 2;
    constexpr std::uint32_t kExtraVariants[] = {2, 3};
    for (std::uint32_t row = 0; row < kChoiceCharacters; ++row) {
        file12853.push_back({3, row, 0, 0xFFFFFFFFu, 4});
        file12853.push_back({3, row, 7, row, 1});
        for (std::uint32_t slot = 0; slot < std::size(kExtraVariants); ++slot)
            file12852.push_back({1, row, 16 + 2 * (1 + slot), kExtraVariants[slot]});
    }
    constexpr std::uint32_t kEquipmentCosts[] = {1, 1, 2, 3};
    for (std::uint32_t entry = 0; entry < ParamRows(12864, 1); ++entry) {
        const bool defined = entry < std::size(kEquipmentCosts);
        file12864.push_back({1, entry, 0, defined ? entry : 0xFFu, 1});
        file12864.push_back({1, entry, 1, defined ? 0u : 0xFFu, 1});
        if (!defined) continue;
        file12864.push_back({1, entry, 2, kEquipmentCosts[entry], 1});
        file12864.push_back({1, entry, 3, entry, 1});
        for (std::uint32_t at = 4; at < 12; ++at) file12864.push_back({1, entry, at, 0xFFu, 1});
    }
}

// The top menu's stages: 0 to 2 form chapter 0, 3 to 5 chapter 1; every other stage has no chapter.
std::vector<SParamValue> SampleStageChapters() {
    std::vector<SParamValue> values;
    for (std::uint32_t stage = 0; stage < ParamRows(12862, 1); ++stage) {
        const std::uint32_t chapter =
            stage < kSampleChapterStages * kSampleChapters ? stage / kSampleChapterStages : 0xFF;
        values.push_back({1, stage, SBattleRowLayout::kChapter, chapter, 1});
    }
    return values;
}

}  // namespace

std::uint32_t GetParamFileSize(std::uint32_t fileId) {
    const SParamFileLayout* file = FindParamFileLayout(fileId);
    if (file == nullptr) return 0;
    const SParamTableLayout& last = file->tables[file->tableCount - 1];
    return TableOffset(*file, file->tableCount) + last.rows * ParamRecordSize(last.fields).fileBytes;
}

std::optional<std::uint32_t> GetParamRowOffset(std::uint32_t fileId, std::uint32_t table, std::uint32_t row) {
    const SParamFileLayout* file = FindParamFileLayout(fileId);
    if (file == nullptr || table == 0 || table > file->tableCount) return std::nullopt;
    const SParamTableLayout& layout = file->tables[table - 1];
    if (row >= layout.rows) return std::nullopt;
    return TableOffset(*file, table) + row * ParamRecordSize(layout.fields).fileBytes;
}

std::vector<std::uint8_t> BuildParamFile(std::uint32_t fileId, const std::vector<SParamValue>& values) {
    const SParamFileLayout* file = FindParamFileLayout(fileId);
    if (file == nullptr) return {};
    std::vector<std::uint8_t> image(GetParamFileSize(fileId), 0);
    for (const SParamValue& value : values) {
        const std::optional<std::uint32_t> rowOffset = GetParamRowOffset(fileId, value.table, value.row);
        if (!rowOffset) return {};
        const SRecordLayout record = ExpandFields(file->tables[value.table - 1].fields);
        std::uint32_t width = value.width;
        if (width == 0) {
            for (const SField& field : record.fields) {
                if (field.offset == value.offset) width = field.width;
            }
        }
        if (width != 1 && width != 2 && width != 4) return {};
        if (value.offset + width > record.size.dataBytes) return {};
        PutLe(image, *rowOffset + value.offset, value.value, width);
    }
    return image;
}

void AddSampleParamFiles(ArchiveContent& archives) {
    constexpr std::uint32_t kNone16 = 0xFFFF;
    constexpr std::uint32_t kNone8 = 0xFF;
    constexpr std::uint32_t kNone32 = 0xFFFFFFFF;
    constexpr std::uint32_t kSampleCharacters = 4;

    std::vector<SParamValue> file12849;
    for (std::uint32_t level = 0; level < ParamRows(12849, 2); ++level) {
        file12849.push_back({2, level, 0, level * level * 100});
        file12849.push_back({2, level, 12, kNone8});
    }
    // What the first levels unlock: level 1 the skill bit 2, whose unlock line is dialog text 42; level 2 the
    // skill bit 20, past the unlock lines, which the level-up list leaves out.
    file12849.push_back({2, 1, 12, 2});
    file12849.push_back({2, 2, 12, 20});
    // Three collection rows, whose sort keys put them in the order 1, 2, 0; the others are undefined.
    constexpr std::uint32_t kCollectionSortKeys[] = {30, 10, 20};
    for (std::uint32_t row = 0; row < ParamRows(12849, 4); ++row) {
        const bool defined = row < std::size(kCollectionSortKeys);
        file12849.push_back({4, row, 10, defined ? row : kNone16});
        if (defined) file12849.push_back({4, row, 8, kCollectionSortKeys[row]});
    }
    for (std::uint32_t row = 0; row < ParamRows(12849, 5); ++row) {
        for (std::uint32_t at = 2; at <= 4; ++at) file12849.push_back({5, row, at, kNone8, 1});
    }
    file12849.push_back({8, 1, 0, 100});
    file12849.push_back({8, 4, 0, 100});
    AddSampleItemRows(file12849);

    std::vector<SParamValue> file12852;
    for (std::uint32_t row = 0; row < ParamRows(12852, 1); ++row) {
        const bool sample = row < kSampleCharacters;
        file12852.push_back({1, row, 0, row});
        file12852.push_back({1, row, 2, sample ? row : 47});
        // No linked character.
        file12852.push_back({1, row, 4, kNone16});
        for (std::uint32_t slot = 0; slot < 16; ++slot) {
            file12852.push_back({1, row, 16 + 2 * slot, sample && slot == 0 ? row : kNone16});
        }
        file12852.push_back({1, row, 48, sample ? 1u : 0u});
        // The sample characters' body: the sample kind, whose actions and motion set the sample tree holds.
        if (sample) file12852.push_back({1, row, 12, static_cast<std::uint32_t>(SSampleActions::kKind)});
        // Each row speaks the battle message block of its own number, at speaker rank 0.
        file12852.push_back({1, row, SEntryRowMessageLayout::kMessageBlock, row, 2});
    }
    for (std::uint32_t character = 0; character < ParamRows(12852, 2); ++character) {
        const bool sample = character < kSampleCharacters;
        file12852.push_back({2, character, 0, sample ? character : 47});
        file12852.push_back({2, character, 2, sample ? character : 206});
        if (sample) {
            for (const SParamValue value :
                 {SParamValue{2, character, 4, 1000}, SParamValue{2, character, 8, 100},
                  SParamValue{2, character, 10, 100}, SParamValue{2, character, 14, 6000},
                  SParamValue{2, character, 18, 600}, SParamValue{2, character, 20, 600},
                  // Rank 2 from the start, 4 at most: a player's unit holds two stocks of 1000.
                  SParamValue{2, character, 6, 2, 1}, SParamValue{2, character, 16, 4, 1},
                  SParamValue{2, character, 32, 1}, SParamValue{2, character, 33, 1}}) {
                file12852.push_back(value);
            }
        }
        file12852.push_back({2, character, 34, kNone16});
        file12852.push_back({2, character, 36, kNone8});
    }
    for (std::uint32_t row = 0; row < ParamRows(12852, 5); ++row) {
        const bool sample = row < kSampleCharacters;
        file12852.push_back({5, row, 0, sample ? row : kNone16});
        file12852.push_back({5, row, 2, row});
        file12852.push_back({5, row, 4, row});
        file12852.push_back({5, row, 7, sample ? 0 : kNone8});
    }

    // The entry row the sample officers' characters name, a copy of sample character 1's but for its one
    // variant: the variant row of the sample unit type (in the second unit tables, past the models the
    // menus offer), with character 1's pictures.
    file12852.push_back({1, kSampleUnitEntryRow, 0, kSampleUnitEntryRow});
    file12852.push_back({1, kSampleUnitEntryRow, 2, 1});
    file12852.push_back({1, kSampleUnitEntryRow, 16, kSampleUnitVariantRow});
    file12852.push_back({1, kSampleUnitEntryRow, 48, 1});
    file12852.push_back({1, kSampleUnitEntryRow, 12, static_cast<std::uint32_t>(SSampleActions::kKind)});
    file12852.push_back({5, kSampleUnitVariantRow, 0, static_cast<std::uint32_t>(SSampleUnit::kType)});
    file12852.push_back({5, kSampleUnitVariantRow, 2, 1});
    file12852.push_back({5, kSampleUnitVariantRow, 4, 1});
    file12852.push_back({5, kSampleUnitVariantRow, 7, 0, 1});

    // The entry rows of the two sample characters the battle's officers are spawned as (sample characters 0
    // and 1, and the officers' own entry row): kind 1 for a spawn record's kinds 12 and 13, the route flag,
    // the special bytes (a kind-5 special state of officer effect row 0) and a commander's music track.
    for (const std::uint32_t row : {0u, 1u, kSampleUnitEntryRow}) {
        for (const SParamValue value : {SParamValue{1, row, 14, 1, 1}, SParamValue{1, row, 54, 1, 1},
                                        SParamValue{1, row, 58, 0, 1}, SParamValue{1, row, 59, 0, 1},
                                        SParamValue{1, row, 60, 5, 1}, SParamValue{1, row, 61, 0, 1},
                                        SParamValue{1, row, 63, 1, 1}}) {
            file12852.push_back(value);
        }
    }

    // Entry row 37, where both players stand after a new game, names the default character.
    constexpr std::uint32_t kDefaultCharacter = 1;
    file12852.push_back({1, kSampleStartEntryRow, 2, kDefaultCharacter});
    file12852.push_back({1, kSampleStartEntryRow, 16, kSamplePortraitVariantRow});
    // The player's body, which the roster preloads from the start entry with the costume: the sample kind,
    // as the sample characters' own entries have it.
    file12852.push_back({1, kSampleStartEntryRow, 12, static_cast<std::uint32_t>(SSampleActions::kKind)});
    for (const SParamValue value : {SParamValue{5, kSamplePortraitVariantRow, 0, kSamplePortraitValue},
                                    SParamValue{5, kSamplePortraitVariantRow, 2, 0},
                                    SParamValue{5, kSamplePortraitVariantRow, 4, 0},
                                    SParamValue{5, kSamplePortraitVariantRow, 6, 0, 1},
                                    SParamValue{5, kSamplePortraitVariantRow, 7, 0, 1}}) {
        file12852.push_back(value);
    }
    // Entry row 4 names a character past 36, which only the battle's availability flags word opens (bit 5);
    // the sample characters' entries stay below 32, under its availability mask.
    constexpr std::uint32_t kLateEntryRow = 4;
    constexpr std::uint32_t kLateCharacter = 40;
    file12852.push_back({1, kLateEntryRow, 2, kLateCharacter});

    std::vector<SParamValue> file12853;
    for (std::uint32_t row = 0; row < ParamRows(12853, 3); ++row) {
        file12853.push_back({3, row, 5, row < kSampleCharacters ? row : kNone8, 1});
        file12853.push_back({3, row, 6, kNone8, 1});
    }
    for (std::uint32_t row = 0; row < ParamRows(12853, 8); ++row)
        file12853.push_back({8, row, 0, kNone16, 2});
    // The sample map's row: its whole map starts at the world's corner, where the sample stage lies, at the
    // scale of 1.
    constexpr std::uint32_t kSampleMapRow = 0;
    constexpr std::uint32_t kSampleMapOrigin = static_cast<std::uint16_t>(-9500);
    constexpr std::uint32_t kSampleMapScale = 100;
    file12853.push_back({5, kSampleMapRow, 0, kSampleMapOrigin, 2});
    file12853.push_back({5, kSampleMapRow, 2, kSampleMapOrigin, 2});
    file12853.push_back({5, kSampleMapRow, 4, kSampleMapScale, 1});
    for (const SParamValue& value : SampleMusicRows()) file12853.push_back(value);

    // The item rows: the first 20 are obtained by winning any battle with any character (16 growth materials,
    // then 4 marked items); the others name no condition and are never obtained.
    constexpr std::uint32_t kSampleItems = 20;
    constexpr std::uint32_t kSampleMaterials = 16;
    constexpr std::uint32_t kItemTypeAt = 2;
    constexpr std::uint32_t kItemMaskAt = 4;
    constexpr std::uint32_t kItemKindAt = 13;
    constexpr std::uint32_t kItemStageAt = 14;
    constexpr std::uint32_t kKindWonByPlayers = 11;
    std::vector<SParamValue> file12854;
    for (std::uint32_t row = 0; row < ParamRows(12854, 1); ++row) {
        file12854.push_back({1, row, 0, kNone16, 2});
        file12854.push_back({2, row, 0, kNone16});
        if (row >= kSampleItems) {
            file12854.push_back({1, row, kItemKindAt, kNone8, 1});
            continue;
        }
        file12854.push_back({1, row, kItemTypeAt, row < kSampleMaterials ? 0u : 1u, 1});
        file12854.push_back({1, row, kItemMaskAt, 0xFFFFFFFFu, 4});
        file12854.push_back({1, row, kItemMaskAt + 4, 0xFFFFFFFFu, 4});
        file12854.push_back({1, row, kItemKindAt, kKindWonByPlayers, 1});
        file12854.push_back({1, row, kItemStageAt, kNone16, 2});
    }
    // The sample characters' growth: the first slot of track 0's first tier takes material list 1 (the first
    // two materials) up to 10 points; every other track slot and every limit slot is undefined.
    constexpr std::uint32_t kSampleMaterialList = 1;
    constexpr std::uint32_t kSampleSlotMaximum = 10;
    constexpr std::uint32_t kGrowthPairs = 69;
    constexpr std::uint32_t kLimitDefinitions = 13;
    file12854.push_back({2, kSampleMaterialList, 0, 0, 2});
    file12854.push_back({2, kSampleMaterialList, 2, 1, 2});
    file12854.push_back({2, kSampleMaterialList, 4, kNone16, 2});
    for (std::uint32_t character = 0; character < kSampleCharacters; ++character) {
        for (std::uint32_t pair = 0; pair < kGrowthPairs; ++pair)
            file12854.push_back({3, character, 4 * pair, pair == 0 ? kSampleMaterialList : kNone16, 2});
        file12854.push_back({3, character, 2, kSampleSlotMaximum, 2});
        for (std::uint32_t definition = 0; definition < kLimitDefinitions; ++definition)
            file12854.push_back({4, character, 4 * definition, kNone16, 2});
    }

    std::vector<SParamValue> file12862;
    for (std::uint32_t stage = 0; stage < ParamRows(12862, 1); ++stage) {
        file12862.push_back({1, stage, 58, kNone8});
        file12862.push_back({1, stage, 94, 1, 1});
    }
    file12862.push_back({2, 0, 0, 1, 1});
    for (const SParamValue& value : SampleStageChapters()) file12862.push_back(value);
    // The sample battle's music: track 1 from its first section.
    file12862.push_back({1, 0, SBattleRowLayout::kMusicTrack, 1, 1});
    file12862.push_back({1, 0, SBattleRowLayout::kMusicSection, 0, 1});
    // The pre-battle menu starts that track at once (kind 1); its second track is track 0.
    file12862.push_back({1, 0, SBattleRowLayout::kMusicKind, 1, 1});
    // Its won battle earns 500 experience at every difficulty: two levels for a new character.
    for (std::uint32_t difficulty = 0; difficulty < 4; ++difficulty)
        file12862.push_back({1, 0, SBattleRowLayout::kBaseExperience + 2 * difficulty, 50});
    // Its mission: ten minutes, and a victory that ends without the players' banners.
    file12862.push_back({1, 0, SBattleRowLayout::kTimeLimitMinutes, 10, 1});
    file12862.push_back({1, 0, SBattleRowLayout::kResultBanner, 0, 1});
    // Its class opens the battle with one line from the players' team and no reply.
    file12862.push_back({1, 0, kBattleRowStageClass, kSampleStageClass, 1});
    // Presentation row 0, the sample's stage entry: nothing is played before or after its battles.
    for (std::uint32_t offset = 0; offset < 16; ++offset) file12862.push_back({3, 0, offset, kNone8});
    // Presentation row 1: before its battles a presentation (kind 0), an event scene of the context (kind 1)
    // and a comic (kind 2); after them the event scene that closes it.
    constexpr std::uint8_t kPresentationRow1[16] = {0, 4, 1, 0, 2, 0, kNone8, kNone8,
                                                     1, 1, kNone8, kNone8, kNone8, kNone8, kNone8, kNone8};
    for (std::uint32_t offset = 0; offset < 16; ++offset) file12862.push_back({3, 1, offset, kPresentationRow1[offset]});

    // The collection tables: the first rows of each are enabled, so that a new game starts with them.
    constexpr std::uint32_t kEnabledRows = 2;
    std::vector<SParamValue> file12856;
    for (std::uint32_t row = 0; row < ParamRows(12856, 1); ++row) {
        file12856.push_back({1, row, 0, kNone16, 2});
        file12856.push_back({1, row, 2, kNone16, 2});
        if (row < kEnabledRows) file12856.push_back({1, row, 4, 1, 1});
    }
    for (std::uint32_t row = 0; row < ParamRows(12856, 2); ++row) {
        file12856.push_back({2, row, 0, kNone16, 2});
        if (row < kEnabledRows) file12856.push_back({2, row, 2, 1, 1});
    }
    for (std::uint32_t row = 0; row < ParamRows(12856, 3); ++row) {
        const bool enabled = row < kEnabledRows;
        file12856.push_back({3, row, 0, enabled ? 1u : 0u, 1});
        file12856.push_back({3, row, 1, enabled ? row : kNone8, 1});
        for (std::uint32_t column = 1; column < 4; ++column)
            file12856.push_back({3, row, 1 + column, kNone8, 1});
    }
    for (std::uint32_t row = 0; row < ParamRows(12856, 4); ++row) {
        const bool enabled = row < kEnabledRows;
        file12856.push_back({4, row, 0, enabled ? 1u : 0u, 1});
        file12856.push_back({4, row, 1, enabled ? row : kNone8, 1});
        file12856.push_back({4, row, 3, kNone8, 1});
    }
    for (std::uint32_t row = 0; row < ParamRows(12856, 5); ++row) {
        const bool enabled = row < kEnabledRows;
        file12856.push_back({5, row, 0, enabled ? row : kNone16, 2});
        file12856.push_back({5, row, 8, enabled ? 1u : 0u, 1});
        file12856.push_back({5, row, 9, enabled ? 1u : 0u, 1});
    }

    // The unlock table: row 0 is granted at the start, row 1 opens once stage 0 is cleared.
    std::vector<SParamValue> file12858;
    for (std::uint32_t row = 0; row < ParamRows(12858, 1); ++row) {
        file12858.push_back({1, row, 16, row == 1 ? 0 : kNone16, 2});
        for (std::uint32_t at : {18u, 20u, 21u, 22u, 23u}) file12858.push_back({1, row, at, kNone8, 1});
    }
    file12858.push_back({1, 0, 4, 1, 1});
    file12858.push_back({1, 0, 14, 1, 1});
    file12858.push_back({1, 1, 4, 1, 1});

    // The main menu guides' character rows name entry rows 190 to 201, whose name texts are 200 to 211.
    constexpr std::uint32_t kGuideRows[] = {1718, 1701, 1707, 1705, 180, 140, 405, 1711, 45, 175, 50, 55};
    constexpr std::uint32_t kGuideEntryFirst = 190;
    constexpr std::uint32_t kGuideNameFirst = 200;
    std::vector<SParamValue> file12850;
    for (std::uint32_t guide = 0; guide < std::size(kGuideRows); ++guide) {
        file12850.push_back({1, kGuideRows[guide], 0, kGuideEntryFirst + guide});
        file12852.push_back({1, kGuideEntryFirst + guide, 6, kGuideNameFirst + guide});
    }

    // The characters of the sample mission's officers (0 to 4) keep their own resources (all four resource
    // flags) and name the sample unit's entry row, whose variant is the sample unit: every officer, a
    // player's leader among them, spawns as the sample unit type and group. Their strength, attack and
    // defence give the computer's squads their leaders and troops, so that they come onto the field and
    // fight.
    for (std::uint32_t character = 0; character < kSampleOfficerCharacters; ++character) {
        file12850.push_back({1, character, 0, kSampleUnitEntryRow});
        file12850.push_back({1, character, 2, 0, 1});
        file12850.push_back({1, character, kSampleCharacterStrengthAt, kSampleCharacterStrength, 2});
        file12850.push_back({1, character, kSampleCharacterAttackAt, kSampleCharacterAttack, 2});
        file12850.push_back({1, character, kSampleCharacterDefenceAt, kSampleCharacterDefence, 2});
        file12850.push_back({1, character, 15, 0x0F, 1});
    }

    // The game-mode-2 sample: officer rows kSampleOfficerRowFirst.. name the sample characters with flag
    // byte 1, so that the battle set-up builder may give them to placeholders.
    // The two generic characters that take what no pass could fill follow them.
    constexpr std::uint32_t kGenericCharacters[] = {74, 94};
    for (std::uint32_t c = 0; c < kSampleCharacters + std::size(kGenericCharacters); ++c) {
        const std::uint32_t character = c < kSampleCharacters ? c : kGenericCharacters[c - kSampleCharacters];
        file12850.push_back({1, kSampleOfficerRowFirst + c, 0, character});
        file12850.push_back({1, kSampleOfficerRowFirst + c, 14, 1, 1});
    }

    // Two officer effect rows (12848/1, 19 16-bit columns): 0 a tactic that wears down areas every 2 s, 1 a
    // barrage of four volley timers every 1.5 s.
    std::vector<SParamValue> file12848;
    constexpr std::uint32_t kEffectRows[2][19] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 500, 2500, 2, 30, 5, 3, 40, 0},
        {1, 1, 0, 0, 0, 50, 0, 0, 0, 0, 10, 300, 0, 4, 15, 0, 2, 0, 1},
    };
    for (std::uint32_t row = 0; row < std::size(kEffectRows); ++row)
        for (std::uint32_t column = 0; column < std::size(kEffectRows[row]); ++column)
            file12848.push_back({1, row, column * 2, kEffectRows[row][column]});

    // The sample's two scenarios, which the battle set-up builder draws between: enabled, without entries,
    // characters or kinds of their own.
    std::vector<SParamValue> file12863;
    for (std::uint32_t scenario = 0; scenario < kSampleScenarioCount; ++scenario) {
        using Row = SScenarioRowLayout;
        file12863.push_back({1, scenario, Row::kEnabled, 1, 1});
        file12863.push_back({1, scenario, Row::kRepeatable, 1, 1});
        for (std::uint32_t i = 0; i < Row::kFilterCount; ++i) file12863.push_back({1, scenario, Row::kFilters + 4 * i, 99, 4});
        for (std::uint32_t i = 0; i < Row::kKindCount; ++i) file12863.push_back({1, scenario, Row::kKinds + 4 * i, 99, 4});
        for (std::uint32_t i = 0; i < Row::kCharacterCount; ++i)
            file12863.push_back({1, scenario, Row::kCharacters + 4 * i, kNone32, 4});
        for (std::uint32_t side = 0; side < 3; ++side) file12863.push_back({1, scenario, Row::kSideCapacities + side, 5, 1});
        file12863.push_back({1, scenario, Row::kMaxEntries, kSampleEntryCount, 1});
    }
    // Its additional entries (12863/2), drawn only in game mode 2: on any field, for any leader, without
    // characters, kinds or exclusion rows of their own, never locked.
    for (std::uint32_t entry = 0; entry < kSampleEntryCount; ++entry) {
        using Row = SEntryTableRowLayout;
        file12863.push_back({2, entry, Row::kId, entry, 4});
        file12863.push_back({2, entry, Row::kEnabled, 1, 1});
        file12863.push_back({2, entry, Row::kDrawable, 1, 1});
        file12863.push_back({2, entry, Row::kRequiredField, kNone16, 2});
        for (std::uint32_t i = 0; i < Row::kKindCount; ++i) file12863.push_back({2, entry, Row::kKinds + 4 * i, 99, 4});
        for (std::uint32_t side = 0; side < 3; ++side) file12863.push_back({2, entry, Row::kSideCounts + side, 1, 1});
        for (std::uint32_t i = 0; i < 2; ++i) file12863.push_back({2, entry, Row::kRequiredCharacters + 4 * i, kNone32, 4});
        for (std::uint32_t i = 0; i < 3 * Row::kSlotsPerSide; ++i)
            file12863.push_back({2, entry, Row::kSlots + 4 * i, kNone32, 4});
        for (std::uint32_t side = 0; side < 3; ++side) file12863.push_back({2, entry, Row::kExclusionRows + 4 * side, kNone32, 4});
        for (std::uint32_t i = 0; i < 3; ++i) file12863.push_back({2, entry, Row::kUnlockBytes + i, 2, 1});
        file12863.push_back({2, entry, Row::kCharacter, kNone32, 4});
    }

    // The difficulty rows' squad damage percentage: 100, 125, 150... by row.
    std::vector<SParamValue> file12851;
    for (std::uint32_t row = 0; row < ParamRows(12851, 1); ++row) file12851.push_back({1, row, 0, 100 + 25 * row, 2});

    // Every field row names the sample's region-group set (all of them show map 0).
    std::vector<SParamValue> file12861;
    for (std::uint32_t field = 0; field < ParamRows(12861, 1); ++field) {
        file12861.push_back({1, field, SMapRegionGroupFileLayout::kGroupSetByte, kSampleRegionGroupSet, 1});
    }

    std::vector<SParamValue> file12864;
    AddCharacterChoiceRows(file12852, file12853, file12864);

    std::vector<SParamValue> file12906;
    for (std::uint32_t item = 0; item < ParamRows(12906, 1); ++item) {
        file12906.push_back({1, item, 32, kNone32});
        file12906.push_back({1, item, 52, kNone32});
    }

    for (const SParamFileLayout& file : kParamFileLayouts) {
        std::vector<SParamValue> chosen;
        switch (file.fileId) {
            case 12848:
                chosen = file12848;
                break;
            case 12849:
                chosen = file12849;
                break;
            case 12850:
                chosen = file12850;
                break;
            case 12851:
                chosen = file12851;
                break;
            case 12852:
                chosen = file12852;
                break;
            case 12853:
                chosen = file12853;
                break;
            case 12854:
                chosen = file12854;
                break;
            case 12856:
                chosen = file12856;
                break;
            case 12858:
                chosen = file12858;
                break;
            case 12861:
                chosen = file12861;
                break;
            case 12862:
                chosen = file12862;
                break;
            case 12863:
                chosen = file12863;
                break;
            case 12864:
                chosen = file12864;
                break;
            case 12906:
                chosen = file12906;
                break;
            default:
                break;
        }
        archives[file.fileId] = {BuildParamFile(file.fileId, chosen), false};
    }
}

}  // namespace content
