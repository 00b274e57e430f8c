/*
 * Checks what one CMapGimmickMarker appends for a map window and what its collect calls answer,
 * type by type. The fixture hangs a table of four plain map objects on the stage; the marker finds
 * its object there through objectIndex, so tests steer the drawing through that object's bytes and
 * display state. Icons and Overlays give back the records drawn for window[0], which shows 100
 * world units as one pixel, while collect calls with null buffer and cursor ask for the answer
 * alone. The table borrows the fixture's vectors and has to be detached before they go.
 */
#include "ui/battle/map_gimmick_marker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "tests/ui/battle/map_stage_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

class MapGimmickMarkerTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the failure is asked
        // for here before the stage is touched.
        if (HasFatalFailure()) return;
        for (std::int32_t i = 0; i < 4; ++i) {
            auto object = std::make_unique<CMapObject>();
            object->index = i;
            object->instance->worldMatrix[0] = object->instance->worldMatrix[5] = 1.0f;
            object->instance->worldMatrix[10] = object->instance->worldMatrix[15] = 1.0f;
            object->instance->boxCenter[0] = 12000.0f;
            object->instance->boxCenter[2] = 13000.0f;
            objects.push_back(std::move(object));
            // The vector of owners may move its unique_ptrs as it grows, but the objects stay
            // where they are, so these raw pointers hold.
            pointers.push_back(objects.back().get());
        }
        // Taken after the loop, because a push_back that grows the vector would move the array and
        // leave the table with a stale address.
        table.objects = pointers.data();
        table.objectCount = static_cast<std::uint16_t>(pointers.size());
        stage->mapObjects = &table;
        marker.Init();
        // Entries 0 and 2 are the x edges, 1 and 3 the z edges. Equal pairs make a single point,
        // shown at 10000 / 100 = 100 pixels across.
        marker.bounds[0] = marker.bounds[2] = 10000.0f;
        marker.bounds[1] = marker.bounds[3] = 20000.0f;
    }
    void TearDown() override {
        // The part and the pointer array are members of the fixture, not storage of the objects or
        // the table, so the links are cut before anything is released.
        for (auto& object : objects) object->parts = nullptr;
        table.objects = nullptr;
        table.objectCount = 0;
        stage->mapObjects = nullptr;
        CMapStageFixture::TearDown();
    }
    // One part of the object, usable while the object is enabled and the part is active.
    void GiveUsablePart(CMapObject& object) {
        // There is one part for the whole fixture, so a single object at a time can use it. It
        // starts from defaults here and keeps no state from an earlier use.
        part = MapObjectPart{};
        object.parts = &part;
        object.instance->partCount = 1;
        object.partDefs = partDef.data();
        object.activeParts[0] = 1;
        object.instance->stateFlags = CMapObject::kEnabled;
    }

    std::vector<std::unique_ptr<CMapObject>> objects;
    std::vector<CMapObject*> pointers;
    CMapObjectTable table;
    MapObjectPart part;
    std::array<std::uint8_t, 112> partDef = {};
    CMapGimmickMarker marker;
};

TEST_F(MapGimmickMarkerTest, UsableBarsStandTallForOrientationTwo) {
    marker.markerType = CMapGimmickMarker::kUsableBar;
    marker.objectIndex = 1;
    CMapObject& object = *objects[1];
    EXPECT_EQ(marker.CollectIcons(nullptr, nullptr, window[0]), 0) << "no usable part";
    GiveUsablePart(object);
    struct SCase {
        std::uint8_t orientation;
        float width;
        float depth;
    };
    // Orientations 2 and 6 differ just in the bit of value 4 and give the same upright bar, 5
    // across and 20 down. With 1 and 0 the two sizes change places.
    for (const SCase& c : {SCase{2, 5.0f, 20.0f}, SCase{6, 5.0f, 20.0f}, SCase{1, 20.0f, 5.0f}, SCase{0, 20.0f, 5.0f}}) {
        object.facingB = c.orientation;
        const std::vector<MapIconCommand> bar = Icons(marker, window[0]);
        ASSERT_EQ(bar.size(), 2u);
        EXPECT_EQ(bar[0].color, 0xFF000000u);
        // The black record comes first and is 3 pixels wider than the bar it backs: 5 + 3 = 8
        // upright, 20 + 3 = 23 lying.
        EXPECT_FLOAT_EQ(bar[0].destination[2], c.width + 3.0f);
        EXPECT_EQ(bar[1].color, MapArgb(0xFFBC40ECu));
        EXPECT_FLOAT_EQ(bar[1].destination[0], 100.0f);
        EXPECT_FLOAT_EQ(bar[1].destination[2], c.width) << int{c.orientation};
        EXPECT_FLOAT_EQ(bar[1].destination[3], c.depth) << int{c.orientation};
        EXPECT_EQ(bar[1].layer, 5);
    }
}

