/*
 * Exercises the file system's public calls from set-up to shutdown: descriptions, mounts, path
 * resolution, opening, handles, views and priorities. Most tests start it through the fixture,
 * mount the test folder as "DATA:", open pattern files and compare answers, counts, positions and
 * bytes. Tables of cases carry the refusals, and small pools of records or mount entries show that
 * a refused call gives back what it took. Tests of pending requests hold the device at a gate
 * inside one read, make a blocking call on a second thread, wait until it is seen waiting, and
 * then open the gate.
 */
#include "engine/core/file_system.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"
#include "engine/core/file_device.h"
#include "engine/core/file_system_local.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_path.h"
#include "tests/engine/core/file_system_fixture.h"

namespace {

using zuno::CFileSystem;
using zuno::S_FILE_MOUNT;
using zuno_test::CFileSystemTest;
using zuno_test::CGate;
using zuno_test::CountProcessThreads;

constexpr std::uint32_t kRead = zuno::kFileAccessRead;

// ---- set-up and shutdown ---------------------------------------------------------------------------------

TEST_F(CFileSystemTest, BadDescriptionsAnswerMinusOneAndStartNoThread) {
    // The text of the first field names the row in a failure message. The description's leading
    // values are the flags, the number of open files, the number of mount entries and a priority.
    struct SCase {
        const char* what;
        zuno::S_SYSTEM_DESC description;
    };
    const SCase cases[] = {
        {"no open files", {2, 0, 1, 0, 0, 0, nullptr}},
        {"negative open files", {2, -3, 1, 0, 0, 0, nullptr}},
        {"no device bit", {0x10000, 8, 1, 0, 0, 0, nullptr}},
        {"no mount entry", {2, 8, 0, 0, 0, 0, nullptr}},
        {"priority 3", {2, 8, 1, 3, 0, 0, nullptr}},
        {"priority -3", {2, 8, 1, -3, 0, 0, nullptr}},
    };
    const std::size_t threads = CountProcessThreads();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Create wants 192 bytes on top of GetMemorySize. Giving it enough memory makes the
        // description the reason for the refusal.
        std::vector<std::uint8_t> memory(CFileSystem::GetMemorySize(&c.description) + 192);
        CFileSystem* fileSystem = nullptr;
        EXPECT_EQ(CFileSystem::Create(&fileSystem, &c.description, memory.data(),
                                      static_cast<std::int32_t>(memory.size())),
                  zuno::kFileErrorInvalidArgument);
        EXPECT_EQ(fileSystem, nullptr);
        // At most, not equal: a thread left from before may still end during the loop, which
        // lowers the count. A refused Create must not raise it.
        EXPECT_LE(CountProcessThreads(), threads);
        // Through the system object the same description leaves no system behind.
        EXPECT_EQ(zuno::CDX9System::Create(arena.get(), &c.description, kArenaSize), nullptr);
        EXPECT_EQ(zuno::CDX9System::GetSystem(), nullptr);
    }
}

TEST_F(CFileSystemTest, CreateRefusesTooLittleMemory) {
    const zuno::S_SYSTEM_DESC description = {2, 4, 1, 0, 0, 0, nullptr};
    // The exact minimum: one byte less is refused below, and this very size is accepted at the
    // end.
    const std::int32_t needed = CFileSystem::GetMemorySize(&description) + 192;
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(needed));
    CFileSystem* fileSystem = nullptr;
    EXPECT_EQ(CFileSystem::Create(&fileSystem, &description, memory.data(), needed - 1),
              zuno::kFileErrorInvalidArgument);
    EXPECT_EQ(CFileSystem::Create(&fileSystem, &description, nullptr, needed),
              zuno::kFileErrorInvalidArgument);
    EXPECT_EQ(CFileSystem::Create(nullptr, &description, memory.data(), needed),
              zuno::kFileErrorInvalidArgument);
    // The same memory works after the three refusals, so a refused call leaves nothing behind that
    // blocks a later one.
    ASSERT_EQ(CFileSystem::Create(&fileSystem, &description, memory.data(), needed), 0);
    // The object is placed on a 64-byte boundary inside the block, which need not start on one.
    // GetMemoryBlock therefore answers the caller's own pointer, since the object's address cannot
    // stand in for it.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fileSystem) % 64, 0u);
    EXPECT_EQ(fileSystem->GetMemoryBlock(), memory.data());
    // No system object owns this file system, so TearDown would not stop it. It has to be shut
    // down before the vector that holds it is freed.
    EXPECT_EQ(fileSystem->Shutdown(), 0);
}

TEST_F(CFileSystemTest, SecondFileSystemOfTheSystemAnswersMinusTwo) {
    ASSERT_NE(Start(), nullptr);
    // Description and memory are both good enough for a Create on its own, which leaves the
    // running system's file system as the reason for the refusal.
    const zuno::S_SYSTEM_DESC description = {2, 4, 1, 0, 0, 0, nullptr};
    std::vector<std::uint8_t> memory(CFileSystem::GetMemorySize(&description) + 192);
    CFileSystem* fileSystem = nullptr;
    EXPECT_EQ(CFileSystem::Create(&fileSystem, &description, memory.data(),
                                  static_cast<std::int32_t>(memory.size())),
              zuno::kFileErrorSystemHasFileSystem);
}

TEST_F(CFileSystemTest, ShutdownJoinsEveryDeviceThreadEvenWithReadsOutstanding) {
    // Taken before the start, as the level the thread count must come back to after Shutdown.
    const std::size_t threads = CountProcessThreads();
    CFileSystem* fileSystem = StartWithData(kAllDevices);
    ASSERT_NE(fileSystem, nullptr);
    // The test's own thread and one for each of the three devices.
    EXPECT_GE(CountProcessThreads(), 4u);

    // One read held inside the device, one queued behind it: the device must be done with both buffers
    // before Shutdown returns.
    WriteFile("hold.bin", 10);
    WriteFile("f.bin", 3 << 20);
    CGate gate;
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&gate](win32::ULONGLONG, win32::DWORD) { gate.ArriveAndWait(); };
    Hook("hold.bin", hooks);
    std::uint64_t hold = 0;
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/hold.bin", kRead, 2, &hold, false), 0);
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &handle, false), 0);
    std::uint8_t holdBuffer[10];
    // Filled with 0xEE so that a single byte written by the queued read would show.
    std::vector<std::uint8_t> buffer(3 << 20, 0xEE);
    ASSERT_EQ(fileSystem->Read(hold, holdBuffer, 10, nullptr, true), 0);
    // Queues the second read after the device is known to be inside the first, so it cannot be
    // started before the shutdown.
    ASSERT_TRUE(gate.WaitForArrivals(1));
    ASSERT_EQ(fileSystem->Read(handle, buffer.data(), buffer.size(), nullptr, true), 0);

    std::int32_t answer = -99;
    // Shutdown waits for the held read, which ends when the gate opens, so it runs on another
    // thread while this one opens the gate.
    std::thread stopper([&] { answer = fileSystem->Shutdown(); });
    // Once Shutdown waits on hold's request, opening the gate lets that read end while the one
    // behind it is dropped. Without this step the device could go on to the second file first.
    ASSERT_TRUE(WaitForWaiterOn(fileSystem, hold));
    gate.Open();
    stopper.join();
    EXPECT_EQ(answer, 0);
    // The queued read was given up without touching its buffer.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(zuno_test::WaitForThreadCountAtMost(threads));
    EXPECT_FALSE(fileSystem->IsRunning());

    // The object still lies in the arena until the system is released, so it can be called after
    // Shutdown. Calls that answer a code say that it is not running; the getters fall back to -1,
    // 2 and 0.
    EXPECT_EQ(fileSystem->Shutdown(), zuno::kFileErrorNotRunning);
    EXPECT_EQ(fileSystem->Mount(Source().c_str(), "X:"), zuno::kFileErrorNotRunning);
    EXPECT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &handle, false), zuno::kFileErrorNotRunning);
    EXPECT_EQ(fileSystem->GetState(handle), -1);
    EXPECT_EQ(fileSystem->GetPriority(handle), 2);
    EXPECT_EQ(fileSystem->Tell(handle), 0u);
}

