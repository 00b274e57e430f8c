/*
 * Tests a registry kept in a text file, registry.txt, in the folder that VARNHOLT_HOME names.
 * Setting a value below a key changes the process's own view at once; the file is written when
 * that key closes, or at process exit if it is still open. Reading starts from the file, and one
 * malformed line makes the whole registry read as empty until the next change rewrites it. The
 * fixture's helpers create keys, set and read DWORDs and handle the raw file, so tests can compare
 * both sides.
 */
#include "platform/win32/win32_registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/win32/win32_env.h"

namespace {

using namespace win32;

constexpr const char* kSystemKey = "Software\\ZRF\\Varnholt\\System";

// Each test gets a platform home of its own, so that each starts without a registry file.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept for two uses: TearDown puts it back, and it is the parent of the new home, so it
        // must name an existing folder.
        previousHome = GetPlatformSetting("VARNHOLT_HOME");
        std::string pattern = previousHome + "/registry-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer; pattern then holds the
        // name of the folder made.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        ::setenv("VARNHOLT_HOME", home.c_str(), 1);
    }

    void TearDown() override {
        ::setenv("VARNHOLT_HOME", previousHome.c_str(), 1);
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    std::string StoreFile() const { return home + "/registry.txt"; }

    // Returns the bytes untranslated. A missing file gives an empty string, just as an empty file
    // does, so tests that care about the difference ask the file system.
    std::string ReadStore() const {
        std::ifstream in(StoreFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next registry call. Streaming a std::string also writes embedded NUL bytes.
    void WriteStore(const std::string& text) const { std::ofstream(StoreFile(), std::ios::binary) << text; }

    // The caller owns the key and has to close it, which is also what brings its changes to the
    // file. A failed create is reported here, with the path, and does not stop the test.
    static HKEY Create(const char* path, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                  nullptr, &key, disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }

    // Hands the status back unchecked, so that callers can expect failures as well. Success says
    // nothing yet about the file.
    static LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }

    // What the game's settings reader does: open with full access, query into a 4-byte buffer.
    static LSTATUS ReadDword(const char* path, const char* name, DWORD& value) {
        HKEY key = nullptr;
        const LSTATUS opened = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key);
        // There is no key to close in this case. A missing key and a missing value both give
        // ERROR_FILE_NOT_FOUND, so callers cannot tell them apart.
        if (opened != ERROR_SUCCESS) return opened;
        DWORD type = REG_NONE;
        // Goes in as the room in the buffer and comes back as the size of the stored value.
        DWORD size = sizeof(value);
        const LSTATUS queried =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        // Closed before the query's result is looked at, so a failed query leaves no key open.
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        if (queried == ERROR_SUCCESS) {
            EXPECT_EQ(type, REG_DWORD);
            EXPECT_EQ(size, sizeof(DWORD));
        }
        return queried;
    }

    std::string previousHome;
    std::string home;
};

