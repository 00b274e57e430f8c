#include "game/battle/unit_overlays.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"
#include "draw2d/ui_memory.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/unit/unit.h"

namespace {

class UnitOverlaysTest : public CArchiveFixture {
protected:
    UnitOverlaysTest() : CArchiveFixture("overlays_") {}
    void TearDown() override {
        DestroyUnitOverlays();
        CArchiveFixture::TearDown();
    }
};

// The HUD's creation gives each player a build and a draw block; its destruction hands every byte back and
// leaves nothing to build into.
TEST_F(UnitOverlaysTest, StorageLivesFromCreationToDestruction) {
    zuno::IMemoryAllocator* pool = GetPool(kUiPool);
    ASSERT_NE(pool, nullptr);
    const std::int32_t before = pool->BytesInUse();

    ASSERT_EQ(CreateUnitOverlays(), 1);
    SUnitOverlays& overlays = GetUnitOverlays();
    EXPECT_GE(pool->BytesInUse() - before,
              static_cast<std::int32_t>(4 * SUnitOverlays::kNodesPerBuffer * sizeof(SUnitOverlayNode)));
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        EXPECT_EQ(overlays.buildIndex[p], 0);
        EXPECT_EQ(overlays.drawIndex[p], 1);
    }
    EXPECT_EQ(overlays.enabled, 1);
    SUnitOverlayNode* node = AllocOverlayNode(1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, overlays.nodes[1][0]);

    // A second creation keeps the blocks it has.
    SUnitOverlayNode* const block = overlays.nodes[0][1];
    ASSERT_EQ(CreateUnitOverlays(), 1);
    EXPECT_EQ(overlays.nodes[0][1], block);
    EXPECT_EQ(overlays.nodeCount[1], 0);

    overlays.hidden = 1;
    DestroyUnitOverlays();
    EXPECT_EQ(pool->BytesInUse(), before);
    for (std::int32_t p = 0; p < SUnitOverlays::kPlayers; ++p) {
        EXPECT_EQ(overlays.nodes[p][0], nullptr);
        EXPECT_EQ(overlays.nodes[p][1], nullptr);
        EXPECT_EQ(overlays.drawIndex[p], 0);
        EXPECT_EQ(overlays.nodeCount[p], 0);
    }
    EXPECT_EQ(overlays.enabled, 0);
    EXPECT_EQ(overlays.hidden, 0);
    EXPECT_EQ(AddGaugeOverlay(0, nullptr, 0.0f, 0.0f, 0.0f), nullptr);
}

// The builders fill their nodes from the unit: the gauge's health ratio and classes, the level plate's level
// from the counter, the ring gauge's special ratio; a builder without its unit or its level takes nothing.
TEST_F(UnitOverlaysTest, BuildersFillTheirNodesFromTheUnit) {
    ASSERT_EQ(CreateUnitOverlays(), 1);
    auto unit = std::make_unique<CUnit>();
    unit->status.maxHealth = 400;
    unit->status.health = 100;
    unit->colourClass = 2;
    unit->sizeClass = 3;
    unit->status.specialGaugeMax = 200;
    unit->status.specialGauge = 50;
    unit->identity.characterValue = 46;
    unit->identity.variant = 2;

    const SUnitOverlayNode* gauge = AddGaugeOverlay(0, unit.get(), 10.0f, 20.0f, 0.5f);
    ASSERT_NE(gauge, nullptr);
    EXPECT_FLOAT_EQ(gauge->ratio, 0.25f);
    EXPECT_EQ(gauge->colourClass, 2);
    EXPECT_EQ(gauge->sizeClass, 3);
    const SUnitOverlayNode* ring = AddRingGaugeOverlay(0, unit.get(), 10.0f, 200.0f, 0.5f);
    ASSERT_NE(ring, nullptr);
    EXPECT_FLOAT_EQ(ring->ratio, 0.25f);

    struct SLevelCase {
        float counter;
        std::int16_t character;
        std::int32_t level;  // -1: no plate
    } levels[] = {{9.99f, 3, -1}, {10.0f, 3, 0}, {119.999f, 3, 2}, {360.0f, 46, 6}, {360.0f, 47, -1}};
    for (const SLevelCase& c : levels) {
        unit->levelCounter = c.counter;
        unit->identity.characterValue = c.character;
        const SUnitOverlayNode* plate = AddLevelOverlay(0, unit.get(), 0.0f, 0.0f, 0.0f);
        if (c.level < 0) {
            EXPECT_EQ(plate, nullptr) << c.counter;
            continue;
        }
        ASSERT_NE(plate, nullptr) << c.counter;
        EXPECT_EQ(plate->level, c.level) << c.counter;
        EXPECT_EQ(plate->variant, 2);
    }
    EXPECT_EQ(AddGaugeOverlay(0, nullptr, 0.0f, 0.0f, 0.0f), nullptr);
    float width = -1.0f;
    EXPECT_EQ(AddNamePlateOverlay(0, unit.get(), 0.0f, 0.0f, 0.0f, &width), nullptr) << "no controller";
    EXPECT_EQ(width, 0.0f);
}

