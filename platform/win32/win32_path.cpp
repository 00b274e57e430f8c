/*
 * Translates the game's drive-style paths into host paths and back, with the host root standing
 * for C:\. Resolution has two halves: a lexical one turns the text into a list of components and
 * does the checks that need no disk, and a walk then matches those components, ignoring ASCII
 * case, against real names from the root down. Searches split off the last component as a pattern
 * between the halves. Building a full drive path stops after the lexical half, so nothing named in
 * it has to exist. No state is kept between calls, but relative paths depend on the process's
 * current directory.
 */
#include "platform/win32/win32_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

// An absolute path from the root, with "." and ".." already worked out; no components means the
// root itself.
struct SLexicalPath {
    std::vector<std::string> components;
    bool trailingSeparator = false;
};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Folds only A to Z, whatever the locale; other bytes, such as those of accented letters, must
// match exactly.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// Doubles the buffer from 256 up to 65536 bytes while getcwd reports it too small. Any other
// error, or a path too long even for that, gives an empty string, which callers take as failure.
std::string HostCurrentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Empty pieces are skipped, so "/home//u/" gives "home" and "u", and "/" gives nothing.
void SplitHostPath(const std::string& hostPath, std::vector<std::string>& out) {
    std::size_t start = 0;
    while (start < hostPath.size()) {
        std::size_t end = hostPath.find('/', start);
        if (end == std::string::npos) end = hostPath.size();
        if (end > start) out.emplace_back(hostPath, start, end - start);
        start = end + 1;
    }
}

// Characters Windows refuses in names; '?' and '*' are wildcards, allowed only where a search asks.
DWORD CheckComponent(const std::string& component, bool wildcardsAllowed) {
    if (component.size() > kMaxPathComponent) return ERROR_FILENAME_EXCED_RANGE;
    for (char c : component) {
        switch (c) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '|':
                return ERROR_INVALID_NAME;
            case '?':
            case '*':
                if (!wildcardsAllowed) return ERROR_INVALID_NAME;
                break;
            default:
                break;
        }
    }
    return ERROR_SUCCESS;
}

// The lexical half of resolution: drive, separators, "." and "..", the current directory, and every
// check that needs no disk.
DWORD ParseGamePath(const char* gamePath, bool wildcardsInLast, SLexicalPath& out) {
    if (gamePath == nullptr) return ERROR_INVALID_PARAMETER;
    // The bounded count never reads beyond MAX_PATH bytes, even when the text has no terminator
    // within them.
    const std::size_t length = ::strnlen(gamePath, MAX_PATH);
    if (length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (length == 0) return ERROR_PATH_NOT_FOUND;
    std::string_view text(gamePath, length);
    for (char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative
        // and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return ERROR_INVALID_NAME;
    }
    // Two leading separators mean a network path. This has to be tested here, because the
    // splitting below would fold them into one.
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) return ERROR_BAD_NETPATH;
    if (text.size() >= 2 && text[1] == ':') {
        if (FoldAscii(text[0]) != 'c') return ERROR_PATH_NOT_FOUND;
        text.remove_prefix(2);
    }

    out.components.clear();
    // Without a leading separator the path is relative, also after a drive: "C:save" and a bare
    // "C:" start from the current directory. Its components go in first so that ".." can climb out
    // of it.
    if (text.empty() || !IsSeparator(text.front())) {
        const std::string current = HostCurrentDirectory();
        if (current.empty()) return ERROR_PATH_NOT_FOUND;
        SplitHostPath(current, out.components);
    }
    out.trailingSeparator = !text.empty() && IsSeparator(text.back());

    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        if (end > start) segments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string_view segment = segments[i];
        if (segment == ".") continue;
        if (segment == "..") {
            // Purely lexical: "a\..\b" becomes "b" whether or not "a" exists, and ".." at the root
            // stays there.
            if (!out.components.empty()) out.components.pop_back();
            continue;
        }
        // A trailing separator makes the last segment a folder, so "C:\save\*\" is refused even
        // when a search allows wildcards.
        const bool last = i + 1 == segments.size() && !out.trailingSeparator;
        std::string component(segment);
        const DWORD error = CheckComponent(component, wildcardsInLast && last);
        if (error != ERROR_SUCCESS) return error;
        out.components.push_back(std::move(component));
    }

    // The full path in drive form ("C:" and "\name" per component) must stay below MAX_PATH too.
    std::size_t fullLength = out.components.empty() ? 3 : 2;
    for (const std::string& component : out.components) fullLength += 1 + component.size();
    if (fullLength >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

// Follows symbolic links, so a link to a folder counts as a folder and a dangling link as missing.
// On failure isFolder is left untouched.
bool StatPath(const std::string& path, bool& isFolder) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    isFolder = S_ISDIR(info.st_mode);
    return true;
}