TEST_F(Registry, ValuesRoundTripThroughTheFile) {
    DWORD disposition = 0;
    HKEY key = Create(kSystemKey, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(SetDword(key, "Resolution", 5), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, "Vsync", 2), ERROR_SUCCESS);
    // Finds the value set as "Vsync" and replaces its data; the first spelling stays, so the file
    // shows one "Vsync" line and not two.
    EXPECT_EQ(SetDword(key, "vsync", 0xFFFFFFFFu), ERROR_SUCCESS) << "names ignore case";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Values appear in the order they were first set, as eight lower-case hex digits. Nothing is
    // written for the keys above, such as "Software".
    EXPECT_EQ(ReadStore(),
              "varnholt-registry 1\n"
              "[Software\\ZRF\\Varnholt\\System]\n"
              "\"Resolution\"=dword:00000005\n"
              "\"Vsync\"=dword:ffffffff\n");

    key = Create("SOFTWARE\\zrf\\Varnholt\\System", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // This key has no line in the file; it exists because a stored key's path runs through it.
    key = Create("Software\\ZRF", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << "a key above a stored key exists";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    DWORD value = 0;
    EXPECT_EQ(ReadDword("software\\ZRF\\VARNHOLT\\system", "RESOLUTION", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(ReadDword(kSystemKey, "Vsync", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // The first read finds the key but not the value, the second not even the key, and both give
    // the same code.
    EXPECT_EQ(ReadDword(kSystemKey, "Fog", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadDword("Software\\ZRF\\Other", "Fog", value), ERROR_FILE_NOT_FOUND);

    // No temporary file is left beside the store.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"registry.txt"});
}

TEST_F(Registry, ValuesOfAnotherTypeOrSizeAreNotReadButKept) {
    // The "\r\n" ending, the comment and the blank line are all accepted. A DWORD needs exactly
    // eight hex digits, in either case: "3" has one and "000000001" has nine, so "Region" and
    // "Big" are kept as lines that cannot be read.
    WriteStore(
        "varnholt-registry 1\r\n"
        "; written by hand\n"
        "[Software\\ZRF\\Varnholt\\System]\n"
        "\"Language\"=\"4\"\n"
        "\"Region\"=dword:3\n"
        "\"Fog\"=hex:01,00,00,00\n"
        "\"Big\"=dword:000000001\n"
        "\"Shadow\"=dword:0000000A\n"
        "\"Quoted \\\"name\\\\\"=dword:00000007\n"
        "\n");
    struct SReadCase {
        const char* name;
        LSTATUS status;
        DWORD value;
    };
    // 0x5A5A is what the buffer holds before each read, so finding it again shows that a failed
    // read wrote nothing. The name in the last but one case is the unescaped form: in the file its
    // quote and its backslash each have a backslash in front.
    const SReadCase cases[] = {
        {"Language", ERROR_UNSUPPORTED_TYPE, 0x5A5A},
        {"Region", ERROR_UNSUPPORTED_TYPE, 0x5A5A},
        {"Fog", ERROR_UNSUPPORTED_TYPE, 0x5A5A},
        {"Big", ERROR_UNSUPPORTED_TYPE, 0x5A5A},
        {"Shadow", ERROR_SUCCESS, 10},
        {"Quoted \"name\\", ERROR_SUCCESS, 7},
        {"Missing", ERROR_FILE_NOT_FOUND, 0x5A5A},
    };
    for (const SReadCase& c : cases) {
        DWORD value = 0x5A5A;
        EXPECT_EQ(ReadDword(kSystemKey, c.name, value), c.status) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }

    // Writing one of them makes it a DWORD; the others stay as they were written.
    HKEY key = Create(kSystemKey);
    EXPECT_EQ(SetDword(key, "Fog", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // "Fog" changes type in its old place. Lines that cannot be read come back as they were, while
    // "Shadow" is written anew with a lower-case "a". The comment, the blank line and the "\r" are
    // gone.
    EXPECT_EQ(ReadStore(),
              "varnholt-registry 1\n"
              "[Software\\ZRF\\Varnholt\\System]\n"
              "\"Language\"=\"4\"\n"
              "\"Region\"=dword:3\n"
              "\"Fog\"=dword:00000002\n"
              "\"Big\"=dword:000000001\n"
              "\"Shadow\"=dword:0000000a\n"
              "\"Quoted \\\"name\\\\\"=dword:00000007\n");
}

// Among the bad files are an unknown version, a value before any key, an unclosed quote or
// bracket, a missing "=", an empty part in a key name, a control character and a NUL byte. The
// last is well formed apart from its comment of 1,048,576 semicolons, which is enough for it to be
// refused.
TEST_F(Registry, AMissingOrMalformedFileIsEmptyAndRewrittenWhole) {
    // The first entry stands for no file at all.
    const std::vector<std::string> malformed = {
        "(no file)",
        "",
        "garbage\n",
        "[Software\\ZRF\\Varnholt\\System]\n\"Vsync\"=dword:00000001\n",
        "varnholt-registry 2\n[Software\\ZRF\\Varnholt\\System]\n",
        "varnholt-registry 1\n\"Vsync\"=dword:00000001\n",
        "varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\n\"Vsync=dword:00000001\n",
        "varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\n\"Vsync\"dword:00000001\n",
        "varnholt-registry 1\n[Software\\\\ZRF]\n",
        "varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System\n",
        "varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\n\"Vs\x01ync\"=dword:00000001\n",
        "varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\nVsync=1\n",
        std::string("varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\n\"V") + '\0' +
            "\"=dword:00000001\n",
        "varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\n\"Vsync\"=dword:00000001\n" +
            std::string(1 << 20, ';'),
    };
    // The same for each case: nothing from the bad file may survive, not even lines that are well
    // formed on their own.
    const std::string rewritten =
        "varnholt-registry 1\n"
        "[Software\\ZRF\\Varnholt\\System]\n"
        "\"Resolution\"=dword:00000003\n";
    bool missing = true;
    for (const std::string& text : malformed) {
        if (missing) {
            // Removing a file that is not there is no error, so this also works in the first
            // round, where the home is new.
            std::filesystem::remove(StoreFile());
        } else {
            WriteStore(text);
        }
        DWORD value = 0;
        // Several of the files hold a good "Vsync" line, so finding the value would mean that part
        // of a bad file was used. The text is cut to 80 characters to keep the failure message
        // short for the huge case.
        EXPECT_EQ(ReadDword(kSystemKey, "Vsync", value), ERROR_FILE_NOT_FOUND) << text.substr(0, 80);
        DWORD disposition = 0;
        HKEY key = Create(kSystemKey, &disposition);
        // The key counts as new even where the bad file names it, as the one with version 2 does.
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY) << text.substr(0, 80);
        EXPECT_EQ(SetDword(key, "Resolution", 3), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        EXPECT_EQ(ReadStore(), rewritten) << text.substr(0, 80);
        missing = false;
    }
}

TEST_F(Registry, QueriesReportSizesAndRefuseSmallBuffers) {
    HKEY key = Create(kSystemKey);
    ASSERT_EQ(SetDword(key, "Vsync", 0x01020304u), ERROR_SUCCESS);

    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no buffer the call succeeds and reports just the type and the size needed.
    EXPECT_EQ(RegQueryValueExA(key, "Vsync", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);

    BYTE bytes[4] = {9, 9, 9, 9};
    // Claims two bytes of room for a four-byte value; the call fails but overwrites size with the
    // 4 that are needed.
    size = 2;
    EXPECT_EQ(RegQueryValueExA(key, "Vsync", nullptr, &type, bytes, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(bytes[0], 9) << "nothing is written into a buffer too small";

    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Vsync", nullptr, &type, bytes, &size), ERROR_SUCCESS);
    // The bytes lie in little-endian order: 0x01020304 is stored as 4, 3, 2, 1.
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, BadCallsAnswerTheirErrors) {
    // Three handles to one key with different rights: access belongs to the handle and not to the
    // key.
    HKEY full = Create(kSystemKey);
    HKEY readOnly = Create(kSystemKey, nullptr, KEY_READ);
    HKEY writeOnly = Create(kSystemKey, nullptr, KEY_WRITE);
    HKEY result = nullptr;
    DWORD value = 1;
    const BYTE* data = reinterpret_cast<const BYTE*>(&value);
    DWORD size = sizeof(value);
    // Closed at once to get a stale handle. No other key is opened before the table uses it, so
    // its value cannot have been given out again.
    HKEY closed = Create("Software\\Closed");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);

    struct SBadCall {
        const char* what;
        LSTATUS status;
        LSTATUS expected;
    };
    // The calls run while the table is being built, from top to bottom, and the loop below
    // compares the stored results. Since each attempt to set "Name" is refused, the value never
    // exists, so ERROR_ACCESS_DENIED for the write-only key shows that rights are checked before
    // the value is looked up.
    const SBadCall cases[] = {
        {"a string value", RegSetValueExA(full, "Name", 0, REG_SZ, data, 4), ERROR_INVALID_PARAMETER},
        {"a DWORD of two bytes", RegSetValueExA(full, "Name", 0, REG_DWORD, data, 2),
         ERROR_INVALID_PARAMETER},
        {"a DWORD without data", RegSetValueExA(full, "Name", 0, REG_DWORD, nullptr, 4),
         ERROR_INVALID_PARAMETER},
        {"a name with a line break", RegSetValueExA(full, "Na\nme", 0, REG_DWORD, data, 4),
         ERROR_INVALID_PARAMETER},
        {"set without KEY_SET_VALUE", RegSetValueExA(readOnly, "Name", 0, REG_DWORD, data, 4),
         ERROR_ACCESS_DENIED},
        {"query without KEY_QUERY_VALUE",
         RegQueryValueExA(writeOnly, "Name", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED},
        {"query into data without a size",
         RegQueryValueExA(full, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), nullptr),
         ERROR_INVALID_PARAMETER},
        {"set on a closed key", RegSetValueExA(closed, "Name", 0, REG_DWORD, data, 4), ERROR_INVALID_HANDLE},
        {"set on a made-up key",
         RegSetValueExA(reinterpret_cast<HKEY>(0x1234), "Name", 0, REG_DWORD, data, 4), ERROR_INVALID_HANDLE},
        {"close a closed key", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"open a missing key", RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\None", 0, KEY_READ, &result),
         ERROR_FILE_NOT_FOUND},
        {"an empty key name",
         RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\\\ZRF", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                         &result, nullptr),
         ERROR_INVALID_PARAMETER},
        {"a key name with a control character",
         RegCreateKeyExA(HKEY_CURRENT_USER, "Soft\x01ware", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result,
                         nullptr),
         ERROR_INVALID_PARAMETER},
        {"a reserved word",
         RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 1, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result,
                         nullptr),
         ERROR_INVALID_PARAMETER},
        {"a volatile key",
         RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Volatile", 0, nullptr, REG_OPTION_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &result, nullptr),
         ERROR_NOT_SUPPORTED},
    };
    for (const SBadCall& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    for (HKEY key : {full, readOnly, writeOnly}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The predefined root was not opened by the test, yet closing it succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(Registry, AStoreThatCannotBeWrittenFailsAndLeavesNothingHalfWritten) {
    // The platform home lies below a plain file, so no file can be made there.
    std::ofstream(home + "/blocker") << "x";
    ::setenv("VARNHOLT_HOME", (home + "/blocker/home").c_str(), 1);
    HKEY key = Create(kSystemKey);
    // Creating the key and setting the value succeed even here, because neither touches the file;
    // the failure appears at the close.
    EXPECT_EQ(SetDword(key, "Vsync", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_REGISTRY_IO_FAILED) << "the close writes the file";
    // The literal is the number 1 as four little-endian bytes. A value set directly on the root
    // does not wait for a close, so the set itself reports the failed write.
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "Vsync", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>("\1\0\0\0"), 4),
              ERROR_REGISTRY_IO_FAILED)
        << "a value of the root is written at once";
    ::setenv("VARNHOLT_HOME", home.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(home + "/blocker/home"));
}

// The file's identity: every write makes a new file and renames it over the old one.
ino_t StoreInode(const std::string& path) {
    struct stat status {};
    // Gives 0 when the file cannot be examined, so a caller comparing two results should know that
    // the file exists.
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(Registry, ChangesReachTheFileWhenTheirKeyClosesAndAnUnchangedValueWritesNothing) {
    HKEY key = Create(kSystemKey);
    // Three changes under one open key, which reach the file together when it closes.
    for (const char* name : {"Resolution", "Vsync", "Fog"}) EXPECT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(StoreFile())) << "nothing is written while the key is open";
    DWORD value = 0;
    // Reads through a second handle while the first is still open, so the changes are shared
    // within the process and not held by one handle.
    EXPECT_EQ(ReadDword(kSystemKey, "Vsync", value), ERROR_SUCCESS) << "the process sees its own changes";
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string written =
        "varnholt-registry 1\n"
        "[Software\\ZRF\\Varnholt\\System]\n"
        "\"Resolution\"=dword:00000001\n"
        "\"Vsync\"=dword:00000001\n"
        "\"Fog\"=dword:00000001\n";
    EXPECT_EQ(ReadStore(), written);

    // Comparing the text could not reveal a needless write, since it would produce the same text.
    // The inode does: a new file exists beside the old one until the rename, so the two numbers
    // differ.
    const ino_t before = StoreInode(StoreFile());
    key = Create(kSystemKey);
    EXPECT_EQ(SetDword(key, "Vsync", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(StoreInode(StoreFile()), before) << "the same value again is no change";
    EXPECT_EQ(ReadStore(), written);
}

TEST_F(Registry, AKeyLeftOpenIsWrittenWhenTheProcessExits) {
    // The fast style forks the child from here, so it shares the home that SetUp made. The
    // threadsafe style would run the test again from the start, with a SetUp and a folder of its
    // own, and the parent would find no file in this one.
    GTEST_FLAG_SET(death_test_style, "fast");
    // std::exit runs the exit handlers and static destructors, which is where a key still open can
    // be written. It ends the child before TearDown, so the folder is left for the parent to read.
    EXPECT_EXIT(
        {
            HKEY key = Create(kSystemKey);
            SetDword(key, "Vsync", 2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadStore(),
              "varnholt-registry 1\n"
              "[Software\\ZRF\\Varnholt\\System]\n"
              "\"Vsync\"=dword:00000002\n");
}

TEST_F(Registry, AMalformedFileIsReportedOnceWithItsLineUntilItIsRewritten) {
    WriteStore("varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\n\"Vsync\"dword:00000001\n");
    ::testing::internal::CaptureStderr();
    DWORD value = 0;
    // Three reads of the same bad file must give a single message; the exact comparison below
    // would fail on a second one.
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(ReadDword(kSystemKey, "Vsync", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        StoreFile() +
            ":3: not a registry line; the registry reads as empty and the file is rewritten on the next "
            "change\n");

    // Rewritten by a change, then spoilt again: reported again.
    HKEY key = Create(kSystemKey);
    // This change rewrites the file in full, and with that a later fault is reported again.
    EXPECT_EQ(SetDword(key, "Vsync", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    WriteStore("");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadDword(kSystemKey, "Vsync", value), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(StoreFile() + ":1: not a registry line"),
              std::string::npos);
}

}  // namespace
