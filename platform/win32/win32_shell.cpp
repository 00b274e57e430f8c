/*
 * Answers the game's folder, disk-space and locale questions from the Linux host. The folder and
 * disk calls take game paths through ResolveGamePath and work on the resulting host path, while
 * the documents folder goes the other way, from a host path to drive form. The two locale calls
 * both split the host's locale setting with UserLocale, then look one half up in a fixed table.
 * Failures of the folder and disk calls are left in the last error. The only state kept here is a
 * pair of atomics by which a test can replace the free space that GetDiskFreeSpaceExA reports.
 */
#include "platform/win32/win32_shell.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/win32/win32_env.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_path.h"

namespace win32 {

namespace {

// The flag publishes the number: it is set with release after diskFreeOverride is stored, so a
// reader that sees true with acquire also sees the value that goes with it.
std::atomic<bool> diskFreeOverridden{false};
std::atomic<ULONGLONG> diskFreeOverride{0};

// Codes are compared exactly, so they must be lower case, as UserLocale folds the language.
// Several codes may share an id, as "nb", "nn" and "no" do.
struct SLanguage {
    std::string_view code;
    WORD primary;
};

// ISO 639 codes of the locale settings and their primary language ids.
constexpr SLanguage kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0a}, {"fi", 0x0b}, {"fr", 0x0c}, {"he", 0x0d}, {"hu", 0x0e},
    {"is", 0x0f}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1a}, {"sk", 0x1b},
    {"sv", 0x1d}, {"th", 0x1e}, {"tr", 0x1f}, {"id", 0x21}, {"uk", 0x22},
};

// Codes must be upper case to match the territory as UserLocale folds it.
struct STerritory {
    std::string_view code;
    GEOID id;
};

// ISO 3166 territory codes and their documented geographic ids (class nation).
constexpr STerritory kTerritories[] = {
    {"AD", 8},         {"AE", 224},   {"AG", 2},   {"AI", 300},   {"AL", 6},         {"AM", 7},
    {"AR", 11},        {"AS", 10},    {"AT", 14},  {"AU", 12},    {"AW", 302},       {"AZ", 5},
    {"BA", 25},        {"BB", 18},    {"BD", 23},  {"BE", 21},    {"BG", 35},        {"BH", 17},
    {"BL", 161832015}, {"BM", 20},    {"BO", 26},  {"BR", 32},    {"BS", 22},        {"BY", 29},
    {"BZ", 24},        {"CA", 39},    {"CH", 223}, {"CK", 312},   {"CL", 46},        {"CN", 45},
    {"CO", 51},        {"CR", 54},    {"CU", 56},  {"CW", 273},   {"CY", 59},        {"CZ", 75},
    {"DE", 94},        {"DK", 61},    {"DM", 63},  {"DO", 65},    {"DZ", 4},         {"EC", 66},
    {"EE", 70},        {"EG", 67},    {"ES", 217}, {"FI", 77},    {"FJ", 78},        {"FM", 80},
    {"FR", 84},        {"GB", 242},   {"GD", 91},  {"GE", 88},    {"GL", 93},        {"GP", 321},
    {"GR", 98},        {"GT", 99},    {"GU", 322}, {"HK", 104},   {"HN", 106},       {"HR", 108},
    {"HT", 103},       {"HU", 109},   {"ID", 111}, {"IE", 68},    {"IL", 117},       {"IN", 113},
    {"IQ", 121},       {"IR", 116},   {"IS", 110}, {"IT", 118},   {"JM", 124},       {"JO", 126},
    {"JP", 122},       {"KE", 129},   {"KI", 133}, {"KN", 207},   {"KR", 134},       {"KW", 136},
    {"KY", 307},       {"KZ", 137},   {"LB", 139}, {"LC", 218},   {"LI", 145},       {"LK", 42},
    {"LT", 141},       {"LU", 147},   {"LV", 140}, {"MA", 159},   {"MC", 158},       {"MD", 152},
    {"ME", 270},       {"MF", 31706}, {"MH", 199}, {"MK", 19618}, {"MO", 151},       {"MP", 337},
    {"MQ", 330},       {"MS", 332},   {"MT", 163}, {"MX", 166},   {"MY", 167},       {"NC", 334},
    {"NF", 336},       {"NG", 175},   {"NI", 182}, {"NL", 176},   {"NO", 177},       {"NP", 178},
    {"NR", 180},       {"NU", 335},   {"NZ", 183}, {"OM", 164},   {"PA", 192},       {"PE", 187},
    {"PF", 318},       {"PG", 194},   {"PH", 201}, {"PK", 190},   {"PL", 191},       {"PM", 206},
    {"PN", 339},       {"PR", 202},   {"PT", 193}, {"PW", 195},   {"PY", 185},       {"QA", 197},
    {"RO", 200},       {"RS", 271},   {"RU", 203}, {"SA", 205},   {"SB", 30},        {"SE", 221},
    {"SG", 215},       {"SI", 212},   {"SK", 143}, {"SM", 214},   {"SV", 72},        {"SX", 30967},
    {"TC", 349},       {"TH", 227},   {"TK", 347}, {"TN", 234},   {"TO", 231},       {"TR", 235},
    {"TT", 225},       {"TV", 236},   {"TW", 237}, {"UA", 241},   {"UM", 161832256}, {"US", 244},
    {"UY", 246},       {"VA", 253},   {"VC", 248}, {"VE", 249},   {"VG", 351},       {"VI", 252},
    {"VN", 251},       {"VU", 174},   {"WF", 352}, {"WS", 259},   {"ZA", 209}};

