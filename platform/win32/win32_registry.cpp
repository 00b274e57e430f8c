#include "platform/win32/win32_registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/win32_env.h"

namespace win32 {

// What an HKEY of ours points at: the key's path below the current user and the access it was opened with.
struct SRegKey {
    std::string path;
    REGSAM access;
};

namespace {

constexpr std::string_view kHeader = "varnholt-registry 1";
constexpr std::string_view kDwordPrefix = "dword:";
// Far above any store the game writes; a bigger file is not ours and reads as malformed.
constexpr std::size_t kLargestStore = 1 << 20;
constexpr std::size_t kLargestKeyName = 255;
constexpr std::size_t kLargestValueName = 16383;

struct SStoredValue {
    std::string name;
    bool isDword = false;
    DWORD dword = 0;
    // The value part as written, for values of another type or size, which are kept but never read.
    std::string text;
};

struct SStoredKey {
    std::string path;
    std::vector<SStoredValue> values;
};

struct SStore {
    std::vector<SStoredKey> keys;
};

// The store as this process sees it: read from the file when a key is opened while none is open and
// nothing waits to be written, so that each run of calls sees the file as it is then.
struct SStoreState {
    std::string path;
    SStore store;
    bool loaded = false;
    // Changes not yet in the file: a key's close or the process's exit writes them.
    bool unsaved = false;
    bool exitWriteRegistered = false;
    // The file last reported as malformed; it is reported again only once it has been rewritten.
    std::string reportedMalformed;
};

// Guards the file, the store and the set of open keys.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

SStoreState& State() {
    static SStoreState state;
    return state;
}

std::unordered_set<const SRegKey*>& OpenKeys() {
    static std::unordered_set<const SRegKey*> keys;
    return keys;
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// A key path: components separated by '\', none empty, none too long, no control characters.
bool IsValidKeyPath(std::string_view path) {
    if (path.empty()) return true;
    if (HasControlCharacter(path)) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::size_t length = (end == std::string_view::npos ? path.size() : end) - start;
        if (length == 0 || length > kLargestKeyName) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool IsValidValueName(std::string_view name) {
    return name.size() <= kLargestValueName && !HasControlCharacter(name);
}

std::string StorePath() {
    return GetPlatformHome() + "/registry.txt";
}

bool ParseHexDword(std::string_view digits, DWORD& out) {
    if (digits.size() != 8) return false;
    DWORD value = 0;
    for (char c : digits) {
        DWORD nibble = 0;
        if (c >= '0' && c <= '9') {
            nibble = static_cast<DWORD>(c - '0');
        } else if (FoldAscii(c) >= 'a' && FoldAscii(c) <= 'f') {
            nibble = static_cast<DWORD>(FoldAscii(c) - 'a' + 10);
        } else {
            return false;
        }
        value = (value << 4) | nibble;
    }
    out = value;
    return true;
}

// `"name"=text`, with '\' escaping '"' and '\' inside the quotes.
bool ParseValueLine(std::string_view line, SStoredValue& out) {
    std::size_t at = 1;
    out.name.clear();
    for (;;) {
        if (at >= line.size()) return false;
        const char c = line[at++];
        if (c == '"') break;
        if (c == '\\') {
            if (at >= line.size() || (line[at] != '"' && line[at] != '\\')) return false;
            out.name += line[at++];
        } else {
            out.name += c;
        }
    }
    if (at >= line.size() || line[at] != '=' || !IsValidValueName(out.name)) return false;
    out.text = std::string(line.substr(at + 1));
    const std::string_view text(out.text);
    out.isDword = text.substr(0, kDwordPrefix.size()) == kDwordPrefix &&
                  ParseHexDword(text.substr(kDwordPrefix.size()), out.dword);
    return true;
}

SStoredKey* FindKey(SStore& store, std::string_view path) {
    for (SStoredKey& key : store.keys) {
        if (EqualIgnoringCase(key.path, path)) return &key;
    }
    return nullptr;
}

SStoredValue* FindValue(SStoredKey& key, std::string_view name) {
    for (SStoredValue& value : key.values) {
        if (EqualIgnoringCase(value.name, name)) return &value;
    }
    return nullptr;
}

// A key exists when it is stored or lies above a stored key; the root always exists.
bool KeyExists(const SStore& store, std::string_view path) {
    if (path.empty()) return true;
    for (const SStoredKey& key : store.keys) {
        const std::string_view stored(key.path);
        if (stored.size() >= path.size() && EqualIgnoringCase(stored.substr(0, path.size()), path) &&
            (stored.size() == path.size() || stored[path.size()] == '\\')) {
            return true;
        }
    }
    return false;
}

// False with the number of the offending line (1 for an empty file) when the text is malformed.
bool ParseStore(const std::string& text, SStore& out, std::size_t& lineNumber) {
    out.keys.clear();
    SStoredKey* current = nullptr;
    std::size_t start = 0;
    bool first = true;
    lineNumber = 1;
    for (; start < text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != kHeader) return false;
            first = false;
            continue;
        }
        if (line.empty() || line.front() == ';') continue;
        if (HasControlCharacter(line)) return false;
        if (line.front() == '[') {
            if (line.back() != ']') return false;
            const std::string_view path = line.substr(1, line.size() - 2);
            if (!IsValidKeyPath(path)) return false;
            current = FindKey(out, path);
            if (current == nullptr) {
                out.keys.push_back({std::string(path), {}});
                current = &out.keys.back();
            }
        } else if (line.front() == '"' && current != nullptr) {
            SStoredValue value;
            if (!ParseValueLine(line, value)) return false;
            // A name given twice keeps the later value, as a hand edit appended below would expect.
            if (SStoredValue* existing = FindValue(*current, value.name)) {
                *existing = std::move(value);
            } else {
                current->values.push_back(std::move(value));
            }
        } else {
            return false;
        }
    }
    return !first;
}

// A missing, unreadable, oversized or malformed store reads as empty; the next change rewrites it whole.
// A file that is there but cannot be used is reported on stderr, once until it has been rewritten.
SStore LoadStore(const std::string& path, std::string& reportedMalformed) {
    SStore store;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return store;
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0 && text.size() <= kLargestStore) {
        text.append(chunk, got);
    }
    const bool unreadable = std::ferror(file) != 0;
    std::fclose(file);
    std::string problem;
    std::size_t lineNumber = 0;
    if (unreadable) {
        problem = path + ": cannot be read";
    } else if (text.size() > kLargestStore) {
        problem = path + ": larger than " + std::to_string(kLargestStore) + " bytes";
    } else if (!ParseStore(text, store, lineNumber)) {
        problem = path + ":" + std::to_string(lineNumber) + ": not a registry line";
    }
    if (!problem.empty()) {
        store.keys.clear();
        if (reportedMalformed != path) {
            std::fprintf(stderr,
                         "%s; the registry reads as empty and the file is rewritten on the next change\n",
                         problem.c_str());
            reportedMalformed = path;
        }
    }
    return store;
}

std::string FormatStore(const SStore& store) {
    std::string text(kHeader);
    text += '\n';
    for (const SStoredKey& key : store.keys) {
        text += '[' + key.path + "]\n";
        for (const SStoredValue& value : key.values) {
            text += '"';
            for (char c : value.name) {
                if (c == '"' || c == '\\') text += '\\';
                text += c;
            }
            text += "\"=";
            if (value.isDword) {
                char digits[9];
                std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(value.dword));
                text += kDwordPrefix;
                text += digits;
            } else {
                text += value.text;
            }
            text += '\n';
        }
    }
    return text;
}

