// The gimmick event system over tables written by the content writer: the table reader and its refusals,
// the manager's frame, controllers and event units, condition trees and leaves, actions on a small
// map-object table and a navigation grid, the saved state block and its refusals.
#include <array>
#include <climits>
#include <cmath>
#include <string_view>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pad_state.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/event/gimmick_action.h"
#include "game/event/gimmick_condition.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/event/gimmick_format.h"
#include "game/event/gimmick_track.h"
#include "game/event/gimmick_zone.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/gimmick_table_writer.h"
#include "tools/content/sample_stage.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

using content::GimmickEntry;
using content::GimmickKindBlock;
using content::GimmickUnitRecord;
using Node = SStageNodeLayout;

constexpr std::uint8_t kGate = CGimmickEventUnit::kGate;

// An object whose gate states and cell rectangle the test sees and sets.
class CGimmickTestObject final : public CMapObject {
public:
    // The base constructor gets a zero of type std::uint16_t, spelled out so the literal picks
    // that overload and cannot be taken for another integer type or a null pointer.
    CGimmickTestObject() : CMapObject(std::uint16_t{0}) {}
    // Logs the request and then passes it to the base. The log keeps repeats and their order,
    // which a look at the final state would lose, and the base call keeps the object's real gate
    // state current for the gate condition.
    void SetGateState(std::int32_t state) override {
        gateStates.push_back(state);
        CMapObject::SetGateState(state);
    }
    // The four numbers are low x, low z, high x, high z. With {9, 6, 12, 9} the centre is (21 / 2,
    // 15 / 2), which is (10, 7) in integers.
    void GetCellBounds(std::int32_t out[4]) const override {
        for (int i = 0; i < 4; ++i) out[i] = bounds[i];
    }
    std::vector<std::int32_t> gateStates;
    std::int32_t bounds[4] = {};
    // Place points the object's node at this array, so a test can change a node field by writing a
    // byte here, even after the controllers exist.
    std::array<std::uint8_t, Node::kBytes> nodeBytes = {};
};

// Builds one table entry, used for conditions and actions alike. Parameters that are not listed
// keep the entry's defaults. The list must not be longer than the entry's parameter array, since
// the index is not checked.
GimmickEntry E(std::uint16_t type, std::initializer_list<std::uint16_t> params = {}) {
    GimmickEntry entry;
    entry.type = type;
    std::size_t i = 0;
    for (const std::uint16_t p : params) entry.params[i++] = p;
    return entry;
}

// The skip count goes with the kGate flag: it says how many following units a failing gate passes
// over. Both default to 0, which gives an ordinary unit.
GimmickUnitRecord Unit(std::vector<GimmickEntry> conditions, std::vector<GimmickEntry> actions,
                       std::uint8_t flags = 0, std::uint32_t skip = 0) {
    GimmickUnitRecord unit;
    unit.flags = flags;
    unit.skip = skip;
    unit.conditions = std::move(conditions);
    unit.actions = std::move(actions);
    return unit;
}

// Where the first entry of a one-kind, one-unit table lies: the kind count and offset, the unit count and
// offset, the unit record's 12 bytes.
constexpr std::size_t kFirstEntry = 8 + 8 + 12;
// Conditions and actions number their types separately, so a number has a meaning only together
// with the list it stands in. Type 16 is a contact test among the conditions and a unit reset
// among the actions. Condition 12 takes a bit and the wanted state, action 14 a variable index and
// a value.
constexpr std::uint16_t kAttackBit = 12;
constexpr std::uint16_t kSetVariable = 14;
constexpr std::uint16_t kAll = 255;
constexpr std::uint16_t kAny = 254;

// A test usually loads a table first and then places objects, because a controller is made from
// the kind its object names. The loaded table, the objects and the grid buffers are members since
// the engine side holds raw pointers into them for the length of the test.
class GimmickEventsTest : public CEngineFixture {
protected:
    // The base fixture comes up first. A failed assertion here keeps the test body from running,
    // so the tests use the manager without checking it, while TearDown still runs.
    void SetUp() override {
        CEngineFixture::SetUp();
        SetStageManager(&stage);
        manager = CGimmickEventManager::Create(&heap, &heap);
        ASSERT_NE(manager, nullptr);
    }
    // Everything drawn from the heap goes back before the byte count is checked, so a condition,
    // action or record that a test forgets to destroy fails that test here. The field grid is
    // global and points into a member buffer, so it is reset before the fixture dies.
    void TearDown() override {
        CGimmickEventManager::Destroy();
        CGimmickPathTable::Destroy();
        ReleaseTestMapObjectTable(stage.mapObjects);
        stage.mapObjects = nullptr;
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        stage.navigationGrid = nullptr;
        *GetFieldGrid() = FieldGrid{};
        SetStageManager(nullptr);
        EXPECT_EQ(heap.BytesInUse(), 0);
        CEngineFixture::TearDown();
    }