TEST_F(CFileSystemTest, CurrentDriveFlagMountsTheDriveAndItsCurrentDirectory) {
    const std::string directory = win32::GetCurrentDirectoryDriveForm();  // "C:\work\..."
    // Drops the drive letter and colon and turns the separators, so "C:\work\x" becomes "/work/x",
    // the form in which resolved paths are written.
    std::string expected = directory.substr(2);
    for (char& c : expected) {
        if (c == '\\') c = '/';
    }
    // A resolved root is an empty text, so that adding "/f.bin" gives "/f.bin" and not "//f.bin".
    if (expected == "/") expected.clear();
    struct SCase {
        std::uint32_t flags;
        const char* name;
    };
    // The two rows differ in bit 0x10000, which changes the name of the mount from "C:" to "/C".
    // The source it stands for is "C:" in both.
    for (const SCase& c : {SCase{0x20002, "C:"}, SCase{0x30002, "/C"}}) {
        SCOPED_TRACE(c.name);
        // Asks for no mount entries, which is refused without the bit 0x20000. With it the drive's
        // own mount is there from the start, and the relative path below resolves without any
        // Mount call.
        CFileSystem* fileSystem = Start(c.flags, 4, 0);
        ASSERT_NE(fileSystem, nullptr);
        S_FILE_MOUNT* mount = nullptr;
        char path[1024];
        ASSERT_EQ(fileSystem->ResolvePath("f.bin", &mount, path), 0);
        ASSERT_NE(mount, nullptr);
        EXPECT_STREQ(mount->name, c.name);
        EXPECT_STREQ(mount->source, "C:");
        EXPECT_EQ(std::string(path), expected + "/f.bin");
        zuno::CDX9System::GetSystem()->Release();
    }
}

// ---- mounts ----------------------------------------------------------------------------------------------

TEST_F(CFileSystemTest, FirstDriveMountBindsTheDiskAndBecomesTheDefault) {
    CFileSystem* fileSystem = Start(kAllDevices, 4, 3);
    ASSERT_NE(fileSystem, nullptr);
    ASSERT_EQ(fileSystem->Mount(Source().c_str(), "DATA:"), 0);
    // Names in drive form are compared without regard to case, so "data:" is already taken by
    // "DATA:".
    EXPECT_EQ(fileSystem->Mount(Source().c_str(), "data:"), zuno::kFileErrorMountExists);
    // The folder "sub" was never created: Mount does not ask whether its source exists. A later
    // mount also leaves the default with the first one, as the path without a name shows next.
    ASSERT_EQ(fileSystem->Mount((Source() + "\\sub").c_str(), "SUB:"), 0);

    S_FILE_MOUNT* mount = nullptr;
    char path[1024];
    ASSERT_EQ(fileSystem->ResolvePath("a.bin", &mount, path), 0);
    ASSERT_NE(mount, nullptr);
    EXPECT_STREQ(mount->name, "DATA:");
    EXPECT_EQ(mount->device->GetKind(), zuno::kFileDeviceHdd);
    EXPECT_STREQ(path, "/a.bin");
    // The free list runs from the highest index, so the first mount took the last entry.
    EXPECT_EQ(mount->index, 2);
}

TEST_F(CFileSystemTest, DriveTypeChoosesTheDevice) {
    // In the table a device of -1 stands for a mount that must fail and leave nothing to resolve.
    struct SCase {
        win32::UINT driveType;
        std::uint32_t flags;
        std::int32_t answer;
        std::int32_t device;
    };
    // The flags decide which devices exist and the drive type which one is wanted. A network or
    // optical drive with only the hard disk started has no device to go to, while a drive type
    // without a root is refused even with all devices there.
    const SCase cases[] = {
        {win32::DRIVE_CDROM, kAllDevices, 0, zuno::kFileDeviceDisc},
        {win32::DRIVE_REMOVABLE, kAllDevices, 0, zuno::kFileDeviceHdd},
        {win32::DRIVE_FIXED, kAllDevices, 0, zuno::kFileDeviceHdd},
        {win32::DRIVE_RAMDISK, kAllDevices, 0, zuno::kFileDeviceHdd},
        {win32::DRIVE_REMOTE, kAllDevices, 0, zuno::kFileDeviceNetwork},
        {win32::DRIVE_REMOTE, kHdd, zuno::kFileErrorNoDevice, -1},
        {win32::DRIVE_CDROM, kHdd, zuno::kFileErrorNoDevice, -1},
        {win32::DRIVE_NO_ROOT_DIR, kAllDevices, zuno::kFileErrorNoMountEntry, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.driveType);
        // Set before the mount, which reads the drive type to pick the device.
        win32::SetDriveTypeForTest(c.driveType);
        CFileSystem* fileSystem = Start(c.flags, 2, 2);
        ASSERT_NE(fileSystem, nullptr);
        EXPECT_EQ(fileSystem->Mount(Source().c_str(), "DATA:"), c.answer);
        S_FILE_MOUNT* mount = nullptr;
        char path[1024];
        if (c.device >= 0) {
            ASSERT_EQ(fileSystem->ResolvePath("DATA:x", &mount, path), 0);
            EXPECT_EQ(mount->device->GetKind(), c.device);
        } else {
            // A refused mount must not leave its name behind.
            EXPECT_EQ(fileSystem->ResolvePath("DATA:x", &mount, path), zuno::kFileErrorBadPath);
        }
        zuno::CDX9System::GetSystem()->Release();
    }
}

