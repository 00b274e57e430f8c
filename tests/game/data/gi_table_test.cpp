/*
 * Feeds small hand-made images to the typed value reader and the GI table, and checks what they
 * return, store and leave alone. Eight-byte records go in through SetStream and come out through
 * ReadTypedValue, which hands type 1 to the virtual ReadCustomValue. Attach works out where the
 * table's data starts and calls the virtual Parse only if that lies inside the image. Two
 * subclasses implement those virtual calls, so a test can see whether the base class reached them.
 */
#include "game/data/gi_table.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/typed_value_reader.h"

namespace {

// Both numbers are stored low byte first, the type at byte 0 and the value at byte 4. The 0xEE
// filler between them would spoil the type for a reader that took it as 32 bits.
std::vector<std::uint8_t> Record(std::uint16_t type, std::uint32_t value) {
    return {static_cast<std::uint8_t>(type),
            static_cast<std::uint8_t>(type >> 8),
            0xEE,
            0xEE,
            static_cast<std::uint8_t>(value),
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 24)};
}

// Stores a marker for type-1 records, as a battle set-up reader would store its own conversion.
class CMarkingReader : public CTypedValueReader {
public:
    void ReadCustomValue(void* out, const STypedValue& record) override {
        *static_cast<std::uint32_t*>(out) = record.value + 1;
    }
    int GetStatus() const override { return 7; }
};

TEST(TypedValueReaderTest, TheFourthOperationAnswersZeroInTheBaseAndIsTheSubclassesToOverride) {
    const CTypedValueReader base;
    const CMarkingReader marking;
    const CTypedValueReader& asBase = marking;
    EXPECT_EQ(base.GetStatus(), 0);
    EXPECT_EQ(asBase.GetStatus(), 7);
}

TEST(TypedValueReaderTest, ReadsEachTypeAndCountsOnlyHandledOnes) {
    struct SCase {
        std::uint16_t type;
        int result;
        std::uint32_t stored;
    };
    // Types 0 and 3 store the value unchanged, and type 1 goes through the override, which adds
    // one. Types 2 and 4 return 0 and must leave the output at 0xAAAAAAAA and the counter at 5.
    const SCase cases[] = {
        {0, 1, 0x12345678}, {1, 1, 0x12345679}, {2, 0, 0xAAAAAAAA}, {3, 1, 0x12345678}, {4, 0, 0xAAAAAAAA}};
    for (const SCase& c : cases) {
        const std::vector<std::uint8_t> record = Record(c.type, 0x12345678);
        CMarkingReader reader;
        reader.SetStream(record.data(), static_cast<std::uint32_t>(record.size()));
        std::uint32_t out = 0xAAAAAAAA;
        std::uint8_t counter = 5;
        EXPECT_EQ(reader.ReadTypedValue(&out, &counter), c.result) << "type " << c.type;
        EXPECT_EQ(out, c.stored) << "type " << c.type;
        EXPECT_EQ(counter, c.result == 1 ? 6 : 5) << "type " << c.type;
    }
}

TEST(TypedValueReaderTest, TheBaseIgnoresCustomValuesAndStopsAtTheEnd) {
    std::vector<std::uint8_t> records = Record(1, 9);
    const std::vector<std::uint8_t> second = Record(0, 10);
    records.insert(records.end(), second.begin(), second.end() - 1);
    CTypedValueReader reader;
    reader.SetStream(records.data(), static_cast<std::uint32_t>(records.size()));
    std::uint32_t out = 0;
    std::uint8_t counter = 0;
    EXPECT_EQ(reader.ReadTypedValue(&out, &counter), 1);
    // The base counts type 1 as handled without storing anything, so the result is 1 while the
    // output keeps its 0.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(reader.ReadTypedValue(&out, &counter), 0) << "the second record is cut short";
    EXPECT_EQ(counter, 1);
    reader.Reset();
    // Reset does not rewind: reading the first record again would have returned 1.
    EXPECT_EQ(reader.ReadTypedValue(&out, &counter), 0);
}

