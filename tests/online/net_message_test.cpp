/*
 * Checks the online wire format in three layers: the stream with its big-endian fields and its
 * lasting failure, the message kinds serialized in both directions, and the receiver's choice of
 * which records to take. The layouts are written out here as field widths and turned into bytes by
 * hand, so the round trip is measured against an independent description and not against the
 * writer itself. The fixture supplies the message pool and the factory registry, which turns a
 * type number into a message object and gives each kind the type it writes. Objects made through
 * the registry belong to the caller.
 */
#include "online/net_message.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "online/net_receive.h"
#include "online/net_stream.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "tests/support/archive_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NetStream, FieldsAreBigEndianAndBlocksTravelAsTheyLie) {
    // Exactly the 102 bytes the four fields need, so the last block ends on the buffer's last byte
    // and must still count as fitting.
    std::uint8_t buffer[2 + 4 + 16 + 80] = {};
    CNetStream out(buffer, sizeof(buffer));
    out.Write16(0x0102).Write32(1);
    // A status block holds its growth value little-endian: it is copied, never turned.
    std::uint8_t block[16] = {0x34, 0x12, 7};
    std::uint8_t params[80];
    for (int i = 0; i < 80; ++i) params[i] = static_cast<std::uint8_t>(i * 3);
    out.WriteBlock(block, sizeof(block)).WriteBlock(params, sizeof(params));
    ASSERT_EQ(out.Mode(), CNetStream::kModeWrite);
    EXPECT_EQ(out.Position(), 102);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{1, 2, 0, 0, 0, 1}));
    // The block starts at 6, after 2 and 4 bytes, and the parameters at 22, after 16 more.
    EXPECT_EQ(std::memcmp(buffer + 6, block, 16), 0);
    EXPECT_EQ(std::memcmp(buffer + 22, params, 80), 0);

    CNetStream in = CNetStream::ForReading(buffer, sizeof(buffer));
    std::uint16_t first = 0;
    std::uint32_t second = 0;
    std::uint8_t blockBack[16] = {};
    std::uint8_t paramsBack[80] = {};
    in.Read16(first).Read32(second).ReadBlock(blockBack, 16).ReadBlock(paramsBack, 80);
    EXPECT_EQ(first, 0x0102);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(std::memcmp(blockBack, block, 16), 0);
    EXPECT_EQ(std::memcmp(paramsBack, params, 80), 0);
    EXPECT_FALSE(in.Failed());
}

TEST(NetStream, AFieldThatDoesNotFitFailsForGoodAndIsNeverHalfDone) {
    // The 0xAA filling makes any byte written out of turn visible. Two of the five bytes go to the
    // first field, which leaves three for a field that needs four.
    std::uint8_t buffer[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    CNetStream out(buffer, 5);
    out.Write16(0x0102).Write32(0x03040506);
    EXPECT_EQ(out.Mode(), CNetStream::kModeFailed);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 0xAA, 0xAA, 0xAA})) << "the earlier field stays";
    // One byte would still fit in the three left over, so it is the failed mode that refuses it
    // and not the room.
    out.Write8(9);
    EXPECT_EQ(buffer[2], 0xAA) << "a failed stream writes nothing more";

    // Read32 takes four of the five bytes, and the one left is too short for Read16.
    CNetStream in = CNetStream::ForReading(buffer, 5);
    std::uint32_t word = 77;
    in.Read32(word);
    EXPECT_NE(word, 77u);
    std::uint16_t last = 55;
    in.Read16(last);
    EXPECT_EQ(last, 55) << "the short read leaves its destination";
    EXPECT_TRUE(in.Failed());

    // Fields that do not match the mode fail too.
    CNetStream writing(buffer, 5);
    // The stream was opened for writing, so the read below has to fail even though the buffer
    // holds enough bytes.
    std::uint8_t byte = 0;
    writing.Read8(byte);
    EXPECT_TRUE(writing.Failed());
}

