/*
 * Exercises the texts that content packages add and the path from character flags to loaded effect
 * definitions. Some tests add item texts and slot names to the text registry and look them up
 * again through the general text functions. The others set character flags in an effect load
 * request, collect the packages those characters name in the content index, and load the packages'
 * entries into the effect manager. Archive rows have to be in place before Load, while the content
 * index is written after it, because its table sits in the live manager object.
 */
#include "game/data/content_text_registry.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/content_package.h"
#include "app/dlc_registry.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database_format.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tests/support/content_fixture.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/unit_effect_definition_writer.h"

namespace {

// All bits set marks an absent link or part. A pair with both halves absent ends a character's
// list.
constexpr std::uint16_t kNone = 0xFFFF;

struct SPair {
    std::uint16_t link;
    std::uint16_t part;
};

class ContentTextRegistryTest : public CContentFixture {
protected:
    ContentTextRegistryTest() : CContentFixture("ctr_") {}

    // Two of the tests create an effect manager. It is released before the base fixture's own
    // teardown; in the other tests there is none to release.
    void TearDown() override {
        ReleaseEffectManager();
        CContentFixture::TearDown();
    }

    // Character rows of A1 with the given (link, part) pairs at +64; every other row ends at once.
    void SetCharacterPairs(const std::vector<std::pair<std::uint32_t, std::vector<SPair>>>& characters) {
        content::CDatabaseFileWriter rows(212, SCharacterRowLayout::kBytes);
        for (std::uint32_t c = 0; c < 212; ++c) {
            rows.SetU16(c, 64, kNone);
            rows.SetU16(c, 66, kNone);
        }
        for (const auto& [character, pairs] : characters) {
            for (std::uint32_t i = 0; i < pairs.size(); ++i) {
                // Pair i starts at byte 64 + 4 * i with the link first: pair 2 of character 10
                // puts 300 at byte 72 and 117 at byte 74. No end pair is appended, so a list that
                // is to be walked must bring its own.
                rows.SetU16(character, 64 + 4 * i, pairs[i].link);
                rows.SetU16(character, 66 + 4 * i, pairs[i].part);
            }
        }
        // Takes effect when Load reads the archives, so call this helper first.
        archives[18] = {rows.Image(), false};
    }

    // Content index entries of characters: (character, package, entry index).
    void IndexCharacters(const std::vector<SIndexEntry>& entries) {
        const std::vector<std::uint8_t> index = ContentIndex(entries);
        // Guards the copy below, which writes straight into the manager's live table; Load must
        // have run by then. A failed assertion leaves this helper but not the test that called it.
        ASSERT_LE(index.size(), manager->contentIndexSize);
        std::copy(index.begin(), index.end(), manager->contentIndexTable);
    }