    // The image stays in the member because the manager keeps a pointer to it. A second call
    // replaces the bytes of the first, so controllers made from the earlier table must not run
    // afterwards. The result is 1 when the table is accepted.
    int Load(const std::vector<GimmickKindBlock>& kinds) {
        table = content::WriteGimmickTable(kinds);
        return manager->TakeEventTable(table.data(), static_cast<std::uint32_t>(table.size()), false);
    }
    // Objects of the kinds (0xFF: none), in a table the stage manager holds; then their controllers.
    void Place(const std::vector<std::uint8_t>& kinds, std::uint8_t nodeFlags = 0) {
        // Meant for one call per test. A second call would overwrite the stage's table pointer,
        // and TearDown releases only the table it finds there.
        std::vector<CMapObject*> list;
        for (const std::uint8_t kind : kinds) {
            auto object = std::make_unique<CGimmickTestObject>();
            object->nodeBytes[Node::kGimmick] = kind;
            object->nodeBytes[Node::kFlags] = nodeFlags;
            object->node = object->nodeBytes.data();
            // Taken before the object is appended, so the first object gets 0 and the index
            // matches both its slot in the member list and its place in the table.
            object->index = static_cast<std::int32_t>(objects.size());
            list.push_back(object.get());
            objects.push_back(std::move(object));
        }
        stage.mapObjects = CreateTestMapObjectTable(&heap, list);
        ASSERT_NE(stage.mapObjects, nullptr);
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            // An object of kind 0xFF stays in the map-object table and keeps its index, but no
            // controller is asked for. This leaves i equal to the object index for the objects
            // after it.
            if (kinds[i] == 0xFF) continue;
            // Node flag 0x10 marks a shared object. Such an object may join an existing controller
            // of the same group id instead of getting one of its own.
            if ((nodeFlags & 0x10) != 0) manager->AddOrLinkController(list[i], i);
            else manager->AddController(list[i], i);
        }
    }
    // One unit of the listed entries on one object; its controller.
    CGimmickEventController* One(std::vector<GimmickEntry> conditions, std::vector<GimmickEntry> actions,
                                 std::uint8_t flags = 0) {
        // The nested braces are the list of kinds, the kind block and its units. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value, so a caller may still
        // receive null. Called with two empty lists, it gives a plain host controller for
        // conditions and actions that a test builds by hand.
        EXPECT_EQ(Load({{{Unit(std::move(conditions), std::move(actions), flags)}}}), 1);
        Place({0});
        return manager->GetController(0);
    }
    CGimmickTestObject& Object(std::size_t i) { return *objects[i]; }

    // A 3 x 3 navigation grid with every link open, over a field grid of its size.
    CNavigationGrid* MakeGrid() {
        // Each navigation cell spans five field cells a side, so 3 x 3 navigation cells need the
        // 15 x 15 field grid set up below.
        content::SStageNavigationGrid grid;
        grid.width = grid.height = 3;
        for (std::int8_t z = 0; z < 3; ++z) {
            for (std::int8_t x = 0; x < 3; ++x) {
                content::SNavCellData cell;
                cell.x = x;
                cell.z = z;
                cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 8), static_cast<std::int16_t>(z * 25 + 12), {}}};
                // The low two bits set mean the link is open. The tests read a closed link as
                // flags & 3 being 0, and a link closed to entry one way as bit 2 being clear.
                for (std::uint8_t& flags : cell.linkFlags) flags = 3;
                grid.cells.push_back(cell);
            }
        }
        // The global field grid keeps a raw pointer into this vector, so it must not be resized
        // once the pointer has been taken.
        field.assign(16 * 15 * FieldGrid::kCellBytes, 0);
        FieldGrid* fieldGrid = GetFieldGrid();
        fieldGrid->cells = field.data();
        fieldGrid->width = 15;
        fieldGrid->height = 15;
        fieldGrid->size = static_cast<std::uint32_t>(field.size());
        navImage = content::WriteStageNavigationGrid(grid);
        stage.navigationGrid =
            CNavigationGrid::Create(navImage.data(), static_cast<std::uint32_t>(navImage.size()), nullptr, &heap);
        return stage.navigationGrid;
    }

    // Declared first so that it outlives the other members, which are destroyed in reverse order.
    CFailingAllocator heap{4 << 20};
    CStageManager stage;
    CGimmickEventManager* manager = nullptr;
    std::vector<std::uint8_t> table;
    // Held by pointer so that each object keeps its address while the vector grows. The map-object
    // table and the controllers hold those addresses.
    std::vector<std::unique_ptr<CGimmickTestObject>> objects;
    std::vector<std::uint8_t> field;
    std::vector<std::uint8_t> navImage;
};

// ---- the table ----

