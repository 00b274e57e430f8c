/*
 * Tests the path from a request for a placed object to the live object in the map object table.
 * Requests go into a global list through AddPlacedObjectRequest; Build writes them as entries into
 * the stage section's bytes, creates the table from those bytes and begins the battle. Each
 * request fills one of the run-time slots that Write reserves at the front of the placements, so
 * request i becomes object i. Write and the requests must therefore both come before Build. Later
 * tests switch, save, load and refresh the finished objects, which stay tied to their requests by
 * index.
 */
#include "game/stage/placed_object_requests.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "spine/game_system_manager.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/prop_map_object.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

constexpr std::uint32_t kGridCells = 60;

// A node template: its type id and type parameter (the template's variant), its break kind.
struct STemplate {
    std::uint32_t type = 0;
    std::uint32_t variant = 0;
    std::uint8_t breakType = 0;
};

// Cells are 500 wide. Directions 0 and 2 give x 80 or 420 into the cell with z at its middle, and
// 3 and 1 do the same along z; other values give the cell's corner. For x 1234 the cell starts at
// 1000, so direction 0 gives 1080 and direction 2 gives 1420.
TEST(SnapToCellSideTest, EachDirectionTakesItsSideOfTheCell) {
    struct SCase {
        float x, z;
        std::int32_t direction;
        float wantX, wantZ;
    };
    // The last row tests rounding at the edges: -100 belongs to the cell from -500, giving -420,
    // and exactly 500 belongs to the cell that starts there, giving 920.
    const SCase cases[] = {
        {1234.0f, 567.0f, 0, 1080.0f, 750.0f},  {1234.0f, 567.0f, 1, 1250.0f, 920.0f},
        {1234.0f, 567.0f, 2, 1420.0f, 750.0f},  {1234.0f, 567.0f, 3, 1250.0f, 580.0f},
        {1234.0f, 567.0f, 4, 1000.0f, 500.0f},  {1234.0f, 567.0f, -1, 1000.0f, 500.0f},
        {-100.0f, 20.0f, 0, -420.0f, 250.0f},   {500.0f, 999.0f, 2, 920.0f, 750.0f},
    };
    for (const SCase& c : cases) {
        float x = c.x;
        float z = c.z;
        SnapToCellSide(&x, &z, c.direction);
        EXPECT_EQ(x, c.wantX) << c.x << " " << c.z << " " << c.direction;
        EXPECT_EQ(z, c.wantZ) << c.x << " " << c.z << " " << c.direction;
    }
}

class PlacedObjectRequestsTest : public ::testing::Test {
protected:
    // The request list is global and outlives a fixture, so requests left by an earlier test would
    // otherwise take the first slots.
    void SetUp() override { ClearPlacedObjectRequests(); }

