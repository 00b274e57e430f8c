// The registry under the current user, where the game keeps its display and game settings as
// REG_DWORD values. Kept in the text file "registry.txt" of the platform home (GetPlatformHome): read
// when a key is opened while no other is, changed in memory, and rewritten whole through a new file, a
// sync and a rename when a key that changed something is closed (or, for a key left open, when the
// process exits), so that a crash never leaves half a file and loses at most what a key still open
// changed. A missing or malformed file reads as empty; a malformed one is reported on stderr with its
// line, once until it has been rewritten.
//
// File format (UTF-8 text, lines end with '\n', a '\r' before it is ignored):
//   varnholt-registry 1                 first line, exactly
//   [Software\ZRF\Varnholt\System]      a key, its path below the current user
//   "Resolution"=dword:00000003         a value of the key above: name in quotes ('\' escapes '"'
//                                       and '\'), "dword:" and exactly 8 hex digits
//   "Other"=<anything else>             a value of another type or size: kept as written, never read
// Blank lines and lines beginning with ';' are skipped (a rewrite drops them). Names of keys and
// values are matched ignoring ASCII case.
#pragma once

#include "platform/win32/win32_types.h"

namespace win32 {

// The predefined key; the only root this store knows.
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x1;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Registry calls answer an error number (ERROR_SUCCESS on success) and leave the last error alone.
// Sub-key paths separate keys with '\'; an empty or null sub-key names the key itself. A path with an
// empty component, a control character or a component over 255 characters answers
// ERROR_INVALID_PARAMETER; a key other than HKEY_CURRENT_USER or one of ours ERROR_INVALID_HANDLE.

// Creates the key and any missing keys above it, or opens it; the disposition answers
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Volatile keys are not kept: REG_OPTION_VOLATILE
// answers ERROR_NOT_SUPPORTED. A new key reaches the file when it is closed.
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, HKEY* result,
                        DWORD* disposition);

// Opens an existing key: ERROR_FILE_NOT_FOUND when it is missing.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM desired, HKEY* result);

// Only REG_DWORD values of 4 bytes are kept: another type or size answers ERROR_INVALID_PARAMETER.
// The key needs KEY_SET_VALUE (else ERROR_ACCESS_DENIED). The value reaches the file when the key is
// closed; one set through HKEY_CURRENT_USER itself is written at once, and a store that cannot be
// written then answers ERROR_REGISTRY_IO_FAILED.
LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);

// A REG_DWORD value: type REG_DWORD, 4 bytes copied when the buffer holds them (ERROR_MORE_DATA and
// the size needed when not; only the size when data is null). A missing value answers
// ERROR_FILE_NOT_FOUND; a value of another type or size answers ERROR_UNSUPPORTED_TYPE and reads
// nothing. The key needs KEY_QUERY_VALUE (else ERROR_ACCESS_DENIED).
LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);

// Writes what the store holds that its file does not: ERROR_REGISTRY_IO_FAILED when the file cannot be
// written (the changes stay for the next close or the exit), the key being closed all the same.
LSTATUS RegCloseKey(HKEY key);

}  // namespace win32
