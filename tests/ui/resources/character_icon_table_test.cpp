/*
 * Tests the table of character icons, in which a key has up to seven variants. An availability
 * file says which variants exist, Request marks those as pending, and LoadPending reads the icon
 * pack once and creates them. The first tests parse availability into local tables; the others use
 * the process-wide table over archives they write and count file reads through a hook. That table
 * outlives a test, so tear-down releases its icons and clears its availability.
 */
#include "ui/resources/character_icon_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "engine/core/dx9_tex_context.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/icon_availability_writer.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "ui/resources/icon_availability_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Masks = std::vector<std::uint8_t>;

// Bit v stands for variant v, so the seven low bits are all the variants of a key.
constexpr std::uint8_t kAllVariants = 0x7F;

// An icon pack of `items` items in which item key x 7 + v is (4 << v) pixels wide, so an icon shows its
// variant.
Bytes IconPack(std::uint32_t items) {
    std::vector<Bytes> images;
    for (std::uint32_t i = 0; i < items; ++i) {
        content::STextureImage image;
        // Item 19 is variant 5 of key 2, since 2 x 7 + 5 = 19. Its log2 of 2 + 5 makes it 128
        // wide, so an icon taken from the wrong variant's item shows up as a wrong width.
        image.log2Width = 2 + i % kIconVariantsPerKey;
        image.log2Height = 2;
        // The size is worked out from the two log2 fields, so they have to be set first.
        image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
        images.push_back(content::WriteTextureFile("0600", {image}));
    }
    return content::WriteTexturePack(images);
}

std::int32_t WidthOf(const zuno::CDX9TexContext* texture) {
    // No icon is 0 wide, so a missing texture or record fails the comparison instead of crashing
    // the test.
    if (texture == nullptr) return 0;
    const zuno::S_TEXTURE_RECORD* record = texture->GetRecord(0);
    return record != nullptr ? record->width : 0;
}

std::uint32_t SizeOf(const Bytes& bytes) {
    return static_cast<std::uint32_t>(bytes.size());
}

TEST(IconAvailabilityTest, FlagBytesBecomeVariantBits) {
    CCharacterIconTable table;
    // The writer turns each mask into a row of seven flag bytes, and reading must give the masks
    // back: 0x46 is variants 1, 2 and 6. Key 4 has no row and stays 0.
    const Bytes file = content::WriteIconAvailability({0x01, 0x00, 0x46, kAllVariants});
    ASSERT_EQ(table.ReadAvailability(file.data(), SizeOf(file)), 1);
    EXPECT_EQ(table.available[0], 0x01);
    EXPECT_EQ(table.available[1], 0x00);
    EXPECT_EQ(table.available[2], 0x46);
    EXPECT_EQ(table.available[3], kAllVariants);
    EXPECT_EQ(table.available[4], 0x00);

    // A new read starts from nothing; a byte count that is not a multiple of seven drops the partial row.
    Bytes partial = content::WriteIconAvailability({0x02, 0x7F});
    // The count drops from 14 to 12, one full row of seven and five bytes of the next. Key 1
    // therefore reads as 0 although the file flags all its variants, and key 3 has lost what the
    // first read gave it.
    partial[0] = 12;
    ASSERT_EQ(table.ReadAvailability(partial.data(), SizeOf(partial)), 1);
    EXPECT_EQ(table.available[0], 0x02);
    EXPECT_EQ(table.available[1], 0x00);
    EXPECT_EQ(table.available[3], 0x00);
}

TEST(IconAvailabilityTest, RowsPastTheTableAreIgnored) {
    Masks masks(CCharacterIconTable::kKeyCount + 2, 0x01);
    // The last of the two surplus rows has a mask of its own, so it would show if it landed in the
    // table.
    masks.back() = kAllVariants;
    const Bytes file = content::WriteIconAvailability(masks);
    CCharacterIconTable table;
    ASSERT_EQ(table.ReadAvailability(file.data(), SizeOf(file)), 1);
    EXPECT_TRUE(std::all_of(std::begin(table.available), std::end(table.available),
                            [](std::uint8_t mask) { return mask == 0x01; }));
}

TEST(IconAvailabilityTest, AFileShorterThanItsByteCountFails) {
    const Bytes good = content::WriteIconAvailability({0x01, 0x03});
    const struct {
        const char* what;
        std::size_t keep;
    } cases[] = {
        {"one flag byte short", good.size() - 1},
        {"the header only", kIconAvailabilityHeaderBytes},
        {"a header cut short", kIconAvailabilityHeaderBytes - 1},
        {"nothing", 0},
    };
    for (const auto& c : cases) {
        CCharacterIconTable table;
        // A good read comes first so that the failing one has something to clear; old masks must
        // not survive a failure.
        ASSERT_EQ(table.ReadAvailability(good.data(), SizeOf(good)), 1);
        EXPECT_EQ(table.ReadAvailability(good.data(), static_cast<std::uint32_t>(c.keep)), 0) << c.what;
        EXPECT_EQ(table.available[0], 0) << c.what << ": nothing stays available";
        EXPECT_EQ(table.available[1], 0) << c.what;
    }
}