TEST_F(CFileSystemTest, BadMountsAreRefused) {
    struct SCase {
        std::string source;
        std::string name;
        std::int32_t answer;
    };
    // The rows first spoil the source with a good name, then the name with a good source. A name
    // in drive form needs a colon at its end and nowhere else, and takes no space. The last two
    // rows are one character too long: 255 + 1 = 256 for the name and 3 + 1021 = 1024 for the
    // source.
    const std::string source = Source();
    const SCase cases[] = {
        {"\\\\server\\share", "NET:", zuno::kFileErrorBadPath},
        {"C", "X:", zuno::kFileErrorBadPath},
        {":\\x", "X:", zuno::kFileErrorBadPath},
        {"AB:\\x", "X:", zuno::kFileErrorNoMountEntry},
        {"C:\\a\x01", "X:", zuno::kFileErrorBadPath},
        {source, "X", zuno::kFileErrorInvalidArgument},
        {source, "", zuno::kFileErrorInvalidArgument},
        {source, "DA:TA", zuno::kFileErrorInvalidArgument},
        {source, "DA TA:", zuno::kFileErrorInvalidArgument},
        {source, "/data", zuno::kFileErrorInvalidArgument},
        {source, std::string(255, 'N') + ":", zuno::kFileErrorInvalidArgument},
        {"C:\\" + std::string(1021, 's'), "X:", zuno::kFileErrorInvalidArgument},
    };
    // Two mount entries, both still free after the whole table has been refused: the two good
    // mounts further down take them.
    CFileSystem* fileSystem = Start(kHdd, 2, 2);
    ASSERT_NE(fileSystem, nullptr);
    for (const SCase& c : cases) {
        // Cuts the texts to 40 characters so that the very long rows stay readable in a message.
        SCOPED_TRACE(c.source.substr(0, 40) + " as " + c.name.substr(0, 40));
        EXPECT_EQ(fileSystem->Mount(c.source.c_str(), c.name.c_str()), c.answer);
    }
    EXPECT_EQ(fileSystem->Mount(nullptr, "X:"), zuno::kFileErrorInvalidArgument);
    // The longest texts an entry holds are still taken.
    EXPECT_EQ(
        fileSystem->Mount(("C:\\" + std::string(1020, 's')).c_str(), (std::string(254, 'N') + ":").c_str()),
        0);
    // Takes the second and last entry, after the name of 255 characters and the source of 1023
    // took the first. The next mount is faultless apart from finding no entry left.
    EXPECT_EQ(fileSystem->Mount(source.c_str(), "B:"), 0);
    EXPECT_EQ(fileSystem->Mount(source.c_str(), "C:"), zuno::kFileErrorNoMountEntry);
}

// ---- paths -----------------------------------------------------------------------------------------------

struct SPathCase {
    // The path as a caller would pass it; the remaining fields say what must come back. For a
    // refused path the expected mount and text are not compared.
    std::string path;
    std::int32_t answer;
    const char* mount;  // expected mount name, null for none
    std::string resolved;
};

// Resolves each path and compares answer, mount and text. A fatal check here leaves this helper
// but not the calling test, which goes on with its next statement.
void ExpectResolutions(CFileSystem* fileSystem, const std::vector<SPathCase>& cases) {
    for (const SPathCase& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        S_FILE_MOUNT* mount = nullptr;
        char path[1024];
        // Fills the output with x first, so that a path left unwritten cannot pass for the empty
        // text some rows expect.
        std::memset(path, 'x', sizeof(path));
        ASSERT_EQ(fileSystem->ResolvePath(c.path.c_str(), &mount, path), c.answer);
        if (c.answer != 0) continue;
        // Some slash-form paths resolve to the root above all mounts. They succeed without a
        // mount, so a null mount is an expected result there.
        if (c.mount == nullptr) {
            EXPECT_EQ(mount, nullptr);
        } else {
            ASSERT_NE(mount, nullptr);
            EXPECT_STREQ(mount->name, c.mount);
        }
        EXPECT_EQ(std::string(path), c.resolved);
    }
}

TEST_F(CFileSystemTest, DriveFormPathsResolve) {
    CFileSystem* fileSystem = Start(kHdd, 2, 2);
    ASSERT_NE(fileSystem, nullptr);
    ASSERT_EQ(fileSystem->Mount(Source().c_str(), "DATA:"), 0);
    ASSERT_EQ(fileSystem->Mount(Source().c_str(), "OTHER:"), 0);
    // Gives DATA a directory other than its root, so that "DATA:a" and "DATA:/a" come out
    // differently. OTHER keeps its root, as each mount has a current directory of its own.
    ASSERT_EQ(fileSystem->SetCurrentDirectory("DATA:/x"), 0);
    // For the length limit: "/" and 1022 characters make 1023, the longest resolved path that fits
    // 1024 bytes with its terminator. The rows at the end of the table reach the same limit
    // through the current directory, where "/x/" + 1020 characters still fit and 1021 do not.
    const std::string long1022(1022, 'a');
    // A path may climb to the root of its mount but not above: from "/x", ".." gives the empty
    // root and "../.." is refused. Both separators are taken and written as "/", and one at the
    // end is kept. Empty parts and control characters are refused.
    ExpectResolutions(fileSystem,
                      {
                          {"DATA:/a/./b/../c", 0, "DATA:", "/a/c"},
                          {"DATA:a/", 0, "DATA:", "/x/a/"},
                          {"data:a", 0, "DATA:", "/x/a"},
                          {"a\\b", 0, "DATA:", "/x/a/b"},
                          {"DATA:", 0, "DATA:", "/x"},
                          {"DATA:/", 0, "DATA:", ""},
                          {"DATA:\\a\\b\\", 0, "DATA:", "/a/b/"},
                          {"DATA:..", 0, "DATA:", ""},
                          {"DATA:./.", 0, "DATA:", "/x"},
                          {"OTHER:f", 0, "OTHER:", "/f"},
                          {"DATA:../..", zuno::kFileErrorBadPath, nullptr, ""},
                          {"DATA://a", zuno::kFileErrorBadPath, nullptr, ""},
                          {"DATA:/..", zuno::kFileErrorBadPath, nullptr, ""},
                          {"DATA:/a/../../etc", zuno::kFileErrorBadPath, nullptr, ""},
                          {"DATA:/a//b", zuno::kFileErrorBadPath, nullptr, ""},
                          {"DATA:/a\x01z", zuno::kFileErrorBadPath, nullptr, ""},
                          {"DATA:/a\tz", zuno::kFileErrorBadPath, nullptr, ""},
                          {"NONE:/a", zuno::kFileErrorBadPath, nullptr, ""},
                          {"\\\\server\\share\\a", zuno::kFileErrorBadPath, nullptr, ""},
                          {"DATA:/" + long1022, 0, "DATA:", "/" + long1022},
                          {"DATA:/" + long1022 + "b", zuno::kFileErrorPathTooLong, nullptr, ""},
                          {"DATA:/" + long1022 + "/", zuno::kFileErrorPathTooLong, nullptr, ""},
                          {"DATA:" + std::string(1021, 'a'), zuno::kFileErrorPathTooLong, nullptr, ""},
                          {"DATA:" + std::string(1020, 'a'), 0, "DATA:", "/x/" + std::string(1020, 'a')},
                      });
}

