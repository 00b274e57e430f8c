/*
 * Drives CSoundStreamFile over its three sources: a file opened by name, a window of a handle that
 * is already open, and a block of memory. The disk tests start a file system and write a patterned
 * file, so a read can be checked by its offset alone. Read takes the byte count before the offset,
 * and a range that runs past the end is refused whole. The last test runs with no file system
 * started, where only the memory source can open.
 */
#include "sound/engine/sound_stream_file.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/core/file_system_fixture.h"

namespace {

using zuno::CSoundStreamFile;

class SoundStreamFileTest : public zuno_test::CFileSystemTest {};

TEST_F(SoundStreamFileTest, OpenByNameReadsThroughTheFileSystem) {
    zuno::CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("music.bin", 5000);
    CSoundStreamFile file;
    ASSERT_EQ(file.OpenA("DATA:music.bin", nullptr), 0);
    // A fresh open leaves the handle at priority 5; the kinds tried below then move it.
    EXPECT_EQ(fileSystem->GetPriority(file.GetHandle()), 5);
    EXPECT_EQ(file.GetState(), CPavoStrFile::kFixedDisk);
    EXPECT_EQ(file.GetSize(), 5000u);
    EXPECT_EQ(file.GetIoState(), 0);
    EXPECT_EQ(file.OpenA("DATA:music.bin", nullptr), CPavoStrFile::kAlreadyOpen);
    std::uint8_t bytes[100];
    ASSERT_EQ(file.Read(bytes, 100, 1000, nullptr), 0);
    EXPECT_TRUE(MatchesPattern(bytes, 1000, 100));
    // 4950 + 100 is 5050, past the 5000 bytes. The read fails instead of delivering the 50 that
    // exist.
    EXPECT_EQ(file.Read(bytes, 100, 4950, nullptr), CPavoStrFile::kReadFailed);
    EXPECT_FALSE(file.IsReferenced());

    struct SPriority {
        std::uint32_t kind;
        int result;
        std::int32_t priority;
    };
    // The rows depend on their order: kind 5 is refused and must leave the 7 that kind 4 set just
    // before.
    for (const SPriority& p : {SPriority{0, 0, 0}, SPriority{1, 0, 4}, SPriority{4, 0, 7},
                               SPriority{5, CPavoStrFile::kBadArgument, 7}}) {
        EXPECT_EQ(file.SetPriority(p.kind), p.result) << p.kind;
        EXPECT_EQ(fileSystem->GetPriority(file.GetHandle()), p.priority) << p.kind;
    }
    EXPECT_EQ(file.Close(nullptr), 0);
    EXPECT_EQ(file.GetHandle(), 0u);
    EXPECT_EQ(file.SetPriority(1), CPavoStrFile::kBadHandle);

    std::uint32_t error = 0;
    EXPECT_EQ(file.OpenA("DATA:none.bin", &error), CPavoStrFile::kOpenFailed);
    EXPECT_NE(error, 0u);
}

TEST_F(SoundStreamFileTest, OpenRangeIsAWindowOfAnOpenFile) {
    zuno::CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("archive.bin", 10000);
    std::uint64_t archive = 0;
    ASSERT_EQ(fileSystem->Open("DATA:archive.bin", zuno::kFileAccessRead, 2, &archive, false), 0);
    CSoundStreamFile window;
    ASSERT_EQ(window.OpenRange(archive, 4096, 2000, zuno::kFileAccessRead, 2, nullptr), 0);
    EXPECT_EQ(window.GetSize(), 2000u);
    EXPECT_EQ(window.GetState(), CPavoStrFile::kFixedDisk);
    std::uint8_t bytes[64];
    // 1936 + 64 is 2000, exactly the window's end. The same bytes lie at 4096 + 1936 = 6032 in the
    // archive.
    ASSERT_EQ(window.Read(bytes, 64, 1936, nullptr), 0);
    EXPECT_TRUE(MatchesPattern(bytes, 4096 + 1936, 64));
    // One byte further ends at 2001. The archive has data there, but the window's own size is the
    // limit.
    EXPECT_EQ(window.Read(bytes, 64, 1937, nullptr), CPavoStrFile::kReadFailed);
    EXPECT_EQ(window.Close(nullptr), 0);
    EXPECT_EQ(window.OpenRange(0x12345, 0, 10, zuno::kFileAccessRead, 2, nullptr), CPavoStrFile::kOpenFailed);
    // Closing the window did not close the archive's handle, so the test that opened it closes it.
    fileSystem->Close(&archive);
}

TEST_F(SoundStreamFileTest, AFailedHandleIsClearedAndReadAgain) {
    zuno::CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("voice.bin", 3000);
    win32::SFileHooksForTest hooks;
    // The delay keeps the read waiting long enough for Cancel to reach it.
    hooks.readDelayMs = 100;
    Hook("voice.bin", hooks);
    CSoundStreamFile file;
    ASSERT_EQ(file.OpenA("DATA:voice.bin", nullptr), 0);
    // A read cancelled while it waits leaves the handle failed.
    std::uint8_t pending[100];
    ASSERT_EQ(fileSystem->Read(file.GetHandle(), pending, 100, nullptr, true), 0);
    ASSERT_EQ(fileSystem->Cancel(file.GetHandle()), 0);
    ASSERT_EQ(fileSystem->GetState(file.GetHandle()), zuno::kFileStateFailed);
    EXPECT_EQ(file.GetIoState(), 4);
    win32::ResetFileHooksForTest();

    std::uint8_t bytes[100];
    // No close or reopen comes between: Read itself clears the failed state and then delivers the
    // data.
    ASSERT_EQ(file.Read(bytes, 100, 1950, nullptr), 0);
    EXPECT_TRUE(MatchesPattern(bytes, 1950, 100));
    EXPECT_EQ(file.GetIoState(), 0);
    file.Close(nullptr);
}

TEST_F(SoundStreamFileTest, MemoryImagesAndNoFileSystem) {
    CSoundStreamFile file;
    EXPECT_EQ(file.OpenA("DATA:x", nullptr), CPavoStrFile::kNoFileSystem);
    EXPECT_EQ(file.GetIoState(), 2);
    const std::vector<std::uint8_t> block(32, 9);
    ASSERT_EQ(file.OpenMemory(block.data(), 32, nullptr), 0);
    EXPECT_TRUE(file.IsOpen());
    std::uint8_t bytes[16];
    EXPECT_EQ(file.Read(bytes, 16, 16, nullptr), 0);
    // 24 + 16 is 40, past the 32-byte block. A memory image answers kBadArgument here, where a
    // disk file answers kReadFailed.
    EXPECT_EQ(file.Read(bytes, 16, 24, nullptr), CPavoStrFile::kBadArgument);
    file.Close(nullptr);
    EXPECT_FALSE(file.IsOpen());

    // Pairs of file system result and Win32 error. The results -2, -35 and the positive 1 all give
    // 1359.
    const std::pair<std::int32_t, std::uint32_t> errors[] = {
        {0, 0}, {-1, 160}, {-5, 4}, {-24, 18}, {-26, 2}, {-34, 183}, {-2, 1359}, {-35, 1359}, {1, 1359}};
    for (const auto& [result, win32Error] : errors) {
        EXPECT_EQ(CSoundStreamFile::FileSystemErrorToWin32(result), win32Error) << result;
    }
}

}  // namespace