// The root already ends in a slash; adding another would give "//name".
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// Finds a name in a folder: the exact spelling first, then the first case-insensitive match in byte
// order (a folder before anything else when a folder is needed), so that the choice never depends
// on the order the host lists a folder in.
bool FindOnDisk(const std::string& folder, const std::string& name, bool needFolder, std::string& match,
                bool& isFolder) {
    // Besides saving a listing, this finds exact names in folders that may be entered but not
    // read.
    if (StatPath(Join(folder, name), isFolder)) {
        match = name;
        return true;
    }
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return false;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entryName(entry->d_name);
        if (entryName != "." && entryName != ".." && EqualIgnoringCase(entryName, name)) {
            candidates.push_back(entryName);
        }
    }
    ::closedir(listing);
    std::sort(candidates.begin(), candidates.end());

    bool haveOther = false;
    std::string other;
    bool otherIsFolder = false;
    for (const std::string& candidate : candidates) {
        bool candidateIsFolder = false;
        // Skips a dangling link, or an entry removed since the listing.
        if (!StatPath(Join(folder, candidate), candidateIsFolder)) continue;
        if (candidateIsFolder || !needFolder) {
            match = candidate;
            isFolder = candidateIsFolder;
            return true;
        }
        // Reached only when a folder is needed and this candidate is not one. The first such is
        // still reported if no folder turns up, so the walk can tell a file in the way from a
        // missing name.
        if (!haveOther) {
            haveOther = true;
            other = candidate;
            otherIsFolder = candidateIsFolder;
        }
    }
    if (!haveOther) return false;
    match = other;
    isFolder = otherIsFolder;
    return true;
}

// The disk half: matches the components from the root down while they exist.
DWORD WalkOnDisk(const SLexicalPath& lexical, std::size_t count, SHostPath& out) {
    out.path.assign(1, '/');
    out.depth = count;
    out.found = 0;
    out.trailingSeparator = lexical.trailingSeparator;
    bool missing = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& component = lexical.components[i];
        const bool last = i + 1 == count;
        if (!missing) {
            std::string match;
            bool isFolder = false;
            if (FindOnDisk(out.path, component, !last, match, isFolder)) {
                // A file cannot have children, so this fails, whereas a missing folder does not.
                if (!last && !isFolder) return ERROR_PATH_NOT_FOUND;
                out.path = Join(out.path, match);
                ++out.found;
                continue;
            }
            missing = true;
        }
        // From the first missing component on, the game's own spelling is appended without looking
        // at the disk, which gives a usable path for something yet to be created.
        out.path = Join(out.path, component);
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ResolveGamePath(const char* gamePath, SHostPath& out) {
    SLexicalPath lexical;
    const DWORD error = ParseGamePath(gamePath, false, lexical);
    if (error != ERROR_SUCCESS) return error;
    return WalkOnDisk(lexical, lexical.components.size(), out);
}

// "C:\save\*.dat" gives the folder "/save" and the pattern "*.dat"; with a trailing separator, or
// at the root, the pattern is empty and the whole path is the folder.
DWORD ResolveGameSearchPath(const char* gamePath, SHostPath& folder, std::string& pattern) {
    SLexicalPath lexical;
    const DWORD error = ParseGamePath(gamePath, true, lexical);
    if (error != ERROR_SUCCESS) return error;
    pattern.clear();
    if (!lexical.trailingSeparator && !lexical.components.empty()) {
        pattern = lexical.components.back();
        lexical.components.pop_back();
    }
    // What remains names a folder, whatever the text ended in.
    lexical.trailingSeparator = true;
    return WalkOnDisk(lexical, lexical.components.size(), folder);
}

DWORD MakeFullDrivePath(const char* gamePath, std::string& drivePath) {
    SLexicalPath lexical;
    const DWORD error = ParseGamePath(gamePath, true, lexical);
    if (error != ERROR_SUCCESS) return error;
    drivePath = "C:";
    for (const std::string& component : lexical.components) drivePath += '\\' + component;
    // The root needs its separator, since "C:" alone would mean the current directory; elsewhere
    // one is kept only if the caller wrote it.
    if (lexical.components.empty() || lexical.trailingSeparator) drivePath += '\\';
    return ERROR_SUCCESS;
}

std::string ToDriveForm(const std::string& hostPath) {
    // Empty stays empty, so a failed current directory lookup is not mistaken for the root.
    if (hostPath.empty()) return {};
    std::string drive = "C:" + hostPath;
    std::replace(drive.begin(), drive.end(), '/', '\\');
    while (drive.size() > 3 && drive.back() == '\\') drive.pop_back();
    if (drive == "C:") drive += '\\';
    return drive;
}

std::string GetCurrentDirectoryDriveForm() {
    return ToDriveForm(HostCurrentDirectory());
}

}  // namespace win32
