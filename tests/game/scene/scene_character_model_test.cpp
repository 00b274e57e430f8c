#include "game/scene/scene_character_model.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/game_database_format.h"
#include "tools/content/event_scene_writer.h"

namespace {

using content::SCharacterSubstitutionSpec;

// Keys: the local player plays character 10 (costume 1), no second player, the anchor character 20 (costume 5).
SSceneCharacterKeys Keys() {
    SSceneCharacterKeys keys;
    keys.character[0] = 10;
    keys.costume[0] = 1;
    keys.character[2] = 20;
    keys.costume[2] = 5;
    return keys;
}

// A scene row whose excluded tags are all free but the first, which is `tag`.
std::vector<std::uint8_t> Row(std::uint16_t tag) {
    std::vector<std::uint8_t> row(SEventSceneRowLayout::kBytes, 0xFF);
    row[SEventSceneRowLayout::kExcludedTags] = static_cast<std::uint8_t>(tag);
    row[SEventSceneRowLayout::kExcludedTags + 1] = static_cast<std::uint8_t>(tag >> 8);
    return row;
}

TEST(ResolveSceneCharacterTest, KeysInOrderTakeTheFirstMatchingEntryUnlessItsModeOrTagLeavesItOut) {
    // Entries: tag 4 for key 10 turns 1 into 10; key 20 turns 1 into 20 only in kind-1 scenes; key 20 turns 2 into
    // 20; key 10 turns 2 into 30 after it.
    const SCharacterSubstitutionSpec entries[] = {
        {4, 0, 10, 1, 10}, {0, 1, 20, 1, 20}, {0, 0, 20, 2, 20}, {0, 0, 10, 2, 30}};
    const std::vector<std::uint8_t> table = content::WriteCharacterSubstitutions(entries);
    const auto size = static_cast<std::uint32_t>(table.size());
    struct SCase {
        std::int32_t id;
        std::int32_t kind;
        std::uint16_t excludedTag;
        std::int32_t expectedId;
        std::int32_t expectedCostume;
    };
    const SCase cases[] = {
        {1, 0, 0xFFFF, 10, 1},  // the local player's key comes first: its costume
        {1, 0, 4, 1, 0},        // its entry's tag is excluded; the anchor's mode-1 entry needs kind 1
        {1, 1, 4, 20, 5},       // in a kind-1 scene the anchor's entry takes it, with the anchor's costume
        {2, 0, 0xFFFF, 30, 0},  // key 0 before key 2: the player's entry wins, 30 is nobody's character
        {20, 0, 0xFFFF, 20, 5}, // no entry takes it; the anchor's costume since it is the anchor's character
        {99, 0, 0xFFFF, 99, 0},
    };
    for (const SCase& c : cases) {
        const std::vector<std::uint8_t> row = Row(c.excludedTag);
        std::int32_t id = c.id;
        const std::int32_t costume = ResolveSceneCharacter(&id, Keys(), table.data(), size, c.kind, row.data());
        EXPECT_EQ(id, c.expectedId) << "id " << c.id << " kind " << c.kind << " tag " << c.excludedTag;
        EXPECT_EQ(costume, c.expectedCostume) << "id " << c.id << " kind " << c.kind << " tag " << c.excludedTag;
    }
}

TEST(ResolveSceneCharacterTest, ATableCountingPastItsEndReadsOnlyWhatItHolds) {
    const SCharacterSubstitutionSpec entries[] = {{0, 0, 10, 1, 10}, {0, 0, 10, 2, 30}};
    std::vector<std::uint8_t> table = content::WriteCharacterSubstitutions(entries);
    table[0] = 200;
    // The second entry is cut off by the size given.
    const auto size = static_cast<std::uint32_t>(table.size() - 1);
    std::int32_t first = 1;
    std::int32_t second = 2;
    ResolveSceneCharacter(&first, Keys(), table.data(), size, 0, nullptr);
    ResolveSceneCharacter(&second, Keys(), table.data(), size, 0, nullptr);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 2);
    std::int32_t untouched = 1;
    EXPECT_EQ(ResolveSceneCharacter(&untouched, Keys(), nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(untouched, 1);
}

}  // namespace
