// The registry file: the input as "registry.txt" of the platform home; the game's keys are opened, their
// values read, one value written (which rewrites the file) and read back.
#include <fstream>
#include <string>

#include "platform/win32/win32_env.h"
#include "platform/win32/win32_registry.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace {

using namespace win32;

constexpr const char* kKeys[] = {"Software\\ZRF\\Varnholt\\System", "Software\\ZRF\\Varnholt", "Software"};
constexpr const char* kValues[] = {"Resolution", "ScreenMode", "MovieMode", "Volume", ""};

std::vector<fuzz::Bytes> Seeds() {
    return {fuzz::BytesOf(
                "varnholt-registry 1\n[Software\\ZRF\\Varnholt\\System]\n\"Resolution\"=dword:00000003\n"
                "\"Mo\\\"vie\\\\Mode\"=dword:0000FFFF\n; note\n\n[Software\\ZRF]\n"),
            fuzz::BytesOf("varnholt-registry 1\n")};
}

void ReadValues(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    for (const char* name : kValues) {
        DWORD type = 0;
        BYTE data[8] = {};
        DWORD size = sizeof(data);
        RegQueryValueExA(key, name, nullptr, &type, data, &size);
    }
    RegCloseKey(key);
}

void Run(fuzz::Input input) {
    {
        std::ofstream file(GetPlatformHome() + "/registry.txt", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    for (const char* path : kKeys) ReadValues(path);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKeys[0], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) == ERROR_SUCCESS) {
        const BYTE value[4] = {1, 2, 3, 4};
        RegSetValueExA(key, "Resolution", 0, REG_DWORD, value, sizeof(value));
        RegCloseKey(key);
    }
    ReadValues(kKeys[0]);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(registry, Seeds, Run)