TEST_F(CFileSystemTest, CurrentDirectoryIsStoredWithoutItsTrailingSeparator) {
    CFileSystem* fileSystem = Start(kHdd, 2, 2);
    ASSERT_NE(fileSystem, nullptr);
    ASSERT_EQ(fileSystem->Mount(Source().c_str(), "DATA:"), 0);
    ASSERT_EQ(fileSystem->Mount(Source().c_str(), "OTHER:"), 0);
    // The directory need not exist on the disk; the path is resolved and stored without looking.
    ASSERT_EQ(fileSystem->SetCurrentDirectory("DATA:/sub/"), 0);
    S_FILE_MOUNT* mount = nullptr;
    char path[1024];
    ASSERT_EQ(fileSystem->ResolvePath("DATA:f", &mount, path), 0);
    // Kept without the separator because one is put in when a name is appended; with both, "/sub/"
    // and "f" would give "/sub//f".
    EXPECT_STREQ(mount->currentDirectory, "/sub");
    EXPECT_STREQ(path, "/sub/f");

    // The mount named last becomes the default for paths without a name; failures change nothing.
    ASSERT_EQ(fileSystem->SetCurrentDirectory("OTHER:/"), 0);
    ASSERT_EQ(fileSystem->ResolvePath("f", &mount, path), 0);
    EXPECT_STREQ(mount->name, "OTHER:");
    EXPECT_STREQ(path, "/f");
    // One fails for climbing above the root and one for its unknown name. Either could have
    // switched the default halfway, so the default is checked again after both.
    EXPECT_EQ(fileSystem->SetCurrentDirectory("OTHER:/.."), zuno::kFileErrorBadPath);
    EXPECT_EQ(fileSystem->SetCurrentDirectory("NONE:/"), zuno::kFileErrorBadPath);
    ASSERT_EQ(fileSystem->ResolvePath("f", &mount, path), 0);
    EXPECT_STREQ(mount->name, "OTHER:");
}

TEST_F(CFileSystemTest, SlashFormPathsResolve) {
    // The slash-names flag switches to names such as "/data". The three mount entries are just
    // enough for the mounts accepted below, so the refused ones must not use any up.
    CFileSystem* fileSystem = Start(kHdd | zuno::kSystemFlagSlashNames, 2, 3);
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(fileSystem->Mount(Source().c_str(), "/a/"), zuno::kFileErrorInvalidArgument);
    EXPECT_EQ(fileSystem->Mount(Source().c_str(), "DATA:"), zuno::kFileErrorInvalidArgument);
    EXPECT_EQ(fileSystem->Mount(Source().c_str(), "/a//b"), zuno::kFileErrorInvalidArgument);
    ASSERT_EQ(fileSystem->Mount(Source().c_str(), "/data"), 0);
    // A name in slash form may have several parts; "/game" alone is then not a mount.
    ASSERT_EQ(fileSystem->Mount(Source().c_str(), "/game/save"), 0);
    EXPECT_EQ(fileSystem->Mount(Source().c_str(), "/data"), zuno::kFileErrorMountExists);
    // Unlike drive form, slash form tells upper from lower case, so this name is new.
    EXPECT_EQ(fileSystem->Mount(Source().c_str(), "/Data"), 0);

    // No default mount in slash form until a current directory is set.
    ExpectResolutions(fileSystem, {
                                      {"/", 0, nullptr, "/"},
                                      {"/data/x/../y", 0, "/data", "/y"},
                                      {"/data", 0, "/data", ""},
                                      {"\\data\\x", zuno::kFileErrorBadPath, nullptr, ""},
                                      {"/game/save/s1", 0, "/game/save", "/s1"},
                                      {"/datax/y", zuno::kFileErrorBadPath, nullptr, ""},
                                      {"/game/x", zuno::kFileErrorBadPath, nullptr, ""},
                                      {"rel", zuno::kFileErrorBadPath, nullptr, ""},
                                      {"/data//x", zuno::kFileErrorBadPath, nullptr, ""},
                                  });
    ASSERT_EQ(fileSystem->SetCurrentDirectory("/data/sub"), 0);
    // Relative paths are joined to the directory before the mount is looked up, so they can leave
    // it: "/data/sub" with "../../game/save/a" becomes "/game/save/a" and lands in the other
    // mount. Climbing exactly to the top gives no mount and an empty text, whereas "/" written out
    // gives "/".
    ExpectResolutions(fileSystem, {
                                      {"f", 0, "/data", "/sub/f"},
                                      {"../..", 0, nullptr, ""},
                                      {"../../game/save/a", 0, "/game/save", "/a"},
                                  });
    // The root above the mounts can be the current directory too; a relative path then begins with
    // the name of a mount, without its slash.
    ASSERT_EQ(fileSystem->SetCurrentDirectory("/"), 0);
    ExpectResolutions(fileSystem, {{"data/f", 0, "/data", "/f"}});
}

TEST_F(CFileSystemTest, BadResolveArgumentsAreRefused) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    S_FILE_MOUNT* mount = nullptr;
    char path[1024];
    // A missing path is answered as a bad path, missing outputs as invalid arguments.
    EXPECT_EQ(fileSystem->ResolvePath(nullptr, &mount, path), zuno::kFileErrorBadPath);
    EXPECT_EQ(fileSystem->ResolvePath("a", nullptr, path), zuno::kFileErrorInvalidArgument);
    EXPECT_EQ(fileSystem->ResolvePath("a", &mount, nullptr), zuno::kFileErrorInvalidArgument);
}

// ---- opening ---------------------------------------------------------------------------------------------

TEST_F(CFileSystemTest, OpenReadsAndDescribesAFile) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 130);
    std::uint64_t handle = 0;
    // The file was written as "f.bin" and is found under another case. The name reported below is
    // the one used here, not the one on the disk.
    ASSERT_EQ(fileSystem->Open("DATA:/F.BIN", kRead, 2, &handle, false), 0);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateOpen);
    EXPECT_EQ(fileSystem->GetSize(handle), 130u);
    EXPECT_EQ(fileSystem->GetPriority(handle), 2);

    zuno::S_FILE_INFO info{};
    ASSERT_EQ(fileSystem->GetFileInfo(handle, &info), 0);
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.mediaCode, zuno::kFileMediaHdd);
    EXPECT_EQ(info.size, 130u);
    EXPECT_STREQ(info.name, "DATA:/F.BIN");
    // The file was written a moment ago, so the year only has to be plausible; no exact time is
    // compared.
    EXPECT_GE(info.lastWriteTime.year, 2000);
    EXPECT_GE(info.lastWriteTime.month, 1);
    EXPECT_EQ(info.lastWriteTime.zero, 0);
    EXPECT_EQ(fileSystem->GetFileInfo(handle, nullptr), zuno::kFileErrorInvalidArgument);

    std::uint8_t buffer[200] = {};
    std::uint64_t count = 0;
    ASSERT_EQ(fileSystem->Read(handle, buffer, 100, &count, false), 0);
    EXPECT_EQ(count, 100u);
    EXPECT_TRUE(MatchesPattern(buffer, 0, 100));
    // 130 bytes read 100 at a time: 100, then the remaining 30, then 0. Reaching the end is a
    // success with a smaller count, not an error, and leaves the handle open.
    ASSERT_EQ(fileSystem->Read(handle, buffer, 100, &count, false), 0);
    EXPECT_EQ(count, 30u);
    EXPECT_TRUE(MatchesPattern(buffer, 100, 30));
    EXPECT_EQ(fileSystem->Tell(handle), 130u);
    ASSERT_EQ(fileSystem->Read(handle, buffer, 100, &count, false), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateOpen);

    // ReadAt starts where it is told, and the position follows it.
    ASSERT_EQ(fileSystem->ReadAt(handle, 120, buffer, 100, &count), 0);
    EXPECT_EQ(count, 10u);
    EXPECT_TRUE(MatchesPattern(buffer, 120, 10));
    EXPECT_EQ(fileSystem->Tell(handle), 130u);
    // Starts at 5 and reads 3, so the position ends at 8, wherever it was before.
    ASSERT_EQ(fileSystem->ReadAt(handle, 5, buffer, 3, &count), 0);
    EXPECT_TRUE(MatchesPattern(buffer, 5, 3));
    EXPECT_EQ(fileSystem->Tell(handle), 8u);
    // A start past the end of the file is no error either; there is just nothing to read.
    ASSERT_EQ(fileSystem->ReadAt(handle, 500, buffer, 3, &count), 0);
    EXPECT_EQ(count, 0u);

    // Close clears the caller's handle, which is why the second call is refused: it passes 0.
    EXPECT_EQ(fileSystem->Close(&handle), 0);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(fileSystem->Close(&handle), zuno::kFileErrorBadHandle);
}