    // The effect load request the flags go to.
    CEffectLoadRequest request;
};

TEST_F(ContentTextRegistryTest, ItemTextsLinkNamesOnlyForIndexesOfTheTables) {
    Load();
    CParamDatabase* parameters = GetParamDatabase();
    struct SCase {
        std::uint32_t index;
        std::uint32_t itemRow;
        // Put into the item row before the text is added. With -1 the row has no text id, so there
        // is no table slot to look up.
        std::int32_t textId;
        bool itemLinked;
        bool battleLinked;
    };
    // Indexes 499 and 500 are the two sides of the limit: item 500 has text id 221, yet neither
    // list links to it. Items 9 and 11 show that losing the item link leaves the link in the name
    // list intact.
    const SCase cases[] = {
        {7, 100, 5, true, true},   {499, 101, 220, true, true}, {500, 102, 221, false, false},
        {9, 103, -1, false, true}, {11, 120, 0, false, true},
    };
    CContentTextRegistry* registry = GetContentTextRegistry();
    for (const SCase& c : cases) {
        // A case may name a row outside itemRows; the check keeps the test from writing there.
        if (c.itemRow < CParamDatabase::kItemRowCount) parameters->itemRows[c.itemRow].itemTextId = c.textId;
        const std::string name = "name " + std::to_string(c.index);
        ASSERT_EQ(registry->AddItemText(c.index, c.itemRow, name.c_str(), "text"), 1);
        const SContentItemText& stored = registry->itemTexts[registry->itemTextCount - 1];
        EXPECT_EQ(stored.index, c.index);
        EXPECT_EQ(stored.itemRow, c.itemRow);
        if (c.textId >= 0) {
            const auto id = static_cast<std::uint32_t>(c.textId);
            // Addresses are compared, not characters: a linked slot hands out the registry's own
            // buffer rather than a copy, so a stored entry must stay where it is while the tables
            // refer to it.
            EXPECT_EQ(GetTableText(3, 12, id) == stored.name, c.itemLinked) << c.index;
            EXPECT_EQ(GetTableText(3, 13, id) == stored.text, c.itemLinked) << c.index;
        }
        EXPECT_EQ(GetNameListText(c.index) == stored.name, c.battleLinked) << c.index;
    }
    // Read again after all five additions: later entries leave an earlier link alone.
    EXPECT_STREQ(GetNameListText(7), "name 7");
}

TEST_F(ContentTextRegistryTest, ItemTextsAreCutAndTheRegistryHoldsFifty) {
    Load();
    CContentTextRegistry* registry = GetContentTextRegistry();
    const std::string name(100, 'a');
    const std::string text(600, 'b');
    ASSERT_EQ(registry->AddItemText(600, 0, name.c_str(), text.c_str()), 1);
    // The 100 characters of the name are cut to 63 and the 600 of the text to 511.
    EXPECT_EQ(std::string(registry->itemTexts[0].name), name.substr(0, 63));
    EXPECT_EQ(std::string(registry->itemTexts[0].text), text.substr(0, 511));
    // A null name is accepted, stored as an empty string and takes up a place like a full entry.
    ASSERT_EQ(registry->AddItemText(601, 0, nullptr, ""), 1);
    EXPECT_STREQ(registry->itemTexts[1].name, "");
    // Entries 2 to 49 bring the count to fifty, so the call after the loop is the fifty-first: it
    // returns 0 and leaves the count as it was.
    for (int i = 2; i < 50; ++i) ASSERT_EQ(registry->AddItemText(600, 0, "x", "y"), 1);
    EXPECT_EQ(registry->AddItemText(600, 0, "x", "y"), 0);
    EXPECT_EQ(registry->itemTextCount, 50);
}

TEST_F(ContentTextRegistryTest, SlotNamesStandInForVariantNames) {
    Load();
    CContentTextRegistry* registry = GetContentTextRegistry();
    EntryRow& entry = GetParamDatabase()->entryRows[39];
    // Slots 2 and 4 get variant ids while slot 3 gets a name of its own, which sets up one case
    // for each way a slot name is found.
    entry.variantIds[2] = 4;
    entry.variantIds[4] = 301;
    ASSERT_EQ(registry->AddSlotName("Costume of a package", 39, 3), 1);

    EXPECT_EQ(registry->HasSlotName(39, 3), 1);
    EXPECT_EQ(registry->HasSlotName(39, 2), 0);
    // A miss gives an empty string, not null.
    EXPECT_STREQ(registry->FindSlotName(39, 2), "");
    EXPECT_STREQ(GetEntrySlotName(39, 3), "Costume of a package");
    // Slot 2 has no name of its own, so the lookup falls back to the text of variant 4, the very
    // same pointer. Variant 301 in slot 4, slot 16 and entry 206 all come out as empty text.
    EXPECT_EQ(GetEntrySlotName(39, 2), GetVariantNameText(4));
    EXPECT_STREQ(GetEntrySlotName(39, 4), "");
    EXPECT_STREQ(GetEntrySlotName(39, 16), "");
    EXPECT_STREQ(GetEntrySlotName(206, 0), "");
}

TEST_F(ContentTextRegistryTest, MarkingFlagsLinksWithoutFollowingThemAndParts) {
    SetCharacterPairs({
        {10, {{20, 5}, {kNone, 116}, {300, 117}, {kNone, kNone}}},
        {20, {{30, 7}}},
        {40, {{41, kNone}, {kNone, kNone}, {42, 8}}},
    });
    Load();
    struct SCase {
        std::int32_t character;
        // 0 flags the character alone; 1 also flags its direct links and parts.
        int follow;
        std::vector<std::int32_t> characters;
        std::vector<std::int32_t> parts;
    };
    // Character 10 links to 20, but 20's own pair (30, 7) stays unflagged, as links are taken one
    // level deep. For character 40 the empty pair ends the list before (42, 8). Ids 212 and -1
    // flag nothing.
    const std::vector<SCase> cases = {
        {10, 1, {10, 20}, {5, 116}},
        {10, 0, {10}, {}},
        {40, 1, {40, 41}, {}},
        {50, 1, {50}, {}},
        {211, 1, {211}, {}},
        {212, 1, {}, {}},
        {-1, 1, {}, {}},
    };
    // Turns the flags into an ascending list of set indexes, so a flag too many fails the
    // comparison just as a missing one does.
    const auto flagged = [](const std::uint32_t* flags, std::int32_t count) {
        std::vector<std::int32_t> set;
        for (std::int32_t i = 0; i < count; ++i) {
            if (flags[i] != 0) set.push_back(i);
        }
        return set;
    };
    for (const SCase& c : cases) {
        request.Clear();
        MarkCharacterResourceDeps(&request, c.character, c.follow);
        EXPECT_EQ(flagged(request.characterFlags, CEffectLoadRequest::kCharacters), c.characters)
            << c.character << " follow " << c.follow;
        EXPECT_EQ(flagged(request.modelPartFlags, CEffectLoadRequest::kModelParts), c.parts)
            << c.character << " follow " << c.follow;
    }
}

TEST_F(ContentTextRegistryTest, OnlyTheFirstSixteenPackagesAreCollected) {
    Load();
    std::vector<SIndexEntry> entries;
    // Character c is in package 16 - c, so characters 0 to 16 name seventeen different packages,
    // from 16 down to 0.
    for (std::int32_t c = 0; c < 17; ++c) entries.push_back({static_cast<std::uint32_t>(c), 16 - c, 0});
    // Characters 17 to 19 repeat the first, third and last package; 20 has no package.
    entries.push_back({17, 16, 0});
    entries.push_back({18, 14, 0});
    entries.push_back({19, 1, 0});
    entries.push_back({20, -1, 0});
    IndexCharacters(entries);

    // Character 18 repeats the third package collected, 17 the first.
    for (std::int32_t c : {0, 1, 2, 17, 18, 20}) request.characterFlags[c] = 1;
    std::int32_t packages[kMaxMarkedPackages] = {};
    // Characters are visited in ascending order: 0, 1 and 2 give packages 16, 15 and 14, then 17
    // and 18 repeat 16 and 14, and 20 adds none.
    ASSERT_EQ(CollectMarkedPackages(request, packages), 3)
        << "a package once, however often it is named";
    EXPECT_EQ(packages[0], 16);
    EXPECT_EQ(packages[1], 15);
    EXPECT_EQ(packages[2], 14);

    for (std::int32_t c = 0; c < 21; ++c) request.characterFlags[c] = 1;
    // With all flags set, packages 16 to 1 fill the list and package 0, named by character 16, no
    // longer fits.
    ASSERT_EQ(CollectMarkedPackages(request, packages), kMaxMarkedPackages);
    for (int i = 0; i < kMaxMarkedPackages; ++i) EXPECT_EQ(packages[i], 16 - i) << i;
}

TEST_F(ContentTextRegistryTest, MarkedCharactersHandTheirEffectEntriesToTheEffectManager) {
    Load();
    CEffectManager* effects = CreateEffectManager(GetPool(1));
    ASSERT_NE(effects, nullptr);
    // The package sets need their own Init after the manager exists; the loaded definitions are
    // kept there.
    ASSERT_EQ(effects->packageSets.Init(GetPool(1)), 1);
    // Package 3 holds characters 10 (entry index 0) and 11 (index 2), package 7 character 12 (index 5),
    // each entry a definition file of one, two and three definitions.
    content::UnitEffectDefinitionEntry definition;
    definition.effectRow = 4;
    content::CContentPackageWriter first;
    // Entry index i of a character is package entry 14 + 3 * i: index 0 is entry 14, index 2 entry
    // 20 and index 5 entry 29.
    first.SetEntry(14, content::WriteUnitEffectDefinitionFile({definition}));
    first.SetEntry(20, content::WriteUnitEffectDefinitionFile({definition, definition}));
    WritePackage("COS_003_039_003_273.bin", first.Image());
    content::CContentPackageWriter second;
    second.SetEntry(29, content::WriteUnitEffectDefinitionFile({definition, definition, definition}));
    WritePackage("COS_007_002_008_274.bin", second.Image());
    // Scan comes after both files are written, since it is what makes them known to the registry.
    ASSERT_EQ(registry->Scan(), 1);
    IndexCharacters({{10, 3, 0}, {11, 3, 2}, {12, 7, 5}, {13, 7, 1}});
    for (std::int32_t c : {10, 11, 12}) request.characterFlags[c] = 1;
    const std::int32_t before = GetPool(6)->BytesInUse();

    ASSERT_EQ(LoadMarkedCharacterPackages(request, GetPool(6)), 1);

    for (const std::int32_t c : {10, 11, 12}) {
        const SUnitEffectDefinitionSet* set = effects->packageSets.Find(c);
        ASSERT_NE(set, nullptr) << c;
        // Characters 10, 11 and 12 were given one, two and three definitions, hence c - 9.
        EXPECT_EQ(set->count, c - 9) << c;
    }
    // Character 13 is in the content index but was not flagged.
    EXPECT_EQ(effects->packageSets.Find(13), nullptr);
    EXPECT_EQ(GetContentReader(), nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), before);