bool WriteAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A new file beside the store, synced, then renamed over it: readers see the old store or the new.
bool SaveStore(const SStore& store, const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return false;
    const bool written = WriteAll(descriptor, FormatStore(store)) && ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The key a handle names, with its access; null for a handle that is neither the root nor one of
// ours. Called with the store's lock held.
const SRegKey* KeyOf(HKEY key) {
    static const SRegKey root{"", KEY_ALL_ACCESS};
    if (key == HKEY_CURRENT_USER) return &root;
    return OpenKeys().count(key) != 0 ? key : nullptr;
}

// The full path of a sub-key below a key, or false when the sub-key is not a valid path.
bool SubKeyPath(const SRegKey& parent, const char* subKey, std::string& path) {
    std::string_view sub = subKey == nullptr ? std::string_view() : std::string_view(subKey);
    if (!sub.empty() && sub.back() == '\\') sub.remove_suffix(1);
    if (!IsValidKeyPath(sub)) return false;
    path = parent.path;
    if (!sub.empty()) {
        if (!path.empty()) path += '\\';
        path += sub;
    }
    return true;
}

HKEY NewKey(std::string path, REGSAM access) {
    HKEY opened = new SRegKey{std::move(path), access};
    OpenKeys().insert(opened);
    return opened;
}

// Writes the changes the file does not have yet. Called with the store's lock held.
bool WriteUnsaved(SStoreState& state) {
    if (!state.unsaved) return true;
    if (!SaveStore(state.store, state.path)) return false;
    state.unsaved = false;
    if (state.reportedMalformed == state.path) state.reportedMalformed.clear();
    return true;
}

// What a process that ends with a key still open changed is written as it exits.
void WriteUnsavedAtExit() {
    std::lock_guard<std::mutex> guard(StoreLock());
    WriteUnsaved(State());
}

// The store of the current platform home. Called with the store's lock held.
SStore& CurrentStore() {
    SStoreState& state = State();
    const std::string path = StorePath();
    if (state.path != path) {
        // Changes meant for another home's file go there first.
        WriteUnsaved(state);
        state.unsaved = false;
        state.loaded = false;
        state.path = path;
    }
    if (!state.loaded || (OpenKeys().empty() && !state.unsaved)) {
        state.store = LoadStore(path, state.reportedMalformed);
        state.loaded = true;
    }
    return state.store;
}

// Records a change of the store. One made through an open key waits for the key's close (or the
// process's exit); one made through the root, which is never closed, is written at once.
bool ChangeStore(const SRegKey& through) {
    SStoreState& state = State();
    state.unsaved = true;
    if (through.path.empty()) return WriteUnsaved(state);
    if (!state.exitWriteRegistered) {
        state.exitWriteRegistered = true;
        std::atexit(&WriteUnsavedAtExit);
    }
    return true;
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* /*className*/, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* /*security*/, HKEY* result,
                        DWORD* disposition) {
    if (reserved != 0 || result == nullptr) return ERROR_INVALID_PARAMETER;
    if (options & REG_OPTION_VOLATILE) return ERROR_NOT_SUPPORTED;
    std::lock_guard<std::mutex> guard(StoreLock());
    const SRegKey* parent = KeyOf(key);
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    std::string path;
    if (!SubKeyPath(*parent, subKey, path)) return ERROR_INVALID_PARAMETER;

    SStore& store = CurrentStore();
    const bool existed = KeyExists(store, path);
    *result = NewKey(path, desired);
    if (!existed) {
        store.keys.push_back({std::move(path), {}});
        ChangeStore(**result);
    }
    if (disposition != nullptr) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD /*options*/, REGSAM desired, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(StoreLock());
    const SRegKey* parent = KeyOf(key);
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    std::string path;
    if (!SubKeyPath(*parent, subKey, path)) return ERROR_INVALID_PARAMETER;
    if (!KeyExists(CurrentStore(), path)) return ERROR_FILE_NOT_FOUND;
    *result = NewKey(std::move(path), desired);
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD size) {
    const std::string_view name = valueName == nullptr ? std::string_view() : std::string_view(valueName);
    if (type != REG_DWORD || size != sizeof(DWORD) || data == nullptr || !IsValidValueName(name)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(StoreLock());
    const SRegKey* target = KeyOf(key);
    if (target == nullptr) return ERROR_INVALID_HANDLE;
    if (!(target->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;

    SStore& store = CurrentStore();
    SStoredKey* stored = FindKey(store, target->path);
    if (stored == nullptr) {
        store.keys.push_back({target->path, {}});
        stored = &store.keys.back();
    }
    const DWORD dword = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                        (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
    SStoredValue* value = FindValue(*stored, name);
    // The same value again changes nothing, so a start that saves unchanged settings writes no file.
    if (value != nullptr && value->isDword && value->dword == dword) return ERROR_SUCCESS;
    if (value == nullptr) {
        stored->values.push_back({std::string(name), true, 0, {}});
        value = &stored->values.back();
    }
    value->isDword = true;
    value->dword = dword;
    value->text.clear();
    return ChangeStore(*target) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size) {
    if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    const std::string_view name = valueName == nullptr ? std::string_view() : std::string_view(valueName);
    std::lock_guard<std::mutex> guard(StoreLock());
    const SRegKey* target = KeyOf(key);
    if (target == nullptr) return ERROR_INVALID_HANDLE;
    if (!(target->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;

    SStore& store = CurrentStore();
    SStoredKey* stored = FindKey(store, target->path);
    const SStoredValue* value = stored == nullptr ? nullptr : FindValue(*stored, name);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    if (!value->isDword) return ERROR_UNSUPPORTED_TYPE;
    if (type != nullptr) *type = REG_DWORD;
    if (data != nullptr) {
        if (*size < sizeof(DWORD)) {
            *size = sizeof(DWORD);
            return ERROR_MORE_DATA;
        }
        for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(value->dword >> (8 * i));
    }
    if (size != nullptr) *size = sizeof(DWORD);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(StoreLock());
    if (OpenKeys().erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return WriteUnsaved(State()) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

}  // namespace win32
