#include "tools/content/sample_stage.h"

#include <algorithm>

#include "game/stage/stage_format.h"
#include "tools/content/stage_main_data_writer.h"
#include "tools/content/stage_object_lists_writer.h"
#include "tools/content/stage_records_writer.h"
#include "tools/content/stage_shape_library_writer.h"

namespace content {

namespace {

// Each cell has two floor points joined both ways. Cells meet their straight neighbours through sub-node 0;
// columns 0 and 1 meet only through the gate link between (0, 0) and (1, 0) and the layer-1 passages of the
// rows above it, so that layer-0 units cross into the west column only through the gate.
SStageNavigationGrid SampleNavigationGrid(std::uint8_t cellsEachWay) {
    constexpr std::int8_t kDirections[4] = {1, 3, 5, 7};
    constexpr std::int32_t kDx[4] = {1, 0, -1, 0};
    constexpr std::int32_t kDz[4] = {0, -1, 0, 1};
    constexpr std::uint8_t kOpen = 3;
    constexpr std::uint8_t kGate = 4;
    constexpr std::uint8_t kLayer1 = 8;
    constexpr std::int16_t kCellUnits = 25;  // in 100s of world units
    SStageNavigationGrid grid;
    grid.width = cellsEachWay;
    grid.height = cellsEachWay;
    for (std::int32_t z = 0; z < cellsEachWay; ++z) {
        for (std::int32_t x = 0; x < cellsEachWay; ++x) {
            SNavCellData cell;
            cell.x = static_cast<std::int8_t>(x);
            cell.z = static_cast<std::int8_t>(z);
            const auto cx = static_cast<std::int16_t>(x * kCellUnits);
            const auto cz = static_cast<std::int16_t>(z * kCellUnits);
            cell.subNodes = {
                {static_cast<std::int16_t>(cx + 8), static_cast<std::int16_t>(cz + 12), {{0, 1}}},
                {static_cast<std::int16_t>(cx + 17), static_cast<std::int16_t>(cz + 12), {{0, 0}}}};
            for (std::int32_t side = 0; side < 4; ++side) {
                const std::int32_t nx = x + kDx[side];
                const std::int32_t nz = z + kDz[side];
                if (nx < 0 || nz < 0 || nx >= cellsEachWay || nz >= cellsEachWay) continue;
                std::uint8_t flags = kOpen;
                if (std::min(x, nx) == 0 && nx != x) flags = z == 0 ? kOpen | kGate : kLayer1;
                cell.linkFlags[kDirections[side] - 1] = flags;
                cell.subNodes[0].links.push_back({kDirections[side], 0});
            }
            grid.cells.push_back(cell);
        }
    }
    return grid;
}

// Section 5: ten placement nodes (a crate, a moving object, the bases' flag display, the battle's placed
// objects, a gate, a base, a breakable wall, a door, a lever and a camera zone, typed by the stage model block) in model groups of one
// mesh each and the gate's group of three, the moving object's motion (SSampleStage::SMovingObject), one model
// entry whose level-0 model is streamed from the base file and which breaks into a fragment group of two,
// keyed lists 7 to 9 (list 7 holds the door's kind entry: a usable of kind 35, open and usable, and the link
// record of type 6 that attaches the door to the lever) and a shape
// library with the crate's flat-topped box. The map-object block places the six objects: the crate with its
// footprint in the left column, the moving object (no footprint) on the right, the gate turned across the gate
// link between navigation cells (0, 0) and (1, 0), the base, the wall (a hit breaks it whole, its fragments
// thrown and falling), the door, the lever and the camera zone (zone record 0); its three run-time slots take the sample mission's two placed objects and
// the base's flag display.
SStageObjectListsFile SampleObjectLists() {
    // The walk for a node by type ends at the first node of the last group: the flag's and the placed
    // objects' nodes come before.
    constexpr std::uint8_t kPlacedType = 4;
    constexpr std::uint8_t kFlagType = 5;
    // sin and cos of 45 degrees: the gate turned a quarter lies across the +x link.
    constexpr float kQuarterTurn = 0.70710678f;
    SStageObjectListsFile file;
    constexpr std::uint8_t kBreakableType = 6;
    constexpr std::uint8_t kDoorType = 7;
    constexpr std::uint8_t kLeverType = 8;
    constexpr std::uint8_t kAttachLink = 6;
    constexpr std::uint8_t kCameraZoneKind = 5;
    // The lever's and the camera zone's own model groups; the door's is 5.
    constexpr std::uint16_t kDoorGroup = 5;
    constexpr std::uint16_t kLeverGroup = 6;
    constexpr std::uint16_t kZoneGroup = 7;
    constexpr std::uint8_t kBreaksWhole = 1;
    constexpr std::uint8_t kThrown = 1;
    constexpr std::uint8_t kUsablePromptKind = 4;
    constexpr std::uint8_t kOpenAndUsable = 3;
    // The moving object's own model group, which its motion record is bound to.
    constexpr std::uint16_t kMovingGroup = 4;
    file.nodes = {{0, 0, 0}, {kMovingGroup, 1, 0},    {0, kFlagType, 0}, {0, kPlacedType, 0},
                  {2, 2, 0}, {1, 3, 0},               {3, kBreakableType, 0}, {kDoorGroup, kDoorType, 0},
                  {kLeverGroup, kLeverType, 0}, {kZoneGroup, 0, kCameraZoneKind}};
    file.nodes[6].breakType = kBreaksWhole;
    // The door runs gimmick kind 0 of the sample gimmick table.
    file.nodes[7].gimmick = 0;
    file.nodes[6].fragmentKind = kThrown;
    // The crate's material class makes it solid.
    file.nodes[0].materialClass = kSolidMaterialClass;
    // The gate's three parts (roles 1 to 3: a bar that hides, a leaf that slides, a leaf that swings), then
    // the one-mesh groups of the other objects.
    for (std::uint8_t role = 1; role <= 3; ++role) {
        SStageListMesh part;
        part.shapeId = 0;
        part.role = role;
        part.flags = 1;
        part.matrix[14] = 200.0f * static_cast<float>(role - 2);
        file.meshes.push_back(part);
    }
    for (int group = 0; group < 7; ++group) {
        SStageListMesh part;
        part.shapeId = 0;
        file.meshes.push_back(part);
    }
    // The camera zone blocks nothing.
    file.meshes.back().shapeId = 0xFFFF;
    // The breakable wall's part takes the flagged LOD record (stage parameter section 2), the others record 0.
    file.meshes[5].lodRecord = 1;
    file.groups = {{3, 1}, {4, 1}, {0, 3}, {5, 1}, {7, 1}, {6, 1}, {8, 1}, {9, 1}};
    // The wall breaks into two pieces, 100 and 150 above its foot.
    SStageFragmentDefinition low;
    low.matrix[13] = 100.0f;
    low.model = 0;
    SStageFragmentDefinition high = low;
    high.matrix[13] = 150.0f;
    high.matrix[12] = 50.0f;
    file.fragmentGroups = {{low, high}};
    file.list7 = {{SSampleStage::kDoorKey, kUsablePromptKind, kOpenAndUsable},
                  {kLeverGroup, kAttachLink, 0, kDoorGroup}};
    // The moving object's model goes out along x and back, then rests.
    using Moving = SSampleStage::SMovingObject;
    SMapObjectMotionRecord motion;
    motion.pingPong = true;
    motion.duration = Moving::kDuration;
    motion.pause = Moving::kPause;
    motion.velocity = {Moving::kReach / Moving::kDuration, 0.0f, 0.0f};
    file.nodeMotion = WriteMapObjectMotionTable({{-1, -1, -1, -1, 0, -1}, {motion}});
    file.modelEntriesA = {{{0, {-100, 0, -100}, {100, 200, 100}}}};
    file.fixtures = {{}};
    file.list7Keys = {1};
    file.list8 = {{{1, 0}}};
    file.list9 = {{{1, 0, 1, 2}}};
    SStageShapeLibraryFile shapes;
    shapes.layers[0] = {{{{4, {-100, 0, -100}, {100, 200, 100}}}, false}};
    file.shapeLibrary = WriteStageShapeLibrary(shapes);
    SMapObjectBlock block;
    block.reservedRuntimeCount = 3;
    block.placements = {{3, {}},
                        {3, {}},
                        {2, {}},
                        {0, {1250.0f, 0.0f, 1250.0f}},
                        {1, {SSampleStage::SMovingObject::kHome[0], 0.0f, SSampleStage::SMovingObject::kHome[1]}},
                        {4, {2500.0f, 0.0f, 1250.0f}, {0.0f, kQuarterTurn, 0.0f, kQuarterTurn}},
                        {5, {SSampleStage::kOwnedBase[0], 0.0f, SSampleStage::kOwnedBase[1]}},
                        {6, {SSampleStage::kBreakable[0], 0.0f, SSampleStage::kBreakable[1]}},
                        {7, {SSampleStage::kDoor[0], 0.0f, SSampleStage::kDoor[1]}},
                        {8, {SSampleStage::kSwitch[0], 0.0f, SSampleStage::kSwitch[1]}},
                        {9, {SSampleStage::kCameraZone[0], 0.0f, SSampleStage::kCameraZone[1]}}};
    block.placements[SSampleStage::kDoorIndex].linkKey = SSampleStage::kDoorKey;
    // Zone record 0, no alternate.
    block.placements[SSampleStage::kCameraZoneIndex].word28 = 0;
    block.placements[SSampleStage::kCameraZoneIndex].word30 = 0xFFFF;
    file.mapObjectBlock = WriteMapObjectBlock(block);
    return file;
}

}  // namespace

// An 8 x 8 navigation grid (20,000 units a side) of plain ground: the map cells are of area 1 with surface 1
// in the west navigation column and area 2 with surface 2 east of it; a flat height grid of 0. The field
// cells of the inner 3 x 3 of navigation cell (0, 0), where the west area picks its anchor, may take
// placements. East of where the battle tests spawn their units stands one walled cell
// (SSampleStage::kWalledCell): blocked in the map cells, walled on its four sides and solid to cameras in the
// field grid. Beside it a cell is blocked south of its diagonal, on row 9 a cell is split along its diagonal
// between the two areas, and the two cells beside the owned base carry the area grid's gate-cell value. The
// ground of the battle's west and east areas carries the area-ground value in the area grid's second layer.
std::vector<std::uint8_t> SampleStageMainData() {
    constexpr std::uint8_t kNavigationCells = 8;
    constexpr std::uint32_t kCellsPerNavigationCell = 5;
    constexpr std::uint32_t kCells = kNavigationCells * kCellsPerNavigationCell;
    constexpr std::uint8_t kFourFaces = 0x55;
    // The field cell flag that lets a sub-cell take placements.
    constexpr std::uint8_t kPlacementFlag = 0x10;
    using Sample = SSampleStage;
    SStageMainData data;
    data.navigation = SampleNavigationGrid(kNavigationCells);
    data.cells.resize(kCells * kCells);
    for (std::uint32_t z = 0; z < kCells; ++z) {
        for (std::uint32_t x = 0; x < kCells; ++x) {
            const auto half = static_cast<std::uint8_t>(x < kCellsPerNavigationCell ? 1 : 2);
            SStageCell& cell = data.cells[z * kCells + x];
            cell.areaCode = half;
            cell.surface = static_cast<std::uint16_t>(half * 0x1111);
            cell.splitAreas[0] = half;
        }
    }
    data.cells[Sample::kWalledCell[1] * kCells + Sample::kWalledCell[0]].collisionKind = 1;
    data.cells[Sample::kHalfBlockedCell[1] * kCells + Sample::kHalfBlockedCell[0]].collisionKind = 2;
    SStageCell& split = data.cells[Sample::kSplitCell[1] * kCells + Sample::kSplitCell[0]];
    split.splitKind = 1;
    split.splitAreas[0] = 1;
    split.splitAreas[1] = 2;
    constexpr std::uint8_t kGateCellArea = 2;
    for (const auto& gateCell : Sample::kBaseGateCells)
        data.cells[gateCell[1] * kCells + gateCell[0]].areaKinds[0] = kGateCellArea;
    // The ground of the west and east areas (navigation cells 0..5 of the first three rows), which the
    // battle map paints in their owners' colours.
    constexpr std::uint8_t kAreaGround = 6;
    constexpr std::uint32_t kAreaColumns = 6 * kCellsPerNavigationCell;
    constexpr std::uint32_t kAreaRows = 3 * kCellsPerNavigationCell;
    for (std::uint32_t z = 0; z < kAreaRows; ++z)
        for (std::uint32_t x = 0; x < kAreaColumns; ++x) data.cells[z * kCells + x].areaKinds[1] = kAreaGround;
    data.fieldWidth = static_cast<std::uint8_t>(kCells);
    data.fieldHeight = static_cast<std::uint8_t>(kCells);
    using Field = SStageFieldGridLayout;
    data.fieldCells.assign((kCells + 1) * kCells * Field::kCellBytes, 0);
    const std::uint32_t walled = (Sample::kWalledCell[1] * (kCells + 1) + Sample::kWalledCell[0]) * Field::kCellBytes;
    data.fieldCells[walled + Field::kWallsByte] = kFourFaces;
    data.fieldCells[walled + Field::kShapeBitsByte] = kFourFaces;
    for (std::uint32_t z = 1; z <= 3; ++z) {
        for (std::uint32_t x = 1; x <= 3; ++x) {
            const std::uint32_t cell = (z * (kCells + 1) + x) * Field::kCellBytes;
            data.fieldCells[cell + Field::kFlagsByte] = kPlacementFlag;
        }
    }
    data.objectSubsections = StageObjectListsEntries(SampleObjectLists());
    // One switch turning a quarter at a time.
    data.switchSources = WriteStageSwitchSources({{SSampleStage::kSwitchKey, 0, 1, 0, 0, 0, 0}});
    data.hasHeightGrid = true;
    data.heightGrid.width = static_cast<std::uint16_t>(kCells);
    data.heightGrid.height = static_cast<std::uint16_t>(kCells);
    data.heightGrid.heights.assign((kCells + 1) * (kCells + 1), 0);
    return WriteStageMainData(data);
}

}  // namespace content
