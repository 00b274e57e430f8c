/*
 * Builds small archives and packs in memory, reads them back through the UI resource sets and
 * checks which slots end up filled. The fake textures carry a tag in their width, so a test can
 * tell which file or pack item reached a slot. The fixture's Start writes the archives and creates
 * the parameter database and progress record; a test then allocates a set, builds it and asks for
 * its items. Other tests load several sets at once through the bit mask of a scene state. Sets,
 * masks and the character table are global, so TearDown has to empty them between tests.
 */
#include "ui/resources/ui_resource_set.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_character_table.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/sample_ui_resources.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/resources/menu_background.h"
#include "ui/resources/menu_resource_package.h"
#include "ui/resources/texture_pack.h"
#include "ui/resources/ui_resource_set_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A texture file whose first texture is (4 << tag) pixels wide, so a slot tells which file it came from.
Bytes TaggedTexture(std::uint32_t tag) {
    content::STextureImage image;
    image.log2Width = 2 + tag;
    image.log2Height = 2;
    // The dimensions must be set before this, because the size of the level data is worked out
    // from them. Tag 3 gives log2Width 5, a texture of 32 by 4 pixels.
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    return content::WriteTextureFile("0600", {image});
}

// Tags repeat after six items, so the widths run 4, 8, 16, 32, 64, 128 and then start again at 4.
// Width alone cannot tell item 6 from item 0.
Bytes TaggedPack(std::uint32_t items) {
    std::vector<Bytes> images;
    for (std::uint32_t i = 0; i < items; ++i) images.push_back(TaggedTexture(i % 6));
    return content::WriteTexturePack(images);
}

// The English texture sets of group sets 0 and 2 added to the entries.
content::ArchiveContent WithMenuTextureSets(content::ArchiveContent entries) {
    // A set needs two neighbouring files: the texture at the base id and its cell layout at the
    // next one.
    for (const std::uint32_t base :
         {CMenuTextureSetHolder::kTextureBase, CMenuResourcePackage::kTextureBase}) {
        entries[base] = {TaggedTexture(0)};
        entries[base + 1] = {CUiFixture::QuarterCellLayout()};
    }
    return entries;
}

// Gives 0 for a missing texture or one without a first record. The narrowest tagged texture is 4
// wide, so a matching width also proves that the slot is filled.
std::int32_t WidthOf(const zuno::CDX9TexContext* texture) {
    if (texture == nullptr) return 0;
    const zuno::S_TEXTURE_RECORD* record = texture->GetRecord(0);
    return record != nullptr ? record->width : 0;
}

TEST(TexturePackTest, ItemsRunFromTheirOffsetToTheNextAndTheLastToTheEnd) {
    const Bytes first = {1, 2, 3};
    const Bytes second = {4, 5};
    const Bytes pack = content::WriteTexturePack({first, second});
    CTexturePack reader;
    ASSERT_EQ(reader.Read(pack.data(), static_cast<std::uint32_t>(pack.size())), 1);
    ASSERT_EQ(reader.GetCount(), 2u);
    EXPECT_EQ(Bytes(reader.GetItem(0).data, reader.GetItem(0).data + reader.GetItem(0).size), first);
    EXPECT_EQ(Bytes(reader.GetItem(1).data, reader.GetItem(1).data + reader.GetItem(1).size), second);
    EXPECT_EQ(reader.GetItem(2).data, nullptr);
}