TEST_F(CFileSystemTest, OpenFailuresAnswerTheirCodes) {
    // Two records for a table with ten failing opens: if a failure kept its record, later rows and
    // the two opens at the end would run out.
    CFileSystem* fileSystem = StartWithData(kHdd, 2);
    ASSERT_NE(fileSystem, nullptr);
    const std::string file = WriteFile("f.bin", 10);
    // The file's path in drive form, used to open it without going through a mount.
    const std::string native = win32::ToDriveForm(file);
    struct SCase {
        std::string path;
        std::uint32_t flags;
        std::int32_t answer;
    };
    const SCase cases[] = {
        {"DATA:/missing.bin", kRead, zuno::kFileErrorNative},
        {"DATA:/f.bin", 0, zuno::kFileErrorInvalidArgument},
        {"DATA://f.bin", kRead, zuno::kFileErrorBadPath},
        {"DATA:/f\x02.bin", kRead, zuno::kFileErrorBadPath},
        {"NONE:/f.bin", kRead, zuno::kFileErrorBadPath},
        {"NONE:/f.bin", kRead | zuno::kFileMountsOnly, zuno::kFileErrorBadPath},
        {"DATA:/" + std::string(1100, 'a'), kRead | zuno::kFileMountsOnly, zuno::kFileErrorPathTooLong},
        // Native paths need bit 18 of the description or the native-only flag.
        {native, kRead, zuno::kFileErrorBadPath},
        {native, kRead | zuno::kFileNativeOnly, 0},
        {native + "\x01", kRead | zuno::kFileNativeOnly, zuno::kFileErrorBadPath},
        {"\\\\server\\share\\f", kRead | zuno::kFileNativeOnly, zuno::kFileErrorBadPath},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        std::uint64_t handle = 0;
        EXPECT_EQ(fileSystem->Open(c.path.c_str(), c.flags, 2, &handle, false), c.answer);
        if (c.answer == 0) {
            zuno::S_FILE_INFO info{};
            ASSERT_EQ(fileSystem->GetFileInfo(handle, &info), 0);
            EXPECT_EQ(info.size, 10u);
            // The one good row has to give its record back as well, or the opens at the end would
            // not both succeed.
            EXPECT_EQ(fileSystem->Close(&handle), 0);
        } else {
            EXPECT_EQ(handle, 0u);
        }
    }
    // Failed opens gave their records back: both can be had.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    EXPECT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &first, false), 0);
    EXPECT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &second, false), 0);
    EXPECT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &third, false), zuno::kFileErrorNoFreeRecord);
    // Both records are taken at this point, yet the answer is an invalid argument: the path is
    // checked before a record is looked for.
    EXPECT_EQ(fileSystem->Open(nullptr, kRead, 2, &third, false), zuno::kFileErrorInvalidArgument);
}

TEST_F(CFileSystemTest, NativePathsOpenWithTheDescriptionBit) {
    // The description bit lets a drive-form path that matches no mount open directly, without the
    // native-only flag in each call. Nothing is mounted here.
    CFileSystem* fileSystem = Start(kHdd | zuno::kSystemFlagNativePaths, 2, 1);
    ASSERT_NE(fileSystem, nullptr);
    const std::string native = win32::ToDriveForm(WriteFile("f.bin", 10));
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open(native.c_str(), kRead, 2, &handle, false), 0);
    zuno::S_FILE_INFO info{};
    ASSERT_EQ(fileSystem->GetFileInfo(handle, &info), 0);
    // The name is reported with forward slashes, whatever separators the path was opened with.
    std::string expected = native;
    for (char& c : expected) {
        if (c == '\\') c = '/';
    }
    EXPECT_EQ(std::string(info.name), expected);
    EXPECT_EQ(fileSystem->Close(&handle), 0);
}

TEST_F(CFileSystemTest, NativePathPastItsLimitAnswersMinusFifteen) {
    CFileSystem* fileSystem = Start(kHdd, 2, 1);
    ASSERT_NE(fileSystem, nullptr);
    // With "C:\" in front this is 1003 characters. A path of "/" and 19 more makes 1023, which is
    // passed on and fails because the folder does not exist. One more makes 1024 and is refused
    // for its length, so the two answers mark the limit exactly.
    const std::string source = "C:\\" + std::string(1000, 's');
    ASSERT_EQ(fileSystem->Mount(source.c_str(), "DATA:"), 0);
    std::uint64_t handle = 0;
    EXPECT_EQ(fileSystem->Open(("DATA:/" + std::string(19, 'f')).c_str(), kRead, 2, &handle, false),
              zuno::kFileErrorNative);
    EXPECT_EQ(fileSystem->Open(("DATA:/" + std::string(20, 'f')).c_str(), kRead, 2, &handle, false),
              zuno::kFileErrorPathTooLong);
}

TEST_F(CFileSystemTest, WritingOpensCreateOrKeepTheFile) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("keep.bin", 10);
    struct SCase {
        const char* name;
        std::uint32_t flags;
        std::int32_t answer;
        std::uint64_t size;
    };
    // The order of the rows matters: keep.bin is opened twice with its 10 bytes intact before the
    // last row creates it anew and empties it. Write access alone neither creates a missing file
    // nor cuts an existing one.
    const SCase cases[] = {
        {"new.bin", zuno::kFileAccessWrite | zuno::kFileCreate, 0, 0},
        {"keep.bin", zuno::kFileAccessWrite | zuno::kFileCreate | zuno::kFileKeepExisting, 0, 10},
        {"keep.bin", zuno::kFileAccessRead | zuno::kFileAccessWrite, 0, 10},
        {"none.bin", zuno::kFileAccessWrite, zuno::kFileErrorNative, 0},
        {"keep.bin", zuno::kFileAccessWrite | zuno::kFileCreate, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t handle = 0;
        ASSERT_EQ(fileSystem->Open((std::string("DATA:/") + c.name).c_str(), c.flags, 2, &handle, false),
                  c.answer);
        if (c.answer != 0) continue;
        EXPECT_EQ(fileSystem->GetSize(handle), c.size);
        std::uint8_t byte = 0;
        // A handle opened just for writing refuses to read, even though the open itself succeeded.
        if ((c.flags & zuno::kFileAccessRead) == 0) {
            EXPECT_EQ(fileSystem->Read(handle, &byte, 1, nullptr, false), zuno::kFileErrorNotReadable);
        }
        EXPECT_EQ(fileSystem->Close(&handle), 0);
    }
    // Looks at the disk directly, past the file system under test.
    EXPECT_TRUE(std::filesystem::exists(folder / "new.bin"));
}

