/*
 * Checks a file object that reads either from a memory block or from a Win32 file, and that counts
 * its references. An object is opened by OpenMemory, OpenA or OpenW and refuses another open while
 * it is in use. A read names its own position and either delivers all the bytes asked for or
 * returns an error code, with the system's error passed out through an optional pointer. Drive
 * types and read faults are forced through hooks in the win32 layer, which have to be reset before
 * normal behaviour is tested again.
 */
#include "sound/stream/pavo_str_file.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_file.h"
#include "tests/sound/stream/stream_fixture.h"

namespace {

using pavo_test::CSoundFiles;

// Counts the calls of the two protected hooks so that a test can see when they run.
class CCountingFile final : public CPavoStrFile {
public:
    int first = 0;
    int last = 0;

protected:
    void OnFirstReference() override { ++first; }
    void OnLastReference() override { ++last; }
};

TEST(PavoStrFile, MemoryReadsStayInsideTheBlock) {
    std::vector<std::uint8_t> block(64);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    CPavoStrFile file;
    // Starts at 99 so that the check for 0 proves that a successful open writes the error too.
    std::uint32_t error = 99;
    ASSERT_EQ(file.OpenMemory(block.data(), 64, &error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(file.GetState(), CPavoStrFile::kMemory);
    EXPECT_TRUE(file.IsMemory());
    EXPECT_EQ(file.OpenMemory(block.data(), 64, nullptr), CPavoStrFile::kAlreadyOpen);

    std::uint8_t out[16] = {};
    // Byte 56 plus 16 is 72, past the 64-byte block, and the read is refused instead of being
    // shortened to 8 bytes.
    EXPECT_EQ(file.Read(out, 16, 64 - 8, nullptr), CPavoStrFile::kBadArgument);
    // This position plus 16 wraps around to 11 in 64 bits, which a plain comparison of the sum
    // with 64 would let through.
    EXPECT_EQ(file.Read(out, 16, ~std::uint64_t{0} - 4, nullptr), CPavoStrFile::kBadArgument);
    ASSERT_EQ(file.Read(out, 16, 64 - 16, nullptr), 0);
    EXPECT_EQ(out[0], 48);
    EXPECT_EQ(out[15], 63);
    // A read of no bytes succeeds even at a position far outside the block.
    EXPECT_EQ(file.Read(out, 0, 1000, nullptr), 0);
    EXPECT_EQ(file.Read(nullptr, 4, 0, nullptr), CPavoStrFile::kBadArgument);

    // The position just past the last byte still yields a pointer, 65 does not. 1 << 32 would
    // become 0 if it were cut to 32 bits, so it checks that the full width is compared.
    EXPECT_EQ(file.GetMemoryPointer(64), block.data() + 64);
    EXPECT_EQ(file.GetMemoryPointer(65), nullptr);
    EXPECT_EQ(file.GetMemoryPointer(std::uint64_t{1} << 32), nullptr);

    EXPECT_EQ(file.Close(nullptr), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(out, 4, 0, nullptr), CPavoStrFile::kNotOpen);
    EXPECT_EQ(file.OpenMemory(nullptr, 4, nullptr), CPavoStrFile::kBadArgument);
}

TEST(PavoStrFile, Win32FilesTakeTheStateOfTheirDrive) {
    CSoundFiles files;
    const std::vector<std::uint8_t> bytes(100, 7);
    const std::string path = files.Write("music.bin", bytes);

    struct SCase {
        win32::UINT driveType;
        std::uint32_t state;
    };
    for (const SCase& c :
         {SCase{0, CPavoStrFile::kFixedDisk}, SCase{win32::DRIVE_CDROM, CPavoStrFile::kOptical},
          SCase{win32::DRIVE_REMOTE, CPavoStrFile::kOtherFile}}) {
        win32::SetDriveTypeForTest(c.driveType);
        CPavoStrFile file;
        ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
        EXPECT_EQ(file.GetState(), c.state) << c.driveType;
        EXPECT_EQ(file.GetSize(), 100u);
        // Copies each char into one UTF-16 unit, which is correct for a path of ASCII characters.
        const std::u16string wide(path.begin(), path.end());
        CPavoStrFile wideFile;
        ASSERT_EQ(wideFile.OpenW(wide.c_str(), nullptr), 0);
        EXPECT_EQ(wideFile.GetState(), c.state) << c.driveType;
        EXPECT_EQ(file.OpenA(path.c_str(), nullptr), CPavoStrFile::kAlreadyOpen);
    }
    // The last row leaves the drive type forced to remote, which would otherwise decide the states
    // checked below.
    win32::ResetFileHooksForTest();

    // A relative name is judged by its full path; a network path stays "any other file".
    EXPECT_EQ(CPavoStrFile::StateOfFullPath("C:\\music\\a.ogg"), CPavoStrFile::kFixedDisk);
    EXPECT_EQ(CPavoStrFile::StateOfFullPath("\\\\server\\share\\a.ogg"), CPavoStrFile::kOtherFile);
    EXPECT_EQ(CPavoStrFile::StateOfFullPath("C:"), CPavoStrFile::kOtherFile);
    {
        const std::string folder = files.Host("");
        // The current folder belongs to the whole process, so it is saved and put back. The checks
        // in between use EXPECT, which does not leave the function, so the restore is still
        // reached after a failure.
        const std::string previous = std::filesystem::current_path().string();
        std::filesystem::current_path(folder);
        CPavoStrFile relative;
        EXPECT_EQ(relative.OpenA("MUSIC.BIN", nullptr), 0);
        EXPECT_EQ(relative.GetState(), CPavoStrFile::kFixedDisk);
        std::filesystem::current_path(previous);
    }

    CPavoStrFile missing;
    std::uint32_t error = 0;
    EXPECT_EQ(missing.OpenA((path + ".none").c_str(), &error), CPavoStrFile::kOpenFailed);
    EXPECT_EQ(error, win32::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.OpenA(nullptr, nullptr), CPavoStrFile::kBadArgument);
}

TEST(PavoStrFile, Win32ReadsAreWholeOrFail) {
    CSoundFiles files;
    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3);
    const std::string path = files.Write("voice.bin", bytes);
    CPavoStrFile file;
    ASSERT_EQ(file.OpenA(path.c_str(), nullptr), 0);
    std::uint8_t out[32] = {};
    ASSERT_EQ(file.Read(out, 32, 200, nullptr), 0);
    // The pattern keeps the low byte of i * 3: at 200 that is 600 - 512 = 88.
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(600));
    // Ten bytes are left from 290 in a 300-byte file, and a read of 32 fails as a whole.
    EXPECT_EQ(file.Read(out, 32, 290, nullptr), CPavoStrFile::kReadFailed);
    EXPECT_EQ(file.GetMemoryPointer(0), nullptr);

    win32::SFileHooksForTest hooks;
    // Reads that touch byte 100 or beyond now fail: 32 bytes from 90 run up to 121, while 32 bytes
    // from 0 still succeed.
    hooks.failReadsFrom = 100;
    ASSERT_TRUE(win32::SetFileHooksForTest(path.c_str(), hooks));
    std::uint32_t error = 0;
    EXPECT_EQ(file.Read(out, 32, 90, &error), CPavoStrFile::kReadFailed);
    EXPECT_EQ(error, win32::ERROR_READ_FAULT);
    EXPECT_EQ(file.Read(out, 32, 0, nullptr), 0);
    win32::ResetFileHooksForTest();
    EXPECT_EQ(file.SetPriority(1), CPavoStrFile::kNotSupported);
    EXPECT_EQ(file.GetIoState(), 2);
}

TEST(PavoStrFile, TheFirstAndLastReferencesRunTheirHooksOnce) {
    CCountingFile file;
    EXPECT_FALSE(file.IsReferenced());
    file.AddRef();
    file.AddRef();
    EXPECT_TRUE(file.IsReferenced());
    EXPECT_EQ(file.first, 1);
    file.Release();
    // One of the two references is still held, so the last-reference hook must wait for the second
    // Release.
    EXPECT_EQ(file.last, 0);
    file.Release();
    EXPECT_EQ(file.last, 1);
    EXPECT_FALSE(file.IsReferenced());
}

}  // namespace
