/*
 * Tests the achievements file on disk, first through CAchievementFile alone and then through the
 * store client that uses the same path. The damage cases write a good file, change its raw bytes,
 * write it back and expect a Damaged state with an empty set. Cases that aim at a check behind the
 * checksum recompute the CRC after the change, since the wrong CRC alone would otherwise explain
 * the result. The last tests start the client over a damaged file and over no file at all.
 */
#include "platform/store/store_achievement_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/store/store_client.h"
#include "platform/store/store_control.h"
#include "tests/platform/store/store_fixture.h"

namespace store_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the file unformatted to its end; a file that cannot be opened gives an empty vector, which
// the size check in the damage test would catch.
Bytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are on disk before the next read.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Replaces the trailing CRC with the right one for the bytes before it.
void Reseal(Bytes& bytes) {
    // Needs at least four bytes, because the old CRC is cut off without a check. The new one
    // covers all that is left and is appended lowest byte first.
    bytes.resize(bytes.size() - 4);
    const auto crc = static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
}

class AchievementFile : public StoreTest {
protected:
    CAchievementFile file{GetStoreAchievementsPath()};
};

TEST_F(AchievementFile, RoundTrips) {
    // The set is reused for each read, so the later reads also show that old contents are replaced
    // and not added to.
    std::set<std::string> names;
    EXPECT_EQ(file.Read(&names), EAchievementFileState::Missing);
    // The third name has 127 characters, the longest that the client accepts too.
    const std::set<std::string> written = {"eACH_GET_SKILL_01", "eACH_PLATINUM", std::string(127, 'x')};
    ASSERT_TRUE(file.Write(written));
    EXPECT_EQ(file.Read(&names), EAchievementFileState::Valid);
    EXPECT_EQ(names, written);
    // An empty set still makes a valid file, which is a different state from Missing.
    ASSERT_TRUE(file.Write({}));
    EXPECT_EQ(file.Read(&names), EAchievementFileState::Valid);
    EXPECT_TRUE(names.empty());
    // Names with a space are refused at writing, just as the reader refuses them in the "space in
    // a name" case.
    EXPECT_FALSE(file.Write({"two words"}));
}

// One way to spoil a good file; the text names the case in a failure message.
struct SDamageCase {
    const char* what;
    std::function<void(Bytes&)> damage;
};

class DamagedAchievementFile : public AchievementFile, public ::testing::WithParamInterface<SDamageCase> {};

// The file of two names: "VHAC", 1, 2, {5 "eACH1"}, {5 "eACH2"}, CRC.
TEST_P(DamagedAchievementFile, ReadsAsDamagedAndEmpty) {
    ASSERT_TRUE(file.Write({"eACH1", "eACH2"}));
    Bytes bytes = ReadBytes(file.GetPath());
    // 4 bytes of magic, 4 of version, 4 of count, twice 1 + 5 for the names and 4 of CRC make 28.
    // The fixed offsets in the cases rest on this: 4 is the version, 8 the count, 12 and 18 the
    // name lengths, 14 the second letter of the first name.
    ASSERT_EQ(bytes.size(), 28u);
    GetParam().damage(bytes);
    WriteBytes(file.GetPath(), bytes);
    // Starts with an entry so that the test can tell a cleared set from one the reader never
    // touched.
    std::set<std::string> names = {"left over"};
    EXPECT_EQ(file.Read(&names), EAchievementFileState::Damaged) << GetParam().what;
    EXPECT_TRUE(names.empty());
}

// Cutting to 15 bytes keeps only two letters of the first name. The flipped bit turns 'A' into '@'
// and leaves the CRC as it was. The large count sets bytes 8 and 11, giving 0x7F0000FF names in a
// 28-byte file, and a length of 200 at byte 18 runs far past the five letters that follow it.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedAchievementFile,
                         ::testing::Values(SDamageCase{"empty", [](Bytes& b) { b.clear(); }},
                                           SDamageCase{"text",
                                                       [](Bytes& b) {
                                                           b.assign({'h', 'e', 'l', 'l', 'o', '\n'});
                                                       }},
                                           SDamageCase{"cut short", [](Bytes& b) { b.pop_back(); }},
                                           SDamageCase{"cut in a name", [](Bytes& b) { b.resize(15); }},
                                           SDamageCase{"flipped bit", [](Bytes& b) { b[14] ^= 0x01; }},
                                           SDamageCase{"trailing byte", [](Bytes& b) { b.push_back(0); }},
                                           SDamageCase{"other magic",
                                                       [](Bytes& b) {
                                                           b[0] = 'X';
                                                           Reseal(b);
                                                       }},
                                           SDamageCase{"other version",
                                                       [](Bytes& b) {
                                                           b[4] = 2;
                                                           Reseal(b);
                                                       }},
                                           SDamageCase{"more names than held",
                                                       [](Bytes& b) {
                                                           b[8] = 0xFF;
                                                           b[11] = 0x7F;
                                                           Reseal(b);
                                                       }},
                                           SDamageCase{"name longer than held",
                                                       [](Bytes& b) {
                                                           b[18] = 200;
                                                           Reseal(b);
                                                       }},
                                           SDamageCase{"empty name",
                                                       [](Bytes& b) {
                                                           b[12] = 0;
                                                           Reseal(b);
                                                       }},
                                           SDamageCase{"space in a name", [](Bytes& b) {
                                                           b[14] = ' ';
                                                           Reseal(b);
                                                       }}));

TEST_F(AchievementFile, DamagedFileIsTreatedAsEmptyAndRewritten) {
    // Right magic and version, but only 11 bytes, so the file ends inside the count. Receiving the
    // statistics must replace it with a valid empty file, which the read below confirms before
    // anything is unlocked.
    WriteBytes(file.GetPath(), {'V', 'H', 'A', 'C', 1, 0, 0, 0, 9, 9, 9});
    StartWithStats();
    EXPECT_FALSE(Unlocked("eACH1"));
    std::set<std::string> names = {"left over"};
    EXPECT_EQ(file.Read(&names), EAchievementFileState::Valid);
    EXPECT_TRUE(names.empty());

    ASSERT_TRUE(StoreUserStats()->SetAchievement("eACH1"));
    ASSERT_TRUE(StoreUserStats()->StoreStats());
    EXPECT_EQ(file.Read(&names), EAchievementFileState::Valid);
    EXPECT_EQ(names, std::set<std::string>{"eACH1"});
}

TEST_F(AchievementFile, MissingFileIsNotCreatedByAStart) {
    StartWithStats();
    EXPECT_FALSE(std::filesystem::exists(file.GetPath()));
}

}  // namespace
}  // namespace store_test