// A table is accepted when its count fits the file and its offsets start after the table, rise
// strictly and stay below the file size. Count 9 would need a table of 4 + 9 * 4 = 40 bytes in a
// 20-byte file. Offset 17 for item 0 lies above item 1's 16, offset 12 for item 1 leaves item 0 no
// bytes, and a file cut to 16 bytes ends where item 1 starts.
TEST(TexturePackTest, DamagedTablesAreRefused) {
    // Two items of 4 bytes after a 12-byte table.
    const Bytes good = {2, 0, 0, 0, 12, 0, 0, 0, 16, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
    const struct {
        const char* what;
        std::size_t at;  // the byte changed, or the length kept when value is -1
        int value;
    } cases[] = {
        {"a count whose table passes the file", 0, 9},
        {"falling offsets", 4, 17},
        {"an offset past the file", 8, 40},
        {"an empty item", 8, 12},
        {"an item inside the table", 4, 8},
        {"a file shorter than its count", 3, -1},
        {"a last item of no bytes", 16, -1},
    };
    // The reader takes the good file first, so the first refusal also shows that a failed Read
    // drops the count of 2 left by the earlier success.
    CTexturePack reader;
    ASSERT_EQ(reader.Read(good.data(), static_cast<std::uint32_t>(good.size())), 1);
    for (const auto& c : cases) {
        Bytes bad = good;
        if (c.value < 0)
            bad.resize(c.at);
        else
            bad[c.at] = static_cast<std::uint8_t>(c.value);
        EXPECT_EQ(reader.Read(bad.data(), static_cast<std::uint32_t>(bad.size())), 0) << c.what;
        EXPECT_EQ(reader.GetCount(), 0u) << c.what;
    }
}

// The sets over archives the test writes, with the game's pools, the parameter database and the progress
// record.
class UiResourceSetTest : public CUiFixture {
protected:
    // Slots are emptied before their sets are destroyed, and both happen before the base fixture
    // takes down what they were built on. Values left in the masks or the character table would
    // change what the next test finds loaded or needed.
    void TearDown() override {
        ReleaseUiResourceSets(kAllUiResourceSets);
        DestroyUiResourceSets();
        std::fill(std::begin(UiResourceGroupMasks), std::end(UiResourceGroupMasks), 0);
        std::fill(std::begin(BattleCharacterTable), std::end(BattleCharacterTable), 0);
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
        // A fatal assertion inside StartFiles returns from that function alone, so the failure has
        // to be asked for here before anything is created on top of the archives.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        database = GetParamDatabase();
        record = GetProgressRecord();
    }

    // Player p plays entry row `row`, whose character's current variant row has the two keys.
    void SetPlayer(int player, std::uint32_t row, std::uint16_t firstKey, std::uint16_t secondKey) {
        // The keys are found through a chain: the player's set-up slot names the entry row, the
        // row names the character, and the character's costume slot picks one of the row's variant
        // ids. Player 1 gets character 11, slot 2 and variant 101. The row number is stored in
        // eight bits, so it must stay below 256.
        EntryRow& entry = database->entryRows[row];
        entry.character = static_cast<std::uint16_t>(10 + player);
        const std::uint16_t variant = static_cast<std::uint16_t>(100 + player);
        entry.variantIds[2] = variant;
        record->characters[entry.character].costumeSlot = 2;
        database->variantRows[variant].value0 = firstKey;
        database->variantRows[variant].value2 = secondKey;
        record->setup.entryRows[player] = static_cast<std::uint8_t>(row);
    }

    // Asks through GetItem, so a set that is being reloaded seems to have no filled slots. It does
    // not suit a set whose GetItem takes something other than a slot index, such as the stage
    // images.
    static std::vector<std::uint32_t> Filled(const CUiResourceSet& set) {
        std::vector<std::uint32_t> filled;
        for (std::uint32_t i = 0; i < set.GetCount(); ++i)
            if (set.GetItem(i) != nullptr) filled.push_back(i);
        return filled;
    }

    CParamDatabase* database = nullptr;
    CProgressRecord* record = nullptr;
};

TEST_F(UiResourceSetTest, FileMembersReadTheirItemsAndKeepFilledSlots) {
    // Card pictures 0 and 3 exist; the others are missing.
    Start({{4291, {TaggedTexture(1)}}, {4294, {TaggedTexture(3)}}});
    CUiFileResourceSet& cards = GetCardPictureSet();
    ASSERT_EQ(cards.Allocate(), 1);
    EXPECT_EQ(cards.Allocate(), 0) << "a second allocation keeps the array";
    EXPECT_EQ(cards.GetCount(), 52u);
    EXPECT_EQ(Filled(cards), std::vector<std::uint32_t>{});

    // Slot 3 is loaded alone first, so that the full Build meets a slot already in use. The same
    // pointer and a reference count of 1 show that the texture was neither swapped nor referenced
    // again. Build reports 1 although 50 of the 52 files are missing.
    EXPECT_EQ(cards.LoadItem(3), 1);
    zuno::CDX9TexContext* three = cards.GetItem(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(cards.Build(0, 0), 1);
    EXPECT_EQ(Filled(cards), (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(cards.GetItem(3), three) << "a filled slot stays as it is";
    EXPECT_EQ(three->GetRefCount(), 1);
    EXPECT_EQ(WidthOf(cards.GetItem(0)), 8);
    EXPECT_EQ(cards.GetItem(52), nullptr);
    EXPECT_EQ(cards.GetItem(0xFFFFFFFFu), nullptr);

    cards.SetReloading(true);
    EXPECT_EQ(cards.GetItem(0), nullptr) << "nothing is read while the set is rebuilt";
    cards.SetReloading(false);
    EXPECT_NE(cards.GetItem(0), nullptr);

    // Release empties the slots but keeps the array and its count of 52. Destroy gives up the
    // array as well, and the count falls to 0.
    cards.Release();
    EXPECT_EQ(Filled(cards), std::vector<std::uint32_t>{});
    EXPECT_EQ(cards.GetCount(), 52u);
    cards.Destroy();
    EXPECT_FALSE(cards.IsAllocated());
    EXPECT_EQ(cards.GetCount(), 0u);
}

TEST_F(UiResourceSetTest, PackMembersTakeTheirCountAndItemsFromThePack) {
    Start({{3548, {TaggedPack(2)}}, {3565, {TaggedPack(2)}}, {3566, {TaggedPack(33)}}});
    CUiResourceSet& icons = GetUiResourceSet(14);
    ASSERT_EQ(icons.Allocate(), 1);
    EXPECT_EQ(icons.GetCount(), 2u);
    EXPECT_EQ(icons.Build(0, 0), 1);
    EXPECT_EQ(WidthOf(icons.GetItem(0)), 4);
    EXPECT_EQ(WidthOf(icons.GetItem(1)), 8);

    // Members 6 and 7 keep 31 items whatever their pack holds.
    for (const std::int32_t member : {6, 7}) {
        // The file has no say in the count here: with 2 items in 3565 and 33 in 3566, both sets
        // still allocate 31 slots and both builds succeed.
        CUiResourceSet& area = GetUiResourceSet(member);
        ASSERT_EQ(area.Allocate(), 1);
        EXPECT_EQ(area.GetCount(), 31u);
        EXPECT_EQ(area.Build(0, 0), 1);
    }
    EXPECT_EQ(Filled(GetUiResourceSet(7)), (std::vector<std::uint32_t>{0, 1}))
        << "a short pack fills what it has";
    EXPECT_EQ(Filled(GetUiResourceSet(6)).size(), 31u) << "a long pack gives its first 31";
    // Item 30 has tag 30 % 6 = 0 and is therefore 4 wide. Items 31 and 32 of the pack have no
    // slot.
    EXPECT_EQ(WidthOf(GetUiResourceSet(6).GetItem(30)), 4 << 0);
}

TEST_F(UiResourceSetTest, UnreadablePacksFailTheirAllocationAndBuild) {
    Bytes damaged = TaggedPack(2);
    damaged[8] = 5;  // item 1 starts inside the table
    Start({{3545, {damaged}}, {3565, {damaged}}});
    EXPECT_EQ(GetUiResourceSet(11).Allocate(), 0) << "a damaged pack";
    EXPECT_EQ(GetUiResourceSet(13).Allocate(), 0) << "a missing pack";
    EXPECT_FALSE(GetUiResourceSet(11).IsAllocated());

    // Member 7 counts as loaded with empty slots, as group set 3.
    ASSERT_EQ(GetUiResourceSet(7).Allocate(), 1);
    // Allocation did not need the pack, because this set's count is fixed, so the damage first
    // shows in Build. The group bit reads as loaded all the same: it does not promise filled
    // slots.
    EXPECT_EQ(GetUiResourceSet(7).Build(0, 0), 0);
    EXPECT_EQ(Filled(GetUiResourceSet(7)), std::vector<std::uint32_t>{});
    EXPECT_EQ(AreUiResourceSetsLoaded(0x8), 1);
}

TEST_F(UiResourceSetTest, OnlyNeededBuildsLoadWhatThePlayersInPlayShow) {
    content::ArchiveContent entries;
    // All 52 card files and all 81 image files exist, so a slot that stays empty was left out by
    // the need rule and not for want of a file.
    for (std::uint32_t i = 0; i < 52; ++i) entries[4291 + i] = {TaggedTexture(i % 6)};
    for (std::uint32_t i = 0; i < 81; ++i) entries[3886 + i] = {TaggedTexture(i % 6)};
    entries[3547] = {TaggedPack(40)};
    Start(entries);
    // Player 0's variant keys: image 5, card key 40 (card 13). Player 1: image 7, card 2.
    SetPlayer(0, 20, 5, 40);
    SetPlayer(1, 21, 7, 2);

    CUiResourceSet& cards = GetUiResourceSet(0);
    CUiResourceSet& images = GetUiResourceSet(2);
    ASSERT_EQ(cards.Allocate(), 1);
    ASSERT_EQ(images.Allocate(), 1);
    // A first argument of 1 builds needed items only. Player 1 is set up already, but those keys
    // do not count until the battle progress flags name a second player.
    EXPECT_EQ(cards.Build(1, 0), 1);
    EXPECT_EQ(images.Build(1, 0), 1);
    EXPECT_EQ(Filled(cards), std::vector<std::uint32_t>{13}) << "one player";
    EXPECT_EQ(Filled(images), std::vector<std::uint32_t>{5});

    // The same bit in the set-up area's flag word is not the two-player switch.
    record->FlagWord() |= kProgressFlagSecondPlayer;
    EXPECT_EQ(images.Build(1, 0), 1);
    EXPECT_EQ(Filled(images), std::vector<std::uint32_t>{5});

    record->battle.progressFlags |= kProgressFlagSecondPlayer;
    EXPECT_EQ(images.Build(1, 0), 1);
    EXPECT_EQ(cards.Build(1, 0), 1);
    EXPECT_EQ(Filled(images), (std::vector<std::uint32_t>{5, 7})) << "two players need the union";
    EXPECT_EQ(Filled(cards), (std::vector<std::uint32_t>{2, 13}));
    EXPECT_EQ(cards.IsNeeded(52), 0);
    EXPECT_EQ(cards.IsNeeded(600), 0);

    // A non-zero entry makes the item with the same index needed, so entries 3 and 39 fill slots 3
    // and 39 of the 40-item pack.
    BattleCharacterTable[3] = 1;
    BattleCharacterTable[39] = 1;
    CUiResourceSet& battleIcons = GetUiResourceSet(13);
    ASSERT_EQ(battleIcons.Allocate(), 1);
    EXPECT_EQ(battleIcons.Build(1, 0), 1);
    EXPECT_EQ(Filled(battleIcons), (std::vector<std::uint32_t>{3, 39}));
    EXPECT_EQ(GetUiResourceSet(10).IsNeeded(81), 1);
    EXPECT_EQ(GetUiResourceSet(10).IsNeeded(80), 0);
}

// The rules answer from the tables alone, so this test allocates no set and adds no textures. The
// numbers are kept apart on purpose: member 6 must accept area row 3 and refuse 12, while member 7
// accepts image key 12 and refuses 3. Likewise member 3 takes the group byte 2 and not the key row
// number 4.
TEST_F(UiResourceSetTest, NeedRulesReadTheCharacterAndStageTables) {
    Start({});
    SetPlayer(0, 30, 0, 0);
    const std::uint16_t character = database->entryRows[30].character;
    database->entryRows[30].key = 9;
    // Key row 4 lists the character second, with group byte 2.
    for (auto& row : database->growthKeyRows) row[5] = row[6] = 255;
    // The character bytes of all rows were set to 255 just before, so no sample row can claim
    // character 10 in place of row 4.
    database->growthKeyRows[4][4] = 2;
    database->growthKeyRows[4][6] = static_cast<std::uint8_t>(character);
    // The current stage 77 is area row 3, whose image key is 12.
    record->setup.stageEntry = 77;
    database->conditionGroups[3][0] = 77;
    database->conditionGroups[3][1] = 0;
    database->conditionGroups[3][2] = 12;
    database->conditionGroups[3][3] = 0;
    const struct {
        std::int32_t member;
        std::uint32_t item;
        int needed;
    } cases[] = {
        {3, 2, 1},  {3, 4, 0}, {5, 9, 1},  {5, 10, 0}, {6, 3, 1},  {6, 12, 0}, {6, 30, 1},
        {7, 12, 1}, {7, 3, 0}, {7, 31, 1}, {1, 0, 1},  {14, 5, 1}, {11, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetUiResourceSet(c.member).IsNeeded(c.item), c.needed) << c.member << " " << c.item;
}

// IsUiResourceGroupLoaded does more than ask: it loads the sets in the state's mask and returns 1
// when they are all there. AreUiResourceSetsLoaded only looks, so the test uses it to see what
// each state's load left behind.
TEST_F(UiResourceSetTest, GroupSetsLoadPerSceneStateAndReleaseOnce) {
    Start(WithMenuTextureSets({{3565, {TaggedPack(3)}}}));
    ASSERT_EQ(GetUiResourceSet(7).Allocate(), 1);
    InitUiResourceGroupMasks();
    EXPECT_EQ(UiResourceGroupMasks[9], -1);
    EXPECT_EQ(UiResourceGroupMasks[32], 0x2);
    EXPECT_EQ(UiResourceGroupMasks[10], 0);

    EXPECT_EQ(IsUiResourceGroupLoaded(10), 1) << "a state of mask 0";
    EXPECT_EQ(AreUiResourceSetsLoaded(0x1F), 0);
    EXPECT_EQ(IsUiResourceGroupLoaded(32), 1);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 1);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x1D), 0) << "state 32 loads the background only";

    // Group set 4 (texture 3575 and its layout) is not in the archives: the state's load stops there.
    EXPECT_EQ(IsUiResourceGroupLoaded(9), 0);
    EXPECT_EQ(AreUiResourceSetsLoaded(0xF), 1);
    EXPECT_EQ(Filled(GetUiResourceSet(7)), (std::vector<std::uint32_t>{0, 1, 2}));

    ReleaseUiResourceSets(kAllUiResourceSets);
    // The bits are asked for one at a time, since a question about 0xF would already answer 0 with
    // a single set gone.
    EXPECT_EQ(AreUiResourceSetsLoaded(0x1), 0);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 0);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x4), 0);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x8), 0);
    EXPECT_EQ(Filled(GetUiResourceSet(7)), std::vector<std::uint32_t>{});
    // Releasing again with nothing loaded must be harmless. A mask of 0 asks for no set and so
    // counts as loaded.
    ReleaseUiResourceSets(kAllUiResourceSets);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x0), 1);
    EXPECT_EQ(LoadUiResourceSet(5), 1);
}