    // Character 13's entry 14 + 3 of package 7 is empty: the read fails, the reader stays.
    request.characterFlags[13] = 1;
    EXPECT_EQ(LoadMarkedCharacterPackages(request, GetPool(6)), 0);
    EXPECT_NE(GetContentReader(), nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), before);
}

TEST_F(ContentTextRegistryTest, BadEffectEntriesAndMissingPackagesFailTheLoad) {
    Load();
    ASSERT_NE(CreateEffectManager(GetPool(1)), nullptr);
    content::CContentPackageWriter package;
    // Fills entries 14 to 31, the range that entry indexes 0 to 5 can reach.
    for (std::uint32_t entry = 14; entry < 32; ++entry)
        package.SetEntry(entry, std::vector<std::uint8_t>(8, 1));
    WritePackage("COS_003_039_003_273.bin", package.Image());
    ASSERT_EQ(registry->Scan(), 1);
    struct SCase {
        std::int32_t package;
        std::int32_t entry;
        int result;
    };
    // Index 5 reads entry 29 and passes; index 6 would be entry 32, past the filled range. Index
    // -1 and package 4, for which no file was written, fail too.
    const SCase cases[] = {{3, 5, 1}, {3, 6, 0}, {3, -1, 0}, {4, 0, 0}};
    for (const SCase& c : cases) {
        IndexCharacters({{10, c.package, c.entry}});
        request.Clear();
        request.characterFlags[10] = 1;
        EXPECT_EQ(LoadMarkedCharacterPackages(request, GetPool(6)), c.result)
            << "package " << c.package << " entry " << c.entry;
        // A failed load leaves the content reader in place, so it is released before the next
        // case.
        ReleaseContentReader();
    }
}

}  // namespace
