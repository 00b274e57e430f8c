/*
 * Reads settings from the environment and finds the platform home, creating its folders on the
 * way. An empty variable counts as unset except in IsPlatformSettingPresent.
 */
#include "platform/win32/win32_env.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace win32 {

namespace {

void MakeFolders(const std::string& path) {
    // Starts at 1 to skip the leading slash: "/a/b" makes "/a", then "/a/b". A folder that exists
    // is passed over; any other failure stops the walk silently, and GetPlatformHome still returns
    // the path.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string prefix = path.substr(0, at);
            if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}

}  // namespace

std::string GetPlatformSetting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? std::string(value) : std::string(fallback);
}

bool IsPlatformSettingPresent(const char* name) {
    return std::getenv(name) != nullptr;
}

std::string GetPlatformHome() {
    std::string home = GetPlatformSetting("VARNHOLT_HOME");
    if (home.empty()) {
        const std::string xdg = GetPlatformSetting("XDG_DATA_HOME");
        if (!xdg.empty()) {
            home = xdg + "/varnholt";
        } else {
            home = GetPlatformSetting("HOME", "/tmp") + "/.local/share/varnholt";
        }
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    MakeFolders(home);
    return home;
}

}  // namespace win32
