/*
 * Runs the shell-folder, folder-creation, free-space and locale calls against the host's real file
 * system and environment. Two fixtures change process environment variables before the calls and
 * put them back afterwards, so the tests share no lasting state. Paths go in as the game writes
 * them, with a drive and backslashes, and the results are checked on the host side with forward
 * slashes. Failures are checked through the returned code, the last error, or both.
 */
#include "platform/win32/win32_shell.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/win32/win32_env.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_path.h"
#include "tests/platform/win32/temp_folder.h"

namespace {

using namespace win32;
using win32_test::CTempFolder;

// Asks the host directly, so a folder check does not rest on the calls under test. A missing path
// and a plain file both answer false.
bool IsFolder(const std::string& hostPath) {
    struct stat info {};
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Each test gets a platform home of its own, so that the documents folder starts missing.
class ShellFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before the variable is replaced, since the new home is made inside the old one and
        // TearDown needs the old value back.
        previousHome = GetPlatformSetting("VARNHOLT_HOME");
        std::string pattern = previousHome + "/shell-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so the string must be writable and
        // holds the final name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        ::setenv("VARNHOLT_HOME", home.c_str(), 1);
    }

    void TearDown() override {
        // TearDown also runs when an ASSERT has ended the test early, so a forced free-space
        // figure cannot reach the next test.
        ClearDiskFreeSpaceForTest();
        ::setenv("VARNHOLT_HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // Creates the documents folder as a side effect, so callers can build paths below it straight
    // away.
    std::string Documents() {
        char path[MAX_PATH] = {};
        // EXPECT is used because ASSERT works only in functions that return void; after a failure
        // the caller goes on with whatever the buffer holds.
        EXPECT_EQ(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE), TRUE);
        return path;
    }

    std::string previousHome;
    std::string home;
};

TEST_F(ShellFolders, DocumentsFolderLivesUnderThePlatformHomeInDriveForm) {
    char path[MAX_PATH] = {};
    // Must come first, while the folder is still missing: a lookup without creation fails and
    // leaves nothing behind.
    EXPECT_EQ(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, FALSE), FALSE)
        << "missing and not created";
    EXPECT_FALSE(IsFolder(home + "/Documents"));

    // The flag inside the folder number asks for creation on its own, even though the last
    // argument is FALSE.
    ASSERT_EQ(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, FALSE), TRUE);
    EXPECT_EQ(std::string(path), ToDriveForm(home + "/Documents"));
    EXPECT_TRUE(IsFolder(home + "/Documents"));
    EXPECT_EQ(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, FALSE), TRUE) << "there now";

    // Creation is requested here too, so the refusal comes from the folder number and not from a
    // missing folder.
    EXPECT_EQ(SHGetSpecialFolderPathA(nullptr, path, 0x001a, TRUE), FALSE) << "no other shell folder";
    EXPECT_EQ(SHGetSpecialFolderPathA(nullptr, nullptr, CSIDL_PERSONAL, TRUE), FALSE);
}

TEST_F(ShellFolders, CreatesTheSaveFolderWithItsParentsOnce) {
    const std::string saves = Documents() + "\\ZRF\\Varnholt\\SAVEDATA";
    // The call answers with the error code itself instead of TRUE or FALSE, hence the casts from
    // DWORD constants to INT.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, saves.c_str(), nullptr), static_cast<INT>(ERROR_SUCCESS));
    EXPECT_TRUE(IsFolder(home + "/Documents/ZRF/Varnholt/SAVEDATA"));
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, saves.c_str(), nullptr), static_cast<INT>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // Another case of an existing parent reuses it instead of making a second folder beside it.
    const std::string other = Documents() + "\\zrf\\VARNHOLT\\Screens";
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, other.c_str(), nullptr), static_cast<INT>(ERROR_SUCCESS));
    EXPECT_TRUE(IsFolder(home + "/Documents/ZRF/Varnholt/Screens"));
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/Documents")) {
        top.push_back(entry.path().filename());
    }
    // Comparing the whole listing would also catch a second folder named "zrf" on a file system
    // that tells case apart.
    EXPECT_EQ(top, std::vector<std::string>{"ZRF"});

    // The save file then opens where the game expects it.
    const std::string save = saves + "\\VH9WIN0000_BACKUP.dat";
    const HANDLE file =
        CreateFileA(save.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, InvalidHandleValue());
    CloseHandle(file);

    struct SCreateCase {
        std::string path;
        DWORD result;
    };
    // The first two rows need the file made above: a folder cannot take its name, nor can one be
    // made below it. A drive letter without a following backslash counts as relative. In the fifth
    // row the escape ends before the "n", which is no hex digit, so the name holds one control
    // character.
    const std::vector<SCreateCase> cases = {
        {save, ERROR_FILE_EXISTS},
        {save + "\\below", ERROR_PATH_NOT_FOUND},
        {"ZRF\\relative", ERROR_BAD_PATHNAME},
        {"C:relative", ERROR_BAD_PATHNAME},
        {Documents() + "\\bad\x01name", ERROR_INVALID_NAME},
        {"D:\\elsewhere", ERROR_PATH_NOT_FOUND},
    };
    for (const SCreateCase& c : cases) {
        EXPECT_EQ(SHCreateDirectoryExA(nullptr, c.path.c_str(), nullptr), static_cast<INT>(c.result))
            << c.path;
    }
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, nullptr, nullptr), static_cast<INT>(ERROR_BAD_PATHNAME));
}

