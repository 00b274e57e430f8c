/*
 * Exercises the Win32-style file functions against real files in a temporary folder. The Files
 * fixture opens files by their game-style path, while the folder's Host, Write and Read reach the
 * same files directly, so results can be compared with what is on disk. Most checks pair a return
 * value with GetLastError, which is why the last error is often reset just before a call. The
 * FileHooks tests at the end register hooks for one path to make opens, reads, writes and moves
 * fail, come up short or wait; the fixture clears the hooks after each test.
 */
#include "platform/win32/win32_file.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/win32/win32_kernel.h"
#include "tests/platform/win32/temp_folder.h"

namespace {

using namespace win32;
using win32_test::CCurrentDirectory;
using win32_test::CTempFolder;

// Byte i is (i * 7 + 3) modulo 256: 3, 10, 17 and so on, with byte 36 being 255 and byte 37
// wrapping to 6. Within any 256 bytes no value repeats, so a read from a slightly wrong offset
// shows up in a comparison.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

class Files : public ::testing::Test {
protected:
    // Hooks are set through free functions and not on the fixture, so they would carry over into
    // the next test if left in place.
    void TearDown() override { ResetFileHooksForTest(); }

    HANDLE Open(const std::string& relative, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileA(folder.Game(relative).c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // Shares reading only. While such a handle is open, deleting, moving or replacing the file is
    // expected to fail with a sharing violation, which several tests rely on.
    HANDLE OpenForReading(const std::string& relative) {
        return Open(relative, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    }

    // A positioned read: TRUE/FALSE, the bytes that arrived, and the last error.
    struct SRead {
        BOOL ok;
        std::string bytes;
        DWORD error;
    };
    // The 64-bit offset is split into the two halves of OVERLAPPED; 0x100000005 becomes Offset 5
    // and OffsetHigh 1. The error is saved right after the read, before another call can change
    // it, and the buffer is cut to the count that arrived.
    static SRead ReadAt(HANDLE file, ULONGLONG offset, DWORD size) {
        std::string bytes(size, '\0');
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        SetLastError(ERROR_SUCCESS);
        const BOOL ok = ReadFile(file, bytes.data(), size, &got, &at);
        const DWORD error = GetLastError();
        bytes.resize(got);
        return {ok, bytes, error};
    }

    CTempFolder folder;
};

// The size is what the file must have on disk afterwards: 10 when the original digits survive, 0
// when the file was made new or truncated. It is not looked at when the file neither existed nor
// was opened.
struct SDispositionCase {
    DWORD disposition;
    bool existsBefore;
    BOOL opens;
    DWORD lastError;
    std::size_t sizeAfter;
};

TEST_F(Files, EachDispositionCreatesTruncatesOrFailsAsDocumented) {
    // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still set
    // ERROR_ALREADY_EXISTS, so the last error alone does not tell failure from success.
    const SDispositionCase cases[] = {
        {CREATE_NEW, false, TRUE, ERROR_SUCCESS, 0},
        {CREATE_NEW, true, FALSE, ERROR_FILE_EXISTS, 10},
        {CREATE_ALWAYS, false, TRUE, ERROR_SUCCESS, 0},
        {CREATE_ALWAYS, true, TRUE, ERROR_ALREADY_EXISTS, 0},
        {OPEN_EXISTING, false, FALSE, ERROR_FILE_NOT_FOUND, 0},
        {OPEN_EXISTING, true, TRUE, ERROR_SUCCESS, 10},
        {OPEN_ALWAYS, false, TRUE, ERROR_SUCCESS, 0},
        {OPEN_ALWAYS, true, TRUE, ERROR_ALREADY_EXISTS, 10},
        {TRUNCATE_EXISTING, false, FALSE, ERROR_FILE_NOT_FOUND, 0},
        {TRUNCATE_EXISTING, true, TRUE, ERROR_SUCCESS, 0},
    };
    int index = 0;
    for (const SDispositionCase& c : cases) {
        // A fresh name for each row keeps the file left by one row from changing the next.
        const std::string name = "case" + std::to_string(index++) + ".bin";
        if (c.existsBefore) folder.Write(name, "0123456789");
        // No row expects this value, so a successful open must itself set ERROR_SUCCESS to pass.
        SetLastError(0xDEAD);
        const HANDLE file = Open(name, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(GetLastError(), c.lastError)
            << "disposition " << c.disposition << " exists " << c.existsBefore;
        EXPECT_EQ(file != InvalidHandleValue(), c.opens != FALSE) << "disposition " << c.disposition;
        if (file != InvalidHandleValue()) {
            LARGE_INTEGER size{};
            EXPECT_EQ(GetFileSizeEx(file, &size), TRUE);
            EXPECT_EQ(static_cast<std::size_t>(size.QuadPart), c.sizeAfter)
                << "disposition " << c.disposition;
            EXPECT_EQ(CloseHandle(file), TRUE);
        }
        struct stat info {};
        // A refused open must leave an existing file as it was and must not create a missing one.
        if (c.existsBefore || c.opens) {
            ASSERT_EQ(::stat(folder.Host(name).c_str(), &info), 0);
            EXPECT_EQ(static_cast<std::size_t>(info.st_size), c.sizeAfter);
        } else {
            EXPECT_NE(::stat(folder.Host(name).c_str(), &info), 0);
        }
    }
}

TEST_F(Files, OpensWhateverTheCaseOnDisk) {
    folder.Write("LinkData_DX9/linkdata_eu_os_euna.a", Pattern(64));
    // Both the folder and the file are spelled differently from the disk, and the separator is a
    // backslash; the contents prove that the right file was found.
    const HANDLE file = OpenForReading("LINKDATA_DX9\\LINKDATA_EU_OS_EUNA.A");
    ASSERT_NE(file, InvalidHandleValue());
    EXPECT_EQ(ReadAt(file, 0, 64).bytes, Pattern(64));
    CloseHandle(file);
}

// Each operation's failures, with the numbers the game and its file system test.
TEST_F(Files, ErrorNumbersPerOperation) {
    folder.Write("data/plain.bin", "abc");
    folder.MakeFolder("data/folder");
    const std::string plain = folder.Game("data\\plain.bin");
    const std::string missing = folder.Game("data\\missing.bin");
    const std::string missingFolder = folder.Game("nowhere\\x.bin");
    const std::string folderPath = folder.Game("data\\folder");

    struct SErrorCase {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    };
    // Stays open through the whole table. It shares reading only, which the further GENERIC_READ
    // opens can live with, but it is the reason that deleting the file gives
    // ERROR_SHARING_VIOLATION.
    const HANDLE readOnly = OpenForReading("data\\plain.bin");
    const HANDLE writeOnly =
        Open("data\\other.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
    ASSERT_NE(readOnly, InvalidHandleValue());
    ASSERT_NE(writeOnly, InvalidHandleValue());
    const auto opens = [](const std::string& path, DWORD access, DWORD disposition) {
        // Captures copies, because the returned function runs later, in the loop below, when the
        // path argument may be long gone.
        return [path, access, disposition] {
            const HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == InvalidHandleValue()) return FALSE;
            // Should an open succeed against expectation, the handle is closed so that it cannot
            // disturb the rows after it.
            CloseHandle(file);
            return TRUE;
        };
    };
    char buffer[8];
    DWORD count = 0;
    WIN32_FIND_DATAA found{};
    // Each call must return FALSE. A missing last component gives ERROR_FILE_NOT_FOUND and a
    // missing folder before it gives ERROR_PATH_NOT_FOUND, the same split for opening, deleting
    // and searching.
    const std::vector<SErrorCase> cases = {
        {"open missing", opens(missing, GENERIC_READ, OPEN_EXISTING), ERROR_FILE_NOT_FOUND},
        {"open in a missing folder", opens(missingFolder, GENERIC_READ, OPEN_ALWAYS), ERROR_PATH_NOT_FOUND},
        {"open a folder", opens(folderPath, GENERIC_READ, OPEN_EXISTING), ERROR_ACCESS_DENIED},
        {"open with a bad disposition", opens(plain, GENERIC_READ, 0), ERROR_INVALID_PARAMETER},
        {"truncate without write access", opens(plain, GENERIC_READ, TRUNCATE_EXISTING),
         ERROR_INVALID_PARAMETER},
        {"open a control character", opens(folder.Game("a\x01.bin"), GENERIC_READ, OPEN_ALWAYS),
         ERROR_INVALID_NAME},
        {"read a write-only handle", [&] { return ReadFile(writeOnly, buffer, 1, &count, nullptr); },
         ERROR_ACCESS_DENIED},
        {"write a read-only handle", [&] { return WriteFile(readOnly, "x", 1, &count, nullptr); },
         ERROR_ACCESS_DENIED},
        {"read without a count", [&] { return ReadFile(readOnly, buffer, 1, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"read into no buffer", [&] { return ReadFile(readOnly, nullptr, 1, &count, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"read a null handle", [&] { return ReadFile(nullptr, buffer, 1, &count, nullptr); },
         ERROR_INVALID_HANDLE},
        {"read the invalid handle",
         [&] { return ReadFile(InvalidHandleValue(), buffer, 1, &count, nullptr); }, ERROR_INVALID_HANDLE},
        {"size of a search handle",
         [&] {
             const HANDLE search = FindFirstFileA(folder.Game("data\\*").c_str(), &found);
             LARGE_INTEGER size{};
             const BOOL ok = GetFileSizeEx(search, &size);
             // The search handle is real but of the wrong kind. Its error is kept across FindClose
             // and put back, since the loop reads the last error only after this function returns.
             const DWORD error = GetLastError();
             FindClose(search);
             SetLastError(error);
             return ok;
         },
         ERROR_INVALID_HANDLE},
        {"delete missing", [&] { return DeleteFileA(missing.c_str()); }, ERROR_FILE_NOT_FOUND},
        {"delete in a missing folder", [&] { return DeleteFileA(missingFolder.c_str()); },
         ERROR_PATH_NOT_FOUND},
        {"delete a folder", [&] { return DeleteFileA(folderPath.c_str()); }, ERROR_ACCESS_DENIED},
        {"delete a file open without delete sharing", [&] { return DeleteFileA(plain.c_str()); },
         ERROR_SHARING_VIOLATION},
        {"create an existing folder", [&] { return CreateDirectoryA(folderPath.c_str(), nullptr); },
         ERROR_ALREADY_EXISTS},
        {"create a folder in a missing folder",
         [&] { return CreateDirectoryA(missingFolder.c_str(), nullptr); }, ERROR_PATH_NOT_FOUND},
        {"search without a match",
         [&] {
             return FindFirstFileA(folder.Game("data\\*.none").c_str(), &found) != InvalidHandleValue()
                        ? TRUE
                        : FALSE;
         },
         ERROR_FILE_NOT_FOUND},
        {"search a missing folder",
         [&] {
             return FindFirstFileA(folder.Game("nowhere\\*").c_str(), &found) != InvalidHandleValue() ? TRUE
                                                                                                      : FALSE;
         },
         ERROR_PATH_NOT_FOUND},
        {"close a file handle as a search", [&] { return FindClose(readOnly); }, ERROR_INVALID_HANDLE},
    };
    for (const SErrorCase& c : cases) {
        // Without the reset, a number left by the row before could pass for this row's own.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.call(), FALSE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Both handles go before the delete below; its success shows that the earlier refusal came
    // from the open handle and not from the file.
    EXPECT_EQ(CloseHandle(readOnly), TRUE);
    EXPECT_EQ(CloseHandle(writeOnly), TRUE);
    EXPECT_EQ(DeleteFileA(plain.c_str()), TRUE) << "deletable once the last handle is closed";
}

TEST_F(Files, SharingBetweenHandlesFollowsBothShareModes) {
    struct SShareCase {
        DWORD firstAccess;
        DWORD firstShare;
        DWORD secondAccess;
        DWORD secondShare;
        bool secondOpens;
    };
    // The second open must pass both ways: the first share mode has to admit the second access,
    // and the second share mode the first access. In the fourth row the first handle admits the
    // writer, but the writer shares nothing while the first handle still reads, so it is refused.
    const SShareCase cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, 0, false},
        {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_WRITE, true},
        // Opens that move no data take no part in sharing.
        {GENERIC_WRITE, 0, 0, 0, true},
        {0, 0, GENERIC_READ | GENERIC_WRITE, 0, true},
    };
    folder.Write("shared.bin", "shared");
    for (const SShareCase& c : cases) {
        const HANDLE first = Open("shared.bin", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, InvalidHandleValue());
        SetLastError(ERROR_SUCCESS);
        // Another spelling of the same name, so sharing has to follow the file and not the text of
        // the path.
        const HANDLE second = Open("SHARED.BIN", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != InvalidHandleValue(), c.secondOpens)
            << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (second != InvalidHandleValue()) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        CloseHandle(first);
        // Repeats the second open with nothing else open; it must work in every row, also where it
        // was just refused.
        const HANDLE again = Open("shared.bin", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_NE(again, InvalidHandleValue()) << "the first handle's share mode ends with it";
        CloseHandle(again);
    }
}

TEST_F(Files, PositionedAndSequentialTransfers) {
    const std::string bytes = Pattern(1000);
    const HANDLE file = Open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, InvalidHandleValue());
    DWORD count = 0;
    ASSERT_EQ(WriteFile(file, bytes.data(), 1000, &count, nullptr), TRUE);
    EXPECT_EQ(count, 1000u);

    SRead read = ReadAt(file, 100, 50);
    EXPECT_EQ(read.ok, TRUE);
    EXPECT_EQ(read.bytes, bytes.substr(100, 50));

    // A positioned read leaves the file pointer after its bytes: a plain read goes on from there.
    char next[10];
    ASSERT_EQ(ReadFile(file, next, 10, &count, nullptr), TRUE);
    EXPECT_EQ(std::string(next, count), bytes.substr(150, 10));

    // Only 10 bytes are left from 990 on. A read that crosses the end gives those and still
    // returns TRUE.
    read = ReadAt(file, 990, 50);
    EXPECT_EQ(read.ok, TRUE);
    EXPECT_EQ(read.bytes, bytes.substr(990));
    // The pointer is now at the end: a plain read answers TRUE with nothing, a positioned one EOF.
    ASSERT_EQ(ReadFile(file, next, 10, &count, nullptr), TRUE);
    EXPECT_EQ(count, 0u);
    // Offset 1000 is exactly the size, the first position with nothing to read. Further on, a read
    // of zero bytes succeeds even far past the end.
    read = ReadAt(file, 1000, 1);
    EXPECT_EQ(read.ok, FALSE);
    EXPECT_EQ(read.error, ERROR_HANDLE_EOF);
    EXPECT_EQ(ReadAt(file, 5000, 1).error, ERROR_HANDLE_EOF);
    EXPECT_EQ(ReadAt(file, 5000, 0).ok, TRUE);

    // A positioned write past the end extends the file with zeros between.
    OVERLAPPED at{};
    // The data ends at 1000, so bytes 1000 to 1099 become zeros, "tail" takes 1100 to 1103 and the
    // size becomes 1104.
    at.Offset = 1100;
    ASSERT_EQ(WriteFile(file, "tail", 4, &count, &at), TRUE);
    // The number of bytes moved is also reported in the OVERLAPPED structure.
    EXPECT_EQ(at.InternalHigh, 4u);
    LARGE_INTEGER size{};
    ASSERT_EQ(GetFileSizeEx(file, &size), TRUE);
    EXPECT_EQ(size.QuadPart, 1104);
    EXPECT_EQ(ReadAt(file, 1000, 104).bytes, std::string(100, '\0') + "tail");
    EXPECT_EQ(CloseHandle(file), TRUE);
    EXPECT_EQ(folder.Read("data.bin"), bytes + std::string(100, '\0') + "tail");

    SetLastError(ERROR_SUCCESS);
    // Uses the handle after its close on purpose: the old value must be recognised as no longer
    // valid.
    EXPECT_EQ(ReadFile(file, next, 1, &count, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "a closed handle";
}

TEST_F(Files, FileTimesAreTheHostsInFileTimeUnitsAndSplitCorrectly) {
    folder.Write("timed.bin", "t");
    struct stat info {};
    ASSERT_EQ(::stat(folder.Host("timed.bin").c_str(), &info), 0);
    const HANDLE file = OpenForReading("timed.bin");
    ASSERT_NE(file, InvalidHandleValue());
    FILETIME created{}, accessed{}, written{};
    ASSERT_EQ(GetFileTime(file, &created, &accessed, &written), TRUE);
    // Each of the three results is optional, even all at once.
    ASSERT_EQ(GetFileTime(file, nullptr, nullptr, nullptr), TRUE);
    CloseHandle(file);
    const auto ticks = [](const FILETIME& t) {
        return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    };
    // File times count units of 100 nanoseconds from the year 1601. The host counts seconds from
    // 1970, so the 11644473600 seconds between the two are added, the sum is multiplied by
    // 10000000, and the nanoseconds are divided by 100.
    const ULONGLONG expected = (static_cast<ULONGLONG>(info.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                               static_cast<ULONGLONG>(info.st_mtim.tv_nsec) / 100;
    EXPECT_EQ(ticks(written), expected);
    EXPECT_LE(ticks(created), ticks(written));

    struct SSplitCase {
        ULONGLONG ticks;
        SYSTEMTIME split;
    };
    // The fields run year, month, weekday, day, with Sunday as 0. The rows are the zero point, a
    // Saturday in 2000, a leap day with 7890000 ticks giving 789 milliseconds, and the last second
    // of February 2100, a year without a leap day.
    const SSplitCase cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {125911584000000000ull, {2000, 1, 6, 1, 0, 0, 0, 0}},
        {(1709210096ull + 11644473600ull) * 10000000ull + 7890000ull, {2024, 2, 4, 29, 12, 34, 56, 789}},
        {(4107542399ull + 11644473600ull) * 10000000ull, {2100, 2, 0, 28, 23, 59, 59, 0}},
    };
    for (const SSplitCase& c : cases) {
        const FILETIME time{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
        SYSTEMTIME split{};
        ASSERT_EQ(FileTimeToSystemTime(&time, &split), TRUE);
        EXPECT_EQ(split.wYear, c.split.wYear) << c.ticks;
        EXPECT_EQ(split.wMonth, c.split.wMonth) << c.ticks;
        EXPECT_EQ(split.wDayOfWeek, c.split.wDayOfWeek) << c.ticks;
        EXPECT_EQ(split.wDay, c.split.wDay) << c.ticks;
        EXPECT_EQ(split.wHour, c.split.wHour) << c.ticks;
        EXPECT_EQ(split.wMinute, c.split.wMinute) << c.ticks;
        EXPECT_EQ(split.wSecond, c.split.wSecond) << c.ticks;
        EXPECT_EQ(split.wMilliseconds, c.split.wMilliseconds) << c.ticks;
    }
    // The top bit of the 64-bit time is set, which would be negative as a signed number; such a
    // time is refused.
    const FILETIME tooLate{0, 0x80000000u};
    SYSTEMTIME split{};
    EXPECT_EQ(FileTimeToSystemTime(&tooLate, &split), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, LocalFileTimeFollowsTheTimeZone) {
    const char* previous = std::getenv("TZ");
    // Copied at once, because the text behind the pointer may go when the variable is set below.
    const std::string saved = previous != nullptr ? previous : "";
    // One hour east of UTC, no daylight saving.
    ::setenv("TZ", "XXX-1", 1);
    const ULONGLONG utcTicks = 125911584000000000ull;
    const FILETIME utc{static_cast<DWORD>(utcTicks), static_cast<DWORD>(utcTicks >> 32)};
    FILETIME local{};
    ASSERT_EQ(FileTimeToLocalFileTime(&utc, &local), TRUE);
    // One hour is 3600 seconds of 10000000 ticks, so local time is 36000000000 ticks ahead.
    EXPECT_EQ((ULONGLONG{local.dwHighDateTime} << 32) | local.dwLowDateTime, utcTicks + 36000000000ull);
    // An unset variable is removed again and not set to an empty text, which is a different state.
    if (previous != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

TEST_F(Files, ListingMatchesPatternsIgnoringCaseInNameOrder) {
    folder.Write("saves/b.dat", "bb");
    folder.Write("saves/A.dat", "a");
    folder.Write("saves/c.txt", "ccc");
    folder.MakeFolder("saves/Sub");

    // Returns name and size pairs in the order found, with size 0 for folders. An unsuccessful
    // first search gives an empty list; otherwise the walk must end with ERROR_NO_MORE_FILES.
    const auto list = [&](const std::string& pattern) {
        std::vector<std::pair<std::string, DWORD>> names;
        WIN32_FIND_DATAA data{};
        const HANDLE search = FindFirstFileA(folder.Game(pattern).c_str(), &data);
        if (search == InvalidHandleValue()) return names;
        // FindFirstFileA has already filled in the first match, so it is recorded before the next
        // one is asked for.
        do {
            names.emplace_back(data.cFileName,
                               data.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY ? 0 : data.nFileSizeLow);
        } while (FindNextFileA(search, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_EQ(FindClose(search), TRUE);
        return names;
    };
    using SNames = std::vector<std::pair<std::string, DWORD>>;
    EXPECT_EQ(list("SAVES\\*.DAT"), (SNames{{"A.dat", 1}, {"b.dat", 2}}));
    EXPECT_EQ(list("saves\\?.txt"), (SNames{{"c.txt", 3}}));
    // "*.*" also matches names without a dot, such as Sub, and lists the two dot entries. Sub
    // comes last because case is ignored in the order; by plain byte values its capital S would
    // put it before b.dat.
    EXPECT_EQ(list("saves\\*.*"),
              (SNames{{".", 0}, {"..", 0}, {"A.dat", 1}, {"b.dat", 2}, {"c.txt", 3}, {"Sub", 0}}));
    EXPECT_EQ(list("saves\\B.DAT"), (SNames{{"b.dat", 2}}));
    EXPECT_EQ(list("saves\\*b*"), (SNames{{"b.dat", 2}, {"Sub", 0}}));

    WIN32_FIND_DATAA data{};
    // A folder's name without a wildcard finds the folder itself and not what is in it.
    const HANDLE search = FindFirstFileA(folder.Game("saves\\sub").c_str(), &data);
    ASSERT_NE(search, InvalidHandleValue());
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(search);
}

TEST_F(Files, AttributesFoldersAndDeletion) {
    folder.Write("Saves/VH9WIN0000.dat", "save");
    EXPECT_EQ(GetFileAttributesA(folder.Game("saves\\vh9win0000.DAT").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA(folder.Game("SAVES").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    SetLastError(ERROR_SUCCESS);
    // As with opening, a missing file and a missing folder on the way to it are told apart by the
    // last error.
    EXPECT_EQ(GetFileAttributesA(folder.Game("saves\\none.dat").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(folder.Game("nothing\\none.dat").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // A folder made through another case of its parent lands inside the existing parent.
    ASSERT_EQ(CreateDirectoryA(folder.Game("saves\\Backup").c_str(), nullptr), TRUE);
    EXPECT_EQ(GetFileAttributesA(folder.Game("Saves\\Backup").c_str()), FILE_ATTRIBUTE_DIRECTORY);

    // The name is spelled unlike the one on disk; the lookup after it confirms that the real file
    // is gone.
    ASSERT_EQ(DeleteFileA(folder.Game("SAVES\\VH9WIN0000.DAT").c_str()), TRUE);
    EXPECT_EQ(GetFileAttributesA(folder.Game("saves\\vh9win0000.dat").c_str()), INVALID_FILE_ATTRIBUTES);

    // A file open with delete sharing may be deleted; the open handle still reads it.
    folder.Write("Saves/open.dat", "kept");
    const HANDLE file =
        Open("saves\\open.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_NE(file, InvalidHandleValue());
    EXPECT_EQ(DeleteFileA(folder.Game("saves\\open.dat").c_str()), TRUE);
    EXPECT_EQ(ReadAt(file, 0, 4).bytes, "kept");
    CloseHandle(file);
}

TEST_F(Files, MoveReplacesAtomicallyOnlyWhenAsked) {
    folder.Write("Saves/new.dat", "new");
    folder.Write("Saves/old.dat", "old");
    const std::string from = folder.Game("SAVES\\NEW.DAT");
    const std::string onto = folder.Game("saves\\old.dat");
    SetLastError(ERROR_SUCCESS);
    // With no flags an existing target is refused, and its contents must be untouched afterwards.
    EXPECT_EQ(MoveFileExA(from.c_str(), onto.c_str(), 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(folder.Read("Saves/old.dat"), "old");

    ASSERT_EQ(MoveFileExA(from.c_str(), onto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
              TRUE);
    EXPECT_EQ(folder.Read("Saves/old.dat"), "new");
    // After the replacement the source name must no longer exist, so this was a move and not a
    // copy.
    EXPECT_EQ(GetFileAttributesA(from.c_str()), INVALID_FILE_ATTRIBUTES);

    // A name that does not exist yet is made in the spelling given.
    ASSERT_EQ(MoveFileExA(onto.c_str(), folder.Game("saves\\Fresh.dat").c_str(), 0), TRUE);
    EXPECT_EQ(folder.Read("Saves/Fresh.dat"), "new");
}

TEST_F(Files, MoveRefusesBadNamesFoldersAndOpenFiles) {
    folder.Write("a.dat", "a");
    folder.Write("b.dat", "b");
    folder.MakeFolder("dir");
    struct SMoveCase {
        const char* from;
        const char* to;
        DWORD flags;
        DWORD error;
    };
    // In the first row b.dat exists, yet the error is about the flags: they are checked before the
    // target is. The last row shows that the replace flag does not extend to replacing a folder.
    const SMoveCase cases[] = {
        {"a.dat", "b.dat", 0x2, ERROR_INVALID_PARAMETER},
        {"none.dat", "c.dat", 0, ERROR_FILE_NOT_FOUND},
        {"none\\x.dat", "c.dat", 0, ERROR_PATH_NOT_FOUND},
        {"a.dat", "none\\c.dat", 0, ERROR_PATH_NOT_FOUND},
        {"dir", "c.dat", 0, ERROR_ACCESS_DENIED},
        {"a.dat", "dir", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
    };
    for (const SMoveCase& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(MoveFileExA(folder.Game(c.from).c_str(), folder.Game(c.to).c_str(), c.flags), FALSE)
            << c.from;
        EXPECT_EQ(GetLastError(), c.error) << c.from << " -> " << c.to;
    }

    // Holds first the source and then the target open without delete sharing; either one alone
    // must stop the move.
    for (const char* held : {"a.dat", "b.dat"}) {
        const HANDLE file = OpenForReading(held);
        ASSERT_NE(file, InvalidHandleValue());
        EXPECT_EQ(MoveFileExA(folder.Game("a.dat").c_str(), folder.Game("b.dat").c_str(),
                              MOVEFILE_REPLACE_EXISTING),
                  FALSE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << held;
        CloseHandle(file);
    }
    // After all the refused moves both files must still be there with their own contents.
    EXPECT_EQ(folder.Read("a.dat"), "a");
    EXPECT_EQ(folder.Read("b.dat"), "b");
}

TEST_F(Files, FlushNeedsAWritableHandle) {
    const HANDLE writer = Open("flushed.dat", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(writer, InvalidHandleValue());
    DWORD written = 0;
    ASSERT_EQ(WriteFile(writer, "data", 4, &written, nullptr), TRUE);
    EXPECT_EQ(FlushFileBuffers(writer), TRUE);
    CloseHandle(writer);
    EXPECT_EQ(folder.Read("flushed.dat"), "data");

    const HANDLE reader = OpenForReading("flushed.dat");
    // The handle is valid but has no write access, so the error is ERROR_ACCESS_DENIED; after the
    // close the same call gives ERROR_INVALID_HANDLE instead.
    EXPECT_EQ(FlushFileBuffers(reader), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
    EXPECT_EQ(FlushFileBuffers(reader), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Drives, DriveTypesOfRootsAndTheTestOverride) {
    struct SDriveCase {
        const char* root;
        UINT type;
    };
    // A null root counts as a fixed drive, and C: is accepted in either case and with either slash
    // or none. A path below the root is not a root, so it gets the same answer as the absent drive
    // D.
    const SDriveCase cases[] = {
        {nullptr, DRIVE_FIXED},
        {"C:\\", DRIVE_FIXED},
        {"c:", DRIVE_FIXED},
        {"C:/", DRIVE_FIXED},
        {"\\", DRIVE_FIXED},
        {"D:\\", DRIVE_NO_ROOT_DIR},
        {"C:\\data\\", DRIVE_NO_ROOT_DIR},
    };
    for (const SDriveCase& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "null");

    for (UINT type : {DRIVE_CDROM, DRIVE_REMOTE, DRIVE_REMOVABLE}) {
        SetDriveTypeForTest(type);
        EXPECT_EQ(GetDriveTypeA("C:\\"), type);
        EXPECT_EQ(GetDriveTypeA(nullptr), type);
        // The override changes the type of the drive that exists; it does not make other drives
        // appear.
        EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
    }
    // This test does not use the Files fixture, so it has to clear the override itself.
    ResetFileHooksForTest();
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
}

TEST_F(Files, CurrentDirectoryAndFullPathsInDriveForm) {
    folder.MakeFolder("Game Folder");
    CCurrentDirectory inside(folder.Host("Game Folder"));
    const std::string expected = folder.Game("Game Folder");

    char small[4];
    // When the buffer is too small, the result is the size needed, with room for the closing zero.
    // On success it is the length without it, hence the difference of one from the call with the
    // full buffer.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(small), small), expected.size() + 1);
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), expected.size() + 1);
    std::vector<char> buffer(MAX_PATH);
    ASSERT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer.data()), expected.size());
    EXPECT_EQ(std::string(buffer.data()), expected);

    char* filePart = nullptr;
    // No folder "sub" was made, so ".." must be resolved on the text alone. The file part then
    // points at the last component inside the buffer.
    const DWORD length = GetFullPathNameA("sub\\..\\LINKDATA.A", MAX_PATH, buffer.data(), &filePart);
    EXPECT_EQ(std::string(buffer.data(), length), expected + "\\LINKDATA.A");
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::string(filePart), "LINKDATA.A");
    EXPECT_EQ(GetFullPathNameA("a\x03", MAX_PATH, buffer.data(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(Files, WideNamesOpenAndResolveAsTheirUtf8Forms) {
    folder.MakeFolder("Musik");
    // The two escaped bytes are the UTF-8 form of the letter that the wide name below writes as a
    // single unit, U+00E4.
    folder.Write("Musik/B\xc3\xa4r.ogg", "wide");
    CCurrentDirectory inside(folder.Host("Musik"));
    const std::u16string name = u"B\u00e4R.OGG";

    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, InvalidHandleValue());
    EXPECT_EQ(ReadAt(file, 0, 4).bytes, "wide");
    CloseHandle(file);

    std::vector<WCHAR> buffer(MAX_PATH);
    WCHAR* filePart = nullptr;
    const DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, buffer.data(), &filePart);
    const std::string expected = folder.Game("Musik") + "\\";
    const std::u16string full(buffer.data(), length);
    // Lengths are counted in UTF-16 units, so the accented letter adds one here and not two as in
    // the name on disk.
    ASSERT_EQ(full.size(), expected.size() + name.size());
    // The result keeps the spelling that was passed in, capital R included, and not the one on
    // disk.
    EXPECT_EQ(full.substr(expected.size()), name);
    EXPECT_EQ(std::u16string(filePart), name);
    EXPECT_EQ(GetFullPathNameW(name.c_str(), 3, buffer.data(), nullptr), length + 1);

    // Half of a surrogate pair on its own has no UTF-8 form, so both wide functions must refuse
    // the name.
    const std::u16string loneSurrogate = {u'a', static_cast<WCHAR>(0xD800), u'b'};
    EXPECT_EQ(CreateFileW(loneSurrogate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              InvalidHandleValue());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(GetFullPathNameW(loneSurrogate.c_str(), MAX_PATH, buffer.data(), nullptr), 0u);

    EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
    SetDriveTypeForTest(DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeW(u"D:\\"), DRIVE_NO_ROOT_DIR);
}

// ---- Test hooks ----

class FileHooks : public Files {
protected:
    void SetUp() override { folder.Write("Archive.A", Pattern(1000)); }

    // Spelled unlike the file on disk, so the tests below also show that hooks find their file
    // whatever the case.
    std::string Path() const { return folder.Game("ARCHIVE.A"); }
};

TEST_F(FileHooks, OpenCanBeMadeToFail) {
    SFileHooksForTest hooks;
    hooks.openError = ERROR_ACCESS_DENIED;
    // A path that is not a valid name is reported by the return value, so a test cannot believe
    // that a hook is in place when it is not.
    EXPECT_FALSE(SetFileHooksForTest("bad\x01name", hooks));
    ASSERT_TRUE(SetFileHooksForTest(Path().c_str(), hooks));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenForReading("archive.a"), InvalidHandleValue());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    folder.Write("Other.A", "x");
    const HANDLE other = OpenForReading("other.a");
    EXPECT_NE(other, InvalidHandleValue()) << "other files are not hooked";
    CloseHandle(other);

    ResetFileHooksForTest();
    const HANDLE file = OpenForReading("archive.a");
    EXPECT_NE(file, InvalidHandleValue());
    CloseHandle(file);
}

TEST_F(FileHooks, ReadsFailOrComeUpShortFromAnOffset) {
    const HANDLE file = OpenForReading("Archive.A");
    ASSERT_NE(file, InvalidHandleValue());
    SFileHooksForTest hooks;
    // A read that touches byte 600 or beyond fails as a whole; one that stays below 600 delivers
    // only the bytes before 300.
    hooks.failReadsFrom = 600;
    hooks.readError = ERROR_READ_FAULT;
    hooks.shortReadsFrom = 300;
    // Set after the open: the open handle sees it at its next read.
    ASSERT_TRUE(SetFileHooksForTest(Path().c_str(), hooks));

    struct SHookedRead {
        ULONGLONG offset;
        DWORD size;
        BOOL ok;
        std::size_t delivered;
        DWORD error;
    };
    // From 200, 200 bytes are asked for and 100 arrive. From 500, 100 bytes end just before 600
    // and give TRUE with nothing, while 101 reach byte 600 and fail. The read of all 1000 bytes
    // fails too, so the failure goes before the shortening.
    const SHookedRead cases[] = {
        {0, 300, TRUE, 300, ERROR_SUCCESS},     {200, 200, TRUE, 100, ERROR_SUCCESS},
        {300, 100, TRUE, 0, ERROR_SUCCESS},     {500, 100, TRUE, 0, ERROR_SUCCESS},
        {500, 101, FALSE, 0, ERROR_READ_FAULT}, {600, 1, FALSE, 0, ERROR_READ_FAULT},
        {0, 1000, FALSE, 0, ERROR_READ_FAULT},
    };
    const std::string bytes = Pattern(1000);
    for (const SHookedRead& c : cases) {
        const SRead read = ReadAt(file, c.offset, c.size);
        EXPECT_EQ(read.ok, c.ok) << c.offset << "+" << c.size;
        EXPECT_EQ(read.bytes, bytes.substr(c.offset, c.delivered)) << c.offset << "+" << c.size;
        if (!c.ok) {
            EXPECT_EQ(read.error, c.error) << c.offset << "+" << c.size;
        }
    }
    CloseHandle(file);
}

TEST_F(FileHooks, ReadsCanBeDelayedObservedAndHeld) {
    std::vector<std::pair<ULONGLONG, DWORD>> seen;
    SFileHooksForTest hooks;
    hooks.readDelayMs = 20;
    hooks.beforeRead = [&seen](ULONGLONG offset, DWORD size) { seen.emplace_back(offset, size); };
    ASSERT_TRUE(SetFileHooksForTest(Path().c_str(), hooks));

    const HANDLE file = OpenForReading("archive.a");
    ASSERT_NE(file, InvalidHandleValue());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadAt(file, 0, 512).bytes.size(), 512u);
    EXPECT_EQ(ReadAt(file, 512, 488).bytes.size(), 488u);
    // Two reads at 20 milliseconds each give the lower bound of 40. No upper bound is tested,
    // since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(seen, (std::vector<std::pair<ULONGLONG, DWORD>>{{0, 512}, {512, 488}}));

    // A read held in the hook: the handle closed meanwhile still completes that read, from the same file.
    std::promise<void> entered;
    std::promise<void> release;
    // A shared future can be copied into the hook along with the lambda, which a plain future
    // could not.
    std::shared_future<void> released = release.get_future().share();
    // Starts from empty settings, so the delay and the recording from the first half no longer
    // apply.
    hooks = SFileHooksForTest{};
    hooks.beforeRead = [&entered, released](ULONGLONG, DWORD) {
        // A promise can be set only once, so this hook serves exactly one read; a second one would
        // throw.
        entered.set_value();
        // The wait has a limit, so a test that fails before the release does not leave the reader
        // stuck for good.
        released.wait_for(std::chrono::seconds(10));
    };
    ASSERT_TRUE(SetFileHooksForTest(Path().c_str(), hooks));
    std::atomic<bool> finished{false};
    SRead held{};
    std::thread reader([&] {
        held = ReadAt(file, 100, 50);
        finished = true;
    });
    // Closing the handle before the reader is inside the hook would test a read on a closed handle
    // instead of a read in progress.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(finished);
    EXPECT_EQ(CloseHandle(file), TRUE);
    release.set_value();
    reader.join();
    EXPECT_EQ(held.ok, TRUE);
    EXPECT_EQ(held.bytes, Pattern(1000).substr(100, 50));
}

TEST_F(FileHooks, WritesFlushesAndMovesCanBeMadeToFail) {
    const HANDLE file = Open("archive.a", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, InvalidHandleValue());
    SFileHooksForTest hooks;
    hooks.writeError = ERROR_DISK_FULL;
    hooks.moveError = ERROR_ACCESS_DENIED;
    ASSERT_TRUE(SetFileHooksForTest(Path().c_str(), hooks));
    // Starts at a value other than zero, so the check below proves that a failed write sets the
    // count to 0.
    DWORD written = 7;
    EXPECT_EQ(WriteFile(file, "x", 1, &written, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    // Flushing has no error setting of its own in this test; it reports the one given for writes.
    EXPECT_EQ(FlushFileBuffers(file), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // Closed before the moves, which would otherwise meet an open file with no sharing and could
    // fail for that reason.
    CloseHandle(file);

    // A move fails from the hooked file and onto it.
    folder.Write("other.a", "o");
    EXPECT_EQ(MoveFileExA(Path().c_str(), folder.Game("moved.a").c_str(), 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(MoveFileExA(folder.Game("other.a").c_str(), Path().c_str(), MOVEFILE_REPLACE_EXISTING), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Neither of the failed moves may have changed the hooked file.
    EXPECT_EQ(folder.Read("Archive.A"), Pattern(1000));

    ResetFileHooksForTest();
    // The same move that failed above now works, so only the hook had stopped it.
    EXPECT_EQ(MoveFileExA(folder.Game("other.a").c_str(), Path().c_str(), MOVEFILE_REPLACE_EXISTING), TRUE);
    EXPECT_EQ(folder.Read("Archive.A"), "o");
}

}  // namespace