// A node built in frame N is drawn in frame N + 1 from the other buffer; the first frame's draw reads the
// empty buffer 1; the 601st node of a frame is refused; the newest node follows the list's head.
TEST_F(UnitOverlaysTest, NodesBuiltInOneFrameAreDrawnInTheNext) {
    ASSERT_EQ(CreateUnitOverlays(), 1);
    auto unit = std::make_unique<CUnit>();
    unit->status.maxHealth = 10;
    unit->status.health = 10;
    SUnitOverlays& overlays = GetUnitOverlays();

    BeginUnitOverlays(0);
    EXPECT_EQ(GetOverlayDrawList(kOverlayGauge, 0), nullptr) << "the first draw reads buffer 1, empty";
    std::vector<const SUnitOverlayNode*> built;
    for (std::int32_t i = 0; i < SUnitOverlays::kNodesPerBuffer; ++i) {
        built.push_back(AddGaugeOverlay(0, unit.get(), static_cast<float>(i), 0.0f, 0.0f));
        ASSERT_NE(built.back(), nullptr) << i;
    }
    EXPECT_EQ(AddGaugeOverlay(0, unit.get(), 0.0f, 0.0f, 0.0f), nullptr) << "the 601st";
    EXPECT_NE(AddGaugeOverlay(1, unit.get(), 0.0f, 0.0f, 0.0f), nullptr) << "the other view's own pool";
    overlays.buildIndex[0] = 1;
    AdvanceOverlayDrawBuffer(0);

    // Frame N + 1 draws what frame N built: the head, then the newest, down to the second.
    const SUnitOverlayNode* node = GetOverlayDrawList(kOverlayGauge, 0);
    ASSERT_EQ(node, built[0]);
    std::int32_t count = 0;
    std::int32_t expected = SUnitOverlays::kNodesPerBuffer - 1;
    for (node = node->next; node != nullptr; node = node->next, --expected, ++count) {
        ASSERT_EQ(node->x, expected);
    }
    EXPECT_EQ(count, SUnitOverlays::kNodesPerBuffer - 1);
    EXPECT_EQ(GetOverlayDrawList(kOverlayNamePlate, 0), nullptr);

    // Frame N + 1's build empties the other buffer only.
    BeginUnitOverlays(0);
    EXPECT_EQ(GetOverlayDrawList(kOverlayGauge, 0), built[0]);
}

// Which units get overlays: an officer's unit of a basic class always; of an advanced class only at half
// health or less while its character id is at most 2000; never the player's own, a defeated unit, a deployed
// officer's or one whose officer keeps off the map's alerts.
TEST_F(UnitOverlaysTest, WhichUnitsGetOverlays) {
    auto unit = std::make_unique<CUnit>();
    CUnitController controller;
    COfficer officer;
    controller.officer = &officer;
    unit->status.controller = &controller;
    struct SCase {
        const char* what;
        std::uint8_t unitClass;
        std::uint16_t character;
        std::int32_t health;
        std::uint32_t kind;
        std::uint64_t officerState;
        bool defeated;
        bool shown;
    } cases[] = {
        {"basic class", 3, 3000, 100, 0, 0, false, true},
        {"advanced, full health", 4, 2000, 100, 0, 0, false, false},
        {"advanced, half health, id 2000", 4, 2000, 50, 0, 0, false, true},
        {"advanced, half health, id 2001", 4, 2001, 50, 0, 0, false, false},
        {"the player's own", 3, 0, 100, CUnit::kKindPlayer, 0, false, false},
        {"deployed", 3, 0, 100, 0, std::uint64_t{1} << 7, false, false},
        {"defeated", 3, 0, 100, 0, 0, true, false},
    };
    for (const SCase& c : cases) {
        controller.unitClass = c.unitClass;
        controller.characterId = c.character;
        unit->status.maxHealth = 100;
        unit->status.health = c.health;
        unit->kindFlags = c.kind;
        officer.state = c.officerState;
        unit->stateFlags.words[1] = c.defeated ? CUnit::kState1Defeated : 0;
        EXPECT_EQ(UnitHasOverlay(*unit), c.shown) << c.what;
    }
    controller.officer = nullptr;
    EXPECT_FALSE(UnitHasOverlay(*unit));
}

}  // namespace