// GetItem of this set takes a stage row and turns it into a slot. The four items are 4, 8, 16 and
// 32 wide, so a width of 8 means slot 1 and 32 means slot 3.
TEST_F(UiResourceSetTest, StageImagesFollowTheStageRowAndTheSelectedImage) {
    Start({{kStageImagePacks[0], {TaggedPack(4)}}});
    CUiResourceSet& images = GetUiResourceSet(9);
    ASSERT_EQ(images.Allocate(), 1);
    ASSERT_EQ(images.GetCount(), 4u);
    ASSERT_EQ(images.Build(0, 0), 1);
    // Rows 10 and 11 show the selected image (item 1), row 12 and rows past the table the last (item 3).
    database->battleRows[10].bytes0[0] = 0;
    database->battleRows[11].bytes0[0] = 1;
    database->battleRows[12].bytes0[0] = 2;
    // The sample rows past the chapters hold 0xFF there; the last row here shows the selected image too.
    database->battleRows[kStageRowCount - 1].bytes0[0] = 0;
    record->setup.value8 = 1;
    const struct {
        std::uint32_t stageRow;
        std::int32_t width;
    } cases[] = {{10, 8}, {11, 8}, {12, 32}, {kStageRowCount - 1, 8}, {kStageRowCount, 32}, {0xFFFFFFFFu, 32}};
    for (const auto& c : cases) EXPECT_EQ(WidthOf(images.GetItem(c.stageRow)), c.width) << c.stageRow;
    // Selection 4 is one past the four items, so a row that follows the selection gets null, while
    // row 12 does not depend on it.
    record->setup.value8 = 4;
    EXPECT_EQ(images.GetItem(10), nullptr) << "a selection past the pack";
    EXPECT_EQ(WidthOf(images.GetItem(12)), 32);
    images.SetReloading(true);
    EXPECT_EQ(images.GetItem(12), nullptr);
    images.SetReloading(false);

    // Only the item the current stage shows is needed.
    record->setup.value8 = 2;
    record->setup.stageEntry = 11;
    // IsNeeded takes a slot index, unlike GetItem. Stage 11 follows the selection, now 2, so slot
    // 2 is needed and the last slot is not.
    EXPECT_EQ(images.IsNeeded(2), 1);
    EXPECT_EQ(images.IsNeeded(3), 0);
    record->setup.stageEntry = 12;
    // The slots filled by the full build have to go first, or they would hide what the needed-only
    // build chose.
    images.Release();
    EXPECT_EQ(images.Build(1, 0), 1);
    // Naming the base class looks at the slots directly; the set's own GetItem would read 2 and 3
    // as stage rows.
    EXPECT_EQ(images.CUiResourceSet::GetItem(2), nullptr);
    EXPECT_EQ(WidthOf(images.CUiResourceSet::GetItem(3)), 32);
}