    void TearDown() override {
        // The table goes first because its objects point into the lists, as their node pointers
        // do. The pointers stay null in tests that never call Build.
        if (table != nullptr) table->Release();
        if (lists != nullptr) lists->Release();
        if (modelBlock != nullptr) modelBlock->Release();
        if (fragments != nullptr) fragments->Release();
        ClearPlacedObjectRequests();
        // Everything taken from heap must be back by now, so a leak in any test fails here.
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // Section 5 with one node per template and one placement per node, the first `reserved` of them run-time
    // slots; each node has a group of one part.
    void Write(const std::vector<STemplate>& templates, std::uint16_t reserved) {
        content::SStageModelBlockFile model;
        content::SStageObjectListsFile file;
        content::SMapObjectBlock block;
        block.reservedRuntimeCount = reserved;
        // The same index i ties together type, node, group, mesh and placement, so node i is
        // always template i and is placed as object i.
        for (std::size_t i = 0; i < templates.size(); ++i) {
            const auto index = static_cast<std::uint16_t>(i);
            model.types.push_back({templates[i].type, templates[i].variant});
            content::SStageListNode node{index, static_cast<std::uint8_t>(i)};
            node.breakType = templates[i].breakType;
            file.nodes.push_back(node);
            file.groups.push_back({static_cast<std::int32_t>(i), 1, {0, 0, 0}, {100.0f, 100.0f, 100.0f}});
            file.meshes.push_back({});
            // Placements start at x 3000 and lie 1000 apart, away from the positions the tests
            // request, so an object that kept its placement's position would be noticed.
            block.placements.push_back({index, {3000.0f + 1000.0f * static_cast<float>(i), 0.0f, 3000.0f}});
        }
        model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
        model.materialClasses = {{0, 0, 0, 0}};
        file.mapObjectBlock = content::WriteMapObjectBlock(block);
        file.modelEntriesA = {{}};
        file.fixtures = {{}};
        section = content::WriteStageObjectLists(file);
        modelBytes = content::WriteStageModelBlock(model);
    }

    // The lists and the stage model, the requests written into the block, then the table with the run-time
    // count given (the written count when negative).
    CMapObjectTable* Build(std::int32_t runtimeCount = -1) {
        if (ReadTestMapObjectPieces(section, modelBytes, &heap, &lists, &modelBlock, &fragments) == 0) return nullptr;
        // The entries are written into section itself, so this must run after the pieces are read
        // and before Create builds objects from the same bytes.
        written = BuildPlacedObjectEntries(section.data(), static_cast<std::uint32_t>(section.size()), *modelBlock, *lists);
        MapObjectLoadContext context =
            MakeTestMapObjectLoadContext(section, modelBlock, lists, &manager, fragments, kGridCells);
        // Passing a count above the number of requests makes the table treat a slot as run-time
        // although no request stands behind it.
        context.runtimeCount = runtimeCount < 0 ? written : static_cast<std::uint32_t>(runtimeCount);
        table = CMapObjectTable::Create(context, &heap);
        if (table != nullptr) table->BeginBattle(modelBlock);
        return table;
    }

    // The result is null when object i is of another class, so a null check on it is also a check
    // of which creator made the object.
    CPlacedMapObject* Placed(std::uint32_t i) const { return dynamic_cast<CPlacedMapObject*>(table->objects[i]); }

    CFailingAllocator heap{1 << 22};
    CStageManager manager;
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> modelBytes;
    CStageObjectLists* lists = nullptr;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    CMapObjectTable* table = nullptr;
    std::uint32_t written = 0;
};

// Valid indices run from 0 to count - 1: with the list full, index 360 gives null, and after a
// clear even index 0 does, although its slot was filled before.
TEST_F(PlacedObjectRequestsTest, TheListHolds360RequestsAndRefusesThe361st) {
    for (std::uint32_t i = 0; i < kMaxPlacedObjectRequests; ++i)
        ASSERT_EQ(AddPlacedObjectRequest(100.0f, 0.0f, 100.0f, 0.0f, 0, 1, 0, 0, 255), 1) << i;
    EXPECT_EQ(AddPlacedObjectRequest(100.0f, 0.0f, 100.0f, 0.0f, 0, 1, 0, 0, 255), 0);
    EXPECT_EQ(GetPlacedObjectRequestCount(), kMaxPlacedObjectRequests);
    EXPECT_EQ(GetPlacedObjectRequest(kMaxPlacedObjectRequests), nullptr);
    ClearPlacedObjectRequests();
    EXPECT_EQ(GetPlacedObjectRequestCount(), 0u);
    EXPECT_EQ(GetPlacedObjectRequest(0), nullptr);
}

TEST_F(PlacedObjectRequestsTest, ARequestKeepsItsFieldsAndTurnsItsAngleIntoAQuaternion) {
    // The arguments are x, y, z, angle, direction, kind code, state, variant and owner. A turn by
    // pi about y gives (0, sin(pi/2), 0, cos(pi/2)), so component 1 is 1 and component 3 is 0
    // within rounding.
    ASSERT_EQ(AddPlacedObjectRequest(1.0f, 2.0f, 3.0f, 3.14159265f, 2, -7, 9, 1, 0x81), 1);
    const SPlacedObjectRequest& r = *GetPlacedObjectRequest(0);
    EXPECT_EQ(r.position[1], 2.0f);
    EXPECT_EQ(r.rotation[0], 0.0f);
    EXPECT_NEAR(r.rotation[1], 1.0f, 1e-6f);
    EXPECT_NEAR(r.rotation[3], 0.0f, 1e-6f);
    EXPECT_EQ(r.direction, 2);
    EXPECT_EQ(r.templateKind, kPlacedObjectTemplateKind);
    EXPECT_EQ(r.templateVariant, 1);
    EXPECT_EQ(r.owner, 0x81);
    EXPECT_EQ(r.state, 9);
    EXPECT_EQ(r.kindCode, -7);
}

TEST_F(PlacedObjectRequestsTest, UnderModeValue9EveryRequestTakesVariant4) {
    ASSERT_NE(CreateGameSystemManager(&heap), nullptr);
    GetGameSystemManager()->modeValue = kPlacedObjectVariantMode;
    AddPlacedObjectRequest(0.0f, 0.0f, 0.0f, 0.0f, 0, 1, 0, 1, 255);
    // The mode is read when a request is added: the first one keeps variant 4 after the mode
    // changes and the manager is gone, while the second keeps the 1 it was given.
    GetGameSystemManager()->modeValue = 8;
    AddPlacedObjectRequest(0.0f, 0.0f, 0.0f, 0.0f, 0, 1, 0, 1, 255);
    // The manager came from heap, so it has to be released before TearDown checks the bytes in
    // use.
    ReleaseGameSystemManager();
    EXPECT_EQ(GetPlacedObjectRequest(0)->templateVariant, kPlacedObjectModeVariant);
    EXPECT_EQ(GetPlacedObjectRequest(1)->templateVariant, 1);
}

TEST_F(PlacedObjectRequestsTest, RequestsBecomeObjectsSnappedToTheirCellSidesInTheRunTimeSlots) {
    // Templates of kind 5: variant 0 (node 0), variant 2 (node 1); slot 2 is a third run-time slot.
    Write({{5, 0}, {5, 2}, {5, 0}, {0, 0}}, 3);
    // Variant 2 picks node 1 although slot 0 is placed with node 0. The position (1234, 567) with
    // direction 0 snaps to (1080, 750).
    AddPlacedObjectRequest(1234.0f, 0.0f, 567.0f, 0.0f, 0, 7, 3, 2, 0x81);
    // Variant 0 matches both node 0 and node 2, and the first match wins. (2100, 2100) lies in the
    // cell from 2000, so direction 1 gives (2250, 2420).
    AddPlacedObjectRequest(2100.0f, 0.0f, 2100.0f, 0.0f, 1, 8, 0, 0, 0x01);
    ASSERT_NE(Build(), nullptr);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(table->runtimeCount, 2u);
    CPlacedMapObject* first = Placed(0);
    CPlacedMapObject* second = Placed(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(typeid(*table->objects[2]), typeid(CPropMapObject)) << "a run-time slot without a request";
    EXPECT_EQ(first->GetWorldPosition()[0], 1080.0f);
    EXPECT_EQ(first->GetWorldPosition()[2], 750.0f);
    EXPECT_EQ(second->GetWorldPosition()[0], 2250.0f);
    EXPECT_EQ(second->GetWorldPosition()[2], 2420.0f);
    // Node records lie 32 apart in the lists.
    EXPECT_EQ(first->node, lists->nodes + 1 * 32) << "the template of the request's variant";
    EXPECT_EQ(second->node, lists->nodes) << "variant 0's template";
    EXPECT_EQ(first->linkKey, 0xFFFF);
    EXPECT_EQ(first->kindCode, 7);
    EXPECT_EQ(first->stateByte, 3);
    EXPECT_EQ(first->ownerCode, 0x81);
}

// (owner code, variant) -> visibility, the flag words and the instance's bit 1.
TEST_F(PlacedObjectRequestsTest, TheOwnersBit7ShowsTheObjectInEveryViewAndVariant2SetsItsFlagWords) {
    struct SCase {
        std::uint8_t owner;
        std::uint8_t variant;
        bool visible;
        std::uint32_t flags[3];
    };
    // 0x7F has every bit except bit 7 and stays hidden, while 0x80 has bit 7 alone and shows, so
    // no other bit of the owner code matters here.
    const SCase cases[] = {
        {0x80, 0, true, {0, 0, 0}}, {0xFF, 2, true, {1, 1, 0}}, {0x7F, 2, false, {1, 1, 0}}, {0x00, 1, false, {0, 0, 0}},
    };
    std::vector<STemplate> templates;
    for (const SCase& c : cases) {
        AddPlacedObjectRequest(1000.0f, 0.0f, 1000.0f, 0.0f, 0, 1, 0, c.variant, c.owner);
        // All templates have variant 0, yet requests for variants 1 and 2 still become placed
        // objects, and their flag words follow the variant of the request.
        templates.push_back({5, 0});
    }
    Write(templates, static_cast<std::uint16_t>(templates.size()));
    ASSERT_NE(Build(), nullptr);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const SCase& c = cases[i];
        SCOPED_TRACE(i);
        const CPlacedMapObject& object = *Placed(i);
        // 0xF1 covers bit 0 and bits 4 to 7. They are set and cleared together, so a half-visible
        // object fails too.
        EXPECT_EQ(object.StateFlags() & 0xF1u, c.visible ? 0xF1u : 0u);
        EXPECT_EQ(object.flagWords[0], c.flags[0]);
        EXPECT_EQ(object.flagWords[1], c.flags[1]);
        EXPECT_EQ(object.flagWords[2], c.flags[2]);
        EXPECT_EQ((object.StateFlags() & CMapObject::kUpdateWanted) != 0, c.variant == 2);
    }
}

// (kind code) -> whether the events' switch reaches the placed object: only when byte 38 of its request's
// entry, the kind code's third byte, is negative. A type-5 object past the run-time slots always takes it.
TEST_F(PlacedObjectRequestsTest, TheEnableSwitchReachesAPlacedObjectOnlyWhenItsEntrysByte38IsNegative) {
    struct SCase {
        std::int32_t kindCode;
        bool switched;
    };
    // The third byte decides alone: 0x007FFFFF has 0x7F there, which is positive, and 0x00800000
    // has 0x80, which is -128 as a signed byte. 0x7F000000 fills only the fourth byte, so it is
    // not switched.
    const SCase cases[] = {{1, false}, {0x007FFFFF, false}, {-1, true}, {0x00800000, true}, {0x7F000000, false}};
    std::vector<STemplate> templates;
    for (const SCase& c : cases) {
        // Owner 0x80 makes the objects visible from the start; a hidden one could not show whether
        // switching it off had any effect.
        AddPlacedObjectRequest(1000.0f, 0.0f, 1000.0f, 0.0f, 0, c.kindCode, 0, 0, 0x80);
        templates.push_back({5, 0});
    }
    // One template more than there are reserved slots, so object 5 is an ordinary placement and is
    // made as a prop.
    templates.push_back({5, 0});
    Write(templates, static_cast<std::uint16_t>(std::size(cases)));
    ASSERT_NE(Build(), nullptr);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        CPlacedMapObject& object = *Placed(i);
        ASSERT_EQ(object.StateFlags() & 0xF1u, 0xF1u);
        object.SetEnabled(false);
        EXPECT_EQ(object.StateFlags() & 0xF1u, cases[i].switched ? 0u : 0xF1u);
    }
    CMapObject& prop = *table->objects[std::size(cases)];
    ASSERT_EQ(prop.type, 5);
    // The prop is switched on first, so that the switch off after it has bits to clear.
    prop.SetEnabled(true);
    EXPECT_EQ(prop.StateFlags() & 0xF1u, 0xF1u);
    prop.SetEnabled(false);
    EXPECT_EQ(prop.StateFlags() & 0xF1u, 0u);
}