TEST(TypedValueReaderTest, ConvertStoresSixteenBitsForTypesOneAndTwo) {
    for (std::uint16_t type : {1, 2}) {
        std::uint16_t out[2] = {0, 0xBBBB};
        ConvertTypedValue({type, 0x12345678}, out);
        EXPECT_EQ(out[0], 0x5678);
        EXPECT_EQ(out[1], 0xBBBB) << "nothing past the 16-bit out";
    }
    std::uint32_t out = 0;
    ConvertTypedValue({3, 0x12345678}, &out);
    EXPECT_EQ(out, 0x12345678u);
}

// Counts its parses and answers as told.
class CCountingTable : public CGiTable {
public:
    int Parse() override {
        ++parses;
        return answer;
    }
    int parses = 0;
    int answer = 1;
};

std::vector<std::uint8_t> Image(std::uint32_t count, std::uint32_t extra, std::uint32_t size) {
    // The 12 spare bytes keep the header writes inside the buffer when size is smaller than the
    // header; the last resize cuts them off.
    std::vector<std::uint8_t> image(12 + size);
    for (int i = 0; i < 4; ++i) {
        image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
        image[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(extra >> (8 * i));
    }
    image.resize(size);
    return image;
}

TEST(GiTableTest, AttachBoundsTheDataStartByTheImage) {
    struct SCase {
        std::uint32_t count;
        std::uint32_t extra;
        std::uint32_t size;
        int result;
    };
    // The data start is 4 + 8 count + word 2.
    const SCase cases[] = {{2, 0, 64, 1},          {2, 43, 64, 1},         {2, 44, 64, 0},
                           {0xFFFFFFFF, 0, 64, 0}, {1, 0xFFFFFFFF, 64, 0}, {0, 0, 11, 0}};
    // With count 2, 4 + 16 + 43 is 63, the last byte of 64, while 44 gives 64 and is refused. With
    // count 1 and 0xFFFFFFFF a 32-bit sum would wrap to 11 and look valid. The 11-byte image ends
    // inside word 2.
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> image = Image(c.count, c.extra, c.size);
        CCountingTable table;
        EXPECT_EQ(table.Attach(image.data(), c.size), c.result) << c.count << " " << c.extra;
        EXPECT_EQ(table.parses, c.result);
        EXPECT_EQ(table.attached, image.data());
        if (c.result == 1) {
            EXPECT_EQ(table.data, image.data() + 4 + 8 * c.count + c.extra);
            EXPECT_EQ(table.parsing, nullptr) << "handed over to the subclass";
        }
    }
}

TEST(GiTableTest, ConstructClearsTheStaticInstance) {
    std::uint8_t image[16] = {};
    CGiTable& table = GetStaticGiTable();
    table.attached = image;
    table.data = image;
    table.dataSize = 16;
    table.state[4] = 9;
    // The instance is shared, so this also keeps it from pointing at the local image after the
    // test ends.
    CGiTable::Construct();
    EXPECT_EQ(table.attached, nullptr);
    EXPECT_EQ(table.data, nullptr);
    EXPECT_EQ(table.dataSize, 0u);
    EXPECT_EQ(table.state[4], 0u);
    EXPECT_EQ(table.Parse(), 0) << "the base's operations";
}

TEST(GiTableTest, TheBaseNeverParsesAndAFailedParseKeepsTheImage) {
    // The data would start at byte 12 of 32, so both zero results come from Parse and not from the
    // bounds check.
    std::vector<std::uint8_t> image = Image(1, 0, 32);
    CGiTable base;
    EXPECT_EQ(base.Attach(image.data(), 32), 0);
    CCountingTable table;
    table.answer = 0;
    EXPECT_EQ(table.Attach(image.data(), 32), 0);
    EXPECT_EQ(table.parsing, image.data());
    table.Reset();
    EXPECT_EQ(table.parsing, nullptr);
    EXPECT_EQ(table.attached, nullptr);
    EXPECT_EQ(table.data, nullptr);
}

}  // namespace