// Either part may be empty: "de" gives no territory, and no setting at all gives neither part.
struct SLocale {
    std::string language;
    std::string territory;
};

// language[_territory][.codeset][@modifier] from the first locale setting that is set.
SLocale UserLocale() {
    std::string setting;
    // The order is the POSIX precedence, LC_ALL overriding the others; an empty setting counts as
    // unset and the next is tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        setting = GetPlatformSetting(name);
        if (!setting.empty()) break;
    }
    // With neither '.' nor '@' the search gives npos, which min turns into the whole length.
    // "pt_BR.UTF-8" has end 5 and underscore 2, hence "pt" and "BR".
    const std::size_t end = std::min(setting.find_first_of(".@"), setting.size());
    const std::size_t underscore = setting.find('_');
    SLocale locale;
    locale.language = setting.substr(0, std::min(underscore, end));
    // An underscore past the end belongs to the codeset or modifier and names no territory; npos
    // fails the test too.
    if (underscore < end) locale.territory = setting.substr(underscore + 1, end - underscore - 1);
    // The cast to unsigned char is needed because tolower and toupper are undefined for negative
    // values other than EOF.
    for (char& c : locale.language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : locale.territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return locale;
}

// True for "\a", "/a" and "C:\a", false for "a\b" and the drive-relative "C:a". Any character
// passes as the drive letter here; ResolveGamePath judges it. Each test reads one character
// further only once the one before is known not to be the terminator, so short strings are not
// overrun.
bool IsRootedGamePath(const char* path) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (isSeparator(path[0])) return true;
    return path[0] != '\0' && path[1] == ':' && isSeparator(path[2]);
}

}  // namespace