TEST_F(PlacedObjectRequestsTest, AnEntryWithoutItsRequestIsMadeByTheDefaultCreator) {
    Write({{5, 0}, {5, 0}, {0, 0}}, 2);
    AddPlacedObjectRequest(1000.0f, 0.0f, 1000.0f, 0.0f, 0, 1, 0, 0, 255);
    // The count of 2 covers both reserved slots while only one request exists, so entry 1 has
    // nothing to become a placed object from.
    ASSERT_NE(Build(2), nullptr);
    EXPECT_NE(Placed(0), nullptr);
    EXPECT_EQ(typeid(*table->objects[1]), typeid(CPropMapObject));
}

TEST_F(PlacedObjectRequestsTest, TheSaveAddsFourWordsThatComeBackIntoObjectAndRequest) {
    Write({{5, 0}, {0, 0}}, 1);
    AddPlacedObjectRequest(1000.0f, 0.0f, 1000.0f, 0.0f, 0, 42, 5, 0, 0x83);
    ASSERT_NE(Build(), nullptr);
    CPlacedMapObject& object = *Placed(0);
    // With one part this is 25 bytes: 9 for the common record and 16 for the four added words.
    EXPECT_EQ(object.GetSaveSize(), 3u * object.GetPartCount() + 22u);
    std::vector<std::uint8_t> image(object.GetSaveSize());
    ASSERT_EQ(object.SaveState(image.data()), image.data() + image.size());

    SPlacedObjectRequest& request = *GetPlacedObjectRequest(0);
    // Both copies are changed after the save, so the values checked below can only have come from
    // the image.
    request.kindCode = 1;
    request.state = 0;
    request.owner = 0;
    object.kindCode = 2;
    ASSERT_EQ(object.LoadState(image.data(), image.data() + image.size()), image.data() + image.size());
    EXPECT_EQ(object.kindCode, 42);
    EXPECT_EQ(object.stateByte, 5);
    EXPECT_EQ(object.ownerCode, 0x83);
    EXPECT_EQ(request.kindCode, 42);
    EXPECT_EQ(request.state, 5);
    EXPECT_EQ(request.owner, 0x83);
    EXPECT_EQ(object.LoadState(image.data(), image.data() + image.size() - 1), nullptr) << "a record cut short";

    // A saved index that is not the object's leaves the requests alone.
    image[image.size() - 16] = 7;
    request.kindCode = 1;
    ASSERT_NE(object.LoadState(image.data(), image.data() + image.size()), nullptr);
    // The object itself still takes the saved code; only the write back into the request depends
    // on the index.
    EXPECT_EQ(object.kindCode, 42);
    EXPECT_EQ(request.kindCode, 1);
}

