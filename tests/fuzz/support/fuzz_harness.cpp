/*
 * Keeps the list of harnesses, packs several byte strings into one fuzz input and back, and
 * prepares the process of a libFuzzer program. JoinParts and SplitParts share kPartMarker, so
 * seeds joined by one are cut again by the other at run time. InitializeLibFuzzer either writes
 * the seeds and exits, or sets up the folder and environment before the first input.
 */
#include "tests/fuzz/support/fuzz_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

namespace {

// A function-local static is constructed on first use, so a registration from another source file
// works whatever order the static initializers run in.
std::vector<SHarness>& Registry() {
    static std::vector<SHarness> harnesses;
    return harnesses;
}

std::string& TemporaryRoot() {
    static std::string root;
    return root;
}

void RemoveTemporaryRoot() {
    std::error_code ignored;
    if (!TemporaryRoot().empty()) std::filesystem::remove_all(TemporaryRoot(), ignored);
}

}  // namespace

bool RegisterHarness(const SHarness& harness) {
    Registry().push_back(harness);
    return true;
}

const std::vector<SHarness>& RegisteredHarnesses() {
    return Registry();
}

std::vector<Input> SplitParts(Input input, std::size_t count) {
    const std::size_t markerBytes = std::strlen(kPartMarker);
    std::vector<Input> parts;
    // One part is kept back for the rest: with count 2, aVHFZPARTb gives a and b, and a second
    // marker would stay inside the last part. The parts are views, so the input must outlive them.
    while (parts.size() + 1 < count) {
        const auto found = std::search(input.begin(), input.end(), kPartMarker, kPartMarker + markerBytes);
        if (found == input.end()) break;
        const auto at = static_cast<std::size_t>(found - input.begin());
        parts.push_back(input.first(at));
        input = input.subspan(at + markerBytes);
    }
    parts.push_back(input);
    // With too few markers this appends empty parts, so callers can index up to count - 1.
    parts.resize(count);
    return parts;
}

Bytes JoinParts(const std::vector<Bytes>& parts) {
    Bytes joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined.insert(joined.end(), kPartMarker, kPartMarker + std::strlen(kPartMarker));
        joined.insert(joined.end(), parts[i].begin(), parts[i].end());
    }
    return joined;
}

Bytes BytesOf(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

void InitializeLibFuzzer(const SHarness& harness) {
    namespace fs = std::filesystem;
    if (const char* folder = std::getenv("VARNHOLT_FUZZ_WRITE_SEEDS")) {
        fs::create_directories(folder);
        const std::vector<Bytes> seeds = harness.seeds();
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream file(fs::path(folder) / ("seed-" + std::to_string(i)), std::ios::binary);
            file.write(reinterpret_cast<const char*>(seeds[i].data()),
                       static_cast<std::streamsize>(seeds[i].size()));
        }
        std::printf("%s: %zu seeds written to %s\n", harness.name, seeds.size(), folder);
        std::exit(0);
    }
    std::string pattern = (fs::temp_directory_path() / "varnholt-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    // This first use constructs the string before the handler below is registered; exit runs in
    // reverse order, so the path still exists when RemoveTemporaryRoot reads it.
    TemporaryRoot() = pattern;
    std::atexit(RemoveTemporaryRoot);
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
}

}  // namespace fuzz
