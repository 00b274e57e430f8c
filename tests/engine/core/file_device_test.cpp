/*
 * Checks which native reads the queued file requests turn into, in what sizes and order, and how
 * priorities, cancelling and failures change them. Tests start the file system on a simulated
 * drive type and write pattern files; those that look at reads hang hooks on the files, so that a
 * log fills on the device's side while the test waits on its own thread. Where order matters, a
 * gate holds the device inside one read until the competing requests are queued, since opening it
 * earlier would leave the order to chance. Results are compared as chunk sizes, as runs per file
 * and against the position-based byte pattern.
 */
#include "engine/core/file_device.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/file_system.h"
#include "platform/win32/win32_file.h"
#include "tests/engine/core/file_system_fixture.h"

namespace {

using zuno::CFileSystem;
using zuno_test::CFileSystemTest;
using zuno_test::CGate;

constexpr std::uint32_t kRead = zuno::kFileAccessRead;
// On the disc a read begins with this smaller chunk once the device has served another file and
// goes on in kDiscNext chunks. A read straight after the file's own open starts with kDiscNext at
// once.
constexpr std::uint64_t kDiscFirst = 131072;
constexpr std::uint64_t kDiscNext = 262144;
constexpr std::uint64_t kHddChunk = 524288;

// Every native read the hooked files see, in the order the device made them.
class CReadLog {
public:
    struct SRead {
        std::string file;
        std::uint64_t offset;
        std::uint64_t size;
    };

    // Builds hooks that log under the given label, which need not be the file's real name. With a
    // gate, a read at offset holdAt stops there; the default of all ones stops at whatever offset
    // is read. The hook keeps raw pointers to this log and the gate, so both must live as long as
    // reads of the file can happen.
    win32::SFileHooksForTest HooksFor(const std::string& file, CGate* gate = nullptr,
                                      std::uint64_t holdAt = ~std::uint64_t{0}) {
        win32::SFileHooksForTest hooks;
        hooks.beforeRead = [this, file, gate, holdAt](win32::ULONGLONG offset, win32::DWORD size) {
            {
                // The lock covers the append alone and is released before the gate wait below.
                // Held across that wait, it would block a test that calls Reads while the device
                // stands at the gate.
                std::lock_guard<std::mutex> guard(mutex);
                reads.push_back({file, offset, size});
            }
            if (gate != nullptr && (holdAt == ~std::uint64_t{0} || offset == holdAt)) gate->ArriveAndWait();
        };
        return hooks;
    }
    // Hands out a copy, so the caller can walk it without the lock while more reads are being
    // appended.
    std::vector<SRead> Reads() {
        std::lock_guard<std::mutex> guard(mutex);
        return reads;
    }
    std::vector<std::uint64_t> SizesOf(const std::string& file) {
        std::vector<std::uint64_t> sizes;
        for (const SRead& read : Reads()) {
            if (read.file == file) sizes.push_back(read.size);
        }
        return sizes;
    }
    // The files in the order of their reads, runs of one file counted: "a:3 b:2".
    std::string Runs() {
        std::string text;
        std::string last;
        int count = 0;
        for (const SRead& read : Reads()) {
            // A change of file ends the run, so a file that is served again later gets an entry of
            // its own: reads a, a, b, a give "a:2 b:1 a:1". The count test keeps the first read
            // from closing a run that never began.
            if (read.file != last && count > 0) {
                text += last + ":" + std::to_string(count) + " ";
                count = 0;
            }
            last = read.file;
            ++count;
        }
        // The last run has no following file to end it, so it is written here. An empty log gives
        // an empty text.
        if (count > 0) text += last + ":" + std::to_string(count);
        return text;
    }

private:
    // Guards reads, which grows on the device's side while the test thread copies it.
    std::mutex mutex;
    std::vector<SRead> reads;
};

class CFileDeviceTest : public CFileSystemTest {
protected:
    // Starts the file system on a drive of this type with "DATA:" over the test folder.
    CFileSystem* StartOn(win32::UINT driveType) {
        // Has to come before the start: StartWithData mounts "DATA:", and the mount picks its
        // device by the drive type it finds at that moment.
        win32::SetDriveTypeForTest(driveType);
        return StartWithData(kAllDevices, 8);
    }