// ---- handles ---------------------------------------------------------------------------------------------

TEST_F(CFileSystemTest, ReusedRecordGetsANewHandleAndTheStaleOneIsRefused) {
    // A single record forces the second open to reuse the one the first has left.
    CFileSystem* fileSystem = StartWithData(kHdd, 1);
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 10);
    std::uint64_t first = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &first, false), 0);
    const std::uint64_t stale = first;
    ASSERT_EQ(fileSystem->Close(&first), 0);
    std::uint64_t second = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &second, false), 0);
    // A handle is the record's index above the low five bits, with a counter in those five. The
    // same index with another counter is what tells the old handle from the new one.
    EXPECT_EQ(second >> 5, stale >> 5);
    EXPECT_NE(second & 31, stale & 31);
    // With zero counter bits, record 0 would have the handle 0, the value an unsuccessful open
    // leaves.
    EXPECT_NE(second & 31, 0u);

    std::uint8_t byte = 0;
    EXPECT_EQ(fileSystem->Read(stale, &byte, 1, nullptr, false), zuno::kFileErrorBadHandle);
    EXPECT_EQ(fileSystem->GetState(stale), zuno::kFileStateIdle);
    // A copy, because a successful Close would clear the variable. The refused one must leave it
    // as it is.
    std::uint64_t copy = stale;
    EXPECT_EQ(fileSystem->Close(&copy), zuno::kFileErrorBadHandle);
    EXPECT_EQ(copy, stale);
    // The refused calls on the old handle have not disturbed the open file that now uses the
    // record.
    EXPECT_EQ(fileSystem->GetState(second), zuno::kFileStateOpen);

    // Handles keep changing with each one made, and never have zero low bits.
    for (int i = 0; i < 40; ++i) {
        std::uint64_t previous = second;
        ASSERT_EQ(fileSystem->Close(&second), 0);
        ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &second, false), 0);
        EXPECT_NE(second, previous);
        EXPECT_NE(second & 31, 0u);
    }
}

TEST_F(CFileSystemTest, HandlesTheFileSystemDidNotMakeAreRefusedEverywhere) {
    CFileSystem* fileSystem = StartWithData(kHdd, 4);
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 10);
    std::uint64_t open = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &open, false), 0);
    // Four records make 0 to 3 the valid indexes. The values cover a right index with a wrong
    // counter, and indexes out of range from the first one past the end to far beyond, which must
    // be refused before the record is touched.
    const std::uint64_t bad[] = {
        0,
        open & ~std::uint64_t{31},     // the counter bits cleared
        open ^ 1,                      // another counter
        (std::uint64_t{4} << 5) | 1,   // the first index past the records
        (std::uint64_t{1} << 40) | 1,  // far past them
        ~std::uint64_t{0},             // the "not open" marker of archive readers
        reinterpret_cast<std::uint64_t>(fileSystem) << 3,
    };
    for (std::uint64_t handle : bad) {
        SCOPED_TRACE(handle);
        std::uint8_t byte = 0;
        std::int32_t state = -5;
        std::uint64_t out = 0;
        zuno::S_FILE_INFO info{};
        EXPECT_EQ(fileSystem->Read(handle, &byte, 1, nullptr, false), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->ReadAt(handle, 0, &byte, 1, nullptr), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->Seek(handle, 0, 0, nullptr), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->OpenView(handle, 0, 1, kRead, 2, &out), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->Wait(handle, &state), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->Cancel(handle), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->ClearError(handle), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->SetPriority(handle, 3), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->GetFileInfo(handle, &info), zuno::kFileErrorBadHandle);
        EXPECT_EQ(fileSystem->ForceClose(handle), zuno::kFileErrorBadHandle);
        // These calls have no way to answer an error code, so they give neutral values; 2 is also
        // the priority they fall back to after Shutdown.
        EXPECT_EQ(fileSystem->Tell(handle), 0u);
        EXPECT_EQ(fileSystem->GetSize(handle), 0u);
        EXPECT_EQ(fileSystem->GetState(handle), 0);
        EXPECT_EQ(fileSystem->GetPriority(handle), 2);
        std::uint64_t copy = handle;
        EXPECT_EQ(fileSystem->Close(&copy), zuno::kFileErrorBadHandle);
    }
    // None of the calls may have reached the open handle, although two of the bad values point at
    // its record.
    EXPECT_EQ(fileSystem->GetState(open), zuno::kFileStateOpen);
}

TEST_F(CFileSystemTest, SeekKeepsThePositionInsideTheFile) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 100);
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &handle, false), 0);
    struct SCase {
        std::int64_t offset;
        std::int32_t origin;
        std::int32_t answer;
        std::uint64_t position;
    };
    // Origins 0, 1 and 2 count from the start, the position and the end. Each row starts where the
    // one before it stopped: from 90, -20 gives 70, +25 gives 95 and +10 is held at the end, 100.
    // The extreme offsets would overflow if simply added, as in 100 + INT64_MAX, and must still
    // land on 0 or 100.
    const SCase cases[] = {
        {40, 0, 0, 40},
        {10, 2, 0, 100},
        {-10, 2, 0, 90},
        {-20, 1, 0, 70},
        {25, 1, 0, 95},
        {10, 1, 0, 100},
        {-5, 0, 0, 0},
        {500, 0, 0, 100},
        {INT64_MIN, 1, 0, 0},
        {INT64_MAX, 1, 0, 100},
        {INT64_MIN, 2, 0, 0},
        {INT64_MAX, 2, 0, 100},
        {3, 3, zuno::kFileErrorInvalidArgument, 100},
        {3, -1, zuno::kFileErrorInvalidArgument, 100},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        std::uint64_t position = 12345;
        EXPECT_EQ(fileSystem->Seek(handle, c.offset, c.origin, &position), c.answer);
        // For a refused origin the output is not compared, but the position checked after it must
        // be the 100 of the row before.
        if (c.answer == 0) {
            EXPECT_EQ(position, c.position);
        }
        EXPECT_EQ(fileSystem->Tell(handle), c.position);
    }
    EXPECT_EQ(fileSystem->Seek(handle, 50, 0, nullptr), 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(fileSystem->Read(handle, &byte, 1, nullptr, false), 0);
    // Reads one byte to show that the position set by Seek is the one the device uses.
    EXPECT_EQ(byte, zuno_test::PatternByte(50));
}

