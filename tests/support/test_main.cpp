// The one main of every test program: before any test runs, each VARNHOLT_ setting that names a place
// points into a fresh temporary folder, and the settings that change how a run behaves are cleared, so
// that no test touches the host's real home, registry file or documents folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// libvorbisenc loses one block of its set-up each time it encodes six channels (its 5.1 mapping); the
// fixtures encode such sounds with the content writers, and the leak is the library's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_encode_setup_init\n";
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "varnholt-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path root(pattern);
    fs::create_directories(root / "home");
    fs::create_directories(root / "xdg");
    ::setenv("VARNHOLT_HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    ::setenv("VARNHOLT_AUDIO", "null", 1);
    for (const char* name : {"VARNHOLT_FRAMES", "VARNHOLT_INPUT", "VARNHOLT_DESKTOP", "VARNHOLT_STORE",
                             "VARNHOLT_STORE_LANGUAGE", "VARNHOLT_CALL_LOG"}) {
        ::unsetenv(name);
    }

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}
