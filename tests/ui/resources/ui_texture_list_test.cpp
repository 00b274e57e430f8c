/*
 * Loads texture packs into the global UI texture list and checks which items become textures,
 * either all of them or only those that the game tables call for. Start writes the pack, creates
 * the database and progress record and hands pool 13 to the list; a test then calls Load and reads
 * the items back. Load reports nothing itself, so the tests look at the loaded flag, the count and
 * the items. The list outlives each test, so TearDown must empty it and take its allocator away.
 */
#include "ui/resources/ui_texture_list.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A texture file whose first texture is (4 << tag) pixels wide, so an item tells which pack item it was.
Bytes TaggedTexture(std::uint32_t tag) {
    content::STextureImage image;
    image.log2Width = 2 + tag;
    image.log2Height = 2;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    return content::WriteTextureFile("0600", {image});
}

Bytes TaggedPack(std::uint32_t items) {
    std::vector<Bytes> images;
    for (std::uint32_t i = 0; i < items; ++i) images.push_back(TaggedTexture(i % 6));
    return content::WriteTexturePack(images);
}

std::int32_t WidthOf(const zuno::CDX9TexContext* texture) {
    if (texture == nullptr) return 0;
    const zuno::S_TEXTURE_RECORD* record = texture->GetRecord(0);
    return record != nullptr ? record->width : 0;
}

// Writes the low byte first, the order in which the byte tables hold their 16-bit fields: 150
// becomes 150, 0.
void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

class UiTextureListTest : public CUiFixture {
protected:
    void TearDown() override {
        // The list is emptied while it still has the allocator its memory came from. The allocator
        // must then be cleared, because SetAllocator refuses a list that has one and the next
        // Start would fail.
        GetUiTextureList().ReleaseAll();
        GetUiTextureList().ClearAllocator();
        if (GetProgressRecord() != nullptr) GetProgressRecord()->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        ResetApplication();
        CUiFixture::TearDown();
    }

    void Start(content::ArchiveContent entries) {
        content::AddSampleParamFiles(entries);
        content::AddSampleTexts(entries);
        StartFiles(entries);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        database = GetParamDatabase();
        record = GetProgressRecord();
        ASSERT_EQ(GetUiTextureList().SetAllocator(GetPool(13)), 1);
    }

    // Tables that show nothing: every key, texture index and character byte 0xFF.
    void ClearNeedTables() {
        // The first two bytes of an area row hold its stage number and are kept, so the rows can
        // still be found. Tests call this before writing their own keys, or the sample data would
        // add textures of its own.
        for (auto& row : database->conditionGroups) std::fill(row.begin() + 2, row.end(), 0xFF);
        for (auto& row : database->growthKeyRows) std::fill(row.begin(), row.end(), 0xFF);
        for (auto& row : database->growthLimitRows) std::fill(row.begin(), row.end(), 0xFF);
        for (auto& row : database->file12854Table5) std::fill(row.begin(), row.end(), 0xFF);
        for (auto& row : database->file12854Table2) std::fill(std::begin(row), std::end(row), -1);
    }

    // Player p plays entry row `row` of character `character`.
    void SetPlayer(int player, std::uint32_t row, std::uint16_t character) {
        database->entryRows[row].character = character;
        record->setup.entryRows[player] = row;
    }

    // Lists the indexes that hold a texture. Items that were not needed leave a gap and do not
    // move later items down.
    static std::vector<std::uint32_t> Made() {
        std::vector<std::uint32_t> made;
        for (std::uint32_t i = 0; i < GetUiTextureList().GetCount(); ++i)
            if (GetUiTextureList().GetItem(i) != nullptr) made.push_back(i);
        return made;
    }

    CParamDatabase* database = nullptr;
    CProgressRecord* record = nullptr;
};

TEST_F(UiTextureListTest, LoadMakesEveryItemAndASecondLoadReleasesTheFirst) {
    for (const std::uint32_t items : {2u, 31u}) {
        SCOPED_TRACE(items);
        Start({{CUiTextureList::kPackFileId, {TaggedPack(items)}}});
        CUiTextureList& list = GetUiTextureList();
        // Taken before the first Load, so the comparison after ReleaseAll shows that two loads and
        // one release leave nothing behind in the pool.
        const std::int32_t poolStart = GetPool(13)->BytesInUse();
        list.Load(0);
        EXPECT_EQ(list.IsLoaded(), 1);
        ASSERT_EQ(list.GetCount(), items);
        for (std::uint32_t i = 0; i < items; ++i) EXPECT_EQ(WidthOf(list.GetItem(i)), 4 << (i % 6)) << i;
        EXPECT_EQ(list.GetItem(items), nullptr);

        zuno::CDX9TexContext* first = list.GetItem(0);
        // The extra reference keeps the texture alive through the second load, so it can still be
        // asked. Release then returns what is left: 0 if the list let go of it, 1 if the list
        // still held it.
        first->AddRef();
        list.Load(0);
        EXPECT_EQ(first->Release(), 0) << "the second load dropped the first list's reference";
        EXPECT_NE(list.GetItem(0), nullptr);
        EXPECT_EQ(list.GetCount(), items);

        list.ReleaseAll();
        EXPECT_EQ(list.IsLoaded(), 0);
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_EQ(GetPool(13)->BytesInUse(), poolStart);
        // The fixture is restarted by hand so that Start can run again with the other pack size.
        // The last SetUp leaves it ready for the TearDown that the test framework calls.
        TearDown();
        SetUp();
    }
}

