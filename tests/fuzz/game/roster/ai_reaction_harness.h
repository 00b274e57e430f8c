// What the AI reaction harnesses share: a container on a heap of its own, and for list A and list B an input
// holding a shared file and the row's own file, linked into one row and searched at a few distances.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "game/roster/ai_reaction_tables.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/support/failing_allocator.h"

namespace roster_fuzz {

inline volatile std::uint32_t g_checksum;

// A container over a heap of its own, which a fuzzed count cannot outgrow: it holds at most the file's size.
inline std::unique_ptr<CAiReactionTables> MakeTables() {
    static CFailingAllocator heap(16 << 20);
    auto tables = std::make_unique<CAiReactionTables>();
    tables->allocator = &heap;
    return tables;
}

// A shared file with an all-matching entry beside a row file with a keyed and an all-matching entry, and a
// row file alone.
template <typename Entry, typename Write>
std::vector<fuzz::Bytes> ListSeeds(Write write) {
    Entry keyed;
    keyed.reactionKind = 2;
    keyed.minDistance = 10;
    keyed.maxDistance = 500;
    keyed.requiredBits = 0x01;
    const Entry wildcard;
    return {fuzz::JoinParts({write({wildcard}), write({keyed, wildcard})}),
            fuzz::JoinParts({{}, write({keyed})})};
}

using LinkList = int (CAiReactionTables::*)(std::uint32_t, std::span<const std::span<const std::uint8_t>>,
                                            std::span<const std::uint8_t>);

template <typename Situation, typename Entry>
void LinkAndSearch(fuzz::Input input, LinkList link,
                   const Entry* (CAiReactionTables::*find)(std::uint32_t, const Situation&)) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    const auto tables = MakeTables();
    const std::span<const std::uint8_t> shared[] = {parts[0]};
    const std::size_t sharedCount = parts[0].empty() ? 0 : 1;
    std::uint32_t sum = static_cast<std::uint32_t>(((*tables).*link)(0, {shared, sharedCount}, parts[1]));
    Situation situation;
    for (std::int32_t distance : {0, 100, 100000}) {
        situation.distance = distance;
        situation.bits = static_cast<std::uint32_t>(distance);
        if (const Entry* found = ((*tables).*find)(0, situation))
            sum += found->number + found->choices[0].param;
    }
    g_checksum = sum;
}

}  // namespace roster_fuzz