TEST(NetStream, ASignedByteIsSignExtendedAndAnUnsignedOneIsNot) {
    // 0xFE is 254 as an unsigned byte and 254 - 256 = -2 as a signed one. Field chooses by the
    // type of its argument, so the declared type of a message member decides how its byte is
    // understood.
    const std::uint8_t bytes[] = {0xFE, 0xFE};
    CNetStream in = CNetStream::ForReading(bytes, 2);
    std::int8_t signedByte = 0;
    std::uint8_t unsignedByte = 0;
    in.Field(signedByte);
    in.Field(unsignedByte);
    EXPECT_EQ(std::int32_t{signedByte}, -2);
    EXPECT_EQ(std::int32_t{unsignedByte}, 254);
}

// The kinds over a pool and a registry; the progress record for what the records change.
class NetRecordTest : public CArchiveFixture {
protected:
    NetRecordTest() : CArchiveFixture("netrecord") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(GetNetworkSystem().InitMessagePool(), 1);
        RegisterNetMessageFactories();
        // Make follows this pointer without a check of its own.
        ASSERT_NE(GetNetworkSystem().factoryTable, nullptr);
        // Messaging off: the guarded kinds apply nothing.
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, 0x2);
    }
    void TearDown() override {
        CNetworkSystem& network = GetNetworkSystem();
        // Same order as in the command tests: release first, then overwrite the object that was
        // released.
        network.ReleaseMessagePool();
        network = CNetworkSystem{};
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CArchiveFixture::TearDown();
    }

    // An empty record of the type from the registry.
    static CNetMessage* Make(std::int32_t type) {
        // A number without a factory gives null. Otherwise the caller owns the object and must
        // delete it, which returns it to the pool.
        const CNetMessageFactoryTable::Factory factory = GetNetworkSystem().factoryTable->Find(type);
        return factory != nullptr ? factory() : nullptr;
    }

    // The bytes read into a fresh record of their type and written out again; empty when either failed.
    static Bytes ReadThenWrite(const Bytes& bytes) {
        // The first byte selects the kind, so the input must not be empty.
        CNetMessage* record = Make(bytes[0]);
        if (record == nullptr) return {};
        CNetStream in = CNetStream::ForReading(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        record->Serialize(in);
        Bytes out(kNetLargestRecordBytes);
        // After a failed read the object may be half filled, so nothing is written and the result
        // stays empty. No expected record is empty, so the comparison in the caller fails.
        const std::int32_t written = in.Failed() ? 0 : WriteNetRecord(*record, out.data(), kNetLargestRecordBytes);
        // Serialize covers the header too: the value the factory put in has been replaced by the 1
        // from the wire.
        EXPECT_EQ(record->headerValue, 1);
        delete record;
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
};

// The fields of each kind in wire order, by width (16 and 80: raw blocks); what follows the limit values.
struct SKindLayout {
    std::int32_t type;
    std::vector<int> widths;
};

std::vector<int> Repeat(int width, int count) {
    return std::vector<int>(static_cast<std::size_t>(count), width);
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> joined;
    for (const std::vector<int>& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// 16 bytes of mixed fields and 12 two-byte values make 40 bytes for each entry of kind 9.
const std::vector<int> kEventEntry = Join({{4, 2, 1, 1, 4, 1, 1, 1, 1}, Repeat(2, 12)});

// Kinds whose record is a fixed run of integers and blocks. Kind 9 has a variable number of
// entries, and 30, 32 and 33 carry floats, so the round-trip test builds those four itself.
// Numbers 3 and 27 are not kinds; the receiver refuses them.
std::vector<SKindLayout> Layouts() {
    return {
        {0, {16, 1}},
        {1, Join({{80, 4, 4, 2, 1, 1, 4}, Repeat(1, 12), Repeat(1, 16)})},
        {2, {16}},
        {4, {4, 16, 1, 16, 1}},
        {5, {4}},
        {6, {4}},
        {7, {16, 4, 2}},
        {8, {}},
        {10, {4, 4, 4, 4}},
        {11, Repeat(2, 8)},
        {12, {2, 2, 1}},
        {13, {2, 1}},
        {14, {2, 2}},
        {15, {2, 2, 1, 1, 2}},
        {16, {2, 2, 2}},
        {17, {2, 2, 1}},
        {18, {1, 2, 2, 2, 1, 1}},
        {19, {1, 2, 2}},
        {20, {1, 1, 1, 1}},
        {21, {2, 2, 2, 1}},
        {22, {2, 2}},
        {23, {2, 1}},
        {24, {2, 2}},
        {25, Join({{1, 1}, Repeat(2, 16)})},
        {26, {1}},
        {28, {4, 4}},
        {29, {4, 4}},
        {31, {2, 2, 2, 1, 1}},
        {34, {2, 1, 1}},
        {35, {4}},
        {36, {2, 2, 1}},
        {37, {4, 4, 2}},
    };
}

// The limit values in turn, big-endian in each field's width; blocks count up.
Bytes LimitBytes(std::int32_t type, const std::vector<int>& widths) {
    // The low byte of all four values is 0xFF, so a one-byte field always carries 0xFF, while
    // wider fields alternate between the signed and the unsigned limit. Kind 7, {16, 4, 2},
    // becomes the block 1 to 16, then FF FF FF FF, then 7F FF.
    static const std::uint32_t kLimits[] = {0xFFFFFFFFu, 0x7FFF, 0xFFFF, 0x7FFFFFFF};
    Bytes bytes = {static_cast<std::uint8_t>(type), 1};
    std::size_t next = 0;
    for (const int width : widths) {
        if (width >= 16) {
            for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(i + 1));
            continue;
        }
        // Advances only for number fields; blocks leave the sequence where it is.
        const std::uint32_t value = kLimits[next++ % std::size(kLimits)];
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

// Builds the kinds with floats: two-byte values, then the floats, then the remaining fields.
// LimitBytes does not suit them, because 0xFFFFFFFF and 0x7FFFFFFF are NaN patterns when read as
// floats.
Bytes FloatBytes(std::int32_t type, std::vector<std::uint32_t> leading, int floats, std::vector<int> trailing) {
    Bytes bytes = {static_cast<std::uint8_t>(type), 1};
    auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (const std::uint32_t value : leading) put(value, 2);
    // 1.0, -100.0 and the largest float: finite at their limits.
    static const std::uint32_t kFloats[] = {0x3F800000u, 0xC2C80000u, 0x7F7FFFFFu};
    for (int i = 0; i < floats; ++i) put(kFloats[i % 3], 4);
    for (const int width : trailing) put(width == 1 ? 0xFFu : 0x7FFFu, width);
    return bytes;
}

// Every kind's record, at the limit values of its fields, reads into its kind and writes back unchanged.
TEST_F(NetRecordTest, EveryKindRoundTripsAtItsLimitValues) {
    struct SCase {
        Bytes bytes;
        std::size_t size;
    };
    std::vector<SCase> cases;
    for (const SKindLayout& layout : Layouts()) {
        // The kind table's recordBytes includes the two header bytes, as does the array it is
        // compared with.
        const SNetMessageKind* kind = FindNetMessageKind(layout.type);
        ASSERT_NE(kind, nullptr) << layout.type;
        cases.push_back({LimitBytes(layout.type, layout.widths), static_cast<std::size_t>(kind->recordBytes)});
    }
    // No entry, a single one, and 12, the most that the receiver takes.
    for (const int count : {0, 1, 12}) {
        std::vector<int> widths = {4};
        for (int i = 0; i < count; ++i) widths.insert(widths.end(), kEventEntry.begin(), kEventEntry.end());
        Bytes bytes = LimitBytes(9, widths);
        // LimitBytes filled the four-byte count with 0xFF; it must name the real number of
        // entries, or the reader would look for others. The sizes come to 6, 46 and 486 bytes.
        bytes[2] = bytes[3] = bytes[4] = 0;
        bytes[5] = static_cast<std::uint8_t>(count);
        cases.push_back({bytes, static_cast<std::size_t>(6 + 40 * count)});
    }
    // The second leading value decides what follows. With 0 the full body comes: 2 + 4 + 16 + 6 =
    // 28 bytes. With 1 only a two-byte value follows, which makes 8, and with an unknown one
    // nothing does, which makes 6.
    cases.push_back({FloatBytes(30, {0x7FFF, 0}, 4, {2, 2, 1, 1}), 28});
    cases.push_back({FloatBytes(30, {0xFFFF, 1}, 0, {2}), 8});
    cases.push_back({FloatBytes(30, {0xFFFF, 0xFFFF}, 0, {}), 6});
    // 2 + 2 + 6 * 4 + 8 = 36 bytes here, and 2 + 2 + 7 * 4 + 5 = 37 for the next.
    cases.push_back({FloatBytes(32, {0}, 6, {2, 2, 1, 1, 2}), 36});
    cases.push_back({FloatBytes(33, {0}, 7, {2, 2, 1}), 37});

    // A set, since kinds 9 and 30 come three times each. The 32 kinds from Layouts and the four
    // built above make 36, so a kind left out of the tables shows up here.
    std::set<std::int32_t> types;
    for (const SCase& c : cases) {
        SCOPED_TRACE(int{c.bytes[0]});
        types.insert(c.bytes[0]);
        EXPECT_EQ(c.bytes.size(), c.size) << "the record's size on the wire";
        EXPECT_EQ(ReadThenWrite(c.bytes), c.bytes);
    }
    EXPECT_EQ(types.size(), 36u) << "every kind";
}

// Fields as a receiver sees them after the sender wrote them.
TEST_F(NetRecordTest, FieldsComeBackAsWritten) {
    CNetMsgCommand command;
    command.command = 5;
    command.value = -1;
    // Larger than the record, so that the result is seen to be the number of bytes written, 10,
    // and not the room available.
    std::uint8_t buffer[12];
    ASSERT_EQ(WriteNetRecord(command, buffer, sizeof(buffer)), 10);
    EXPECT_EQ(Bytes(buffer, buffer + 10), (Bytes{28, 1, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}));

    CNetMsgStatus status;
    for (int i = 0; i < 16; ++i) status.block[i] = static_cast<std::uint8_t>(0xF0 + i);
    status.randomState = 0x7FFFFFFF;
    status.growthValue = 0xFFFF;
    std::uint8_t statusBytes[28];
    // 2 + 16 + 4 + 2 = 24 bytes; that length is also what the reading stream below is given.
    ASSERT_EQ(WriteNetRecord(status, statusBytes, sizeof(statusBytes)), 24);
    CNetMsgStatus back;
    CNetStream in = CNetStream::ForReading(statusBytes, 24);
    back.Serialize(in);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(std::memcmp(back.block, status.block, 16), 0);
    EXPECT_EQ(back.randomState, 0x7FFFFFFFu);
    EXPECT_EQ(back.growthValue, 0xFFFF);

    CNetMsgUnitState state;
    // The kind field controls the length: a strength state takes 8 bytes, while the unknown kind 7
    // ends after the shared fields at 6.
    state.kind = CNetMsgUnitState::kKindStrength;
    state.strength = 0x7FFF;
    std::uint8_t stateBytes[28];
    EXPECT_EQ(WriteNetRecord(state, stateBytes, sizeof(stateBytes)), 8);
    state.kind = 7;
    EXPECT_EQ(WriteNetRecord(state, stateBytes, sizeof(stateBytes)), 6);
}

TEST_F(NetRecordTest, EveryRecordStartsWithItsTypeAndTheHeaderValueOne) {
    for (const SNetMessageKind& kind : kNetMessageKinds) {
        CNetMessage* record = Make(kind.number);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->headerValue, CNetMessage::kHeaderFromFactory);
        // An object from the factory carries the factory's own mark, so the sender's value has to
        // be set before it is written.
        record->headerValue = CNetMessage::kHeaderFromSender;
        std::uint8_t buffer[kNetLargestRecordBytes];
        const std::int32_t written = WriteNetRecord(*record, buffer, sizeof(buffer));
        // Kind 8 has no fields, so its whole record is the two header bytes.
        EXPECT_GE(written, 2);
        EXPECT_EQ(buffer[0], kind.number);
        EXPECT_EQ(buffer[1], 1);
        delete record;
    }
    EXPECT_EQ(GetOnlineMessagePool()->CountUsedBlocks(), 2) << "only the registry";
}

// The type byte comes from the registration and not from the message class. Without it the record
// keeps its full length but carries 0xFF, a type the receiver refuses.
TEST_F(NetRecordTest, AKindNeverRegisteredWritesTheTypeFF) {
    // TearDown calls this again, so a second release has to be possible.
    GetNetworkSystem().ReleaseMessagePool();
    CNetMsgReady ready;
    std::uint8_t buffer[6];
    ASSERT_EQ(WriteNetRecord(ready, buffer, sizeof(buffer)), 6);
    EXPECT_EQ(buffer[0], 0xFF);
}

TEST_F(NetRecordTest, AShortBufferFailsTheLastFieldAndKeepsTheEarlierOnes) {
    CNetMsgBattleResult result;
    result.resultKind = 2;
    result.clockValue = 0x01020304;
    result.reserved = 0;
    result.messageFlag = 1;
    // One byte short of the 18 the record needs. Three words fit up to offset 14, and the last one
    // finds 3 bytes where it needs 4.
    std::uint8_t buffer[17];
    std::memset(buffer, 0xAA, sizeof(buffer));
    // The answer is 0 and not 14: a caller must not send what was written before the failure.
    EXPECT_EQ(WriteNetRecord(result, buffer, 17), 0) << "a failed stream";
    EXPECT_EQ(Bytes(buffer, buffer + 17),
              (Bytes{10, 1, 0, 0, 0, 2, 1, 2, 3, 4, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA}));

    // Reading a header from nothing fails and leaves the header value 0.
    CNetMsgReady ready;
    // The address is valid but the length is 0, so the first header byte is already missing.
    CNetStream empty = CNetStream::ForReading(buffer, 0);
    ready.Serialize(empty);
    EXPECT_EQ(empty.Mode(), CNetStream::kModeFailed);
    EXPECT_EQ(ready.headerValue, 0);
    EXPECT_EQ(ready.value, 0);
}

// Valid records of every kind, as a sender would write them, are taken from either player.
TEST_F(NetRecordTest, EveryKindIsReceivedFromEitherPlayer) {
    for (const SNetMessageKind& kind : kNetMessageKinds) {
        CNetMessage* record = Make(kind.number);
        ASSERT_NE(record, nullptr);
        record->headerValue = 1;
        std::uint8_t buffer[kNetLargestRecordBytes];
        const std::int32_t written = WriteNetRecord(*record, buffer, sizeof(buffer));
        // The bytes in the buffer are all the receiver needs. With this object gone, the count at
        // the end covers only what receiving took.
        delete record;
        for (const std::int32_t player : {0, 1}) {
            // The fixture keeps messaging off, yet guarded kinds answer 1 as well: ignoring a
            // valid record is not the same as refusing it.
            EXPECT_EQ(ReceiveNetRecord(buffer, written, player), 1) << kind.number << " from " << player;
        }
    }
    EXPECT_EQ(GetOnlineMessagePool()->CountUsedBlocks(), 2) << "every record went back to the pool";
}

// A record the receiver cannot trust is refused whole and changes nothing.
TEST_F(NetRecordTest, BadRecordsAreRefusedWhole) {
    // The fixture turned messaging off, and then a battle start would change nothing in any case.
    // It has to be on for the unchanged seed below to mean something.
    GetProgressRecord()->SetRunWord(kRunOnlineFlags, 0);
    COnlineSession* session = GetNetworkSystem().CreateSession();
    ASSERT_NE(session, nullptr);
    session->SetUp();
    const std::uint32_t seed = session->sharedSeed;

    // Writes a message without judging its values, so it can produce records that only the
    // receiver turns down.
    auto write = [](CNetMessage& record) {
        Bytes bytes(kNetLargestRecordBytes + 1);
        bytes.resize(static_cast<std::size_t>(WriteNetRecord(record, bytes.data(), kNetLargestRecordBytes)));
        return bytes;
    };
    CNetMsgBattleStart start;
    start.sharedSeed = seed + 1;
    const Bytes startBytes = write(start);
    CNetMsgEventBatch batch;
    batch.count = 12;
    Bytes batchBytes = write(batch);
    // The count is raised to 13 and 40 zero bytes are added for the extra entry. Length and count
    // agree again, so what is left to refuse is the number of entries.
    Bytes longBatch = batchBytes;
    longBatch[5] = 13;
    longBatch.insert(longBatch.end(), 40, 0);
    // The count's top byte becomes 0xFF, which makes it 0xFF00000C, a negative number when read as
    // signed.
    Bytes negativeBatch = write(batch);
    negativeBatch[2] = 0xFF;
    CNetMsgPeerName name;
    // Fills the whole array, leaving no room for a terminating zero.
    std::memset(name.name, 'A', sizeof(name.name));
    const Bytes unterminated = write(name);
    CNetMsgCommand command;
    command.command = 9;
    const Bytes commandNine = write(command);
    CNetMsgUnitState state;
    state.x = std::numeric_limits<float>::quiet_NaN();
    const Bytes nanState = write(state);
    CNetMsgUnitMotion motion;
    motion.values[3] = std::numeric_limits<float>::infinity();
    const Bytes infiniteMotion = write(motion);
    CNetMsgUnitMove move;
    move.values[0] = -std::numeric_limits<float>::infinity();
    const Bytes infiniteMove = write(move);

    struct SCase {
        const char* what;
        Bytes bytes;
        std::int32_t player;
    };
    // One byte less and one byte more than a good record: the receiver wants the exact size of the
    // kind.
    Bytes truncated = startBytes;
    truncated.pop_back();
    Bytes trailing = startBytes;
    trailing.push_back(0);
    // Unknown types, wrong lengths, bad counts, bad players and bad values each get a record of
    // their own. Command 9 comes from player 1, whose commands have an effect; player 0's are
    // ignored even when valid.
    const SCase cases[] = {
        {"type 128", {128, 1, 0, 0, 0, 0}, 0},
        {"type 255", {255, 1}, 0},
        {"type 3", {3, 1, 0, 0}, 0},
        {"type 27", {27, 1, 0, 0}, 0},
        {"type 127", {127, 1}, 0},
        {"header only of a body kind", {4, 1}, 0},
        {"one type byte", {4}, 0},
        {"truncated", truncated, 0},
        {"past the kind's size", trailing, 0},
        {"13 entries", longBatch, 0},
        {"a negative count", negativeBatch, 0},
        {"player 2", startBytes, 2},
        {"player -1", startBytes, -1},
        {"an unterminated name", unterminated, 0},
        {"command 9", commandNine, 1},
        {"NaN", nanState, 0},
        {"infinity", infiniteMotion, 0},
        {"minus infinity", infiniteMove, 0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(ReceiveNetRecord(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), c.player), 0)
            << c.what;
    }
    EXPECT_EQ(ReceiveNetRecord(nullptr, 6, 0), 0);
    EXPECT_EQ(session->sharedSeed, seed) << "nothing was applied";
    // The unterminated name was not stored either, not even in part.
    EXPECT_EQ(GetNetworkSystem().receivedPeerName[0], '\0');
    // The unaltered batch passes, so the two refused ones failed because of their changed count.
    EXPECT_EQ(ReceiveNetRecord(batchBytes.data(), static_cast<std::int32_t>(batchBytes.size()), 0), 1)
        << "12 entries fit";
    // The very bytes that were refused when shortened, lengthened or sent as player 2 or -1 are
    // applied here, and the seed moves by one.
    EXPECT_EQ(ReceiveNetRecord(startBytes.data(), static_cast<std::int32_t>(startBytes.size()), 1), 1);
    EXPECT_EQ(session->sharedSeed, seed + 1);
}

}  // namespace