    // Opens for reading and waits for the answer. The check is an EXPECT because a fatal gtest
    // assertion cannot be used in a function that returns a value; after a failure the test goes
    // on with whatever handle came back.
    std::uint64_t OpenFile(CFileSystem* fileSystem, const std::string& name, std::int32_t priority = 2) {
        std::uint64_t handle = 0;
        EXPECT_EQ(fileSystem->Open(("DATA:/" + name).c_str(), kRead, priority, &handle, false), 0);
        return handle;
    }

    // A member and not a local, so it is destroyed after TearDown, which first releases the system
    // and then drops the hooks that point to this log.
    CReadLog log;
};

TEST_F(CFileDeviceTest, ReadsAreCutIntoTheDevicesChunks) {
    struct SCase {
        win32::UINT driveType;
        std::vector<std::uint64_t> afterOtherFile;
        std::vector<std::uint64_t> afterOpen;
    };
    // The sizes of each row add up to 1000000. On the fixed disk 524288 + 475712 does so in both
    // situations. On the disc 131072 + 3 * 262144 leaves 82496, while starting with the large
    // chunk, 3 * 262144 leaves 213568.
    const SCase cases[] = {
        {win32::DRIVE_FIXED, {kHddChunk, 475712}, {kHddChunk, 475712}},
        {win32::DRIVE_CDROM,
         {kDiscFirst, kDiscNext, kDiscNext, kDiscNext, 82496},
         {kDiscNext, kDiscNext, kDiscNext, 213568}},
    };
    WriteFile("other.bin", 10);
    WriteFile("f.bin", 1000000);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.driveType);
        CReadLog reads;
        CFileSystem* fileSystem = StartOn(c.driveType);
        ASSERT_NE(fileSystem, nullptr);
        Hook("f.bin", reads.HooksFor("f"));
        std::vector<std::uint8_t> buffer(1000000);

        // A read straight after its own open continues where the device stopped.
        std::uint64_t handle = OpenFile(fileSystem, "f.bin");
        std::uint64_t count = 0;
        ASSERT_EQ(fileSystem->Read(handle, buffer.data(), buffer.size(), &count, false), 0);
        EXPECT_EQ(count, 1000000u);
        EXPECT_EQ(reads.SizesOf("f"), c.afterOpen);
        EXPECT_TRUE(MatchesPattern(buffer.data(), 0, buffer.size()));

        // Serving another file takes the device away from where it stopped in f.bin, so the next
        // read of f.bin counts as a fresh start.
        std::uint64_t other = OpenFile(fileSystem, "other.bin");
        std::uint8_t small[10];
        ASSERT_EQ(fileSystem->Read(other, small, 10, nullptr, false), 0);
        // A new hook with its own log replaces the first one, so the sizes of the second pass are
        // not mixed with those of the first.
        CReadLog again;
        Hook("f.bin", again.HooksFor("f"));
        // Wipes the bytes of the first pass; without this the pattern check below would succeed
        // even if ReadAt delivered nothing.
        std::fill(buffer.begin(), buffer.end(), 0);
        ASSERT_EQ(fileSystem->ReadAt(handle, 0, buffer.data(), buffer.size(), &count), 0);
        EXPECT_EQ(again.SizesOf("f"), c.afterOtherFile);
        EXPECT_TRUE(MatchesPattern(buffer.data(), 0, buffer.size()));
        // Ends this system so that the next row starts a new one, mounted under its own drive
        // type.
        zuno::CDX9System::GetSystem()->Release();
    }
}