// The process-wide table over archives the test writes; LoadFileById calls are counted.
class CharacterIconTableTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        reads = 0;
        SetFileReadForegroundHook([] { ++reads; });
    }
    void TearDown() override {
        SetFileReadForegroundHook(nullptr);
        ReleaseCharacterIconTable();
        // Releasing the table drops icons and requests but leaves availability, which would
        // otherwise carry over into the next test.
        std::fill(std::begin(table.available), std::end(table.available), 0);
        CUiFixture::TearDown();
    }

    // The availability file and, when it has items, the icon pack.
    void Start(const Masks& masks, std::uint32_t packItems) {
        content::ArchiveContent files = {{kIconAvailabilityFileId, {content::WriteIconAvailability(masks)}}};
        // With no items the pack is left out of the archives altogether, so reading it fails.
        if (packItems != 0) files[kCharacterIconPackFileId] = {IconPack(packItems)};
        StartFiles(files);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(table.LoadAvailability(), 1);
        // Reads made while starting up are not of interest; from here on the count shows reads of
        // the pack.
        reads = 0;
    }

    // Key 0 has variants 0 and 2; its creation pass fails to read the pack.
    void ExpectAFailedPassKeepsKey0Pending() {
        EXPECT_EQ(table.Request(0), 1);
        // The pass returns 1 although the pack cannot be read. What shows the failure is that
        // pendingCount falls to 0 while the bits 0x05 stay set. A further request then finds its
        // variants already marked and adds nothing, until a release clears the bits.
        EXPECT_EQ(table.LoadPending(), 1);
        EXPECT_EQ(table.pendingCount, 0);
        EXPECT_EQ(table.pending[0], 0x05);
        EXPECT_EQ(table.Request(0), 1) << "the variants still count as pending";
        EXPECT_EQ(table.pendingCount, 0);
        EXPECT_EQ(GetCharacterIconTexture(0), nullptr);
        ReleaseCharacterIconTable();
        EXPECT_EQ(table.pending[0], 0);
    }

    // Static because the hook is a lambda without captures, and reset in SetUp because it outlives
    // the test object.
    inline static int reads = 0;
    CCharacterIconTable& table = GetCharacterIconTable();
};

