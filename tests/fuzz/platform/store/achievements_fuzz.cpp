// The store's achievements file: the input read as the file; a valid one is written back and read again.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/store/store_achievement_file.h"
#include "platform/win32/win32_env.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace {

std::string Path() {
    return win32::GetPlatformHome() + "/store_achievements.dat";
}

std::vector<fuzz::Bytes> Seeds() {
    // The file's own writer makes the seeds.
    std::vector<fuzz::Bytes> seeds;
    for (const std::set<std::string>& names :
         {std::set<std::string>{"ACH_FIRST", "ACH_ALL_STAGES"}, std::set<std::string>{}}) {
        if (!store::CAchievementFile(Path()).Write(names)) std::abort();
        std::ifstream file(Path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return seeds;
}

void Run(fuzz::Input input) {
    {
        std::ofstream file(Path(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    const store::CAchievementFile file(Path());
    std::set<std::string> names;
    if (file.Read(&names) != store::EAchievementFileState::Valid) return;
    std::set<std::string> again;
    if (!file.Write(names) || file.Read(&again) != store::EAchievementFileState::Valid || again != names) {
        std::abort();
    }
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(achievements, Seeds, Run)