TEST_F(CFileDeviceTest, BurstsRotateBetweenRequestsOfOnePriority) {
    struct SCase {
        win32::UINT driveType;
        // Number of chunks one request may have in a row while another of the same priority is
        // waiting.
        int burst;
        std::uint64_t first;
        std::uint64_t next;
        int restChunks;  // a starts again with a first chunk after b
    };
    for (const SCase& c : {SCase{win32::DRIVE_FIXED, 10, kHddChunk, kHddChunk, 3},
                           SCase{win32::DRIVE_CDROM, 30, kDiscFirst, kDiscNext, 4}}) {
        SCOPED_TRACE(c.burst);
        CReadLog reads;
        CFileSystem* fileSystem = StartOn(c.driveType);
        ASSERT_NE(fileSystem, nullptr);
        // a needs three chunks more than a burst, b three chunks in all.
        const std::uint64_t aSize = c.first + (c.burst + 2) * c.next;
        const std::uint64_t bSize = c.first + 2 * c.next;
        WriteFile("hold.bin", 10);
        WriteFile("a.bin", aSize);
        WriteFile("b.bin", bSize);
        CGate gate;
        Hook("hold.bin", reads.HooksFor("hold", &gate));
        Hook("a.bin", reads.HooksFor("a"));
        Hook("b.bin", reads.HooksFor("b"));
        const std::uint64_t hold = OpenFile(fileSystem, "hold.bin");
        const std::uint64_t a = OpenFile(fileSystem, "a.bin");
        const std::uint64_t b = OpenFile(fileSystem, "b.bin");

        std::uint8_t holdBuffer[10];
        std::vector<std::uint8_t> aBuffer(aSize);
        std::vector<std::uint8_t> bBuffer(bSize);
        ASSERT_EQ(fileSystem->Read(hold, holdBuffer, 10, nullptr, true), 0);
        // From here the device stands inside hold's read. Both requests below are then queued
        // before either is served, with a ahead of b; otherwise a could run alone for a while and
        // the burst counts would shift.
        ASSERT_TRUE(gate.WaitForArrivals(1));
        ASSERT_EQ(fileSystem->Read(a, aBuffer.data(), aSize, nullptr, true), 0);
        ASSERT_EQ(fileSystem->Read(b, bBuffer.data(), bSize, nullptr, true), 0);
        gate.Open();
        std::int32_t state = 0;
        // Both waits must return before the log is compared and before the buffers go out of
        // scope, as the reads were started without waiting.
        ASSERT_EQ(fileSystem->Wait(a, &state), 0);
        EXPECT_EQ(state, zuno::kFileStateOpen);
        ASSERT_EQ(fileSystem->Wait(b, &state), 0);
        EXPECT_EQ(state, zuno::kFileStateOpen);

        // a's first burst, then b whole, then a's rest: a alone restarts its burst and keeps going.
        EXPECT_EQ(reads.Runs(),
                  "hold:1 a:" + std::to_string(c.burst) + " b:3 a:" + std::to_string(c.restChunks));
        EXPECT_TRUE(MatchesPattern(aBuffer.data(), 0, aSize));
        EXPECT_TRUE(MatchesPattern(bBuffer.data(), 0, bSize));
        zuno::CDX9System::GetSystem()->Release();
    }
}

