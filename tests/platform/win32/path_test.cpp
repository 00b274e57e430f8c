/*
 * Tests how paths written the Windows way are turned into host paths. A path is first made full
 * from the drive root or the current directory, with "." and ".." worked out in the text; its
 * components are then matched against the disk ignoring case. A real folder tree backs the
 * matching tests, while the last test covers the conversions between the two forms. Failures come
 * back as error codes, and results are filled in through reference parameters.
 */
#include "platform/win32/win32_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/win32/temp_folder.h"

namespace {

using namespace win32;
using win32_test::CCurrentDirectory;
using win32_test::CTempFolder;

// The archive folder as the game's content tree might have it on disk, in a case of its own.
class PathResolution : public ::testing::Test {
protected:
    // "Same" and "same" must be two files, so the temporary folder has to lie on a case-sensitive
    // file system; elsewhere the second write would replace the first.
    void SetUp() override {
        folder.Write("LinkData_DX9/linkdata_EU_OS_euna.a", "A");
        folder.Write("Same", "upper");
        folder.Write("same", "lower");
        folder.Write("plain.txt", "x");
    }

    // Host() names the folder as a Linux path and Game() names it in drive form; both can take a
    // path below it.
    CTempFolder folder;
};

// A file that could still be created has exists false and parentExists true; both are false when
// its folder is missing too.
struct SMatchCase {
    const char* given;     // below the temporary folder
    const char* expected;  // the host path below it
    bool exists;
    bool parentExists;
};

// Components that match nothing keep the caller's spelling: "linkdata_dx9\New.BIN" becomes
// "LinkData_DX9/New.BIN". The folder "sub" is not on disk, so "sub\.." has to cancel out before
// the lookup. "SAME" matches two files and takes "Same", because 'S' sorts before 's'.
TEST_F(PathResolution, MatchesEachComponentIgnoringCaseWithEitherSeparator) {
    const SMatchCase cases[] = {
        {"LINKDATA_DX9\\LINKDATA_EU_OS_EUNA.A", "LinkData_DX9/linkdata_EU_OS_euna.a", true, true},
        {"linkdata_dx9/linkdata_eu_os_euna.a", "LinkData_DX9/linkdata_EU_OS_euna.a", true, true},
        {"LinkData_DX9\\.\\sub\\..\\LINKDATA_EU_OS_EUNA.A", "LinkData_DX9/linkdata_EU_OS_euna.a", true, true},
        {"LINKDATA_DX9\\\\LINKDATA_EU_OS_EUNA.A", "LinkData_DX9/linkdata_EU_OS_euna.a", true, true},
        // An exact spelling wins; otherwise the first match in byte order.
        {"same", "same", true, true},
        {"Same", "Same", true, true},
        {"SAME", "Same", true, true},
        {"linkdata_dx9\\New.BIN", "LinkData_DX9/New.BIN", false, true},
        {"NoFolder\\deeper\\x.bin", "NoFolder/deeper/x.bin", false, false},
    };
    const std::string root = folder.Host();
    // The same folder named three ways: drive form, lower-case drive with '/', rooted Linux form.
    const std::vector<std::string> prefixes = {folder.Game() + "\\", "c:" + root + "/", root + "/"};
    for (const std::string& prefix : prefixes) {
        for (const SMatchCase& c : cases) {
            SHostPath resolved;
            const std::string given = prefix + c.given;
            ASSERT_EQ(ResolveGamePath(given.c_str(), resolved), ERROR_SUCCESS) << given;
            EXPECT_EQ(resolved.path, root + "/" + c.expected) << given;
            EXPECT_EQ(resolved.Exists(), c.exists) << given;
            EXPECT_EQ(resolved.ParentExists(), c.parentExists) << given;
        }
    }
}

TEST_F(PathResolution, RelativePathsStartAtTheCurrentDirectoryAnsweredInDriveForm) {
    // Stays in scope to the end of the test, because relative paths are resolved against the
    // process's current directory.
    CCurrentDirectory inside(folder.Host("LinkData_DX9"));
    EXPECT_EQ(GetCurrentDirectoryDriveForm(), folder.Game("LinkData_DX9"));
    EXPECT_EQ(GetCurrentDirectoryDriveForm().substr(0, 3), "C:\\");

    // "C:name" without a separator after the colon is relative to the current directory and does
    // not start at the root. The third path leaves the folder and re-enters it in another case.
    for (const char* given :
         {"LINKDATA_EU_OS_EUNA.A", "C:linkdata_eu_os_euna.a", "..\\linkdata_dx9\\LINKDATA_EU_OS_EUNA.A"}) {
        SHostPath resolved;
        ASSERT_EQ(ResolveGamePath(given, resolved), ERROR_SUCCESS) << given;
        EXPECT_EQ(resolved.path, folder.Host("LinkData_DX9/linkdata_EU_OS_euna.a")) << given;
    }
}

TEST_F(PathResolution, DotDotNeverClimbsAboveTheDriveRoot) {
    SHostPath resolved;
    ASSERT_EQ(ResolveGamePath("C:\\..\\..\\..", resolved), ERROR_SUCCESS);
    EXPECT_EQ(resolved.path, "/");
    // Depth 0 is the root: each ".." beyond it is dropped and is no error.
    EXPECT_EQ(resolved.depth, 0u);

    // From the root, any number of ".." stays at the root and the rest of the path still applies.
    const std::string climbed = "\\..\\..\\..\\.." + folder.Game().substr(2) + "\\plain.txt";
    // substr(2) cut "C:" from the folder's drive form, so the climbing part runs straight into a
    // rooted path.
    ASSERT_EQ(ResolveGamePath(climbed.c_str(), resolved), ERROR_SUCCESS);
    EXPECT_EQ(resolved.path, folder.Host("plain.txt"));
    EXPECT_TRUE(resolved.Exists());

    // A relative path climbing further than the current directory is deep ends at the root too.
    CCurrentDirectory inside(folder.Host());
    std::string relative;
    // 60 steps of three characters plus "tmp" make 183, which keeps the given text below MAX_PATH
    // while climbing further than the test folder is deep.
    for (int i = 0; i < 60; ++i) relative += "..\\";
    relative += "tmp";
    ASSERT_EQ(ResolveGamePath(relative.c_str(), resolved), ERROR_SUCCESS);
    EXPECT_EQ(resolved.path, "/tmp");
}

TEST_F(PathResolution, BadPathsFailWithTheirCodes) {
    struct SErrorCase {
        std::string given;
        DWORD error;
    };
    const std::string longName(kMaxPathComponent + 1, 'n');
    // The first literal is split because "\x01b" would be read as one hex escape. A colon is
    // accepted just after the drive letter, drives other than C: are not found, and two leading
    // separators of either kind mean a network path. The last case uses a plain file as a folder.
    const std::vector<SErrorCase> cases = {
        {"a\x01"
         "b.bin",
         ERROR_INVALID_NAME},
        {"C:\\data\\a\tb", ERROR_INVALID_NAME},
        {"C:\\data\nx", ERROR_INVALID_NAME},
        {"C:\\data\\a\x1f", ERROR_INVALID_NAME},
        {"a<b", ERROR_INVALID_NAME},
        {"a>b", ERROR_INVALID_NAME},
        {"a|b", ERROR_INVALID_NAME},
        {"a\"b", ERROR_INVALID_NAME},
        {"C:\\a:b", ERROR_INVALID_NAME},
        {"a?b", ERROR_INVALID_NAME},
        {"C:\\*\\x", ERROR_INVALID_NAME},
        {"C:\\" + longName, ERROR_FILENAME_EXCED_RANGE},
        {"", ERROR_PATH_NOT_FOUND},
        {"D:\\data\\x.bin", ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share\\x.bin", ERROR_BAD_NETPATH},
        {"//server/share/x.bin", ERROR_BAD_NETPATH},
        {folder.Game("plain.txt") + "\\below.bin", ERROR_PATH_NOT_FOUND},
    };
    for (const SErrorCase& c : cases) {
        SHostPath resolved;
        EXPECT_EQ(ResolveGamePath(c.given.c_str(), resolved), c.error) << c.given;
    }
    SHostPath resolved;
    // Tested apart from the table, whose std::string fields cannot be built from null.
    EXPECT_EQ(ResolveGamePath(nullptr, resolved), ERROR_INVALID_PARAMETER);
}

TEST_F(PathResolution, PathsStayBelowMaxPathAsGivenAndMadeFull) {
    SHostPath resolved;
    // 259 characters in all is the longest path; 260 is too long.
    const std::string longestPath =
        "C:\\" + std::string(200, 'n') + "\\" + std::string(MAX_PATH - 1 - 204, 'm');
    // "C:\", 200 characters and a separator make 204, and 55 more make 259. Two components are
    // used so that neither runs into the limit for a single name.
    ASSERT_EQ(longestPath.size(), MAX_PATH - 1);
    EXPECT_EQ(ResolveGamePath(longestPath.c_str(), resolved), ERROR_SUCCESS);
    EXPECT_EQ(ResolveGamePath((longestPath + "m").c_str(), resolved), ERROR_FILENAME_EXCED_RANGE);

    // Short as given, too long once the current directory is put in front.
    CCurrentDirectory inside(folder.Host());
    // 200 + 1 + 50 is 251 characters, so a current directory of 8 characters and one separator
    // already bring the full path to 260.
    const std::string relative = std::string(200, 'r') + "\\" + std::string(50, 's');
    ASSERT_LT(relative.size(), MAX_PATH);
    EXPECT_EQ(ResolveGamePath(relative.c_str(), resolved), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PathResolution, SearchPathsKeepTheirPatternAndMatchTheFolder) {
    SHostPath resolved;
    std::string pattern;
    // The folder part is matched against the disk and takes its spelling, but the pattern is
    // handed back exactly as given.
    const std::string search = folder.Game() + "\\LINKDATA_DX9\\*.A";
    ASSERT_EQ(ResolveGameSearchPath(search.c_str(), resolved, pattern), ERROR_SUCCESS);
    EXPECT_EQ(resolved.path, folder.Host("LinkData_DX9"));
    EXPECT_TRUE(resolved.Exists());
    EXPECT_EQ(pattern, "*.A");

    // With a trailing separator the whole path is the folder and the pattern comes back empty,
    // replacing the "*.A" left from the call before.
    const std::string folderOnly = folder.Game() + "\\linkdata_dx9\\";
    ASSERT_EQ(ResolveGameSearchPath(folderOnly.c_str(), resolved, pattern), ERROR_SUCCESS);
    EXPECT_EQ(resolved.path, folder.Host("LinkData_DX9"));
    EXPECT_EQ(pattern, "");

    // Wildcards are accepted in the last component alone; in a folder name they make the path
    // invalid.
    const std::string wildFolder = folder.Game() + "\\link*\\x.a";
    EXPECT_EQ(ResolveGameSearchPath(wildFolder.c_str(), resolved, pattern), ERROR_INVALID_NAME);
}

TEST(PathForms, DriveFormAndFullPaths) {
    // The root keeps its separator, as "C:" alone would mean the current directory on the drive;
    // other folders lose a trailing one.
    EXPECT_EQ(ToDriveForm("/"), "C:\\");
    EXPECT_EQ(ToDriveForm("/work/main"), "C:\\work\\main");
    EXPECT_EQ(ToDriveForm("/work/main/"), "C:\\work\\main");

    std::string full;
    // The drive letter becomes upper case, "." goes and "b/.." cancels out. Unlike ToDriveForm,
    // the trailing separator is kept.
    ASSERT_EQ(MakeFullDrivePath("c:/a/./b/../c/", full), ERROR_SUCCESS);
    EXPECT_EQ(full, "C:\\a\\c\\");
    ASSERT_EQ(MakeFullDrivePath("\\..\\x.bin", full), ERROR_SUCCESS);
    EXPECT_EQ(full, "C:\\x.bin");
    ASSERT_EQ(MakeFullDrivePath("sub\\name.dat", full), ERROR_SUCCESS);
    EXPECT_EQ(full, GetCurrentDirectoryDriveForm() + "\\sub\\name.dat");
    EXPECT_EQ(MakeFullDrivePath("a\x02", full), ERROR_INVALID_NAME);
}

}  // namespace
