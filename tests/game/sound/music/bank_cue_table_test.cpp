/*
 * Checks the lookup of a cue's priority and the selection that cuts a sound bank down to listed
 * cues, on bank headers built in memory. SelectBankCues rewrites the header in place and fills
 * copy records that say which block of sample data goes to which packed position; it answers the
 * number of records, or -1. The tests therefore compare two views of one result: the records, and
 * the positions read back from the changed header through CueOffset and EntryAt.
 */
#include "game/sound/music/bank_cue_table.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "sound/se/se_bank_format.h"
#include "tools/content/se_bank_writer.h"

namespace {

// The data size most tests report. No sample data exists here: the selection gets its size alone,
// to check entries against.
constexpr std::uint32_t kDataSize = 4096;

content::SSeTrackContent Entry(std::uint32_t position, std::uint32_t size) {
    content::SSeTrackContent track;
    track.dataOffset = position;
    track.dataSize = size;
    return track;
}

content::SSeCueContent Cue(std::vector<content::SSeTrackContent> entries, std::uint8_t priority = 0) {
    content::SSeCueContent cue;
    cue.priority = priority;
    cue.tracks = std::move(entries);
    return cue;
}

// Fills a cue number without giving it a record, so the cues after it keep their numbers.
content::SSeCueContent Absent() {
    content::SSeCueContent cue;
    cue.present = false;
    return cue;
}

std::vector<std::uint8_t> Header(std::vector<content::SSeCueContent> cues) {
    content::SSeBankContent bank;
    bank.cues = std::move(cues);
    return content::WriteSeBank(bank).header;
}

// Reads the 4-byte offset of a cue's record from the start of the header; cue 5 lies 20 bytes into
// the table. 0 means that the cue was dropped. The cue number is not checked against the table.
std::uint32_t CueOffset(const std::vector<std::uint8_t>& header, std::uint32_t cue) {
    return zuno::LoadU32(header.data() + SSeBankHeaderLayout::kCueOffsets + 4 * cue);
}

// Finds an entry in either layout. With kSeCueTrackLayout the record itself gives first offset and
// stride: 52 and 80 put entry 1 at 52 + 80 = 132 from the record's start. Otherwise the entries
// follow at kTracks, kBytes apart. The cue must be present, as offset 0 would read the bank header
// as a cue.
const std::uint8_t* EntryAt(const std::vector<std::uint8_t>& header, std::uint32_t cue, std::uint32_t index) {
    const std::uint8_t* at = header.data() + CueOffset(header, cue);
    if ((zuno::LoadU16(at + SSeCueLayout::kFlags) & kSeCueTrackLayout) != 0) {
        return at + zuno::LoadU16(at + SSeCueLayout::kFirstTrackOffset) +
               zuno::LoadU16(at + SSeCueLayout::kTrackStride) * index;
    }
    return at + SSeCueLayout::kTracks + SSeTrackLayout::kBytes * index;
}

std::uint32_t EntryPosition(const std::vector<std::uint8_t>& header, std::uint32_t cue, std::uint32_t index) {
    return zuno::LoadU32(EntryAt(header, cue, index) + SSeTrackLayout::kDataOffset);
}

struct SSelection {
    int answer;
    std::uint32_t size;
    std::vector<SBankCopyRecord> records;
};

// Changes header, so a test that needs the old bytes copies them first. size starts at 0xFFFFFFFF
// to expose a call that does not write it. The records get full room beforehand, because the
// function is told no capacity, and are cut to the answer unless that is -1.
SSelection Select(std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& ids,
                  std::uint32_t dataSize = kDataSize) {
    SSelection out{0, 0xFFFFFFFF, std::vector<SBankCopyRecord>(kMaxBankCopyRecords)};
    out.answer =
        SelectBankCues(static_cast<std::int32_t>(ids.size()), ids.data(), header.data(),
                       static_cast<std::uint32_t>(header.size()), dataSize, out.records.data(), &out.size);
    if (out.answer >= 0) out.records.resize(static_cast<std::size_t>(out.answer));
    return out;
}

TEST(BankCueTableTest, PriorityAnswersTheCuesByteOrMinusOne) {
    std::vector<content::SSeCueContent> cues(100, Absent());
    cues[5] = Cue({Entry(0, 4)}, 9);
    // Even a cue without entries has a priority, and 255 must come back as 255, not as the -1 of a
    // failed lookup.
    cues[99] = Cue({}, 255);
    const std::vector<std::uint8_t> header = Header(cues);
    const auto size = static_cast<std::uint32_t>(header.size());
    std::vector<std::uint8_t> badTag = header;
    badTag[0] = 'Q';

    // The two short sizes end inside different parts: one 2 bytes into the record of cue 5, the
    // other after the first two table offsets, before that of cue 5.
    struct SCase {
        const char* name;
        const std::uint8_t* table;
        std::uint32_t size;
        std::uint32_t cue;
        int expected;
    } cases[] = {
        {"present cue", header.data(), size, 5, 9},
        {"last cue, byte 255", header.data(), size, 99, 255},
        {"absent cue", header.data(), size, 4, -1},
        {"cue 127 of 100", header.data(), size, 127, -1},
        {"cue id 128", header.data(), size, 128, -1},
        {"no table", nullptr, size, 5, -1},
        {"not a cue bank", badTag.data(), size, 5, -1},
        {"cue record past the size", header.data(), CueOffset(header, 5) + 2, 5, -1},
        {"offset table past the size", header.data(), SSeBankHeaderLayout::kCueOffsets + 8, 5, -1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(GetCuePriority(c.table, c.size, c.cue), c.expected) << c.name;
    }
}

// The 5-byte block takes 0 to 4, and the next starts at the following multiple of 8. The record
// keeps the true size 5; just the position is rounded, so the total is 8 + 8 = 16.
TEST(BankCueTableTest, PacksEachBlockEightByteAligned) {
    std::vector<std::uint8_t> header = Header({Cue({Entry(100, 5)}), Cue({Entry(300, 8)})});
    const SSelection s = Select(header, {0, 1});
    ASSERT_EQ(s.answer, 2);
    EXPECT_EQ(s.size, 16u);
    EXPECT_EQ(s.records[0].sourcePosition, 100u);
    EXPECT_EQ(s.records[0].packedPosition, 0u);
    EXPECT_EQ(s.records[0].size, 5u);
    EXPECT_EQ(s.records[1].sourcePosition, 300u);
    EXPECT_EQ(s.records[1].packedPosition, 8u);
    EXPECT_EQ(s.records[1].size, 8u);
    EXPECT_EQ(EntryPosition(header, 0, 0), 0u);
    EXPECT_EQ(EntryPosition(header, 1, 0), 8u);
}

TEST(BankCueTableTest, CuesOnTheSameDataShareOneCopy) {
    std::vector<std::uint8_t> header =
        Header({Cue({Entry(64, 10)}), Cue({Entry(200, 3)}), Cue({Entry(64, 10)})});
    // Cues 0 and 2 name the same 10 bytes, which are recorded once. 10 rounds up to 16, where the
    // 3 bytes of cue 1 go; 19 rounds up to the total of 24.
    const SSelection s = Select(header, {0, 1, 2});
    ASSERT_EQ(s.answer, 2);
    EXPECT_EQ(s.size, 24u);
    EXPECT_EQ(EntryPosition(header, 0, 0), 0u);
    EXPECT_EQ(EntryPosition(header, 1, 0), 16u);
    EXPECT_EQ(EntryPosition(header, 2, 0), 0u);
}

TEST(BankCueTableTest, OnlyListedIdsBelow128AreKept) {
    std::vector<std::uint8_t> header = Header({Cue({Entry(0, 8)}), Absent(), Cue({Entry(8, 8)}), Absent(),
                                               Absent(), Cue({Entry(16, 8)}), Cue({Entry(24, 8)})});
    const SSelection s = Select(header, {200, 5});
    ASSERT_EQ(s.answer, 1);
    EXPECT_EQ(s.records[0].sourcePosition, 16u);
    // Cues not listed lose their offset, but the rest are not renumbered: cue 5 is still found as
    // cue 5. The id 200 is passed over without failing the call.
    for (const std::uint32_t gone : {0u, 2u, 6u}) EXPECT_EQ(CueOffset(header, gone), 0u) << gone;
    ASSERT_NE(CueOffset(header, 5), 0u);
    EXPECT_EQ(EntryPosition(header, 5, 0), 0u);
}

// A cue whose entries differ in position or in size keeps its first entry: the count becomes 1,
// variations 0 and the select flag goes, while other flags stay. In longer the sizes 8 and 16 at
// one position are enough. The cue same keeps both entries, as they name one block.
TEST(BankCueTableTest, EntriesOnOtherDataCutTheCueToOne) {
    content::SSeCueContent split = Cue({Entry(0, 8), Entry(40, 8), Entry(0, 8)});
    split.flags = kSeCueSelectTracks | kSeCueLoop;
    split.variations = 3;
    // Under the offset-and-stride layout, as the bank may place its entries.
    content::SSeCueContent longer = Cue({Entry(80, 8), Entry(80, 16)});
    longer.flags = kSeCueTrackLayout | kSeCueSelectTracks;
    longer.firstTrackOffset = 52;
    longer.trackStride = 80;
    content::SSeCueContent same = Cue({Entry(120, 8), Entry(120, 8)});
    same.flags = kSeCueSelectTracks;
    same.variations = 2;
    std::vector<std::uint8_t> header = Header({split, longer, same});

    const SSelection s = Select(header, {0, 1, 2});
    ASSERT_EQ(s.answer, 3);
    struct SCase {
        std::uint32_t cue;
        std::uint16_t flags;
        std::uint8_t entries;
        std::uint8_t variations;
    } cases[] = {
        {0, kSeCueLoop, 1, 0},
        {1, kSeCueTrackLayout, 1, 0},
        {2, kSeCueSelectTracks, 2, 2},
    };
    for (const SCase& c : cases) {
        const std::uint8_t* cue = header.data() + CueOffset(header, c.cue);
        EXPECT_EQ(zuno::LoadU16(cue + SSeCueLayout::kFlags), c.flags) << c.cue;
        EXPECT_EQ(cue[SSeCueLayout::kTrackCount], c.entries) << c.cue;
        EXPECT_EQ(cue[SSeCueLayout::kVariations], c.variations) << c.cue;
    }
    EXPECT_EQ(EntryPosition(header, 1, 0), 8u);
    // Both entries of a cue on one block play its packed copy.
    EXPECT_EQ(EntryPosition(header, 2, 0), 16u);
    EXPECT_EQ(EntryPosition(header, 2, 1), 16u);
}

// Each id is listed twice, 256 in all, yet the repeats add no record: 128 blocks of 8 bytes make
// 1024.
TEST(BankCueTableTest, WritesAtMost128Records) {
    std::vector<content::SSeCueContent> cues;
    std::vector<std::uint8_t> ids;
    for (std::uint32_t i = 0; i < 128; ++i) {
        cues.push_back(Cue({Entry(i * 8, 8)}));
        ids.push_back(static_cast<std::uint8_t>(i));
        ids.push_back(static_cast<std::uint8_t>(i));
    }
    std::vector<std::uint8_t> header = Header(cues);
    const SSelection s = Select(header, ids);
    EXPECT_EQ(s.answer, kMaxBankCopyRecords);
    EXPECT_EQ(s.size, 128u * 8);
}

TEST(BankCueTableTest, BadTablesFailAndStayUnchanged) {
    const std::vector<std::uint8_t> good = Header({Cue({Entry(0, 8)}), Cue({Entry(16, 8)})});
    auto withU16 = [&](std::uint32_t at, std::uint16_t value) {
        std::vector<std::uint8_t> h = good;
        h[at] = static_cast<std::uint8_t>(value);
        h[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return h;
    };
    auto withU32 = [&](std::uint32_t at, std::uint32_t value) {
        std::vector<std::uint8_t> h = good;
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return h;
    };
    const std::uint32_t cue1 = CueOffset(good, 1);
    const auto size = static_cast<std::uint32_t>(good.size());
    // Long enough for 129 offsets, so the count itself is the reason for the failure and not a
    // table that runs past the header.
    std::vector<std::uint8_t> manyCues(SSeBankHeaderLayout::kCueOffsets + 4 * 129, 0);
    std::copy(good.begin(), good.begin() + SSeBankHeaderLayout::kCueOffsets, manyCues.begin());
    manyCues[SSeBankHeaderLayout::kCueCount] = 129;
    // Switches cue 1 to the placed layout with a first offset of 0xFFF0, 65520 bytes past its
    // record and far outside this header.
    std::vector<std::uint8_t> layoutOut =
        withU16(cue1 + SSeCueLayout::kFlags, static_cast<std::uint16_t>(kSeCueTrackLayout));
    layoutOut[cue1 + SSeCueLayout::kFirstTrackOffset] = 0xF0;
    layoutOut[cue1 + SSeCueLayout::kFirstTrackOffset + 1] = 0xFF;

    // Data of 20 bytes holds cue 0 (0 to 8) but not cue 1 (16 to 24). In the last case 16 +
    // 0xFFFFFFF8 wraps to 8 in 32 bits, so a check on the plain sum would let it pass.
    struct SCase {
        const char* name;
        std::vector<std::uint8_t> header;
        std::uint32_t dataSize;
    } cases[] = {
        {"not a cue bank", withU16(0, 0), kDataSize},
        {"more than 128 cues", manyCues, kDataSize},
        {"offset table past the header", withU16(SSeBankHeaderLayout::kCueCount, 100), kDataSize},
        {"cue past the header", withU32(SSeBankHeaderLayout::kCueOffsets + 4, size - 8), kDataSize},
        {"entries past the header", withU16(cue1 + SSeCueLayout::kTrackCount, 9), kDataSize},
        {"entry table placed past the header", layoutOut, kDataSize},
        {"sample data past the data", good, 20},
        {"size past the data", withU32(cue1 + SSeCueLayout::kTracks + SSeTrackLayout::kDataSize, 0xFFFFFFF8u),
         kDataSize},
    };
    // A failed call must report size 0 and leave the header as it was, byte for byte.
    for (SCase& c : cases) {
        const std::vector<std::uint8_t> before = c.header;
        const SSelection s = Select(c.header, {0, 1}, c.dataSize);
        EXPECT_EQ(s.answer, -1) << c.name;
        EXPECT_EQ(s.size, 0u) << c.name;
        EXPECT_EQ(c.header, before) << c.name;
    }
}

TEST(BankCueTableTest, MissingArgumentsFail) {
    std::vector<std::uint8_t> header = Header({Cue({Entry(0, 8)})});
    const std::uint8_t ids[] = {0};
    SBankCopyRecord records[kMaxBankCopyRecords];
    // Set to 7 before the calls, so that the 0 seen afterwards was written by the failing call
    // itself.
    std::uint32_t size = 7;
    const auto bytes = static_cast<std::uint32_t>(header.size());
    EXPECT_EQ(SelectBankCues(1, nullptr, header.data(), bytes, kDataSize, records, &size), -1);
    EXPECT_EQ(size, 0u);
    size = 7;
    EXPECT_EQ(SelectBankCues(1, ids, nullptr, bytes, kDataSize, records, &size), -1);
    EXPECT_EQ(size, 0u);
    size = 7;
    EXPECT_EQ(SelectBankCues(1, ids, header.data(), bytes, kDataSize, nullptr, &size), -1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(SelectBankCues(1, ids, header.data(), bytes, kDataSize, records, nullptr), -1);
}

}  // namespace
