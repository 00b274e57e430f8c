// Files, folders and drives: what the game's file system, archives, content packages and save files
// call. Paths go through the resolver of win32_path.h; a file is a kernel object closed with
// CloseHandle. Failures answer FALSE (or the invalid handle value) and set the last error to the
// Win32 number the game tests.
#pragma once

#include <functional>

#include "platform/win32/win32_types.h"

namespace win32 {

// Access GENERIC_READ and/or GENERIC_WRITE (0 opens for attributes only); share mode FILE_SHARE_*,
// checked against the other open handles of this process; disposition CREATE_NEW (ERROR_FILE_EXISTS
// when present), CREATE_ALWAYS (truncates; last error ERROR_ALREADY_EXISTS when it was present),
// OPEN_EXISTING (ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when a folder is missing), OPEN_ALWAYS
// (last error ERROR_ALREADY_EXISTS when it was present) or TRUNCATE_EXISTING (needs GENERIC_WRITE).
// Handles are synchronous; attributes, flags and the template are ignored. A folder answers
// ERROR_ACCESS_DENIED, a conflicting open ERROR_SHARING_VIOLATION. Failure: InvalidHandleValue().
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// The UTF-16 form: the name is turned into UTF-8 and opened as CreateFileA does; a name that is not valid
// UTF-16 fails with ERROR_INVALID_NAME.
HANDLE CreateFileW(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Without an OVERLAPPED the transfer starts at the file pointer and moves it on; with one it starts
// at Offset/OffsetHigh and leaves the file pointer just after the bytes moved (the handle is
// synchronous, so the call returns when done). A read at the end answers TRUE with 0 bytes, except
// a positioned read at or past the end, which answers FALSE with ERROR_HANDLE_EOF. A handle not
// opened for the direction answers ERROR_ACCESS_DENIED. Thread-safe per handle.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped);

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

// Puts what the handle wrote on the disk before it answers. A handle not opened for writing answers
// ERROR_ACCESS_DENIED.
BOOL FlushFileBuffers(HANDLE file);

// Creation (the birth time where the host keeps one, else the last write), last access and last
// write, in UTC; any output may be null.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* split);

// A folder or a file opened without FILE_SHARE_DELETE refuses deletion (ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION).
BOOL DeleteFileA(const char* fileName);

// Renames a file in one step. With MOVEFILE_REPLACE_EXISTING a file of the new name is replaced
// atomically (a reader finds the old or the new file whole, never neither); without it that file answers
// ERROR_ALREADY_EXISTS. With MOVEFILE_WRITE_THROUGH the rename is on the disk before the call answers.
// Other flags ERROR_INVALID_PARAMETER; a missing source ERROR_FILE_NOT_FOUND; a folder on either side
// ERROR_ACCESS_DENIED; either file open without FILE_SHARE_DELETE ERROR_SHARING_VIOLATION.
BOOL MoveFileExA(const char* existingFileName, const char* newFileName, DWORD flags);

// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (not writable by us) or FILE_ATTRIBUTE_NORMAL;
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when missing.
DWORD GetFileAttributesA(const char* fileName);

// Creates one folder: ERROR_ALREADY_EXISTS when something has the name, ERROR_PATH_NOT_FOUND when
// the folder above it is missing.
BOOL CreateDirectoryA(const char* pathName, SECURITY_ATTRIBUTES* security);

// Lists the entries of a folder whose names match the last component ('*' any run, '?' one
// character, letters in either case; "*.*" is everything), "." and ".." included below the root,
// in name order. No match: ERROR_FILE_NOT_FOUND; the end of the list: ERROR_NO_MORE_FILES.
HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* findData);
BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findData);
BOOL FindClose(HANDLE findFile);

// DRIVE_FIXED (or what SetDriveTypeForTest says) for "C:\", "C:", "\" or null (the current drive);
// DRIVE_NO_ROOT_DIR for anything else: files live on drive C: only.
UINT GetDriveTypeA(const char* rootPathName);
UINT GetDriveTypeW(const WCHAR* rootPathName);

// The current directory in drive form ("C:\work\main"): the length without the terminator, or the
// size needed with it when the buffer is too small; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);

// The full drive-form path of a name, made without touching the disk ("." and ".." folded, a trailing
// separator kept); filePart, when given, points at the last component in the buffer (null when the
// path ends with a separator). Answers as GetCurrentDirectoryA.
DWORD GetFullPathNameA(const char* fileName, DWORD bufferLength, char* buffer, char** filePart);
// The UTF-16 form; lengths count UTF-16 units. A name that is not valid UTF-16 answers 0 with
// ERROR_INVALID_NAME.
DWORD GetFullPathNameW(const WCHAR* fileName, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart);

// ---- Test hooks: faults and delays per file, and the drive type ----

inline constexpr ULONGLONG kNoFileOffset = ~ULONGLONG{0};

struct SFileHooksForTest {
    // CreateFileA of the file fails with this error (ERROR_SUCCESS: opens normally).
    DWORD openError = ERROR_SUCCESS;
    // Every ReadFile of the file waits this long before it reads.
    DWORD readDelayMs = 0;
    // A read that would deliver the byte at this offset (or one after it) fails with readError and
    // delivers nothing.
    ULONGLONG failReadsFrom = kNoFileOffset;
    DWORD readError = ERROR_READ_FAULT;
    // A read that would deliver the byte at this offset (or one after it) delivers only the bytes
    // before it and answers TRUE.
    ULONGLONG shortReadsFrom = kNoFileOffset;
    // Called on the reading thread before every ReadFile of the file with its offset and size, after
    // the delay; a test may record the calls or block here on an event of its own.
    std::function<void(ULONGLONG offset, DWORD size)> beforeRead;
    // Every WriteFile and FlushFileBuffers of the file fails with this error (ERROR_SUCCESS: they work).
    DWORD writeError = ERROR_SUCCESS;
    // MoveFileExA from or onto the file fails with this error (ERROR_SUCCESS: it works).
    DWORD moveError = ERROR_SUCCESS;
};

// Hooks the file that the game path names (resolved now; it need not exist yet), replacing any
// hooks it had; false when the path does not resolve. Handles already open see the change at their
// next call.
bool SetFileHooksForTest(const char* gamePath, const SFileHooksForTest& hooks);

// GetDriveTypeA answers this for drive C: (DRIVE_CDROM, DRIVE_REMOTE, DRIVE_REMOVABLE...); 0 goes
// back to DRIVE_FIXED.
void SetDriveTypeForTest(UINT driveType);

// Drops every file hook and the drive type override.
void ResetFileHooksForTest();

}  // namespace win32