TEST_F(PlacedObjectRequestsTest, AnObjectWhoseRequestIsGoneTakesTheNeutralCodes) {
    Write({{5, 0}, {0, 0}}, 1);
    AddPlacedObjectRequest(1000.0f, 0.0f, 1000.0f, 0.0f, 0, 42, 5, 0, 0x83);
    ASSERT_NE(Build(), nullptr);
    CPlacedMapObject& object = *Placed(0);
    // The object lives on without its request, and the next BeginBattle looks the request up again
    // and finds none.
    ClearPlacedObjectRequests();
    table->BeginBattle(modelBlock);
    EXPECT_EQ(object.kindCode, 0);
    EXPECT_EQ(object.stateByte, 0);
    EXPECT_EQ(object.ownerCode, CPlacedMapObject::kInvalidOwner);
}

// Parts whose break kind is 1 or 2 decide; (break kind, part state, s) -> PartsInState.
TEST_F(PlacedObjectRequestsTest, PartsInStateAndTheOwnersRefreshFollowTheBreakableParts) {
    struct SCase {
        std::uint8_t breakType;
        std::uint8_t partState;
        std::uint32_t s;
        bool want;
    };
    // With a deciding part, its state must equal s: state 1 passes for s 1 but not for 0 or 2.
    // Break kinds 0 and 3 do not decide, and an object left without a deciding part passes for s 0
    // only, whatever its part state is.
    const SCase cases[] = {
        {1, 0, 0, true}, {1, 1, 0, false}, {2, 1, 1, true}, {1, 1, 2, false},
        {0, 1, 0, true}, {0, 0, 1, false}, {3, 0, 1, false},
    };
    std::vector<STemplate> templates;
    for (const SCase& c : cases) {
        // Owner 0x05 has bit 7 clear, so the objects start hidden and the refresh below has to
        // turn them on.
        AddPlacedObjectRequest(1000.0f, 0.0f, 1000.0f, 0.0f, 0, 1, 0, 0, 0x05);
        templates.push_back({5, 0, c.breakType});
    }
    Write(templates, static_cast<std::uint16_t>(templates.size()));
    // Each request's template is node 0 (the first of kind 5, variant 0): point each object at its own node.
    ASSERT_NE(Build(), nullptr);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const SCase& c = cases[i];
        SCOPED_TRACE(i);
        CPlacedMapObject& object = *Placed(i);
        // The node supplies the break kind, so without this every object would be judged by the
        // break kind of node 0.
        object.node = lists->nodes + std::size_t{i} * 32;
        object.GetPart(0)->partState = c.partState;
        EXPECT_EQ(object.PartsInState(c.s), c.want);
    }
    // The refresh shows an object when PartsInState(0) holds. Objects 0, 4, 5 and 6 appear, while
    // 1, 2 and 3 have a deciding part in state 1 and stay hidden.
    RefreshPlacedObjectsByOwner(0x05);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const bool visible = Placed(i)->PartsInState(0);
        EXPECT_EQ(Placed(i)->StateFlags() & 0xF1u, visible ? 0xF1u : 0u) << i;
    }
    // Object 1 would now qualify to be shown, so it stays hidden only if the refresh for owner
    // 0x06 passes it over.
    Placed(1)->GetPart(0)->partState = 0;
    RefreshPlacedObjectsByOwner(0x06);
    EXPECT_EQ(Placed(1)->StateFlags() & 0xF1u, 0u) << "another owner's objects stay as they are";
}

}  // namespace
