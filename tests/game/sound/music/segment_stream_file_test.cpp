/*
 * Checks that a window opened onto a larger file reads the right bytes, with and without a prefix
 * held in memory. The fixture writes one patterned file, opens it as the parent and opens a
 * 0x100-byte range of it. Reads take positions relative to that range, and the tests compare the
 * bytes with the pattern at the parent's own offset.
 */
#include "game/sound/music/segment_stream_file.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_critical_section.h"
#include "tests/engine/core/file_system_fixture.h"

namespace {

class SegmentStreamFileTest : public zuno_test::CFileSystemTest {
protected:
    void SetUp() override {
        zuno_test::CFileSystemTest::SetUp();
        fileSystem = StartWithData();
        ASSERT_NE(fileSystem, nullptr);
        WriteFile("set.bin", 0x2000);
        ASSERT_EQ(fileSystem->Open("DATA:set.bin", zuno::kFileAccessRead, 2, &parent, false), 0);
        lock = zuno::CDX9System::GetSystem()->CreateCriticalSection();
        ASSERT_NE(lock, nullptr);
        file.SetLock(lock);
        ASSERT_EQ(file.OpenRange(parent, kWindow, 0x100, 1, 4, nullptr), 0);
    }
    void TearDown() override {
        // The reader was opened over the parent and uses the lock, so it is closed and detached
        // before either of them goes away.
        file.Close(nullptr);
        file.SetLock(nullptr);
        if (lock != nullptr) lock->Release();
        fileSystem->Close(&parent);
        zuno_test::CFileSystemTest::TearDown();
    }

    static constexpr std::uint64_t kWindow = 0x400;
    zuno::CFileSystem* fileSystem = nullptr;
    std::uint64_t parent = 0;
    zuno::CDX9CriticalSection* lock = nullptr;
    SegmentStreamFile file;
};

TEST_F(SegmentStreamFileTest, ThePrefixServesTheBytesBelowItsLengthAndTheFileTheRest) {
    const std::vector<std::uint8_t> prefix(16, 0xEE);
    file.SetPrefix(prefix.data(), prefix.size());
    struct Case {
        std::uint64_t position;
        std::uint32_t fromPrefix;
    };
    // A read at 8 takes positions 8 to 15 from the prefix and 16 to 39 from the parent, starting
    // at 0x410: the prefix covers the first bytes and does not shift the rest.
    for (const Case& c : {Case{0, 16}, Case{8, 8}, Case{16, 0}, Case{40, 0}}) {
        std::uint8_t bytes[32] = {};
        ASSERT_EQ(file.Read(bytes, sizeof bytes, c.position, nullptr), 0) << c.position;
        for (std::uint32_t i = 0; i < sizeof bytes; ++i) {
            const std::uint8_t expected =
                i < c.fromPrefix ? 0xEE : zuno_test::PatternByte(kWindow + c.position + i);
            ASSERT_EQ(bytes[i], expected) << c.position << " byte " << i;
        }
    }
}

TEST_F(SegmentStreamFileTest, CloseDropsThePrefix) {
    const std::vector<std::uint8_t> prefix(16, 0xEE);
    file.SetPrefix(prefix.data(), prefix.size());
    // The range is reopened without a new SetPrefix, so position 0 must come from the parent
    // again.
    file.Close(nullptr);
    ASSERT_EQ(file.OpenRange(parent, kWindow, 0x100, 1, 4, nullptr), 0);
    std::uint8_t byte = 0;
    ASSERT_EQ(file.Read(&byte, 1, 0, nullptr), 0);
    EXPECT_EQ(byte, zuno_test::PatternByte(kWindow));
}

}  // namespace