TEST_F(UiTextureListTest, UnreadablePacksAndAFullPoolLeaveALoadedEmptyList) {
    Bytes shortTable = TaggedPack(2);
    // The count now claims 200 items, a table of 4 + 200 * 4 = 804 bytes, while the pack was
    // written with two offsets. The list still counts as loaded, so IsLoaded alone does not say
    // that there are textures.
    shortTable[0] = 200;
    Start({{CUiTextureList::kPackFileId, {shortTable}}});
    CUiTextureList& list = GetUiTextureList();
    list.Load(0);
    EXPECT_EQ(list.IsLoaded(), 1);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetItem(0), nullptr);

    // The archive's pack is readable, but the list's pool has no room for 31 references.
    TearDown();
    SetUp();
    Start({{CUiTextureList::kPackFileId, {TaggedPack(31)}}});
    // Even with pointers of 4 bytes, 31 references need 124 bytes, so 64 cannot hold them.
    std::vector<std::uint8_t> buffer(64);
    zuno::CMemoryAllocator full;
    full.Setup(buffer.data(), static_cast<std::int64_t>(buffer.size()), 1);
    // Start has already given the list pool 13, and a second allocator is refused until the first
    // is cleared.
    list.ClearAllocator();
    ASSERT_EQ(list.SetAllocator(&full), 1);
    list.Load(0);
    EXPECT_EQ(list.IsLoaded(), 1);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetItem(0), nullptr);
    // The allocator and its buffer are locals that end with this function, before TearDown runs,
    // so the list must let go of them here.
    list.ReleaseAll();
    list.ClearAllocator();
}

TEST_F(UiTextureListTest, AllocatorIsTakenOnceAndIdleListsLoseTheirCounters) {
    Start({{CUiTextureList::kPackFileId, {TaggedPack(3)}}});
    CUiTextureList& list = GetUiTextureList();
    // The refusal does not depend on which allocator is offered: this is the very one the list
    // already has.
    EXPECT_EQ(list.SetAllocator(GetPool(13)), 0) << "UI start-up fails when the list has an allocator";

    // Releasing a list that holds nothing changes nothing.
    list.ReleaseAll();
    EXPECT_EQ(list.GetAllocator(), GetPool(13));

    list.Load(0);
    list.ClearCountersWhenIdle();
    EXPECT_EQ(list.IsLoaded(), 1) << "a list with its textures is not idle";
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_NE(list.GetItem(2), nullptr);
}

TEST_F(UiTextureListTest, OnlyNeededLoadsMakeTheStageAndPartyTextures) {
    Start({{CUiTextureList::kPackFileId, {TaggedPack(40)}}});
    ClearNeedTables();
    // The current stage's area row: entries 0 and 4 name textures 5, 6 and 9.
    record->setup.stageEntry = 77;
    std::uint8_t* area = database->conditionGroups[3].data();
    PutU16(area, 77);
    PutU16(area + 58, 5);
    PutU16(area + 60, 6);
    PutU16(area + 84, 9);
    // Player 0's character 12 is listed by group row 2, whose record keys texture 14 directly and
    // textures 20 and 21 through expansion row 150 (its thirteenth key).
    SetPlayer(0, 4, 12);
    // The group row and its record share the index: finding character 12 in key row 2 leads to
    // record 2 in growthLimitRows.
    database->growthKeyRows[2][6] = 12;
    PutU16(database->growthLimitRows[2].data() + 8, 14);
    PutU16(database->growthLimitRows[2].data() + 48, 150);
    database->file12854Table2[150][0] = 20;
    database->file12854Table2[150][23] = 21;
    // The extra rows: one of character 12 keys texture 30; one of another character keys 31.
    database->file12854Table5[5][0] = 12;
    PutU16(database->file12854Table5[5].data() + 2, 30);
    database->file12854Table5[6][0] = 13;
    PutU16(database->file12854Table5[6].data() + 2, 31);
    // Player 1's character 40 is in no group row, so group record 0 speaks for it: texture 35.
    SetPlayer(1, 5, 40);
    PutU16(database->growthLimitRows[0].data() + 44, 35);

    // Player 0's keys and the area row give seven textures. Texture 31 stays out because its row
    // belongs to character 13, and 35 because player 1 does not count yet.
    GetUiTextureList().Load(1);
    EXPECT_EQ(Made(), (std::vector<std::uint32_t>{5, 6, 9, 14, 20, 21, 30})) << "one player";
    // Item 14 has tag 14 % 6 = 2 and is 16 wide, which shows that a texture keeps its pack index
    // even when the items before it are skipped.
    EXPECT_EQ(WidthOf(GetUiTextureList().GetItem(14)), 4 << (14 % 6));

    // The set-up area's flag word does not say two players play; the battle progress flags do.
    record->FlagWord() |= kProgressFlagSecondPlayer;
    GetUiTextureList().Load(1);
    EXPECT_EQ(Made(), (std::vector<std::uint32_t>{5, 6, 9, 14, 20, 21, 30})) << "the set-up flag word";
    record->battle.progressFlags |= kProgressFlagSecondPlayer;
    GetUiTextureList().Load(1);
    EXPECT_EQ(Made(), (std::vector<std::uint32_t>{5, 6, 9, 14, 20, 21, 30, 35})) << "two players";

    const struct {
        std::uint32_t index;
        int needed;
    } cases[] = {{5, 1}, {9, 1}, {14, 1}, {21, 1}, {30, 1}, {35, 1}, {31, 0}, {150, 1}, {7, 0}};
    // The question is answered from the tables and not from the pack: 150 is needed because a
    // record keys it, although the 40-item pack has no such item and Made cannot list it.
    for (const auto& c : cases) EXPECT_EQ(IsMenuTextureNeeded(c.index), c.needed) << c.index;
}

}  // namespace