// Only the personal folder is known, with or without CSIDL_FLAG_CREATE, which asks for creation
// just as the create argument does. The caller's buffer must have room for MAX_PATH characters,
// since no size is passed.
BOOL SHGetSpecialFolderPathA(HWND /*owner*/, char* path, INT folder, BOOL create) {
    if (path == nullptr || (folder & ~CSIDL_FLAG_CREATE) != CSIDL_PERSONAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string documents = GetPlatformHome() + "/Documents";
    struct stat info {};
    if (::stat(documents.c_str(), &info) != 0) {
        // mkdir makes a single level, so the platform home itself must already exist.
        if (!(create || (folder & CSIDL_FLAG_CREATE)) || ::mkdir(documents.c_str(), 0777) != 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string drive = ToDriveForm(documents);
    // MAX_PATH counts the terminator, so the longest path that fits has MAX_PATH - 1 characters.
    if (drive.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(path, drive.c_str(), drive.size() + 1);
    return TRUE;
}

// The error number is both returned and set as the last error, success included. Folders made
// before a failure stay on disk.
INT SHCreateDirectoryExA(HWND /*owner*/, const char* path, const SECURITY_ATTRIBUTES* /*security*/) {
    const auto answer = [](DWORD error) {
        SetLastError(error);
        return static_cast<INT>(error);
    };
    if (path == nullptr || !IsRootedGamePath(path)) return answer(ERROR_BAD_PATHNAME);
    SHostPath target;
    const DWORD resolved = ResolveGamePath(path, target);
    if (resolved != ERROR_SUCCESS) return answer(resolved);
    struct stat info {};
    if (target.Exists()) {
        const bool isFolder = ::stat(target.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        return answer(isFolder ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
    }
    // The resolver matched the folders that exist; make the rest one by one, top down.
    std::size_t cut = target.path.size();
    // Lengths of the prefixes to create, deepest first. For "/work/a/b" with depth 3 and found 1
    // they are 9 and 7, so the reverse walk makes "/work/a" and then "/work/a/b".
    std::vector<std::size_t> ends;
    for (std::size_t level = target.depth; level > target.found; --level) {
        ends.push_back(cut);
        cut = target.path.rfind('/', cut - 1);
    }
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        const std::string folder = target.path.substr(0, *end);
        if (::mkdir(folder.c_str(), 0777) != 0) {
            // A folder that appeared after the path was resolved, say from another process, counts
            // as made.
            if (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            return answer(errno == EEXIST   ? ERROR_PATH_NOT_FOUND
                          : errno == ENOSPC ? ERROR_DISK_FULL
                                            : ERROR_ACCESS_DENIED);
        }
    }
    return answer(ERROR_SUCCESS);
}

BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* freeBytesAvailable,
                         ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes) {
    SHostPath target;
    // A null directory asks about the volume of the current directory.
    const DWORD resolved = ResolveGamePath(directory != nullptr ? directory : ".", target);
    if (resolved != ERROR_SUCCESS) {
        SetLastError(resolved);
        return FALSE;
    }
    struct stat info {};
    if (!target.Exists() || ::stat(target.path.c_str(), &info) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    struct statvfs volume {};
    if (::statvfs(target.path.c_str(), &volume) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is zero.
    const ULONGLONG unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    // f_bavail leaves out the blocks reserved for privileged users, which f_bfree includes.
    // Widening before the multiplication keeps large volumes from overflowing a narrower block
    // count.
    ULONGLONG available = static_cast<ULONGLONG>(volume.f_bavail) * unit;
    ULONGLONG free = static_cast<ULONGLONG>(volume.f_bfree) * unit;
    ULONGLONG total = static_cast<ULONGLONG>(volume.f_blocks) * unit;
    if (diskFreeOverridden.load(std::memory_order_acquire)) {
        available = free = diskFreeOverride.load(std::memory_order_relaxed);
        // Raises the total where needed, so that a test's figure larger than the volume never
        // reports more free than total.
        total = std::max(total, free);
    }
    if (freeBytesAvailable != nullptr) freeBytesAvailable->QuadPart = available;
    if (totalBytes != nullptr) totalBytes->QuadPart = total;
    if (totalFreeBytes != nullptr) totalFreeBytes->QuadPart = free;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The territory plays no part: "en_GB" and "en_US" both give English with the default sublanguage.
// An unset, "C" or "POSIX" locale counts as English, while a language missing from the table gives
// the neutral one.
LANGID GetUserDefaultLangID() {
    const SLocale locale = UserLocale();
    if (locale.language.empty() || locale.language == "c" || locale.language == "posix") {
        return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
    }
    for (const SLanguage& language : kLanguages) {
        if (language.code == locale.language) return MAKELANGID(language.primary, SUBLANG_DEFAULT);
    }
    return MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
}

// "de_DE" gives 94; a locale without a territory, such as "C" or "de", matches no entry and gives
// GEOID_NOT_AVAILABLE.
GEOID GetUserGeoID(GEOCLASS geoClass) {
    if (geoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
    const SLocale locale = UserLocale();
    for (const STerritory& territory : kTerritories) {
        if (territory.code == locale.territory) return territory.id;
    }
    return GEOID_NOT_AVAILABLE;
}

// Replaces only the numbers: GetDiskFreeSpaceExA still resolves and checks the directory first,
// and fails as usual.
void SetDiskFreeSpaceForTest(ULONGLONG freeBytes) {
    diskFreeOverride.store(freeBytes, std::memory_order_relaxed);
    diskFreeOverridden.store(true, std::memory_order_release);
}

void ClearDiskFreeSpaceForTest() {
    diskFreeOverridden.store(false, std::memory_order_release);
}

}  // namespace win32
