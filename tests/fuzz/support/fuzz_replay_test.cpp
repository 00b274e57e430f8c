// The replay test of a harness folder: every harness the program holds runs over its seeds and over
// each input kept under the folder's regressions/<harness>/, so that a fault once found stays mended.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/fuzz/support/fuzz_harness.h"

namespace {

namespace fs = std::filesystem;

class FuzzReplayTest : public ::testing::TestWithParam<fuzz::SHarness> {};

TEST_P(FuzzReplayTest, SeedsAndKeptInputsRunClean) {
    const fuzz::SHarness& harness = GetParam();
    const std::vector<fuzz::Bytes> seeds = harness.seeds();
    EXPECT_FALSE(seeds.empty()) << "a harness is seeded by its format's writer";
    for (const fuzz::Bytes& seed : seeds) harness.run(seed);
    const fs::path kept = fs::path(VARNHOLT_FUZZ_REGRESSIONS) / harness.name;
    if (!fs::is_directory(kept)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(kept)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const fuzz::Bytes input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        harness.run(input);
    }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzReplayTest, ::testing::ValuesIn(fuzz::RegisteredHarnesses()),
                         [](const ::testing::TestParamInfo<fuzz::SHarness>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