TEST_F(CFileSystemTest, ViewReadsItsRangeAndOutlivesItsParent) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    const std::string file = WriteFile("f.bin", 300);
    std::uint64_t parent = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &parent, false), 0);
    std::uint64_t view = 0;
    // Covers bytes 100 to 199 of the file. Positions and sizes of the view count from its own
    // start, so a seek to 150 stops at 100.
    ASSERT_EQ(fileSystem->OpenView(parent, 100, 100, kRead, 2, &view), 0);
    EXPECT_EQ(fileSystem->GetState(view), zuno::kFileStateOpen);
    EXPECT_EQ(fileSystem->Tell(view), 0u);
    EXPECT_EQ(fileSystem->GetSize(view), 100u);
    std::uint64_t position = 0;
    EXPECT_EQ(fileSystem->Seek(view, 150, 0, &position), 0);
    EXPECT_EQ(position, 100u);
    zuno::S_FILE_INFO info{};
    ASSERT_EQ(fileSystem->GetFileInfo(view, &info), 0);
    // A view has no path of its own, so its name is empty.
    EXPECT_STREQ(info.name, "");
    EXPECT_EQ(info.size, 100u);

    // A view of the view is placed inside it.
    std::uint64_t inner = 0;
    EXPECT_EQ(fileSystem->OpenView(view, 60, 50, kRead, 2, &inner), zuno::kFileErrorInvalidArgument);
    // 60 + 40 ends exactly with the outer view, where 60 + 50 went past it. In the file this is
    // 100 + 60 = 160 up to 199.
    ASSERT_EQ(fileSystem->OpenView(view, 60, 40, kRead, 2, &inner), 0);

    ASSERT_EQ(fileSystem->Close(&parent), 0);
    std::uint8_t buffer[128] = {};
    std::uint64_t count = 0;
    // Asks for 128 bytes although more of the file follows: the read stops at the view's end, not
    // the file's.
    ASSERT_EQ(fileSystem->ReadAt(view, 0, buffer, 128, &count), 0);
    EXPECT_EQ(count, 100u);
    EXPECT_TRUE(MatchesPattern(buffer, 100, 100));
    ASSERT_EQ(fileSystem->ReadAt(inner, 0, buffer, 128, &count), 0);
    EXPECT_EQ(count, 40u);
    EXPECT_TRUE(MatchesPattern(buffer, 160, 40));

    // The native file stays open (a writer is refused) until the last view closes.
    const std::string native = win32::ToDriveForm(file);
    win32::HANDLE writer = win32::CreateFileA(native.c_str(), win32::GENERIC_WRITE, 0, nullptr,
                                              win32::OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, win32::InvalidHandleValue());
    // The parent is already closed, so these two are the last users of the native file. The writer
    // opens after both are gone.
    ASSERT_EQ(fileSystem->Close(&view), 0);
    ASSERT_EQ(fileSystem->Close(&inner), 0);
    writer = win32::CreateFileA(native.c_str(), win32::GENERIC_WRITE, 0, nullptr, win32::OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(writer, win32::InvalidHandleValue());
    win32::CloseHandle(writer);
}

TEST_F(CFileSystemTest, BadViewsAreRefused) {
    // Three records: two for the parents and one for a view. The single good view at the end
    // succeeds only if the refused ones have all given theirs back.
    CFileSystem* fileSystem = StartWithData(kHdd, 3);
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 300);
    WriteFile("g.bin", 300);
    std::uint64_t reader = 0;
    std::uint64_t both = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &reader, false), 0);
    ASSERT_EQ(
        fileSystem->Open("DATA:/g.bin", zuno::kFileAccessRead | zuno::kFileAccessWrite, 2, &both, false), 0);
    struct SCase {
        const char* what;
        bool onBoth;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint32_t flags;
        std::int32_t answer;
    };
    // The ranges are measured against 300 bytes: 250 + 51 is one too many, and an offset of 300 is
    // refused even with size 0. In the last row 10 + (2^64 - 6) wraps around to 4, so a plain
    // comparison of the sum would let it through.
    const SCase cases[] = {
        {"parent read and write", true, 0, 10, kRead, zuno::kFileErrorNotReadable},
        {"write view", false, 0, 10, zuno::kFileAccessWrite, zuno::kFileErrorNotWritable},
        {"read and write view", false, 0, 10, 3, zuno::kFileErrorNotWritable},
        {"no access", false, 0, 10, 0, zuno::kFileErrorInvalidArgument},
        {"offset at the end", false, 300, 0, kRead, zuno::kFileErrorInvalidArgument},
        {"range past the end", false, 250, 51, kRead, zuno::kFileErrorInvalidArgument},
        {"range wrapping around", false, 10, ~std::uint64_t{0} - 5, kRead, zuno::kFileErrorInvalidArgument},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t view = 0;
        EXPECT_EQ(fileSystem->OpenView(c.onBoth ? both : reader, c.offset, c.size, c.flags, 2, &view),
                  c.answer);
        EXPECT_EQ(view, 0u);
    }
    std::uint64_t view = 0;
    // Ends exactly at 300, and the create flag beside read access does no harm.
    ASSERT_EQ(fileSystem->OpenView(reader, 250, 50, kRead | zuno::kFileCreate, 2, &view), 0);
    std::uint64_t another = 0;
    EXPECT_EQ(fileSystem->OpenView(reader, 0, 1, kRead, 2, &another), zuno::kFileErrorNoFreeRecord);
    // With no record left, the missing output is still what gets reported, so it is checked first.
    EXPECT_EQ(fileSystem->OpenView(reader, 0, 1, kRead, 2, nullptr), zuno::kFileErrorInvalidArgument);
}

TEST_F(CFileSystemTest, OpenWithoutWaitIsBusyUntilWaitReportsOpen) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("block.bin", 10);
    WriteFile("f.bin", 10);
    // The device is held inside a read of another file, so the open stays queued.
    CGate gate;
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&gate](win32::ULONGLONG, win32::DWORD) { gate.ArriveAndWait(); };
    Hook("block.bin", hooks);
    std::uint64_t blocker = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/block.bin", kRead, 2, &blocker, false), 0);
    std::uint8_t blockBuffer[10];
    ASSERT_EQ(fileSystem->Read(blocker, blockBuffer, 10, nullptr, true), 0);
    ASSERT_TRUE(gate.WaitForArrivals(1));

    std::uint64_t handle = 0;
    // With the last argument true, Open returns at once with a handle while the request waits
    // behind the held read. Its outcome is learned from Wait.
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &handle, true), 0);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateOpening);
    std::uint8_t buffer[10] = {};
    // Until the open is done the handle answers busy, even to Seek, which would not need the
    // device.
    EXPECT_EQ(fileSystem->Read(handle, buffer, 10, nullptr, false), zuno::kFileErrorBusy);
    EXPECT_EQ(fileSystem->Seek(handle, 0, 0, nullptr), zuno::kFileErrorBusy);
    std::uint64_t copy = handle;
    EXPECT_EQ(fileSystem->Close(&copy), zuno::kFileErrorBusy);
    // The blocker's read has not delivered a byte yet, but its position already stands at the end:
    // it moves when the read is queued, not when it completes.
    EXPECT_EQ(fileSystem->Tell(blocker), 10u);

    gate.Open();
    std::int32_t state = 0;
    ASSERT_EQ(fileSystem->Wait(handle, &state), 0);
    EXPECT_EQ(state, zuno::kFileStateOpen);
    std::uint64_t count = 0;
    ASSERT_EQ(fileSystem->Read(handle, buffer, 10, &count, false), 0);
    EXPECT_EQ(count, 10u);
    EXPECT_TRUE(MatchesPattern(buffer, 0, 10));
    // The blocker's read was started without waiting, so its buffer may be looked at only after
    // this.
    ASSERT_EQ(fileSystem->Wait(blocker, &state), 0);
    EXPECT_EQ(state, zuno::kFileStateOpen);
    EXPECT_TRUE(MatchesPattern(blockBuffer, 0, 10));
}

