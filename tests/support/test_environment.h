// Every test and fuzz process runs in a fresh temporary folder of its own: each VARNHOLT_ setting that
// names a place points into it, and the settings that change how a run behaves are cleared, so that no
// test touches the host's real home, registry file or documents folder.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace test_support {

inline void UseTestEnvironment(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "xdg");
    ::setenv("VARNHOLT_HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    ::setenv("VARNHOLT_AUDIO", "null", 1);
    for (const char* name : {"VARNHOLT_FRAMES", "VARNHOLT_INPUT", "VARNHOLT_DESKTOP", "VARNHOLT_STORE",
                             "VARNHOLT_STORE_LANGUAGE", "VARNHOLT_CALL_LOG"}) {
        ::unsetenv(name);
    }
    ::unsetenv("VARNHOLT_FRAME_LOG");
}

}  // namespace test_support
