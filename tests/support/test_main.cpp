// The one main of every test program: the test environment (tests/support/test_environment.h) is set up
// and the least forms' calls are recorded, as in a run with VARNHOLT_CALL_LOG, before any test runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "game/seams/seam_log.h"
#include "tests/support/test_environment.h"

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
    test_support::UseTestEnvironment(pattern);
    StartSeamLog();

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return result;
}