TEST_F(GimmickEventsTest, TheReaderRefusesOffsetsCountsAndRecordsOutsideTheFile) {
    const std::vector<GimmickKindBlock> kinds = {{{Unit({E(kAttackBit, {5, 1})}, {E(kSetVariable, {0, 1})})}}};
    const std::vector<std::uint8_t> good = content::WriteGimmickTable(kinds);
    struct SCase {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        std::size_t size;
    };
    // Offsets 0 and 4 are the kind count and the kind block offset, 8 and 12 the unit count and
    // unit offset of the first kind. The sound case writes the value already there, which shows
    // that the patching alone does not cause a refusal. The last case also keeps the value and
    // drops only the final byte.
    const SCase cases[] = {
        {"sound", 0, 1, good.size()},
        {"a kind count past the offsets", 0, 3, good.size()},
        {"a kind block past the end", 4, 5000, good.size()},
        {"a unit count past its offsets", 8, 9, good.size()},
        {"a unit offset past the end", 12, 5000, good.size()},
        {"a unit record cut short", 0, 1, good.size() - 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> image(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.size));
        // Writes the value low byte first. For example 5000 is 0x1388 and becomes 0x88, 0x13, 0,
        // 0.
        for (int i = 0; i < 4; ++i) image[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        const bool sound = std::string_view(c.what) == "sound";
        EXPECT_EQ(manager->TakeEventTable(image.data(), static_cast<std::uint32_t>(image.size()), false), sound ? 1 : 0);
        // The sound case runs first and leaves a count of 1, so each refusal after it has to bring
        // the count back to 0 and not merely leave the old table in place.
        EXPECT_EQ(manager->kindCount, sound ? 1u : 0u);
    }
    // The images were locals of the loop and are gone, so the manager's pointer is cleared before
    // TearDown destroys the manager.
    manager->table = nullptr;
}

// A table of 300 kinds is accepted and cut to 256, not refused. With two kinds the valid handles
// are 0 and 1, so the object of kind 1 gets a controller and the one of kind 2 does not. The
// gimmickId written to an object is the controller's serial, here 0, and not its kind.
TEST_F(GimmickEventsTest, OnlyTheFirst256KindsAreUsedAndAKindPastTheHandlesGivesNoController) {
    std::vector<GimmickKindBlock> kinds(300);
    ASSERT_EQ(Load(kinds), 1);
    EXPECT_EQ(manager->kindCount, 256u);
    ASSERT_EQ(Load({{}, {}}), 1);
    Place({1, 2, 0xFF});
    EXPECT_EQ(manager->GetControllerCount(), 1u) << "kind 2 is past the two handles";
    EXPECT_EQ(Object(0).gimmickId, 0);
    EXPECT_EQ(Object(1).gimmickId, CMapObject::kNone16);
}

// The controller is created and starts with its run flag set even though it has nothing to do. The
// first run finds no units and clears the flag.
TEST_F(GimmickEventsTest, AKindWithoutUnitsDropsOutOnItsFirstFrame) {
    ASSERT_EQ(Load({{}}), 1);
    Place({0});
    CGimmickEventController* controller = manager->GetController(0);
    ASSERT_NE(controller, nullptr);
    Object(0).SetDisplayState(0);
    EXPECT_NE(controller->flags & CGimmickEventController::kRunFlag, 0);
    manager->RunControllers();
    EXPECT_EQ(controller->flags & CGimmickEventController::kRunFlag, 0);
}

// Serials 0 to 383 are given out. The object after them stays in the stage without a controller,
// keeps kNone16 as its id, and asking for serial 384 gives null.
TEST_F(GimmickEventsTest, The385thControllerIsRefused) {
    ASSERT_EQ(Load({{}}), 1);
    Place(std::vector<std::uint8_t>(385, 0));
    EXPECT_EQ(manager->GetControllerCount(), 384u);
    EXPECT_EQ(Object(383).gimmickId, 383);
    EXPECT_EQ(Object(384).gimmickId, CMapObject::kNone16);
    EXPECT_EQ(manager->GetController(384), nullptr);
}

TEST_F(GimmickEventsTest, SharedObjectsLinkToTheFirstControllerOfTheirId) {
    ASSERT_EQ(Load({{}}), 1);
    std::vector<CMapObject*> list;
    Place({0, 0, 0}, 0x10);
    // Built before their group ids were set: rebuild with ids 7, 7 and 9.
    CGimmickEventManager::Destroy();
    manager = CGimmickEventManager::Create(&heap, &heap);
    ASSERT_EQ(Load({{}}), 1);
    Object(0).groupIndex = 7;
    Object(1).groupIndex = 7;
    Object(2).groupIndex = 9;
    // Object 0 opens controller 0 for id 7, object 1 finds that id and is added to its linked
    // list, and object 2 opens controller 1 for id 9. The linked list holds object indexes, so its
    // first entry is 1. The id -1 matches no controller.
    for (std::uint32_t i = 0; i < 3; ++i) manager->AddOrLinkController(&Object(i), i);
    ASSERT_EQ(manager->GetControllerCount(), 2u);
    const CGimmickEventController* first = manager->FindLinkedController(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->serial, 0);
    ASSERT_EQ(first->linkedCount, 1u);
    EXPECT_EQ(first->linkedObjects[0], 1);
    EXPECT_EQ(manager->FindLinkedController(9)->serial, 1);
    EXPECT_EQ(manager->FindLinkedController(-1), nullptr);
}

// ---- the frame ----

TEST_F(GimmickEventsTest, TheFrameRunsControllersTimersAndClearsAttackBitsUnlessFrozen) {
    // The unit waits for attack bit 5 and then sets variable 2 to 7, so the variable shows whether
    // the controller ran while the bit was still set.
    CGimmickEventController* controller = One({E(kAttackBit, {5, 1})}, {E(kSetVariable, {2, 7})});
    ASSERT_NE(controller, nullptr);
    Object(0).SetDisplayState(0);
    manager->MarkAttackUsed(5);
    // The second argument freezes the frame: controllers, timers and attack bits are all left
    // alone. A hit marked before a frozen frame is therefore still seen by the next live one.
    manager->StepFrame(1.0f, true);
    EXPECT_EQ(manager->variables[2], 0) << "frozen: no controller ran";
    EXPECT_EQ(manager->timers[0].counter, 0);
    EXPECT_TRUE(manager->WasAttackUsed(5)) << "frozen: the bits stay";
    manager->StepFrame(1.0f, false);
    EXPECT_EQ(manager->variables[2], 7);
    EXPECT_EQ(manager->timers[0].counter, 1);
    EXPECT_EQ(manager->timers[1].state, CGimmickEventManager::kTimerStopped);
    // The bits are cleared after the controllers have read them, so a mark lasts for exactly one
    // live frame.
    EXPECT_FALSE(manager->WasAttackUsed(5));
    // The first tick reaches INT_MAX and the second must stay there, since one more step would
    // overflow a signed counter.
    manager->timers[0].counter = INT_MAX - 1;
    manager->TickTimers();
    manager->TickTimers();
    EXPECT_EQ(manager->timers[0].counter, INT_MAX);
    // A countdown at 1 reaches 0 on this tick and stops by itself.
    manager->timers[3] = {CGimmickEventManager::kTimerDown, 1};
    manager->TickTimers();
    EXPECT_EQ(manager->timers[3].state, CGimmickEventManager::kTimerStopped);
}

TEST_F(GimmickEventsTest, TheSampleDoorOpensOnTheFrameItIsStruckAndOnlyThen) {
    table = content::SampleGimmickTable();
    ASSERT_EQ(manager->TakeEventTable(table.data(), static_cast<std::uint32_t>(table.size()), false), 1);
    Place({0, 1});
    Object(0).SetDisplayState(0);
    Object(1).SetDisplayState(0);
    manager->StepFrame(1.0f, false);
    EXPECT_TRUE(Object(0).gateStates.empty());
    manager->MarkAttackUsed(content::kSampleGimmickAttackBit);
    manager->StepFrame(1.0f, false);
    EXPECT_EQ(Object(0).gateStates, std::vector<std::int32_t>{CMapObject::kGateOpen});
    EXPECT_EQ(manager->variables[0], 1);
    // The variable is put back to 0 so that a second run of the unit would show. The door is
    // struck again, yet neither the variable nor the gate log changes, because the unit has
    // already finished.
    manager->variables[0] = 0;
    manager->MarkAttackUsed(content::kSampleGimmickAttackBit);
    manager->StepFrame(1.0f, false);
    EXPECT_EQ(Object(0).gateStates.size(), 1u);
    EXPECT_EQ(manager->variables[0], 0);
    EXPECT_EQ(manager->GetController(1)->flags & CGimmickEventController::kRunFlag, 0) << "kind 1 has no units";
}

// ---- units ----

TEST_F(GimmickEventsTest, AFailingGateSkipsItsCountAndInstantActionsRunInOneFrame) {
    // Attack bit 5 is not marked, so the gate in unit 0 fails and its skip of 2 passes over units
    // 1 and 2. Unit 3 still runs, which shows that the skip is a count of units and not the end of
    // the controller's run.
    const std::vector<GimmickKindBlock> kinds = {{{
        Unit({E(kAttackBit, {5, 1})}, {}, kGate, 2),
        Unit({}, {E(kSetVariable, {0, 1})}),
        Unit({}, {E(kSetVariable, {1, 1})}),
        Unit({}, {E(kSetVariable, {2, 1}), E(kSetVariable, {3, 1}), E(kSetVariable, {4, 1})}),
    }}};
    ASSERT_EQ(Load(kinds), 1);
    Place({0});
    Object(0).SetDisplayState(0);
    manager->RunControllers();
    EXPECT_EQ(manager->variables[0], 0);
    EXPECT_EQ(manager->variables[1], 0);
    EXPECT_EQ(manager->variables[2], 1);
    EXPECT_EQ(manager->variables[4], 1) << "all three instant actions in the same frame";
    EXPECT_NE(manager->GetController(0)->GetUnit(3)->flags & CGimmickEventUnit::kFinished, 0);
}

// Action 16 resets the unit of the given index, here the one that is running. The action after it
// must not run in the same step, so variable 1 stays 0 while the earlier write to variable 0
// stands. The unit is left at its first action with its run bits clear.
TEST_F(GimmickEventsTest, AResetOfItsOwnUnitStopsTheStep) {
    CGimmickEventController* controller =
        One({}, {E(kSetVariable, {0, 1}), E(16, {0}), E(kSetVariable, {1, 1})});
    Object(0).SetDisplayState(0);
    manager->RunControllers();
    EXPECT_EQ(manager->variables[0], 1);
    EXPECT_EQ(manager->variables[1], 0);
    const CGimmickEventUnit* unit = controller->GetUnit(0);
    EXPECT_EQ(unit->actionIndex, 0);
    EXPECT_EQ(unit->flags & CGimmickEventUnit::kRunBits, 0);
}

TEST_F(GimmickEventsTest, ContactsClearAfterEveryRunAndANinthOverwritesTheEighth) {
    CGimmickEventController* controller = One({}, {});
    // The count stops at kContacts - 1, so it also serves as the index of the last slot. After
    // eight writes it is 7, not 8, and the ninth write lands on slot 7 again: slot 6 holds 6 and
    // slot 7 holds 8.
    for (std::int32_t i = 0; i < 9; ++i) {
        controller->contacts[controller->contactCount].attackId = i;
        controller->contactCount = std::min(controller->contactCount + 1, CGimmickEventController::kContacts - 1);
    }
    EXPECT_EQ(controller->contacts[6].attackId, 6);
    EXPECT_EQ(controller->contacts[7].attackId, 8);
    // The run empties the list and also restores the unused attack id of -1, so no old contact can
    // be matched on the next frame.
    manager->RunControllers();
    EXPECT_EQ(controller->contactCount, 0u);
    EXPECT_EQ(controller->contacts[0].attackId, -1);
}

// The object stands at (10,000, 10,000); the officer of the striking unit on the same z.
TEST_F(GimmickEventsTest, AnOfficersHitsCountNearItsActivityInItsReachOrFromAnAreaAttackClose) {
    CGimmickEventController* controller = One({}, {});
    // Elements 12 and 14 of the matrix are the world x and z.
    Object(0).instance->worldMatrix[12] = 10000.0f;
    Object(0).instance->worldMatrix[14] = 10000.0f;
    COfficer officer;
    CUnitController body;
    // The hit is traced from the attack to its owner unit, from there to the unit's controller and
    // on to that controller's officer. Each link has to be set for the officer rules to apply.
    body.officer = &officer;
    auto unit = std::make_unique<CUnit>();
    unit->status.side = 1;
    unit->status.controller = &body;
    std::vector<std::uint8_t> row(208, 0);
    CAttackInstance attack;
    attack.hitRow = row.data();
    attack.owner = unit.get();
    struct Case {
        const char* what;
        float officerX;
        std::uint16_t activity;
        bool down;
        bool reach;
        std::uint16_t kind;
        int counted;
    };
    // Only x differs, so each distance is the gap in x: 10,000 - 7,600 is 2,400. The rows put the
    // limit for an acting officer between 2,400 and 2,600 units, and the limit for an area attack
    // between 1,900 and 2,100. Kinds 10 and 11 are tried as area attacks and kind 3 as a plain
    // one.
    const Case cases[] = {
        {"acting 2,400 away", 7600.0f, 1, false, false, 0, 1},
        {"acting 2,600 away", 7400.0f, 1, false, false, 0, 0},
        {"idle 2,400 away", 7600.0f, 0, false, false, 0, 0},
        {"down while acting", 7600.0f, 1, true, false, 0, 0},
        {"idle, its reach map opens the object's cell", 5000.0f, 0, false, true, 0, 1},
        {"idle, an area attack 1,900 away", 8100.0f, 0, false, false, 10, 1},
        {"idle, an area attack 2,100 away", 7900.0f, 0, false, false, 11, 0},
        {"idle, a plain attack 1,900 away", 8100.0f, 0, false, false, 3, 0},
    };
    for (const Case& c : cases) {
        officer.SetPosition(c.officerX, 10000.0f);
        officer.activityWord = c.activity;
        officer.state = c.down ? COfficer::kStatePlayerOfficer : 0;
        // The one officer serves all the cases, so its reach map is wiped each time. A cell left
        // open would let later idle cases count.
        for (auto& line : officer.reach)
            for (std::uint8_t& cell : line) cell = 0;
        // The object's 2,500-unit cell is 4; the officer's at 5,000 is 2: two columns east of its centre.
        if (c.reach) officer.reach[2][4] = 1;
        row[STable30Layout::kAttackKind] = static_cast<std::uint8_t>(c.kind);
        // Without this the count would add up over the cases instead of being 0 or 1 for each.
        controller->ResetContacts();
        EXPECT_EQ(controller->AddContact(&attack), c.counted) << c.what;
        EXPECT_EQ(controller->contactCount, static_cast<std::uint32_t>(c.counted)) << c.what;
    }
    // The position and activity are those of the first case, which counted. Only the missing
    // officer can explain the refusal.
    body.officer = nullptr;
    officer.SetPosition(7600.0f, 10000.0f);
    officer.activityWord = 1;
    EXPECT_EQ(controller->AddContact(&attack), 0) << "a unit controller without an officer";
}

// The unit has no unit controller and no officer, yet its hits count, because the player flags
// take it past the officer rules. Player 1 chose row 77 while the unit's own character is 12, so
// the recorded number shows which source was used for each attack kind.
TEST_F(GimmickEventsTest, AnAreaAttackOfAPlayersUnitNamesThePlayersChosenCharacter) {
    CGimmickEventController* controller = One({}, {});
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    GetProgressRecord()->battle.setup.entryRows[1] = 77;
    auto unit = std::make_unique<CUnit>();
    unit->kindFlags = CUnit::kKindPlayer | CUnit::kKindPlayerSlot;
    unit->identity.playerIndex = 1;
    unit->identity.characterValue = 12;
    std::vector<std::uint8_t> row(208, 0);
    CAttackInstance attack;
    attack.hitRow = row.data();
    attack.owner = unit.get();
    row[STable30Layout::kAttackKind] = 10;
    ASSERT_EQ(controller->AddContact(&attack), 1);
    EXPECT_EQ(controller->contacts[0].character, 77);
    EXPECT_EQ(controller->contacts[0].side, 3);
    row[STable30Layout::kAttackKind] = 4;
    // The result says whether this hit was counted and is not a running total: it is 1 again
    // although the list now holds two contacts.
    ASSERT_EQ(controller->AddContact(&attack), 1);
    EXPECT_EQ(controller->contacts[1].character, 12) << "other attacks name the unit's own character";
    // The record comes from the fixture's heap, so it has to go before TearDown checks the byte
    // count.
    GetProgressRecord()->Destroy();
}

// Condition 2 never holds, so nothing but the trigger could start the unit. With no progress
// record there is no game mode 11, both calls return 0, and the started bit stays clear.
TEST_F(GimmickEventsTest, APeerTriggerNeedsGameModeElevenAndAUnitInRange) {
    One({E(2)}, {E(kSetVariable, {0, 1})});
    EXPECT_EQ(manager->ApplyPeerTrigger(0, 0), 0) << "no progress record in game mode 11";
    EXPECT_EQ(manager->ApplyPeerTrigger(5, 0), 0);
    EXPECT_EQ(manager->GetController(0)->GetUnit(0)->flags & CGimmickEventUnit::kStarted, 0);
}

// In 32-bit arithmetic 0 + 1 + 0xFFFFFFFF wraps to 0, which is the gate itself. The skip must
// count as past the end and must not lead back into the unit list, so unit 1 does not run.
TEST_F(GimmickEventsTest, AGateSkipPastTheLastUnitEndsTheRun) {
    ASSERT_EQ(Load({{{Unit({E(2)}, {}, kGate, 0xFFFFFFFF), Unit({}, {E(kSetVariable, {0, 1})})}}}), 1);
    Place({0});
    Object(0).SetDisplayState(0);
    manager->RunControllers();
    EXPECT_EQ(manager->variables[0], 0);
}

// ---- conditions ----

// A leaf whose state the test sets.
class CPresetCondition final : public CGimmickCondition {
public:
    explicit CPresetCondition(std::uint8_t preset) : preset(preset) {}
    // The state changes only when the evaluator calls this, so a tree result can come only from
    // leaves that were really visited.
    void Evaluate() override { state = preset; }
    std::uint8_t preset;
};

// A group node as the evaluator sees it: a type of 254 or 255 and a child count in its first
// parameter. Evaluate is empty because the evaluator combines the children's states and writes the
// result itself.
class CGroup final : public CGimmickCondition {
public:
    CGroup(std::int32_t groupType, std::uint16_t children) {
        type = groupType;
        params[0] = children;
    }
    void Evaluate() override {}
    std::uint32_t ChildCount() const override { return params[0]; }
};

TEST(GimmickConditionTreeTest, GroupsCombineTheirSubtrees) {
    struct SCase {
        const char* what;
        std::int32_t group;
        std::vector<std::uint8_t> children;
        std::uint8_t state;
    };
    // States are combined as bits. The rows for any agree with an AND over the children that are
    // not 0: 3 & 2 is 2, 3 & 1 is 1, and for 0 and 3 the 0 is left out, giving 3. An OR would give
    // 3 in all three. For all, a 0 child counts and makes the result 0. With no children, all
    // gives 3 and any gives 0.
    const SCase cases[] = {
        {"all of none", kAll, {}, 3},      {"any of none", kAny, {}, 0},   {"any over 3 and 2", kAny, {3, 2}, 2},
        {"any over 3 and 1", kAny, {3, 1}, 1}, {"any over 0 and 3", kAny, {0, 3}, 3}, {"all over 3 and 0", kAll, {3, 0}, 0},
        {"all over 3 and 3", kAll, {3, 3}, 3},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<CGimmickCondition>> owned;
        owned.push_back(std::make_unique<CGroup>(c.group, static_cast<std::uint16_t>(c.children.size())));
        for (const std::uint8_t child : c.children) owned.push_back(std::make_unique<CPresetCondition>(child));
        owned.push_back(std::make_unique<CPresetCondition>(3));  // after the tree
        std::vector<CGimmickCondition*> nodes;
        for (auto& node : owned) nodes.push_back(node.get());
        // The result is the index just after the subtree. Two children give 3, the place of the
        // extra leaf, so a group must take its own children and no more.
        EXPECT_EQ(EvaluateConditionNode(nodes.data(), static_cast<std::uint32_t>(nodes.size()), 0),
                  c.children.size() + 1);
        EXPECT_EQ(nodes[0]->state, c.state);
    }
    // Nested: all(any(3, 2), 3) is 2 & 3.
    std::vector<std::unique_ptr<CGimmickCondition>> owned;
    // Nodes lie in pre-order, each group directly before its subtrees. Node 1 takes nodes 2 and 3
    // and hands back index 4, which is the second child of node 0. A group therefore cannot find
    // its next child by adding 1; it needs the index returned for the child before.
    owned.push_back(std::make_unique<CGroup>(kAll, 2));
    owned.push_back(std::make_unique<CGroup>(kAny, 2));
    owned.push_back(std::make_unique<CPresetCondition>(3));
    owned.push_back(std::make_unique<CPresetCondition>(2));
    owned.push_back(std::make_unique<CPresetCondition>(3));
    std::vector<CGimmickCondition*> nodes;
    for (auto& node : owned) nodes.push_back(node.get());
    // The inner group gives 3 & 2, which is 2, and the outer one 2 & 3, which is again 2. All five
    // nodes are used up.
    EXPECT_EQ(EvaluateConditionNode(nodes.data(), 5, 0), 5u);
    EXPECT_EQ(nodes[0]->state, 2);
}

// A running path track of a path index.
class CPathTrack final : public CGimmickTrack {
public:
    // The path test steps no frame and ends the track through StopTracksOfKind, so this return
    // value does not decide when the track ends.
    int Update(float) override { return 0; }
};

TEST_F(GimmickEventsTest, LeafConditionsTestTheirSources) {
    CGimmickEventController* controller = One({}, {});
    CGimmickEventUnit* unit = controller->GetUnit(0);
    // Builds a table of one entry and makes the condition straight from its bytes, without going
    // through a unit. The bytes must outlive the condition, which is destroyed before they are.
    auto met = [&](GimmickEntry entry) {
        const std::vector<GimmickKindBlock> kinds = {{{Unit({entry}, {})}}};
        const std::vector<std::uint8_t> bytes = content::WriteGimmickTable(kinds);
        CGimmickCondition* condition = CreateGimmickCondition(&heap, bytes.data() + kFirstEntry, 0, 0);
        EXPECT_NE(condition, nullptr);
        if (condition == nullptr) return false;
        // Cleared first, so that a met state can come only from the Evaluate call below.
        condition->state = 0;
        condition->Evaluate();
        const bool holds = condition->state == CGimmickCondition::kMet;
        DestroyGimmickCondition(&heap, condition);
        return holds;
    };
    // The timer condition compares seconds, so the frame rate is fixed. At 60 frames a second, 61
    // frames are just over one second and count as 2, which means that a begun second is rounded
    // up.
    GetApplication().frameRateMode = CApplication::kFrameRate60;
    manager->timers[1].counter = 61;
    controller->variables[2] = -5;
    manager->variables[3] = 1;
    Object(0).instance->savedValue = 40;
    Object(0).SetGateState(CMapObject::kGateOpen);
    unit->flags |= CGimmickEventUnit::kStarted;
    struct SCase {
        const char* what;
        GimmickEntry entry;
        bool holds;
    };
    // The last parameter of the comparing entries is the operator: 0 is less than, 2 is equal, 3
    // is at least. Indexes past the range fail even when the entry asks for the clear state:
    // variable 8 is asked to be 0 and unit 9 to be not started, and both are false. A clear attack
    // bit within the range does hold when asked clear.
    const SCase cases[] = {
        {"timer 1 at 61 frames is 2 s", E(8, {1, 2, 2}), true},
        {"and not 1 s", E(8, {1, 1, 2}), false},
        {"attack bit 3000 clear, asked clear", E(kAttackBit, {3000, 0}), true},
        {"attack bit 3000 asked set", E(kAttackBit, {3000, 1}), false},
        {"controller variable -5 < -4", E(9, {2, static_cast<std::uint16_t>(-4), 0}), true},
        {"variable index 4", E(9, {4, 0, 3}), false},
        {"gimmick variable 3 set", E(6, {3, 1}), true},
        {"gimmick variable 8", E(6, {8, 0}), false},
        {"durability 40 >= 40", E(3, {0, 40, 3}), true},
        {"an operator past 4", E(3, {0, 40, 5}), false},
        {"unit 0 started", E(5, {0, 1}), true},
        {"unit 9", E(5, {9, 0}), false},
        {"gate open", E(13, {1}), true},
        {"never", E(2), false},
        {"no contact from any side", E(16, {0}), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(met(c.entry), c.holds);
    }
    // Written by hand, since no attack is delivered here. The count has to be raised as well, or
    // the slot is not looked at. Condition 16 with parameter 0, which failed above on an empty
    // list, accepts a contact from any side, and with 3 it matches this contact's side.
    controller->contacts[0] = {37, 3, 37, 12, 10};
    controller->contactCount = 1;
    EXPECT_TRUE(met(E(15, {0, 1, 3})));
    EXPECT_TRUE(met(E(16, {3})));
    EXPECT_TRUE(met(E(7, {12, 1, 10, 1, 0})));
    EXPECT_FALSE(met(E(1, {37, 1, 2})));
}

// The roster's officer phase fills its ranked-officer list each frame; the condition reads it as it stands.
class GimmickRosterConditionTest : public CRosterPoolsFixture {};

TEST_F(GimmickRosterConditionTest, AnOfficerIsListedWhileTheRosterRanksItThisFrame) {
    // A heap of its own, because this fixture is not the event fixture. The test therefore checks
    // for leaks itself on its last line.
    CFailingAllocator heap{1 << 16};
    auto met = [&heap](GimmickEntry entry) {
        const std::vector<GimmickKindBlock> kinds = {{{Unit({entry}, {})}}};
        const std::vector<std::uint8_t> bytes = content::WriteGimmickTable(kinds);
        CGimmickCondition* condition = CreateGimmickCondition(&heap, bytes.data() + kFirstEntry, 0, 0);
        EXPECT_NE(condition, nullptr);
        if (condition == nullptr) return false;
        condition->state = 0;
        condition->Evaluate();
        const bool holds = condition->state == CGimmickCondition::kMet;
        DestroyGimmickCondition(&heap, condition);
        return holds;
    };
    EXPECT_FALSE(met(E(19, {7, 1}))) << "no roster";
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    COfficer first;
    COfficer second;
    first.ownIndex = 7;
    second.ownIndex = 12;
    ASSERT_TRUE(roster->rankedOfficers.PushBack(&first));
    ASSERT_TRUE(roster->rankedOfficers.PushBack(&second));
    // The first parameter is the officer's ownIndex and the second the wanted answer. Officer 8 is
    // not ranked, so asking 1 fails and asking 0 holds.
    EXPECT_TRUE(met(E(19, {12, 1})));
    EXPECT_FALSE(met(E(19, {8, 1})));
    EXPECT_TRUE(met(E(19, {8, 0})));
    // Setting the count to 0 empties the list while the officers themselves still exist, which
    // shows that the condition goes by the list and not by the officer.
    roster->rankedOfficers.count = 0;
    EXPECT_FALSE(met(E(19, {7, 1}))) << "the next frame ranks no one";
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(GimmickEventsTest, APathConditionHoldsFromTheFrameAfterItsTrackEnds) {
    CGimmickEventController* controller = One({}, {});
    (void)controller;
    // The condition and the action name the same path, 4, and share one unit, so both can be read
    // from one image. An entry is 32 bytes, which puts the action 32 bytes after the condition.
    const std::vector<GimmickKindBlock> kinds = {{{Unit({E(17, {4})}, {E(5, {4})})}}};
    const std::vector<std::uint8_t> bytes = content::WriteGimmickTable(kinds);
    CGimmickCondition* condition = CreateGimmickCondition(&heap, bytes.data() + kFirstEntry, 0, 0);
    CGimmickAction* start = CreateGimmickAction(&heap, bytes.data() + kFirstEntry + 32, 0, 0, 0, 0);
    ASSERT_NE(condition, nullptr);
    ASSERT_NE(start, nullptr);
    auto* track = NewGameObject<CPathTrack>(&heap);
    track->kind = CGimmickTrack::kPath;
    // The track gets its path index through the action that started it, so the action must stay
    // alive until the track has been stopped.
    track->action = start;
    // From here the manager owns the track. The test does not free it, and TearDown expects the
    // heap to be empty.
    ASSERT_EQ(manager->AddTrack(track), 1);
    condition->Evaluate();
    EXPECT_EQ(condition->state, 0) << "running";
    EXPECT_EQ(manager->StopTracksOfKind(CGimmickTrack::kPath), 1);
    condition->Evaluate();
    EXPECT_EQ(condition->state, CGimmickCondition::kMet);
    // Cleared so that the next call has to reach the met state anew, with the track already gone.
    condition->state = 0;
    condition->Evaluate();
    EXPECT_EQ(condition->state, CGimmickCondition::kMet) << "and stays met";
    DestroyGimmickCondition(&heap, condition);
    DestroyGimmickAction(&heap, start);
}

// ---- actions ----

// Runs one action of the entry for controller `serial` and its object 0.
void Act(zuno::IMemoryAllocator* heap, GimmickEntry entry, std::uint16_t serial = 0) {
    const std::vector<GimmickKindBlock> kinds = {{{Unit({}, {entry})}}};
    const std::vector<std::uint8_t> bytes = content::WriteGimmickTable(kinds);
    CGimmickAction* action = CreateGimmickAction(heap, bytes.data() + kFirstEntry, serial, 0, 0, 0);
    // A failure here returns from this function only, and the calling test goes on.
    ASSERT_NE(action, nullptr);
    action->Execute(3);
    DestroyGimmickAction(heap, action);
}

TEST_F(GimmickEventsTest, VariablesSaturateAndDurabilityClampsToItsMaximum) {
    CGimmickEventController* controller = One({}, {});
    // Operation 1 adds and 2 subtracts. 2147483000 + 65535 is 2147548535, above INT_MAX at
    // 2147483647, so the sum stops at INT_MAX. INT_MIN + 10 less 65535 stops at INT_MIN in the
    // same way.
    controller->variables[1] = 2147483000;
    Act(&heap, E(1, {1, 65535, 1}));
    EXPECT_EQ(controller->variables[1], INT_MAX);
    controller->variables[1] = INT_MIN + 10;
    Act(&heap, E(1, {1, 65535, 2}));
    EXPECT_EQ(controller->variables[1], INT_MIN);
    // Controller variable 4, gimmick variable 8 and timer 8 are each the first index past their
    // range, and the write is dropped.
    Act(&heap, E(1, {4, 9, 0}));
    Act(&heap, E(kSetVariable, {8, 9}));
    Act(&heap, E(0, {8, 0}));
    EXPECT_EQ(controller->variables[0], 0) << "indexes past the ranges do nothing";
    // The node's saved value is the maximum durability. Setting 500 gives 100, taking 300 from
    // that gives 0 and not -200, and adding 30 then gives 30.
    Object(0).nodeBytes[Node::kSavedValue] = 100;
    Act(&heap, E(3, {0, 500}));
    EXPECT_EQ(Object(0).instance->savedValue, 100);
    Act(&heap, E(4, {0, 1, 300}));
    EXPECT_EQ(Object(0).instance->savedValue, 0);
    Act(&heap, E(4, {0, 0, 30}));
    EXPECT_EQ(Object(0).instance->savedValue, 30);
    Act(&heap, E(0, {4, 0}));
    EXPECT_EQ(manager->timers[4].state, CGimmickEventManager::kTimerUp);
}

TEST(GimmickNavLinkTest, ObjectNavLinkReadsTheFiveByFiveTable) {
    struct SCase {
        std::int32_t x;
        std::int32_t z;
        GimmickNavLink link;
    };
    // 500-unit cells within navigation cell (1, 1): the edges name links, the centre and corners none.
    const SCase cases[] = {
        {5, 5, {1, 1, 4}}, {7, 7, {1, 1, 4}}, {6, 5, {1, 0, 3}}, {5, 6, {0, 1, 0}},
        {9, 7, {1, 1, 0}}, {7, 9, {1, 1, 3}}, {9, 9, {1, 1, 4}}, {6, 8, {1, 1, 4}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        CGimmickTestObject object;
        SetTestWorldPosition(object, c.x * 500.0f + 250.0f, 0.0f, c.z * 500.0f + 250.0f);
        GimmickNavLink link;
        ASSERT_EQ(ObjectNavLink(&object, 0, &link), 1);
        EXPECT_EQ(link.x, c.link.x);
        EXPECT_EQ(link.z, c.link.z);
        EXPECT_EQ(link.direction, c.link.direction);
    }
    CGimmickTestObject object;
    const std::int32_t bounds[4] = {9, 6, 12, 9};  // centre (10, 7): cell (2, 1), x mod 5 = 0, z mod 5 = 2
    std::copy(std::begin(bounds), std::end(bounds), object.bounds);
    GimmickNavLink link;
    // Mode 1 takes the centre of the cell bounds instead of the world position, which is not set
    // here. Column 10 is the west edge of cell 2, so the link is the east one of cell (1, 1).
    ASSERT_EQ(ObjectNavLink(&object, 1, &link), 1);
    EXPECT_EQ(link.x, 1);
    EXPECT_EQ(link.z, 1);
    EXPECT_EQ(link.direction, 0);
    // Modes past 1 are refused.
    EXPECT_EQ(ObjectNavLink(&object, 2, &link), 0);
}

TEST_F(GimmickEventsTest, LinkActionsNormaliseTheirLinksAndACentreCellChangesNothing) {
    One({}, {});
    CNavigationGrid* grid = MakeGrid();
    ASSERT_NE(grid, nullptr);
    // Closing (1, 1)'s west link names (0, 1)'s east link.
    Act(&heap, E(33, {1, 1, 2, 1}));
    // A link is held by both of its cells, east in linkFlags[0] of one and west in linkFlags[4] of
    // the other. Both have to close, or the way would depend on the side it is tried from.
    EXPECT_EQ(grid->GetCellAt(0, 1)->linkFlags[0] & 3, 0);
    EXPECT_EQ(grid->GetCellAt(1, 1)->linkFlags[4] & 3, 0);
    Act(&heap, E(48, {1, 1, 1, 1}));
    EXPECT_NE(grid->GetCellAt(1, 0)->linkFlags[6] & 8, 0) << "(1, 1)'s south link is (1, 0)'s north";
    // Taken after the first two actions, so that only the changes made through the object are
    // counted.
    const std::uint32_t dirty = grid->dirtyCount;
    SetTestWorldPosition(Object(0), 7 * 500.0f + 250.0f, 0.0f, 7 * 500.0f + 250.0f);
    Act(&heap, E(45, {0, 1, 0}));
    EXPECT_EQ(grid->dirtyCount, dirty) << "the centre of a cell names no link";
    Act(&heap, E(45, {0, 1, 1}));
    EXPECT_EQ(grid->dirtyCount, dirty + 3) << "all four of its links close; the west one already was";
}

TEST_F(GimmickEventsTest, VibrationAsksThePadsAndTheStopCancelsThem) {
    One({}, {});
    ResetPadStates();
    struct SCase {
        std::uint16_t level;
        float strength;
    };
    // The stop comes before each request because a running motor yields only to a request that is
    // not weaker. Each level is thus measured from rest.
    for (const SCase c : {SCase{0, 0.1f}, SCase{1, 0.5f}, SCase{2, 1.0f}}) {
        Act(&heap, E(24));
        Act(&heap, E(23, {c.level, 30}));
        EXPECT_FLOAT_EQ(GetPadState(0).motors[0].strength, c.strength);
        EXPECT_EQ(GetPadState(0).motors[1].frames, 30);
    }
    // The loop ended with level 2 still running at 1.0. A request for 0.5 must not lower it.
    Act(&heap, E(23, {1, 10}));
    EXPECT_FLOAT_EQ(GetPadState(0).motors[0].strength, 1.0f) << "a weaker request leaves the running motor";
    Act(&heap, E(23, {3, 10}));
    Act(&heap, E(24));
    EXPECT_FLOAT_EQ(GetPadState(0).motors[0].strength, 0.0f);
    ResetPadStates();
}

TEST_F(GimmickEventsTest, InteractionAndGaugeListsOpenAndCloseTheObjectsGate) {
    One({}, {});
    // Action 46 lists the object for interaction and stores 6 and 9 in its bytes, and action 56
    // lists it for a gauge. The gauge's part parameter is one higher than the stored part: 2 gives
    // part 1 with partNamed set.
    Act(&heap, E(46, {1, 6, 9}));
    Act(&heap, E(56, {2, 1}));
    EXPECT_EQ(Object(0).interactionBytes[2], 6) << "the third and fourth per-player bytes";
    EXPECT_EQ(Object(0).interactionBytes[3], 9);
    ASSERT_EQ(manager->interactionCount, 1u);
    EXPECT_EQ(manager->interactionList[0], 0u);
    ASSERT_EQ(manager->gaugeCount, 1u);
    EXPECT_EQ(manager->gaugeList[0].partNamed, 1);
    EXPECT_EQ(manager->gaugeList[0].part, 1);
    Act(&heap, E(46, {0}));
    Act(&heap, E(56, {2, 0}));
    EXPECT_EQ(manager->interactionCount, 0u);
    EXPECT_EQ(manager->gaugeCount, 0u);
    // Each opening asks for gate state 2 and each closing for 3. The two lists send their requests
    // separately, so every state appears twice.
    EXPECT_EQ(Object(0).gateStates, (std::vector<std::int32_t>{2, 2, 3, 3}));
}

TEST_F(GimmickEventsTest, RandomPlacementDrawsFromTheSeededGameGenerator) {
    One({}, {});
    SetTestWorldPosition(Object(0), 1000.0f, 50.0f, 2000.0f);
    // The generator is global and is seeded by hand to make the draw repeatable. The radius is
    // drawn between 100 and 101, hence the tolerance of 1 below, and the height stays as it was.
    RandomState = 1;
    Act(&heap, E(40, {100, 101, 0, 0, 0, 1, 2}));
    const float* at = Object(0).instance->worldMatrix + 12;
    const float dx = at[0] - 1000.0f;
    const float dz = at[2] - 2000.0f;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 100.0f, 1.0f);
    EXPECT_FLOAT_EQ(at[1], 50.0f);
    EXPECT_NE(Object(0).StateFlags() & CMapObject::kSavePosition, 0u);
    // Copied because the pointer reads the live matrix, which the second placement overwrites.
    const float first[2] = {at[0], at[2]};
    // The draw is an offset from where the object stands, so the start position has to be restored
    // along with the seed.
    SetTestWorldPosition(Object(0), 1000.0f, 50.0f, 2000.0f);
    RandomState = 1;
    Act(&heap, E(40, {100, 101, 0, 0, 0, 1, 2}));
    EXPECT_FLOAT_EQ(at[0], first[0]) << "the same seed places it the same way";
    EXPECT_FLOAT_EQ(at[2], first[1]);
    // Puts the global generator back so that later tests do not depend on this one.
    RandomState = kRandomStart;
}

TEST_F(GimmickEventsTest, ZonesAreKeyedByControllerAndId) {
    One({}, {});
    // Unlisted parameters and the zeros written out in the next call describe the same zone. The
    // second call must replace the first zone and not add another, so the list keeps a single
    // node. Actions 44 and 37 then find it by the same controller and id to change or remove it.
    Act(&heap, E(36, {3, 6}));
    Act(&heap, E(36, {3, 6, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_NE(manager->FindZone(0, 3), nullptr);
    EXPECT_EQ(manager->zones->next, nullptr) << "the same key replaces the older zone";
    Act(&heap, E(44, {3, 9}));
    EXPECT_EQ(manager->FindZone(0, 3)->parameter, 9u);
    Act(&heap, E(37, {3}));
    EXPECT_EQ(manager->FindZone(0, 3), nullptr);
}

// ---- the saved state ----

TEST_F(GimmickEventsTest, TheStateBlockRoundTripsAndReplaysTheOneWayLink) {
    const std::vector<GimmickKindBlock> kinds = {{{Unit({}, {E(kSetVariable, {6, 6})}), Unit({E(2)}, {})}}, {}};
    ASSERT_EQ(Load(kinds), 1);
    Place({0, 1});
    CNavigationGrid* grid = MakeGrid();
    ASSERT_NE(grid, nullptr);
    Object(0).SetDisplayState(0);
    Object(1).SetDisplayState(0);
    // Leaves kind 0 with one finished unit and one that never starts, so the block has to carry
    // two different unit states.
    manager->RunControllers();
    manager->variables[1] = -9;
    manager->timers[2] = {CGimmickEventManager::kTimerDown, 44};
    manager->GetController(0)->variables[3] = 12;
    manager->AddInteractiveObject(1);
    manager->AddGaugeEntry({1, 1, 0});
    Act(&heap, E(50, {1, 1, 0, 1}));
    EXPECT_EQ(grid->GetCellAt(2, 1)->linkFlags[4] & 2, 0) << "entering (2, 1) from the west is closed";

    // The spare bytes and the 0xEE fill leave room around the block and make a stray write before
    // it visible.
    std::vector<std::uint8_t> buffer(manager->SaveStateBound() + 8, 0xEE);
    std::uint8_t* start = buffer.data() + 1;  // an odd address: one pad byte first
    std::uint8_t* end = manager->SaveState(start);
    // The bound has to cover padding as well as data, because callers size their buffer by it.
    ASSERT_LE(static_cast<std::uint64_t>(end - start), manager->SaveStateBound());

    CGimmickEventManager::Destroy();
    // The grid outlives the manager and still holds the closed link. It is opened here so that
    // finding it closed after the restore proves that the saved change was replayed.
    grid->SetOneWayLink(2, 1, 2, 1);
    manager = CGimmickEventManager::Create(&heap, &heap);
    // The table and the controllers have to be in place, in the same order, before the restore.
    // The block holds only state and is refused when the number of controllers or units differs.
    ASSERT_EQ(Load(kinds), 1);
    for (std::uint32_t i = 0; i < 2; ++i) manager->AddController(&Object(i), i);
    // Success means that the read stopped exactly at the end of the block.
    ASSERT_EQ(manager->RestoreState(start, end), end);
    EXPECT_EQ(manager->variables[6], 6);
    EXPECT_EQ(manager->variables[1], -9);
    EXPECT_EQ(manager->timers[2].state, CGimmickEventManager::kTimerDown);
    EXPECT_EQ(manager->timers[2].counter, 44);
    const CGimmickEventController* first = manager->GetController(0);
    EXPECT_EQ(first->variables[3], 12);
    EXPECT_NE(first->GetUnit(0)->flags & CGimmickEventUnit::kFinished, 0);
    // The index stands past the unit's only action, so a restored unit that has finished does not
    // start over.
    EXPECT_EQ(first->GetUnit(0)->actionIndex, 1);
    EXPECT_EQ(first->GetUnit(1)->flags & CGimmickEventUnit::kRunBits, 0);
    EXPECT_EQ(manager->GetController(1)->unitCount, 0u);
    ASSERT_EQ(manager->interactionCount, 1u);
    EXPECT_EQ(manager->interactionList[0], 1u);
    ASSERT_EQ(manager->gaugeCount, 1u);
    EXPECT_EQ(manager->gaugeList[0].instance, 1);
    // The change list is restored along with its effect on the grid, so a later save still holds
    // it.
    ASSERT_EQ(manager->navChangeCount, 1u);
    EXPECT_EQ(manager->navChanges[0].kind, CGimmickEventManager::kNavOneWay);
    EXPECT_EQ(grid->GetCellAt(2, 1)->linkFlags[4] & 2, 0) << "replayed on the grid";
    EXPECT_EQ(buffer[0], 0xEE) << "the pad byte is not written";
}

TEST_F(GimmickEventsTest, RestoreRefusesOverrunsOtherObjectSetsAndUnknownTracks) {
    ASSERT_EQ(Load({{}, {}}), 1);
    Place({0, 1});
    content::GimmickStateImage image;
    image.controllers.resize(2);
    const auto restores = [&](const std::vector<std::uint8_t>& bytes, std::size_t cut = 0) {
        // Copied to a 4-aligned buffer as the save would hold it.
        std::vector<std::uint32_t> aligned((bytes.size() + 3) / 4 + 1, 0);
        auto* at = reinterpret_cast<std::uint8_t*>(aligned.data());
        std::copy(bytes.begin(), bytes.end(), at);
        // Only the end moves back; the bytes past it are still there and sound. The reader
        // therefore has to go by the end it is given.
        const std::uint8_t* end = at + bytes.size() - cut;
        return manager->RestoreState(at, end) == end;
    };
    EXPECT_TRUE(restores(content::WriteGimmickState(image)));
    EXPECT_FALSE(restores(content::WriteGimmickState(image), 1)) << "cut short";
    content::GimmickStateImage other = image;
    other.controllers.resize(3);
    EXPECT_FALSE(restores(content::WriteGimmickState(other))) << "another object set";
    content::GimmickStateImage known = image;
    known.tracks.push_back({25, 0, 0, 0, 0, std::vector<std::uint8_t>(8, 0)});
    // The interaction list comes after the tracks. Reading 7 back shows that the passed-over
    // record was skipped by its exact length.
    known.interactions = {7};
    EXPECT_TRUE(restores(content::WriteGimmickState(known))) << "a wait record no track rebinds is passed over";
    EXPECT_EQ(manager->interactionList[manager->interactionCount - 1], 7u);
    content::GimmickStateImage unknown = image;
    // This differs from the accepted record only in its kind, 26 instead of 25, so the refusal
    // rests on the kind alone.
    unknown.tracks.push_back({26, 0, 0, 0, 0, std::vector<std::uint8_t>(8, 0)});
    EXPECT_FALSE(restores(content::WriteGimmickState(unknown)));
    content::GimmickStateImage wrongUnits = image;
    // Both kinds in the loaded table have no units, so three saved unit states have nowhere to go.
    wrongUnits.controllers[0].units.resize(3);
    EXPECT_FALSE(restores(content::WriteGimmickState(wrongUnits))) << "unit states for units it lacks";
}

}  // namespace