TEST_F(UiResourceSetTest, TheTitleStatesGroupSetsLoadOnAWorkerWhileTheMainThreadDraws) {
    content::ArchiveContent entries;
    content::AddSampleUiBootSet(entries);
    content::AddSampleUiTitleSets(entries);
    Start(entries);
    ASSERT_EQ(AllocateUiResourceSets(), 1);
    InitUiResourceGroupMasks();
    // Measured after the sets have allocated their arrays, so the last check covers just the
    // memory that loading took and releasing must return.
    const std::int32_t poolBefore = GetPool(13)->BytesInUse();
    // The value -1 means the worker has not finished, since its result is 0 or 1. It is atomic
    // because both threads use it.
    std::atomic<int> loaded{-1};
    std::thread worker([&loaded] { loaded = IsUiResourceGroupLoaded(9); });
    const std::uint32_t white = 0xFFFFFFFFu;
    // At least one frame is drawn even if the worker finishes at once. The loop uses EXPECT,
    // because a fatal assertion would leave the function with the thread not joined, and
    // destroying a joinable std::thread ends the program.
    do {
        FillRect2D({0, 0, 4, 4}, &white, k2DDefaultDepth, 9, 0);
        EXPECT_EQ(Quads(Finish()).size(), 1u);
    } while (loaded.load() < 0);
    worker.join();
    EXPECT_EQ(loaded.load(), 1);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x1F), 1);
    EXPECT_EQ(Filled(GetUiResourceSet(7)).size(), content::kSampleAreaItems);
    EXPECT_EQ(Filled(GetUiResourceSet(6)), std::vector<std::uint32_t>{}) << "member 6 is no group set";

    ReleaseUiResourceSets(kAllUiResourceSets);
    for (const std::int32_t bit : {0x1, 0x2, 0x4, 0x8, 0x10}) EXPECT_EQ(AreUiResourceSetsLoaded(bit), 0) << bit;
    EXPECT_EQ(Filled(GetUiResourceSet(7)), std::vector<std::uint32_t>{});
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
}

TEST_F(UiResourceSetTest, TheQuitFlagStopsAGroupLoad) {
    Start(WithMenuTextureSets({}));
    InitUiResourceGroupMasks();
    // The flag is set before the load starts, yet set 0 still loads: the flag stops the load after
    // that set, before set 1. TearDown resets the application, so the flag does not reach the next
    // test.
    GetApplication().quit = 1;
    EXPECT_EQ(IsUiResourceGroupLoaded(16), 0);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x1), 1) << "the set loaded before the flag was read stays";
    EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 0);
}

}  // namespace
