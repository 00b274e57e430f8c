// The start-up content loader: once per run, after the start-up save check and before the start-up
// pictures, a worker thread feeds the installed content packages into the game's data (the newest costume
// package's number, the scenario packages' sections and texts, the unlock package's flags, the costume
// packages' rows) while the main thread keeps drawing. The waiting side polls `done`.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}
class CDlcRegistry;

// The record the waiting side keeps; the worker writes both words (release), the waiting side reads them
// (acquire).
struct SStartupContentLoader {
    std::atomic<std::int32_t> running{0};
    std::atomic<std::int32_t> done{0};
};

// The worker's routine: its seven steps with a 10 ms sleep after each but the last, stopping before the
// next step when the application's abort flag is set or a system message is pending. Sets done and
// answers 1, also when stopped early.
std::int32_t RunStartupContentLoader(SStartupContentLoader* owner);

// The three package passes, each on the given pool; each does nothing when the registry has no package of
// its kind.
// The costume package with the greatest version (the first word of its entry table; on equal versions the
// lower number) becomes the registry's newestCostumePackage. A package that cannot be opened ends the pass
// without a choice.
void FindNewestCostumePackage(zuno::IMemoryAllocator* pool);
// Scenario packages 0 to 49: the three sections go to the parameter database (package n's under keys
// n + 260 and n + 60, and n + 100 in the row table), the current language's name and description to the
// content text registry as item (n + 260, n + 100). A package that cannot be read, or whose offsets or
// texts do not lie within it, adds nothing.
void LoadScenarioPackages(zuno::IMemoryAllocator* pool);
// What the scenario pass adds of one package read whole (size bytes), in the current language; nothing
// when its offsets or texts do not lie within it.
void AddScenarioPackage(std::uint32_t number, const std::uint8_t* image, std::uint32_t size);
// Unlock package 0: unlock byte j of the registry becomes 1 for each non-zero flag j of the file's whole
// flags (at most 47).
void LoadUnlockPackage(zuno::IMemoryAllocator* pool);
// The same for an unlock package read whole (size bytes).
void ApplyUnlockPackage(CDlcRegistry* registry, const std::uint8_t* image, std::uint32_t size);
