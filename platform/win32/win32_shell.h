// Shell folders, free disk space and the user's language and nation: where saves go, whether they
// fit, and the defaults of the "Language" and "Region" settings.
#pragma once

#include "platform/win32/win32_types.h"

namespace win32 {

inline constexpr INT CSIDL_PERSONAL = 0x0005;
inline constexpr INT CSIDL_FLAG_CREATE = 0x8000;

// The documents folder (CSIDL_PERSONAL) is "Documents" under the platform home, answered in drive
// form into a buffer of at least MAX_PATH characters. With create (or CSIDL_FLAG_CREATE) a missing
// folder is made; without, a missing folder answers FALSE. Any other folder answers FALSE.
BOOL SHGetSpecialFolderPathA(HWND owner, char* path, INT folder, BOOL create);

// Creates a folder and every missing folder above it. Answers ERROR_SUCCESS (created),
// ERROR_ALREADY_EXISTS (a folder is there), ERROR_FILE_EXISTS (a file is there), ERROR_BAD_PATHNAME
// (a relative path), ERROR_PATH_NOT_FOUND (a file on the way) or the resolver's error.
INT SHCreateDirectoryExA(HWND owner, const char* path, const SECURITY_ATTRIBUTES* security);

// Free bytes for the caller, total bytes and total free bytes of the volume that holds a folder
// (null: the current directory); any output may be null. A missing folder answers FALSE with
// ERROR_PATH_NOT_FOUND, a file ERROR_DIRECTORY.
BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* freeBytesAvailable,
                         ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes);

// Language ids: the primary language in bits 0-9, the sub-language in bits 10-15.
inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_GERMAN = 0x07;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_SPANISH = 0x0a;
inline constexpr WORD LANG_FRENCH = 0x0c;
inline constexpr WORD LANG_ITALIAN = 0x10;
inline constexpr WORD LANG_JAPANESE = 0x11;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return static_cast<LANGID>((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID id) {
    return static_cast<WORD>(id & 0x3FF);
}
constexpr WORD SUBLANGID(LANGID id) {
    return static_cast<WORD>(id >> 10);
}

inline constexpr GEOCLASS GEOCLASS_REGION = 14;
inline constexpr GEOCLASS GEOCLASS_NATION = 16;
inline constexpr GEOID GEOID_NOT_AVAILABLE = -1;

// The user's language from the locale settings: LC_ALL, else LC_MESSAGES, else LANG (the first that
// is set and not empty), read as language[_territory][.codeset][@modifier]. The language's primary
// id with SUBLANG_DEFAULT; English for "C", "POSIX" or nothing set; LANG_NEUTRAL for a language
// this table does not know.
LANGID GetUserDefaultLangID();

// The user's nation (GEOCLASS_NATION): the geographic id of the same locale's territory, or
// GEOID_NOT_AVAILABLE when it names none or one this table does not know. Other classes answer
// GEOID_NOT_AVAILABLE.
GEOID GetUserGeoID(GEOCLASS geoClass);

// ---- Test hooks ----

// GetDiskFreeSpaceExA answers this many free bytes (for the caller and in total) for every folder
// that exists, until the override is cleared.
void SetDiskFreeSpaceForTest(ULONGLONG freeBytes);
void ClearDiskFreeSpaceForTest();

}  // namespace win32
