// The growth tables of one character set in memory for the growth window, screens and result page tests: track
// 0 has two slots in tier 0 (items 10 and 11 feed the first, item 12 the second) and one in tier 1; the limit
// row eight slot counters fed by the marked item 30; the reward table as many special entries as asked for.
// Items 30 to 33 are marked (not growth materials), every other item is one.
#pragma once

#include <cstdint>
#include <iterator>

#include "game/data/param_database.h"

struct SGrowthFixture {
    static constexpr std::uint16_t kNone = 0xFFFF;
    static constexpr std::uint16_t kFirstGroup = 5;
    static constexpr std::uint16_t kSecondGroup = 6;
    static constexpr std::uint16_t kSlotGroup = 7;
    static constexpr std::uint16_t kSpecialGroup = 8;
    static constexpr std::int32_t kSlotCounters = 8;

    static void Apply(CParamDatabase& db, std::uint32_t character, std::int32_t specialEntries) {
        std::uint32_t row = 0;
        std::uint32_t which = 0;
        db.FindGrowthRow(character, &row, &which);
        GrowthRow& growth = db.growthRows[row];
        for (SGrowthPair* track : {growth.track1, growth.track2, growth.track3, growth.track5})
            for (int i = 0; i < 15; ++i) track[i] = {kNone, 0};
        for (SGrowthPair& pair : growth.track4) pair = {kNone, 0};
        growth.track1[0] = {kFirstGroup, 2};
        growth.track1[1] = {kSecondGroup, 3};
        growth.track1[3] = {kSecondGroup, 1};
        auto& limit = db.growthLimitRows[row];
        for (std::uint32_t slot = 0; slot < 13; ++slot) {
            const bool defined = slot < kSlotCounters;
            const std::uint16_t group = defined ? kSlotGroup : kNone;
            limit[4 * slot] = static_cast<std::uint8_t>(group);
            limit[4 * slot + 1] = static_cast<std::uint8_t>(group >> 8);
            limit[4 * slot + 2] = defined ? 1 : 0;
            limit[4 * slot + 3] = 0;
        }
        const auto list = [&db](std::uint16_t group, std::initializer_list<std::int16_t> items) {
            std::fill(std::begin(db.file12854Table2[group]), std::end(db.file12854Table2[group]), std::int16_t{-1});
            std::copy(items.begin(), items.end(), db.file12854Table2[group]);
        };
        list(kFirstGroup, {10, 11});
        list(kSecondGroup, {12});
        list(kSlotGroup, {30});
        list(kSpecialGroup, {31});
        for (std::uint32_t item = 0; item < std::size(db.file12854Table1); ++item)
            db.file12854Table1[item][2] = item >= 30 && item <= 33 ? 1 : 0;
        for (std::uint32_t r = 0; r < std::size(db.file12854Table5); ++r) {
            auto& reward = db.file12854Table5[r];
            const bool mine = static_cast<std::int32_t>(r) < specialEntries;
            reward[0] = static_cast<std::uint8_t>(kSpecialGroup);
            reward[1] = 0;
            reward[2] = 1;
            reward[3] = static_cast<std::uint8_t>(mine ? character : 255);
            reward[4] = r == 0 ? 1 : 2;
            reward[5] = 0;
        }
    }
};
