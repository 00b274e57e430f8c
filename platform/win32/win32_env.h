// The platform layer's own settings: environment variables beginning VARNHOLT_, and the platform home.
#pragma once

#include <string>

namespace win32 {

// The value of a VARNHOLT_ setting, or the fallback when it is unset or empty.
std::string GetPlatformSetting(const char* name, const char* fallback = "");
// Whether a VARNHOLT_ setting is in the environment at all, even with an empty value.
bool IsPlatformSettingPresent(const char* name);

// The folder of the registry file, the documents folder and the single-instance lock:
// VARNHOLT_HOME, else $XDG_DATA_HOME/varnholt, else ~/.local/share/varnholt. Created when missing.
// The answer is a Linux path without a trailing slash.
std::string GetPlatformHome();

}  // namespace win32
