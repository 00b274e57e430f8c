// A running engine system with a file system over a fresh folder of test files, for the file-system,
// device and stream tests. Hooks and drive types set through the Win32 stand-in are dropped after
// each test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "engine/core/file_system_local.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_path.h"
#include "platform/win32/win32_sync.h"

namespace zuno_test {

// The byte at a position of every test file, so that any range can be checked.
inline std::uint8_t PatternByte(std::uint64_t position) {
    return static_cast<std::uint8_t>((position * 7) ^ (position >> 9));
}

inline std::size_t CountProcessThreads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A joined thread has returned from its routine but its system thread may take a moment more to go.
inline bool WaitForThreadCountAtMost(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountProcessThreads() > count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A gate a device thread can be held at from a file hook: the hook reports that it arrived and waits
// until the test opens the gate (bounded, so that a failing test cannot hang).
class CGate {
public:
    void ArriveAndWait() {
        std::unique_lock<std::mutex> guard(mutex);
        ++arrivals;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(10), [this] { return open; });
    }
    bool WaitForArrivals(int count) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return arrivals >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int arrivals = 0;
    bool open = false;
};

class CFileSystemTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kArenaSize = 4 << 20;
    static constexpr std::uint32_t kHdd = zuno::kSystemFlagHdd;
    static constexpr std::uint32_t kAllDevices =
        zuno::kSystemFlagDisc | zuno::kSystemFlagHdd | zuno::kSystemFlagNetwork;

    void SetUp() override {
        const char* home = std::getenv("VARNHOLT_HOME");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("fs_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        folder = std::filesystem::path(home != nullptr ? home : "/tmp") / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    void TearDown() override {
        while (zuno::CDX9System* system = zuno::CDX9System::GetSystem()) system->Release();
        win32::ResetFileHooksForTest();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Starts the system with a file system of these description words; null when that fails.
    zuno::CFileSystem* Start(std::uint32_t flags = kHdd, std::int32_t files = 8,
                             std::int32_t mountEntries = 2) {
        const zuno::S_SYSTEM_DESC description = {flags, files, mountEntries, 0, 0, 0, nullptr};
        openFiles = static_cast<std::size_t>(files);
        zuno::CDX9System* system = zuno::CDX9System::Create(arena.get(), &description, kArenaSize);
        return system != nullptr ? system->GetFileSystem() : nullptr;
    }

    // Starts a local-disk file system with "DATA:" over the test folder.
    zuno::CFileSystem* StartWithData(std::uint32_t flags = kHdd, std::int32_t files = 8) {
        zuno::CFileSystem* fileSystem = Start(flags, files);
        if (fileSystem != nullptr) {
            EXPECT_EQ(fileSystem->Mount(Source().c_str(), "DATA:"), 0);
        }
        return fileSystem;
    }

    // The test folder in drive form, as a mount source.
    std::string Source() const { return win32::ToDriveForm(folder.string()); }

    // Writes size pattern bytes as a file of the test folder and answers its host path.
    std::string WriteFile(const std::string& name, std::uint64_t size) {
        const std::filesystem::path path = folder / name;
        std::vector<char> bytes(size);
        for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternByte(i));
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Hooks the test folder's file.
    void Hook(const std::string& name, const win32::SFileHooksForTest& hooks) {
        ASSERT_TRUE(win32::SetFileHooksForTest((Source() + "\\" + name).c_str(), hooks));
    }

    // Blocks until a call on another thread waits for the handle's request (Cancel, ForceClose, Shutdown
    // and Wait all wait on the record's done event). The records lie where the file system lays them
    // out: its file entries 128 bytes behind the object, then the records.
    bool WaitForWaiterOn(zuno::CFileSystem* fileSystem, std::uint64_t handle) const {
        auto* records = reinterpret_cast<zuno::S_OPEN_FILE*>(reinterpret_cast<std::uint8_t*>(fileSystem) +
                                                             128 + sizeof(zuno::S_FILE_ENTRY) * openFiles);
        return win32::WaitForWaitersForTest(records[handle >> 5].doneEvent, 1, 10000) != win32::FALSE;
    }

    static bool MatchesPattern(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            if (bytes[i] != PatternByte(from + i)) return false;
        }
        return true;
    }

    std::filesystem::path folder;
    std::size_t openFiles = 0;
    std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[kArenaSize]};
};

}  // namespace zuno_test