TEST_F(MapGimmickMarkerTest, AreaMarkersStopWhenEitherObjectOfThePairTriggers) {
    marker.markerType = CMapGimmickMarker::kArea;
    marker.objectIndex = 2;
    marker.pairIndex = 3;
    // With the edges from SetUp the area is 15000 - 10000 = 5000 by 27500 - 20000 = 7500 units, or
    // 50 by 75 pixels. The record holds them swapped, 75 by 50, because the quarter turn is
    // applied on top.
    marker.bounds[2] = 15000.0f;
    marker.bounds[3] = 27500.0f;
    std::vector<MapOverlayCommand> box = Overlays(marker, window[0]);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].type, 17);
    EXPECT_EQ(box[0].argument, 61);
    // Deeper than wide: turned upright and moved right by a coarse cell.
    EXPECT_EQ(box[0].destination[0], 125);
    EXPECT_EQ(box[0].destination[2], 75);
    EXPECT_EQ(box[0].destination[3], 50);
    EXPECT_FLOAT_EQ(box[0].angle, kPi / 2.0f);
    // Object 3 is the pair, object 2 the marker's own. Setting the byte back to 0 after each turn
    // shows that either one stops the marker by itself.
    for (const std::int32_t triggered : {3, 2}) {
        objects[static_cast<std::size_t>(triggered)]->counterByte = 16;
        EXPECT_EQ(marker.CollectOverlays(nullptr, nullptr, window[0]), 0) << triggered;
        objects[static_cast<std::size_t>(triggered)]->counterByte = 0;
    }
}

TEST_F(MapGimmickMarkerTest, CellMarkersPulseOnceASecondAndNeverVanish) {
    marker.markerType = CMapGimmickMarker::kCell;
    marker.objectIndex = 405;
    marker.bounds[0] = 4.0f;
    marker.bounds[1] = 5.0f;
    struct SCase {
        float clock;
        std::uint32_t alpha;
    };
    // The alpha follows half a sine wave per second from 128 up to 255: at 0.25 the sine is about
    // 0.71, and 128 + 0.71 * 127 is about 218. At 1.0 it is back at 128, never 0.
    for (const SCase& c : {SCase{0.0f, 128}, SCase{0.25f, 218}, SCase{0.5f, 255}, SCase{1.0f, 128}}) {
        UiClock = c.clock;
        const std::vector<MapIconCommand> icon = Icons(marker, window[0]);
        ASSERT_EQ(icon.size(), 1u);
        EXPECT_EQ(icon[0].kind, 12);
        EXPECT_EQ(icon[0].layer, 11);
        EXPECT_EQ(icon[0].color, 0x00FFFFFFu | c.alpha << 24) << c.clock;
        // Bounds are coarse cells for this type, not world units: the middle of cell 4 is 4.5 * 25
        // = 112.5 pixels. Comparing the centre keeps the check free of the icon's size.
        EXPECT_FLOAT_EQ(icon[0].destination[0] + icon[0].destination[2] / 2.0f, 112.5f);
    }
}

