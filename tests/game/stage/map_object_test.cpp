/*
 * Checks the small queries a map object answers about itself: the kind of a part, the combined
 * state of its parts, and whether its counter has triggered it. A helper struct builds an object
 * over a list of parts, and the counter test uses a bare object.
 */
#include "game/stage/map_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An object of the given kind over parts given as (kind byte, state).
struct SObjectWithParts {
    SObjectWithParts(std::int32_t kind, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& list) {
        object.kind = kind;
        for (const auto& [partKind, state] : list) {
            MapObjectPart& p = parts.emplace_back();
            p.meshByte9 = partKind;
            p.partState = state;
        }
        // Taken after the last emplace_back, because growth moves the parts. An empty list gives a
        // null pointer with a count of 0.
        object.parts = parts.empty() ? nullptr : parts.data();
        object.instance->partCount = static_cast<std::uint32_t>(parts.size());
    }
    // Runs before the members are destroyed, so the object goes away without a pointer into the
    // vector's storage.
    ~SObjectWithParts() { object.parts = nullptr; }

    std::vector<MapObjectPart> parts;
    CMapObject object;
};

TEST(MapObjectQueriesTest, PartKindFallsBackToTheObjectsKind) {
    // Part 0 has kind byte 0 and answers the object's 7; part 1 has its own 3.
    SObjectWithParts o(7, {{0, 0}, {3, 0}});
    EXPECT_EQ(o.object.GetPartKind(0), 7);
    EXPECT_EQ(o.object.GetPartKind(1), 3);
    EXPECT_EQ(o.object.GetPartKind(2), 0) << "a part the object lacks";
}

TEST(MapObjectQueriesTest, PartsStateCountsBrokenPartsButNotKind3) {
    struct SCase {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> parts;
        std::int32_t state;
    };
    const SCase cases[] = {
        {{{1, 0}, {1, 0}}, 0},
        {{{1, 1}, {1, 0}}, 1},
        {{{1, 1}, {1, 1}}, 2},
        // The kind-3 part stays intact and does not hold the state back.
        {{{1, 1}, {3, 0}}, 2},
        // Only a kind-3 part is off: nothing counted is.
        {{{1, 0}, {3, 1}}, 0},
        {{}, 0},
    };
    // The state is 0 with no counted part broken, 1 with some and 2 with all of them. An object
    // without parts gives 0, not 2.
    for (const SCase& c : cases) {
        SObjectWithParts o(1, c.parts);
        EXPECT_EQ(o.object.GetPartsState(), c.state) << c.parts.size() << " parts";
    }
}

TEST(MapObjectQueriesTest, TriggeredOncePastFifteen) {
    CMapObject object;
    object.counterByte = 15;
    EXPECT_FALSE(object.IsTriggered());
    object.counterByte = 16;
    EXPECT_TRUE(object.IsTriggered());
    object.ResetCounters();
    EXPECT_FALSE(object.IsTriggered());
}

}  // namespace