TEST_F(CFileSystemTest, FailedOpenWithoutWaitStaysFailedUntilClosed) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    std::uint64_t handle = 0;
    // The file does not exist, yet the call succeeds: it only queues the open, and the failure
    // shows later in the handle's state.
    ASSERT_EQ(fileSystem->Open("DATA:/missing.bin", kRead, 2, &handle, true), 0);
    std::int32_t state = 0;
    // Wait answers whether the waiting worked; what became of the request is in state.
    ASSERT_EQ(fileSystem->Wait(handle, &state), 0);
    EXPECT_EQ(state, zuno::kFileStateFailed);
    std::uint8_t byte = 0;
    // The handle keeps the error of its open and answers it to later calls. Its record stays in
    // use until Close, which works on a failed handle too.
    EXPECT_EQ(fileSystem->Read(handle, &byte, 1, nullptr, false), zuno::kFileErrorNative);
    EXPECT_EQ(fileSystem->Cancel(handle), zuno::kFileErrorNothingToCancel);
    EXPECT_EQ(fileSystem->Close(&handle), 0);
    EXPECT_EQ(handle, 0u);
}

TEST_F(CFileSystemTest, CloseWhileReadingIsBusyAndForceCloseEndsIt) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    // 2097152 bytes, more than one chunk, so the transfer is still unfinished when its first read
    // is held.
    const std::string file = WriteFile("f.bin", 2 << 20);
    CGate gate;
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&gate](win32::ULONGLONG, win32::DWORD) { gate.ArriveAndWait(); };
    Hook("f.bin", hooks);
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &handle, false), 0);
    std::vector<std::uint8_t> buffer(2 << 20);
    ASSERT_EQ(fileSystem->Read(handle, buffer.data(), buffer.size(), nullptr, true), 0);
    ASSERT_TRUE(gate.WaitForArrivals(1));

    // Close may clear the variable it gets, so it is tried on a copy. A busy handle must come back
    // unchanged.
    std::uint64_t copy = handle;
    EXPECT_EQ(fileSystem->Close(&copy), zuno::kFileErrorBusy);
    EXPECT_EQ(copy, handle);
    std::int32_t answer = -99;
    // ForceClose waits for the device to leave the request, which takes the gate being opened, so
    // it needs a thread of its own.
    std::thread closer([&] { answer = fileSystem->ForceClose(handle); });
    // The forced close must be waiting before the gate opens; otherwise the read could finish
    // first and there would be nothing left to break off.
    ASSERT_TRUE(WaitForWaiterOn(fileSystem, handle));
    gate.Open();
    closer.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateIdle);
    // ForceClose takes the handle by value and cannot clear the caller's variables. What makes
    // them useless is that the record no longer accepts them.
    EXPECT_EQ(fileSystem->Close(&copy), zuno::kFileErrorBadHandle);

    // A writer that shares nothing can open the file only after the reader's native handle is
    // gone, so this shows that it was really closed.
    win32::HANDLE writer = win32::CreateFileA(win32::ToDriveForm(file).c_str(), win32::GENERIC_WRITE, 0,
                                              nullptr, win32::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, win32::InvalidHandleValue());
    win32::CloseHandle(writer);
}

TEST_F(CFileSystemTest, CancelledQueuedReadFailsUntilClearError) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("block.bin", 10);
    WriteFile("f.bin", 100);
    CGate gate;
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&gate](win32::ULONGLONG, win32::DWORD) { gate.ArriveAndWait(); };
    Hook("block.bin", hooks);
    std::uint64_t blocker = 0;
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/block.bin", kRead, 2, &blocker, false), 0);
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 2, &handle, false), 0);
    std::uint8_t blockBuffer[10];
    // Keeps the device busy, so that the read of f.bin below stays in the queue and is cancelled
    // before it begins.
    ASSERT_EQ(fileSystem->Read(blocker, blockBuffer, 10, nullptr, true), 0);
    ASSERT_TRUE(gate.WaitForArrivals(1));

    std::uint8_t buffer[100] = {};
    ASSERT_EQ(fileSystem->Read(handle, buffer, 100, nullptr, true), 0);
    EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateReading);
    // Counted as if the 100 bytes had been read already; the cancel has to take this back, as the
    // position of 0 further down shows.
    EXPECT_EQ(fileSystem->Tell(handle), 100u);
    std::int32_t answer = -99;
    std::thread canceller([&] { answer = fileSystem->Cancel(handle); });
    // Opening the gate before the cancel waits on the request could let the queued read complete.
    ASSERT_TRUE(WaitForWaiterOn(fileSystem, handle));
    gate.Open();
    canceller.join();
    EXPECT_EQ(answer, 0);

    EXPECT_EQ(fileSystem->GetState(handle), zuno::kFileStateFailed);
    EXPECT_EQ(fileSystem->Tell(handle), 0u);
    EXPECT_EQ(fileSystem->Read(handle, buffer, 100, nullptr, false), zuno::kFileErrorCancelled);
    // Neither a read nor a seek wears the error off: the same answer comes each time until
    // ClearError. Only then does the read work, from position 0.
    EXPECT_EQ(fileSystem->Seek(handle, 0, 0, nullptr), zuno::kFileErrorCancelled);
    EXPECT_EQ(fileSystem->Read(handle, buffer, 100, nullptr, false), zuno::kFileErrorCancelled);
    ASSERT_EQ(fileSystem->ClearError(handle), 0);
    std::uint64_t count = 0;
    ASSERT_EQ(fileSystem->Read(handle, buffer, 100, &count, false), 0);
    EXPECT_EQ(count, 100u);
    EXPECT_TRUE(MatchesPattern(buffer, 0, 100));
}

TEST_F(CFileSystemTest, PriorityIsKeptPerHandle) {
    CFileSystem* fileSystem = StartWithData();
    ASSERT_NE(fileSystem, nullptr);
    WriteFile("f.bin", 10);
    std::uint64_t handle = 0;
    ASSERT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 6, &handle, false), 0);
    EXPECT_EQ(fileSystem->GetPriority(handle), 6);
    EXPECT_EQ(fileSystem->SetPriority(handle, 0), 0);
    EXPECT_EQ(fileSystem->GetPriority(handle), 0);
    // Priorities run from 0 to 7. The values just outside are refused and leave the stored one
    // alone.
    EXPECT_EQ(fileSystem->SetPriority(handle, 8), zuno::kFileErrorInvalidArgument);
    EXPECT_EQ(fileSystem->SetPriority(handle, -1), zuno::kFileErrorInvalidArgument);
    EXPECT_EQ(fileSystem->GetPriority(handle), 0);
    std::uint64_t other = 0;
    // A device has no queue for this priority: the request is refused.
    EXPECT_EQ(fileSystem->Open("DATA:/f.bin", kRead, 9, &other, false), zuno::kFileErrorFailed);
}

}  // namespace