TEST_F(MapGimmickMarkerTest, TypesDrawOnTheirConditionAndAnswerWhatTheContainerCounts) {
    CMapObject& object = *objects[0];
    struct SCase {
        std::int32_t type;
        bool triggered;
        std::int32_t display;
        std::size_t icons;
        std::size_t overlays;
        std::int32_t answer;  // icons' answer, then overlays' for types 3 to 6
    };
    // Types 0, 5 and 6 wait for the trigger byte, type 7 wants display state 1 and neither 0 nor
    // 3, and type 4 draws with no trigger at all.
    const SCase cases[] = {
        {0, false, 3, 0, 0, 0}, {0, true, 3, 1, 0, 1},  {7, false, 0, 0, 0, 0}, {7, false, 1, 1, 0, 1},
        {7, false, 3, 0, 0, 0}, {4, false, 3, 0, 1, 1}, {5, false, 3, 0, 0, 0}, {5, true, 3, 0, 1, 1},
        {6, false, 3, 0, 0, 0}, {6, true, 3, 0, 1, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " triggered " << c.triggered);
        marker.markerType = c.type;
        // Type 4 does not index the table: 4051 packs a cell and a side as x * 1000 + z * 10 +
        // side, here cell (4, 5) and side 1.
        marker.objectIndex = c.type == 4 ? 4051 : 0;
        object.counterByte = c.triggered ? 16 : 0;
        object.SetDisplayState(c.display);
        const std::vector<MapIconCommand> icons = Icons(marker, window[0]);
        const std::vector<MapOverlayCommand> overlays = Overlays(marker, window[0]);
        EXPECT_EQ(icons.size(), c.icons);
        EXPECT_EQ(overlays.size(), c.overlays);
        const std::int32_t answer = c.type <= 2 || c.type == 7 ? marker.CollectIcons(nullptr, nullptr, window[0])
                                                                : marker.CollectOverlays(nullptr, nullptr, window[0]);
        EXPECT_EQ(answer, c.answer);
    }
    // A heading marker moves to the object's centre; a crossing turns by its index.
    marker.markerType = CMapGimmickMarker::kHeading;
    object.counterByte = 16;
    object.facingB = 1;
    MapOverlayCommand heading = Overlays(marker, window[0])[0];
    // SetUp left 10000 here, so 12000 can come only from the object's boxCenter: collecting the
    // heading writes the marker's own bounds.
    EXPECT_EQ(marker.bounds[0], 12000.0f);
    EXPECT_NEAR(heading.angle, kPi / 2.0f - kPi, 1e-6f);
    marker.markerType = CMapGimmickMarker::kGateCrossing;
    marker.objectIndex = 4043;
    EXPECT_NEAR(Overlays(marker, window[0])[0].angle, -kPi, 1e-6f);
    EXPECT_EQ(marker.colour, 0xFFFFFFFFu);
    // A stage without map objects draws nothing; types 0, 1, 3, 5 and 7 still count as drawn.
    stage->mapObjects = nullptr;
    marker.objectIndex = 0;
    for (const std::int32_t type : {0, 1, 7}) {
        marker.markerType = type;
        EXPECT_EQ(marker.CollectIcons(nullptr, nullptr, window[0]), 1) << type;
    }
    for (const std::int32_t type : {3, 5}) {
        marker.markerType = type;
        EXPECT_EQ(marker.CollectOverlays(nullptr, nullptr, window[0]), 1) << type;
    }
    marker.markerType = 6;
    EXPECT_EQ(marker.CollectOverlays(nullptr, nullptr, window[0]), 0);
    // Negative indices and no stage at all draw nothing.
    stage->mapObjects = &table;
    marker.markerType = 0;
    marker.objectIndex = -1;
    EXPECT_EQ(marker.CollectIcons(nullptr, nullptr, window[0]), 0);
}

TEST_F(MapGimmickMarkerTest, TriggerIconsEndOnceEveryCountedPartIsOff) {
    marker.markerType = CMapGimmickMarker::kTriggerIcon;
    marker.objectIndex = 1;
    GiveUsablePart(*objects[1]);
    marker.Update(0.0f);
    EXPECT_EQ(marker.finished, 0);
    // The object counts one active part, so switching that part off leaves none on, and the next
    // Update ends the marker.
    part.partState = 1;
    marker.Update(0.0f);
    EXPECT_EQ(marker.finished, 1);
}

}  // namespace