TEST_F(CFileDeviceTest, HigherPriorityIsServedAfterTheCurrentChunk) {
    CFileSystem* fileSystem = StartOn(win32::DRIVE_FIXED);
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("low.bin", 3 * kHddChunk);
    WriteFile("high.bin", 2 * kHddChunk);
    CGate gate;
    // Holds low at its first chunk only, offset 0, so that high is queued while two chunks of low
    // are still to come.
    Hook("low.bin", log.HooksFor("low", &gate, 0));
    Hook("high.bin", log.HooksFor("high"));
    const std::uint64_t low = OpenFile(fileSystem, "low.bin", 2);
    const std::uint64_t high = OpenFile(fileSystem, "high.bin", 5);
    std::vector<std::uint8_t> lowBuffer(3 * kHddChunk);
    std::vector<std::uint8_t> highBuffer(2 * kHddChunk);
    ASSERT_EQ(fileSystem->Read(low, lowBuffer.data(), lowBuffer.size(), nullptr, true), 0);
    ASSERT_TRUE(gate.WaitForArrivals(1));
    ASSERT_EQ(fileSystem->Read(high, highBuffer.data(), highBuffer.size(), nullptr, true), 0);
    gate.Open();
    std::int32_t state = 0;
    ASSERT_EQ(fileSystem->Wait(low, &state), 0);
    ASSERT_EQ(fileSystem->Wait(high, &state), 0);
    // The chunk in progress is not broken off, but high goes next and runs to its end before low
    // continues: 1 + 2 chunks of low around the 2 of high.
    EXPECT_EQ(log.Runs(), "low:1 high:2 low:2");
    EXPECT_TRUE(MatchesPattern(lowBuffer.data(), 0, lowBuffer.size()));
}

TEST_F(CFileDeviceTest, RaisedPriorityMovesAQueuedRequestOnTheNextPass) {
    CFileSystem* fileSystem = StartOn(win32::DRIVE_FIXED);
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("hold.bin", 10);
    WriteFile("b.bin", 100);
    WriteFile("c.bin", 100);
    CGate gate;
    Hook("hold.bin", log.HooksFor("hold", &gate));
    Hook("b.bin", log.HooksFor("b"));
    Hook("c.bin", log.HooksFor("c"));
    const std::uint64_t hold = OpenFile(fileSystem, "hold.bin");
    const std::uint64_t b = OpenFile(fileSystem, "b.bin");
    const std::uint64_t c = OpenFile(fileSystem, "c.bin");
    std::uint8_t buffers[3][100];
    ASSERT_EQ(fileSystem->Read(hold, buffers[0], 10, nullptr, true), 0);
    ASSERT_TRUE(gate.WaitForArrivals(1));
    ASSERT_EQ(fileSystem->Read(b, buffers[1], 100, nullptr, true), 0);
    ASSERT_EQ(fileSystem->Read(c, buffers[2], 100, nullptr, true), 0);
    // Both requests are waiting in the order b, c with priority 2 when c is raised. The change has
    // to reach a request that is already queued, not just later ones, for c to be read first.
    ASSERT_EQ(fileSystem->SetPriority(c, 6), 0);
    gate.Open();
    std::int32_t state = 0;
    ASSERT_EQ(fileSystem->Wait(b, &state), 0);
    ASSERT_EQ(fileSystem->Wait(c, &state), 0);
    EXPECT_EQ(log.Runs(), "hold:1 c:1 b:1");
}

