// The roster's block of the mid-battle image, read over a freshly created roster.
#include "tests/fuzz/game/roster/roster_snapshot_seeds.h"
#include "tests/fuzz/support/fuzz_world.h"

namespace {

// Each run creates the global roster anew, reads the input over it, writes it back if the read
// succeeded, and releases it. The roster is one global, so every call here is paired with
// ReleaseBattleRoster before the next, as between the two seeds.
CBattleRoster& FreshRoster() {
    fuzz::EnterGameWorld();
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) std::abort();
    return *roster;
}

std::vector<fuzz::Bytes> Seeds() {
    fuzz::Bytes filled = roster_fuzz::WriteFilledRoster(FreshRoster());
    ReleaseBattleRoster();
    fuzz::Bytes empty(1 << 15);
    std::uint8_t* end = FreshRoster().WriteSnapshot(empty.data(), empty.data() + empty.size());
    if (end == nullptr) std::abort();
    // The write returns the end of what it wrote, so the 32768 bytes of room shrink to the block's
    // real length.
    empty.resize(static_cast<std::size_t>(end - empty.data()));
    ReleaseBattleRoster();
    return {filled, empty};
}

void Run(fuzz::Input input) {
    CBattleRoster& roster = FreshRoster();
    // A block that reads must write again.
    if (roster.ReadSnapshot(input.data(), input.data() + input.size()) != nullptr) {
        // The spare 4096 bytes let the rewritten block come out longer than the one read.
        fuzz::Bytes again(input.size() + 4096);
        if (roster.WriteSnapshot(again.data(), again.data() + again.size()) == nullptr) std::abort();
    }
    ReleaseBattleRoster();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(roster_snapshot, Seeds, Run)