TEST_F(CharacterIconTableTest, RequestedVariantsAreCreatedFromOnePackRead) {
    // Key 0: variants 0 and 1; key 1: none; key 2: variants 2 and 5.
    Start({0x03, 0x00, 0x24}, 21);
    EXPECT_EQ(table.Request(1), 0) << "nothing of key 1 exists";
    EXPECT_EQ(table.pending[1], 0);
    EXPECT_EQ(table.Request(150), 0);
    EXPECT_EQ(table.Request(-1), 0);
    EXPECT_EQ(table.Request(0), 1);
    EXPECT_EQ(table.Request(2), 1);
    EXPECT_EQ(table.Request(2), 1) << "already pending";
    // Two variants of key 0 and two of key 2; the repeated request and the refused keys added
    // none. 0x24 is bits 2 and 5.
    EXPECT_EQ(table.pendingCount, 4);
    EXPECT_EQ(table.pending[2], 0x24);
    EXPECT_EQ(GetCharacterIconTexture(0), nullptr) << "nothing is made before the creation pass";

    EXPECT_EQ(table.LoadPending(), 1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(table.pendingCount, 0);
    EXPECT_EQ(table.creating.load(), 0);
    EXPECT_EQ(table.pending[0], 0);
    EXPECT_EQ(table.pending[2], 0);
    EXPECT_EQ(WidthOf(GetCharacterIconTexture(0)), 4) << "variant 0 first";
    EXPECT_EQ(WidthOf(GetCharacterIconTexture(2)), 16) << "key 2 has no variant 0: its first created is 2";
    EXPECT_EQ(WidthOf(table.icons[2][5].load()), 128);
    EXPECT_EQ(GetCharacterIconTexture(1), nullptr);
    EXPECT_EQ(GetCharacterIconTexture(150), nullptr);

    // Created variants count as held and are not asked for again.
    EXPECT_EQ(table.Request(0), 1);
    EXPECT_EQ(table.pendingCount, 0);
    EXPECT_EQ(table.LoadPending(), 1);
    EXPECT_EQ(reads, 1) << "nothing pending: the pack is not read";

    ReleaseCharacterIconTable();
    EXPECT_EQ(GetCharacterIconTexture(0), nullptr);
    EXPECT_EQ(table.available[2], 0x24) << "availability stays";
    EXPECT_EQ(table.Request(2), 1);
    // After the release both variants of key 2 count as new requests again.
    EXPECT_EQ(table.pendingCount, 2);
}

TEST_F(CharacterIconTableTest, VariantsPastTheEndOfAShortPackAreNotCreated) {
    // Key 1's variants are items 7 to 13; the pack ends after item 9.
    Start({0x00, 0x09}, 10);
    EXPECT_EQ(table.Request(1), 1);
    EXPECT_EQ(table.LoadPending(), 1);
    // 0x09 is variants 0 and 3, which are items 7 and 10. The first is in the pack and is created,
    // the second is not. Unlike with an unreadable pack, the bit of the missing item is cleared.
    EXPECT_EQ(WidthOf(table.icons[1][0].load()), 4);
    EXPECT_EQ(table.icons[1][3].load(), nullptr);
    EXPECT_EQ(table.pending[1], 0);
    EXPECT_EQ(table.pendingCount, 0);
}

TEST_F(CharacterIconTableTest, TheLimitOfPendingVariantsHoldsUnlessEveryKeyIsRequested) {
    const Masks every(CCharacterIconTable::kKeyCount, kAllVariants);
    Start(every, CCharacterIconTable::kKeyCount * kIconVariantsPerKey);
    // 36 keys of seven variants make 252 pending; key 36 gets four more and the 257th is refused.
    for (std::int32_t key = 0; key < 36; ++key) ASSERT_EQ(table.Request(key), 1);
    EXPECT_EQ(table.Request(36), 1);
    // Variants are taken from the lowest bit up, so the four free places go to variants 0 to 3. A
    // key that gets part of its variants still returns 1, while key 37 gets none and returns 0.
    EXPECT_EQ(table.pending[36], 0x0F);
    EXPECT_EQ(table.pendingCount, 256);
    EXPECT_EQ(table.Request(37), 0);
    EXPECT_EQ(table.pending[37], 0);

    EXPECT_EQ(table.RequestAll(), 0) << "requests are pending";
    EXPECT_EQ(table.requestAll, 0);
    EXPECT_EQ(table.pending[37], 0);
    EXPECT_EQ(reads, 0);

    EXPECT_EQ(table.LoadPending(), 1);
    EXPECT_EQ(reads, 1);
    // This goes past the limit of 256 and runs the creation pass itself: the read count rises to 2
    // without a call of LoadPending.
    EXPECT_EQ(table.RequestAll(), 1);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(table.requestAll, 0);
    EXPECT_EQ(table.pendingCount, 0);
    for (std::int32_t key = 0; key < CCharacterIconTable::kKeyCount; ++key) {
        for (std::int32_t variant = 0; variant < CCharacterIconTable::kVariantCount; ++variant)
            ASSERT_EQ(WidthOf(table.icons[key][variant].load()), 4 << variant) << key << " " << variant;
    }
}

TEST_F(CharacterIconTableTest, AMissingPackKeepsTheRequestsPending) {
    Start({0x05}, 0);
    ExpectAFailedPassKeepsKey0Pending();
}

TEST_F(CharacterIconTableTest, ADamagedPackKeepsTheRequestsPending) {
    // Three items cover key 0's variants 0 and 2, so the failure comes from the damage and not
    // from a short pack. The damaged item 1 was not requested, yet it fails the whole pass.
    Bytes pack = IconPack(3);
    pack[8] = 1;  // item 1 starts inside the table
    StartFiles({{kIconAvailabilityFileId, {content::WriteIconAvailability({0x05})}},
                {kCharacterIconPackFileId, {pack}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(table.LoadAvailability(), 1);
    ExpectAFailedPassKeepsKey0Pending();
}

TEST_F(CharacterIconTableTest, AMissingAvailabilityFileFailsTheLoad) {
    StartFiles();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(table.LoadAvailability(), 0);
    // With no availability read, no variant is known to exist and the request is refused.
    EXPECT_EQ(table.Request(0), 0);
}

TEST_F(CharacterIconTableTest, TheSampleTreeGivesEveryKeyItsFirstIcon) {
    content::ArchiveContent files;
    content::AddSampleCharacterIcons(files);
    StartFiles(files);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(table.LoadAvailability(), 1);
    EXPECT_EQ(table.RequestAll(), 1);
    for (std::int32_t key = 0; key < CCharacterIconTable::kKeyCount; ++key) {
        ASSERT_EQ(WidthOf(GetCharacterIconTexture(key)), 64) << key;
        // Variant 1 stays empty even after RequestAll, because a variant that is not available is
        // not created.
        ASSERT_EQ(table.icons[key][1].load(), nullptr) << key;
    }
}

}  // namespace