TEST_F(CFileDeviceTest, CancelBetweenChunksKeepsWhatWasRead) {
    CFileSystem* fileSystem = StartOn(win32::DRIVE_FIXED);
    ASSERT_NE(fileSystem, nullptr);
    const std::uint64_t size = 4 * kHddChunk;
    WriteFile("f.bin", size);
    CGate gate;
    // Lets the first chunk through and holds the second, at offset 524288, so the cancel arrives
    // with one chunk done, one in progress and two not begun.
    Hook("f.bin", log.HooksFor("f", &gate, kHddChunk));
    const std::uint64_t handle = OpenFile(fileSystem, "f.bin");
    // The 0xEE filling marks bytes that no read has touched.
    std::vector<std::uint8_t> buffer(size, 0xEE);
    ASSERT_EQ(fileSystem->Read(handle, buffer.data(), size, nullptr, true), 0);
    ASSERT_TRUE(gate.WaitForArrivals(1));

    std::int32_t answer = -99;
    // Cancel blocks until the device has let go of the request, and the device is at the gate.
    // Called on this thread it would keep the gate from being opened.
    std::thread canceller([&] { answer = fileSystem->Cancel(handle); });
    // Makes sure the cancel is already waiting on the request. Opening the gate sooner could let
    // the transfer finish all four chunks first.
    ASSERT_TRUE(WaitForWaiterOn(fileSystem, handle));
    gate.Open();
    canceller.join();
    EXPECT_EQ(answer, 0);

    // The chunk in progress finished; nothing after it was read.
    EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateFailed);
    // The position counts the chunks delivered, 2 * 524288 = 1048576, and not the 2097152 bytes
    // asked for.
    EXPECT_EQ(fileSystem->Tell(handle), 2 * kHddChunk);
    EXPECT_TRUE(MatchesPattern(buffer.data(), 0, 2 * kHddChunk));
    EXPECT_TRUE(
        std::all_of(buffer.begin() + 2 * kHddChunk, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(log.Reads().size(), 2u);
    // The error sticks to the handle: a new read is answered with it until ClearError is called.
    std::uint8_t byte = 0;
    EXPECT_EQ(fileSystem->Read(handle, &byte, 1, nullptr, false), zuno::kFileErrorCancelled);

    // Cleared, the handle reads on from where the transfer stopped.
    ASSERT_EQ(fileSystem->ClearError(handle), 0);
    std::uint64_t count = 0;
    // Asks for the full size, but from position 1048576 the file has just 1048576 bytes left,
    // which is exactly the room remaining in the buffer.
    ASSERT_EQ(fileSystem->Read(handle, buffer.data() + 2 * kHddChunk, size, &count, false), 0);
    EXPECT_EQ(count, 2 * kHddChunk);
    EXPECT_TRUE(MatchesPattern(buffer.data(), 0, size));
}

TEST_F(CFileDeviceTest, NativeOpenErrorsMapToCodes) {
    CFileSystem* fileSystem = StartOn(win32::DRIVE_FIXED);
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 10);
    struct SCase {
        win32::DWORD error;
        std::int32_t answer;
    };
    const SCase cases[] = {
        {win32::ERROR_FILE_NOT_FOUND, zuno::kFileErrorNative},
        {win32::ERROR_ACCESS_DENIED, zuno::kFileErrorNative},
        {win32::ERROR_NO_MORE_FILES, zuno::kFileErrorNoMoreFiles},
        {win32::ERROR_BAD_ARGUMENTS, zuno::kFileErrorInvalidArgument},
        {win32::ERROR_ALREADY_EXISTS, zuno::kFileErrorExists},
    };
    // The hook makes the native open fail with the given error although the file exists. Errors
    // without a code of their own, such as file not found and access denied, are answered with
    // kFileErrorNative.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.error);
        win32::SFileHooksForTest hooks;
        hooks.openError = c.error;
        Hook("f.bin", hooks);
        std::uint64_t handle = 0;
        EXPECT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &handle, false), c.answer);
        EXPECT_EQ(handle, 0u);
    }
    // The same answer without a hook, from a file that really is not there.
    std::uint64_t handle = 0;
    EXPECT_EQ(fileSystem->Open("DATA:/missing.bin", kRead, 2, &handle, false), zuno::kFileErrorNative);
}

