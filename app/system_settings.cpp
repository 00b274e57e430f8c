/*
 * Moves the settings between SystemSettings and the registry, with kSettingInfo supplying each
 * value's name, default and exclusive limit. LoadSettings reads each value through its own key
 * opening and asks ComputedDefault when the read fails. SaveSettings writes through one key and
 * applies the same limit. The window's desktopAspect has to be set before LoadSettings runs,
 * because the resolution default depends on it.
 */
#include "app/system_settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "app/app_window.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_shell.h"

namespace {

// Used instead of the table's default row 3 when no resolution is stored and the desktop is 4:3.
constexpr std::uint32_t kResolution43Desktop = 5;

// Nations whose players get region 3.
constexpr win32::GEOID kRegion3Nations[] = {
    10,  12,  312, 78,        318, 322, 133,   199, 80,  180,   334, 183, 335,       336, 337, 195, 194,
    339, 259, 30,  347,       231, 236, 174,   352, 300, 2,     302, 22,  18,        24,  20,  351, 39,
    307, 54,  56,  273,       63,  65,  72,    93,  91,  321,   99,  103, 106,       124, 330, 166, 332,
    182, 192, 202, 161832015, 207, 218, 31706, 206, 248, 30967, 225, 349, 161832256, 244,
};
// The array takes its length from the list, so an entry lost or added in an edit stops the build
// here.
static_assert(std::size(kRegion3Nations) == 65);

bool BuildKeyPath(const char* subKey, char* path, std::size_t size) {
    const int length = std::snprintf(path, size, "Software\\%s\\%s\\%s", "ZRF", "Varnholt", subKey);
    // snprintf returns the length the full text needs, so a result of size or more means a
    // truncated path, which would name a different key.
    return length > 0 && static_cast<std::size_t>(length) < size;
}

std::uint32_t LanguageDefault() {
    // The primary language drops the regional variant, so German as set for Austria or Switzerland
    // also gives 4.
    switch (win32::PRIMARYLANGID(win32::GetUserDefaultLangID())) {
        case win32::LANG_GERMAN:
            return 4;
        case win32::LANG_SPANISH:
            return 5;
        case win32::LANG_FRENCH:
            return 2;
        case win32::LANG_ITALIAN:
            return 3;
        default:
            return 0;
    }
}

std::uint32_t RegionDefault() {
    const win32::GEOID nation = win32::GetUserGeoID(win32::GEOCLASS_NATION);
    // A nation outside the list gets 2, as does a user whose location is not available.
    return std::find(std::begin(kRegion3Nations), std::end(kRegion3Nations), nation) !=
                   std::end(kRegion3Nations)
               ? 3
               : 2;
}

// The key of the settings, created or opened with full access; null when it cannot be had.
win32::HKEY CreateSettingsKey(const char* subKey) {
    char path[win32::MAX_PATH];
    if (!BuildKeyPath(subKey, path, sizeof(path))) return nullptr;
    win32::HKEY key = nullptr;
    win32::DWORD disposition = 0;
    if (win32::RegCreateKeyExA(win32::HKEY_CURRENT_USER, path, 0, nullptr, win32::REG_OPTION_NON_VOLATILE,
                               win32::KEY_ALL_ACCESS, nullptr, &key, &disposition) != win32::ERROR_SUCCESS) {
        return nullptr;
    }
    if (disposition != win32::REG_CREATED_NEW_KEY && disposition != win32::REG_OPENED_EXISTING_KEY) {
        // The caller sees only null and could not close the key itself.
        win32::RegCloseKey(key);
        return nullptr;
    }
    return key;
}

// 1 when the value was set.
int SetDwordValue(win32::HKEY key, const char* valueName, std::uint32_t value) {
    return win32::RegSetValueExA(key, valueName, 0, win32::REG_DWORD,
                                 reinterpret_cast<const win32::BYTE*>(&value),
                                 sizeof(value)) == win32::ERROR_SUCCESS
               ? 1
               : 0;
}

// The default of a value that is missing from the registry.
std::uint32_t ComputedDefault(int index) {
    switch (index) {
        case kSettingResolution:
            return GetAppWindow().desktopAspect == kAspect4x3 ? kResolution43Desktop
                                                              : kSettingInfo[index].defaultValue;
        case kSettingLanguage:
            return LanguageDefault();
        case kSettingRegion:
            return RegionDefault();
        default:
            return kSettingInfo[index].defaultValue;
    }
}

}  // namespace

void LoadSettings() {
    for (int i = 0; i < kSettingCount; ++i) {
        std::uint32_t value = 0;
        // A failed read covers a missing key, a missing value and a wrong type. A stored value out
        // of range takes the table default, not the computed one: on a German system a stored
        // Language of 9 becomes 0, while a missing one becomes 4.
        if (ReadRegistryDword(kSettingInfo[i].name, kSettingsSubKey, &value) != 0) {
            SystemSettings.values[i] = value < kSettingInfo[i].limit ? value : kSettingInfo[i].defaultValue;
        } else {
            SystemSettings.values[i] = ComputedDefault(i);
        }
    }
}

void SaveSettings() {
    // Through one key: the registry writes its file once, when the key closes.
    win32::HKEY key = CreateSettingsKey(kSettingsSubKey);
    if (key == nullptr) return;
    for (int i = 0; i < kSettingCount; ++i) {
        // A skipped value leaves whatever the registry already holds under that name; a Vsync of
        // 3, for example, is not below its limit of 3.
        if (SystemSettings.values[i] < kSettingInfo[i].limit) {
            SetDwordValue(key, kSettingInfo[i].name, SystemSettings.values[i]);
        }
    }
    win32::RegCloseKey(key);
}

int WriteRegistryDword(std::uint32_t value, const char* valueName, const char* subKey) {
    win32::HKEY key = CreateSettingsKey(subKey);
    if (key == nullptr) return 0;
    const int set = SetDwordValue(key, valueName, value);
    // The value reaches the file as the key closes.
    return win32::RegCloseKey(key) == win32::ERROR_SUCCESS ? set : 0;
}

int ReadRegistryDword(const char* valueName, const char* subKey, std::uint32_t* value) {
    char path[win32::MAX_PATH];
    if (value == nullptr || !BuildKeyPath(subKey, path, sizeof(path))) return 0;
    win32::HKEY key = nullptr;
    // Opens without creating, so reading on a first start leaves no empty key behind.
    if (win32::RegOpenKeyExA(win32::HKEY_CURRENT_USER, path, 0, win32::KEY_ALL_ACCESS, &key) !=
        win32::ERROR_SUCCESS) {
        return 0;
    }
    win32::DWORD type = 0;
    // On entry the room in the buffer, on return the bytes of the stored data; a longer value
    // makes the query fail instead of overrunning.
    win32::DWORD size = sizeof(*value);
    // The query may fill value before the type and size are checked, so callers may use it only
    // when the result is 1.
    const bool read =
        win32::RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<win32::BYTE*>(value),
                                &size) == win32::ERROR_SUCCESS &&
        type == win32::REG_DWORD && size == sizeof(*value);
    win32::RegCloseKey(key);
    return read ? 1 : 0;
}
