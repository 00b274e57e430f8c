// Game paths on the host: the one place every platform library turns a Windows-form path into a
// Linux path. Drive "C:" is the Linux root, '\' and '/' both separate, relative paths start at the
// process's current directory, and each component is matched case-insensitively against what is on
// disk (an exact match first), because the game names its files in whatever case it likes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/win32_types.h"

namespace win32 {

// A component longer than this fails with ERROR_FILENAME_EXCED_RANGE, as does a path (given, or
// made full in drive form) of MAX_PATH characters or more.
inline constexpr std::size_t kMaxPathComponent = 255;

// A game path resolved onto the host. Components that exist carry their spelling on disk; the first
// missing one and those after it keep the spelling given, so that callers can create them.
struct SHostPath {
    // Absolute Linux path, '/'-separated, without a trailing '/' except for the root itself.
    std::string path;
    // Components below the drive root, and how many of them exist on disk, counted from the root.
    std::size_t depth = 0;
    std::size_t found = 0;
    // The game path ended with a separator (it names a folder).
    bool trailingSeparator = false;

    bool Exists() const { return found == depth; }
    // The folder that would hold the last component exists (always true for the root itself).
    bool ParentExists() const { return found + 1 >= depth; }
};

// Resolves a game path: drive form ("C:\a\b", "c:/a/b"), rooted ("\a\b", "/tmp/x") or relative to
// the current directory ("a\b", "C:a\b"). "." is skipped and ".." never climbs above the drive root.
// Answers ERROR_SUCCESS or: ERROR_INVALID_PARAMETER (null), ERROR_PATH_NOT_FOUND (empty, a drive
// other than C:, or a folder on the way that is a file), ERROR_BAD_NETPATH (a "\\server\share"
// path), ERROR_INVALID_NAME (a control character or one of < > : " | ? * in a component) or
// ERROR_FILENAME_EXCED_RANGE (too long). Thread-safe.
DWORD ResolveGamePath(const char* gamePath, SHostPath& out);

// As ResolveGamePath for a search such as "C:\saves\*.dat": the folder part is resolved into
// folder, and the last component, which may hold the wildcards '*' and '?', is answered as pattern
// (empty when the path ends with a separator).
DWORD ResolveGameSearchPath(const char* gamePath, SHostPath& folder, std::string& pattern);

// The full drive-form path of a game path, made without touching the disk ("." and ".." folded, a
// trailing separator kept, wildcards allowed in the last component). Answers as ResolveGamePath.
DWORD MakeFullDrivePath(const char* gamePath, std::string& drivePath);

// The drive form of an absolute Linux path: "/work/main" -> "C:\work\main", "/" -> "C:\".
std::string ToDriveForm(const std::string& hostPath);

// The process's current directory in drive form ("C:\work\main"); empty when the host cannot say.
std::string GetCurrentDirectoryDriveForm();

}  // namespace win32