TEST_F(CFileDeviceTest, FailedReadClosesTheFileForEveryHandleSharingIt) {
    struct SCase {
        const char* what;
        bool shortRead;
        std::int32_t answer;
    };
    for (const SCase& c :
         {SCase{"fault", false, zuno::kFileErrorNative}, SCase{"short", true, zuno::kFileErrorShortRead}}) {
        SCOPED_TRACE(c.what);
        CFileSystem* fileSystem = StartOn(win32::DRIVE_FIXED);
        ASSERT_NE(fileSystem, nullptr);
        const std::uint64_t size = 2 * kHddChunk;
        WriteFile("f.bin", size);
        // The condition picks which of the two hook members is set. The limit lies 100 bytes into
        // the second chunk, so the first chunk succeeds and the second one, reaching past the
        // limit, fails.
        win32::SFileHooksForTest hooks;
        (c.shortRead ? hooks.shortReadsFrom : hooks.failReadsFrom) = kHddChunk + 100;
        Hook("f.bin", hooks);
        const std::uint64_t handle = OpenFile(fileSystem, "f.bin");
        std::uint64_t view = 0;
        // The view shares the parent's native file but does no reading itself before the failure.
        ASSERT_EQ(fileSystem->OpenView(handle, 0, 100, kRead, 2, &view), 0);
        std::vector<std::uint8_t> buffer(size);
        EXPECT_EQ(fileSystem->Read(handle, buffer.data(), size, nullptr, false), c.answer);
        EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateFailed);
        // Nothing of the broken chunk is counted, not even the 100 bytes before the limit.
        EXPECT_EQ(fileSystem->Tell(handle), kHddChunk);
        EXPECT_TRUE(MatchesPattern(buffer.data(), 0, kHddChunk));

        ASSERT_EQ(fileSystem->ClearError(handle), 0);
        // Offset 0 is below the hook's limit, so this failure comes from the closed file and not
        // from another failing read. ClearError resets the handle's error but does not open the
        // file again, and the view, which never failed itself, is hit as well.
        EXPECT_EQ(fileSystem->ReadAt(handle, 0, buffer.data(), 10, nullptr), zuno::kFileErrorNative);
        EXPECT_EQ(fileSystem->ReadAt(view, 0, buffer.data(), 10, nullptr), zuno::kFileErrorNative);
        zuno::CDX9System::GetSystem()->Release();
    }
}

TEST_F(CFileDeviceTest, OpticalDriveRefusesWriting) {
    CFileSystem* fileSystem = StartOn(win32::DRIVE_CDROM);
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 10);
    // Both a write that would create the file and a read combined with write are refused; asking
    // for write access is enough.
    for (std::uint32_t flags :
         {zuno::kFileAccessWrite | zuno::kFileCreate, zuno::kFileAccessRead | zuno::kFileAccessWrite}) {
        std::uint64_t handle = 0;
        EXPECT_EQ(fileSystem->Open("DATA:/f.bin", flags, 2, &handle, false), zuno::kFileErrorNotWritable);
    }
    std::uint64_t handle = OpenFile(fileSystem, "f.bin");
    zuno::S_FILE_INFO info{};
    ASSERT_EQ(fileSystem->GetFileInfo(handle, &info), 0);
    EXPECT_EQ(info.mediaCode, zuno::kFileMediaDisc);
    // The optical device closes at once, without a request.
    EXPECT_EQ(fileSystem->Close(&handle), 0);
}

TEST_F(CFileDeviceTest, ThreadsReadingManyFilesAtOnceGetTheirOwnBytes) {
    CFileSystem* fileSystem = StartOn(win32::DRIVE_FIXED);
    ASSERT_NE(fileSystem, nullptr);
    constexpr int kThreads = 4;
    // Each file has its own length, with a tail of 1000 * i bytes after three full chunks, so
    // mixed-up requests show in the count as well as in the bytes. File 0 has no tail.
    for (int i = 0; i < kThreads; ++i) WriteFile("f" + std::to_string(i) + ".bin", 3 * kHddChunk + 1000 * i);
    std::vector<std::thread> threads;
    // One element per thread: different elements of a vector of int may be written at the same
    // time without a lock, which would not hold for a vector of bool.
    std::vector<int> failures(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, because the loop changes it while the thread is already
        // running.
        threads.emplace_back([&, i] {
            const std::uint64_t size = 3 * kHddChunk + 1000 * i;
            std::vector<std::uint8_t> buffer(size);
            for (int round = 0; round < 5; ++round) {
                std::uint64_t handle = 0;
                std::uint64_t count = 0;
                if (fileSystem->Open(("DATA:/f" + std::to_string(i) + ".bin").c_str(), kRead, i % 8, &handle,
                                     false) != 0 ||
                    fileSystem->Read(handle, buffer.data(), size, &count, false) != 0 || count != size ||
                    !MatchesPattern(buffer.data(), 0, size) || fileSystem->Close(&handle) != 0) {
                    ++failures[i];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