TEST_F(ShellFolders, FreeDiskSpaceIsTheVolumesUnlessATestSaysOtherwise) {
    const std::string documents = Documents();
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_EQ(GetDiskFreeSpaceExA(documents.c_str(), &available, &total, &free), TRUE);
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    // The space open to the caller can be smaller than all the free space, as a volume may hold
    // some back.
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_EQ(GetDiskFreeSpaceExA(nullptr, nullptr, nullptr, &free), TRUE) << "the current directory";

    // Exactly the 2,600 KB at which a save is refused.
    SetDiskFreeSpaceForTest(2662400);
    ASSERT_EQ(GetDiskFreeSpaceExA(documents.c_str(), &available, &total, &free), TRUE);
    EXPECT_EQ(available.QuadPart, 2662400u);
    EXPECT_EQ(free.QuadPart, 2662400u);
    // 2600 * 1024 = 2662400. The forced figure replaces both free values, and the total may not be
    // reported below them.
    EXPECT_GE(total.QuadPart, 2662400u);
    ClearDiskFreeSpaceForTest();

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetDiskFreeSpaceExA((documents + "\\missing").c_str(), &available, nullptr, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    CTempFolder folder;
    folder.Write("file.bin", "x");
    // An existing file is refused with a different error from a missing path.
    EXPECT_EQ(GetDiskFreeSpaceExA(folder.Game("file.bin").c_str(), &available, nullptr, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// The locale settings, saved and put back around each case.
class UserLocale : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < 3; ++i) {
            const char* value = std::getenv(kNames[i]);
            // The text is copied because a later setenv may invalidate the pointer from getenv. An
            // unset variable leaves the optional empty, so TearDown unsets it instead of storing
            // an empty string.
            if (value != nullptr) saved[i] = value;
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < 3; ++i) Set(kNames[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
    static void Set(const char* name, const char* value) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    // Listed in order of precedence; saved uses the same indexes.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved[3];
};

TEST_F(UserLocale, LanguageAndNationComeFromTheFirstLocaleSettingThatIsSet) {
    struct SLocaleCase {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LANGID language;
        GEOID nation;
    };
    // A null column means the variable is unset. The language follows the part before the
    // underscore and the nation the part after it, so de_AT keeps 0x0407 but gets nation 14. An
    // empty LC_ALL is passed over like an unset one, "es" alone has no nation, and an unknown
    // language yields 0x0400.
    const SLocaleCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 0x0407, 94},
        {nullptr, nullptr, "de_AT.UTF-8@euro", 0x0407, 14},
        {nullptr, nullptr, "es_MX.UTF-8", 0x040a, 166},
        {nullptr, nullptr, "fr_FR", 0x040c, 84},
        {nullptr, nullptr, "it_IT.ISO-8859-1", 0x0410, 118},
        {nullptr, nullptr, "en_US.UTF-8", 0x0409, 244},
        {nullptr, nullptr, "en_GB.UTF-8", 0x0409, 242},
        {nullptr, nullptr, "en_NZ", 0x0409, 183},
        {nullptr, nullptr, "pt_BR.UTF-8", 0x0416, 32},
        {nullptr, nullptr, "ja_JP.eucJP", 0x0411, 122},
        {"fr_CA.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8", 0x040c, 39},
        {"", "it_IT.UTF-8", "de_DE.UTF-8", 0x0410, 118},
        {nullptr, "es", "de_DE.UTF-8", 0x040a, GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, "C", 0x0409, GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, "C.UTF-8", 0x0409, GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, "POSIX", 0x0409, GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, nullptr, 0x0409, GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, "xx_ZZ.UTF-8", 0x0400, GEOID_NOT_AVAILABLE},
    };
    for (const SLocaleCase& c : cases) {
        // All three are written for each row, so nothing carries over from the row before.
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        const std::string label = std::string(c.lcAll ? c.lcAll : "-") + " " +
                                  (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-");
        EXPECT_EQ(GetUserDefaultLangID(), c.language) << label;
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), c.nation) << label;
        EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), GEOID_NOT_AVAILABLE) << label;
    }
    // The low ten bits hold the language and the rest the sublanguage: 0x0c0a is 3 * 1024 + 10,
    // giving 10 and 3.
    EXPECT_EQ(PRIMARYLANGID(0x0c0a), LANG_SPANISH);
    EXPECT_EQ(SUBLANGID(0x0c0a), 3);
}

}  // namespace
