/*
 * Checks the loading of UI texture sets: which files a language picks, how narrow and wide layout
 * records are decoded, which layouts are refused, and how loading the atlas fills the icon
 * rectangles. A test hands StartFiles the sample files, often with its own layouts in their place,
 * then calls Load on a set and looks at its public fields. The sets are reached through global
 * getters and Load leaves a loaded set as it is, so a test that loads a set again unloads it
 * first.
 */
#include "draw2d/texture_set.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui.h"
#include "tools/content/texture_set_layout_writer.h"
#include "draw2d/texture_set_format.h"

namespace {

class TextureSetTest : public CUiFixture {
protected:
    // The sample files with only these in place of the English set B and atlas.
    static content::ArchiveContent Layouts(std::vector<std::uint8_t> atlas, std::vector<std::uint8_t> setB) {
        content::ArchiveContent entries;
        // A layout has the file id right after its texture's, hence the + 1; the braces make a
        // list holding one file.
        entries[kUiAtlasTextureBase + 1] = {std::move(atlas)};
        entries[kUiSetBTextureBase + 1] = {std::move(setB)};
        return entries;
    }
};

TEST_F(TextureSetTest, EntriesComeInTheFormatTheFirstByteNames) {
    const std::vector<content::STextureSetLayoutEntry> entries = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    // The same two entries are written wide for the atlas and narrow for set B, so one loop can
    // check both forms against one source.
    StartFiles(Layouts(content::BuildTextureSetLayout(entries, true),
                       content::BuildTextureSetLayout(entries, false)));
    CTextureSet& atlas = GetUiAtlas();
    CTextureSet& setB = GetUiSetB();
    ASSERT_TRUE(atlas.Load());
    ASSERT_TRUE(setB.Load());
    EXPECT_EQ(atlas.wideEntries, 1);
    EXPECT_EQ(setB.wideEntries, 0);
    ASSERT_EQ(atlas.entryCount, 2);
    ASSERT_EQ(setB.entryCount, 2);
    for (int i = 0; i < 2; ++i) {
        const STextureSetEntry wide = atlas.GetEntry(i);
        const STextureSetEntry narrow = setB.GetEntry(i);
        EXPECT_EQ((std::vector<int>{wide.x, wide.y, wide.width, wide.height, wide.extra}),
                  (std::vector<int>{entries[i].x, entries[i].y, entries[i].width, entries[i].height,
                                    entries[i].extra}));
        // The narrow form brings back no extra value: entries given 5 and 10 read as 0.
        EXPECT_EQ((std::vector<int>{narrow.x, narrow.y, narrow.width, narrow.height, narrow.extra}),
                  (std::vector<int>{entries[i].x, entries[i].y, entries[i].width, entries[i].height, 0}));
    }
    // A missing entry is the all-zero rectangle.
    for (std::int32_t n : {2, 285, -1}) {
        // The layout holds entries 0 and 1, so 2 is the first index past the end, 285 lies far
        // beyond it and -1 lies before the start.
        const STextureSetEntry missing = atlas.GetEntry(n);
        EXPECT_EQ(missing.width | missing.height | missing.x | missing.y, 0) << n;
    }
}

TEST_F(TextureSetTest, EachLanguageLoadsItsOwnFilesOnce) {
    struct SCase {
        std::uint8_t language;
        std::int32_t setB;
        std::int32_t atlas;
    };
    // Languages 2 to 5 each add 26 to the ids of the case before, as in 3571, 3597, 3623, while 9
    // falls back to the files of language 0.
    const SCase cases[] = {{0, 3571, 3569}, {2, 3597, 3595}, {3, 3623, 3621},
                           {4, 3649, 3647}, {5, 3675, 3673}, {9, 3571, 3569}};
    StartFiles();
    for (const SCase& c : cases) {
        GetApplication().language = c.language;
        ASSERT_TRUE(GetUiSetB().Load()) << int{c.language};
        EXPECT_EQ(GetUiSetB().textureFileId, c.setB);
        EXPECT_EQ(GetUiSetB().layoutFileId, c.setB + 1);
        EXPECT_EQ(GetUiSetB().entryCount, content::kSampleSetEntries);
        // Loaded: nothing is read again, whatever the language now says.
        const zuno::CDX9TexContext* texture = GetUiSetB().texture;
        GetApplication().language = c.language == 0 ? 2 : 0;
        EXPECT_TRUE(GetUiSetB().Load());
        EXPECT_EQ(GetUiSetB().texture, texture);
        EXPECT_EQ(GetUiSetB().textureFileId, c.setB);
        GetUiSetB().Unload();
        EXPECT_EQ(GetUiSetB().texture, nullptr);
        EXPECT_EQ(GetUiSetB().entryCount, 0);
        // Undoes the switch made above, so that the atlas, which is not loaded at this point,
        // picks the files of this case.
        GetApplication().language = c.language;
        ASSERT_TRUE(GetUiAtlas().Load());
        EXPECT_EQ(GetUiAtlas().textureFileId, c.atlas);
        GetUiAtlas().Unload();
    }
}

TEST_F(TextureSetTest, LayoutsThatPassTheirFileOrMissingFilesFailTheLoad) {
    std::vector<std::uint8_t> cut =
        content::BuildTextureSetLayout(content::SampleLayoutEntries(10, 28), true);
    // The count still says ten entries, but the last one now ends a byte past the file.
    cut.pop_back();
    std::vector<std::uint8_t> huge = content::BuildTextureSetLayout({}, false);
    // The layout was built without entries, so a count byte of 0xFF claims entries the file does
    // not hold.
    huge[kLayoutCountOffset] = 0xFF;
    content::ArchiveContent entries = Layouts(cut, huge);
    // The English set C has no layout, the French one no texture.
    entries[kUiSetCTextureBase + 1] = {};
    // One language step above the English base, and without the + 1, lies the French texture;
    // language 2 asks for it below.
    entries[kUiSetCTextureBase + kTextureSetLanguageStep] = {};
    StartFiles(entries);
    // A failed load has to give back what it took from this pool, which the comparison after the
    // loop shows for all three sets together.
    const std::int32_t poolBefore = GetPool(13)->BytesInUse();
    for (CTextureSet* set : {&GetUiAtlas(), &GetUiSetB(), &GetUiSetC()}) {
        EXPECT_FALSE(set->Load()) << set->TextureFileId();
        EXPECT_EQ(set->loaded, 0);
        EXPECT_EQ(set->entries, nullptr);
        // The texture made before the layout failed stays for the next try.
        EXPECT_NE(set->texture, nullptr);
    }
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
    GetApplication().language = 2;
    // Drops the English texture kept by the failed try; otherwise the null check below would say
    // nothing about the French files.
    GetUiSetC().Unload();
    EXPECT_FALSE(GetUiSetC().Load());
    EXPECT_EQ(GetUiSetC().texture, nullptr);
}

TEST_F(TextureSetTest, AnEntryWhoseBoxLeavesTheTextureFailsTheLoad) {
    // The sample texture is 512 pixels square; entry 63 gives icon rectangle 0.
    struct SCase {
        const char* what;
        content::STextureSetLayoutEntry entry;
        bool loads;
    };
    // A box may end exactly on an edge: 480 + 32 = 512 and 500 + 12 = 512 load, while 481 + 32 =
    // 513 and 485 + 28 = 513 do not. A negative size runs backwards from the start, so 512 - 512 =
    // 0 is inside but 10 - 11 = -1 is above the texture. INT32_MAX - 8 + 16 does not fit in 32
    // bits and must not wrap into range, and the last box starts at INT32_MIN and ends at -1.
    const SCase cases[] = {
        {"on the right and bottom edges", {480, 500, 32, 12, 0}, true},
        {"drawn right to left inside", {512, 0, -512, 512, 0}, true},
        {"a pixel past the right edge", {481, 0, 32, 28, 0}, false},
        {"a pixel past the bottom edge", {0, 485, 32, 28, 0}, false},
        {"left of the texture", {-1, 0, 32, 28, 0}, false},
        {"above it by its height", {0, 10, 32, -11, 0}, false},
        {"reaching past the int range", {INT32_MAX - 8, 0, 16, 28, 0}, false},
        {"from far outside back in", {INT32_MIN, 0, INT32_MAX, 28, 0}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<content::STextureSetLayoutEntry> layout = content::SampleLayoutEntries(285, 28);
        // The other 284 entries stay as in the sample layout, so the outcome hangs on this box
        // alone.
        layout[63] = c.entry;
        StartFiles(Layouts(content::BuildTextureSetLayout(layout, true),
                           content::BuildTextureSetLayout(layout, false)));
        for (CTextureSet* set : {&GetUiAtlas(), &GetUiSetB()}) {
            EXPECT_EQ(set->Load(), c.loads);
            EXPECT_EQ(set->loaded, c.loads ? 1 : 0);
            EXPECT_EQ(set->entryCount, c.loads ? 285 : 0);
            set->Unload();
        }
        // The next round starts the files again with another layout, so this round's manager has
        // to go first.
        ReleaseFileReadManager();
    }
}

TEST_F(TextureSetTest, TheAtlasBuildsTheIconRectanglesFromItsEntries) {
    struct SCase {
        int entries;
        bool wide;
    };
    // Each layout size runs in both record widths, because the icon rectangles must come out the
    // same from either.
    for (const SCase c : {SCase{10, false}, SCase{10, true}, SCase{285, false}, SCase{285, true}}) {
        const std::vector<content::STextureSetLayoutEntry> layout =
            content::SampleLayoutEntries(c.entries, 28);
        StartFiles(Layouts(content::BuildTextureSetLayout(layout, c.wide),
                           content::BuildTextureSetLayout({}, false)));
        ASSERT_TRUE(GetUiAtlas().Load());
        // Icon 0 is entry 63, icon 145 entry 284: both there only in the large layout.
        for (const auto& [icon, entry] : {std::pair{0, 63}, std::pair{145, 284}, std::pair{29, 15}}) {
            const SIconRect& rect = GetIconRect(icon);
            if (entry < c.entries) {
                const content::STextureSetLayoutEntry& e = layout[static_cast<std::size_t>(entry)];
                EXPECT_EQ(rect.x0, static_cast<float>(e.x)) << c.entries << " icon " << icon;
                // The rectangle keeps corners, not sizes, so y1 is the top plus the height.
                EXPECT_EQ(rect.y1, static_cast<float>(e.y + e.height)) << c.entries << " icon " << icon;
            } else {
                // With ten entries all three icons come here, since 15, 63 and 284 lie past the
                // end; their rectangles must be zero.
                EXPECT_EQ(rect.x0 + rect.y0 + rect.x1 + rect.y1, 0.0f) << c.entries << " icon " << icon;
            }
        }
        GetUiAtlas().Unload();
        ReleaseFileReadManager();
    }
}

}  // namespace
