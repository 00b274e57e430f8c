// One view's scene build of a 20 x 20-cell stage holding 2,000 map-object instances of two parts each: the
// four job bodies (grid spans, instance list, part list, render items) run in sequence on the thread that
// times them, against one loop that makes the same box-against-volume tests of every instance and of each
// visible instance's parts, and the same list writes and sort. The job bodies run without the scene
// builder's thread hand-offs, which a whole builder pass would add. The baseline tests every instance; the
// jobs test only those the map cells in view list. Both sides must list the same instances, parts and items.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/scene/cloth_math.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_param_format.h"
#include "game/stage/stage_render_jobs.h"
#include "game/stage/stage_visibility_jobs.h"
#include "tools/content/stage_param_writer.h"

namespace {

// The map covers 20 x 500 = 10,000 units along x and along z, starting at the origin.
constexpr std::uint32_t kCells = 20;
constexpr float kCellSize = 500.0f;
constexpr float kLowY = -50.0f;
constexpr float kHighY = 450.0f;
constexpr std::uint32_t kInstances = 2000;
constexpr std::uint32_t kPartsEach = 2;
constexpr std::uint32_t kShapes = 16;
// The shifts set the row stride of the cell tables. A map row has 20 cells but takes 1 << 5 = 32
// slots, so cell (3, 2) is at 3 + (2 << 5) = 67 and the table has 20 << 5 = 640 slots. The coarse
// grid is 4 x 4 with a stride of 4, which makes 16.
constexpr std::uint32_t kFineShift = 5;
constexpr std::uint32_t kCoarseShift = 2;
constexpr std::uint32_t kFineCells = kCells << kFineShift;
constexpr std::uint32_t kCoarseCells = 4 << kCoarseShift;
// RunOneLoop writes without checking for room, so this must cover the worst case: 2,000 instances
// and 4,000 parts. Items get twice the room because each part yields two sub-meshes, at most
// 8,000.
constexpr std::int32_t kListRoom = 8192;

// A level camera over the near half of the stage looking along +z at a wide angle; clip w is the depth.
zuno::S_CAMERA WideCamera() {
    // In map cells the eye stands in column 10 (5130 / 500) and row 2 (1210 / 500), near the low-z
    // edge and about midway across.
    const zuno::S_VECTOR4 eye = {5130.0f, 300.0f, 1210.0f, 1.0f};
    const float nearZ = 64.0f;
    const float farZ = 6500.0f;
    zuno::S_MATRIX44 view{};
    // The view has no rotation. Vectors multiply from the left, so the translation sits in row 3
    // and view depth is simply world z minus 1210.
    view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1.0f;
    view.m[3][0] = -eye.x;
    view.m[3][1] = -eye.y;
    view.m[3][2] = -eye.z;
    // q maps the near plane to depth 0 and the far plane to 1. At z = 6500 the clip z is (6500 -
    // 64) * 6500 / 6436 = 6500, which divided by w = 6500 gives 1.
    const float q = farZ / (farZ - nearZ);
    zuno::S_MATRIX44 projection{};
    // The view reaches 1.1 units sideways and 0.6 units up or down for each unit of depth, so at
    // depth 1,000 it spans 1,100 to either side and 600 above and below.
    projection.m[0][0] = 1.0f / 1.1f;
    projection.m[1][1] = 1.0f / 0.6f;
    projection.m[2][2] = q;
    projection.m[3][2] = -nearZ * q;
    projection.m[2][3] = 1.0f;
    zuno::S_CAMERA camera{};
    camera.eye = eye;
    camera.target = {eye.x, eye.y, eye.z + 1.0f, 1.0f};
    camera.viewProjection = zuno::MultiplyMatrix(view, projection);
    return camera;
}

// The stage's tables as the map-object table exports them, and every list and work block of one view.
struct SRig {
    SRig() {
        // The fixed seed gives the same stage on every run of a build, so list lengths and times
        // can be compared between runs.
        std::mt19937 random(85);
        // The margin of 300 is larger than the biggest half extent, 240. Each box therefore stays
        // between 60 and 9,940 on both axes, and the cell numbers below can be neither negative
        // nor past 19.
        std::uniform_real_distribution<float> across(300.0f, kCellSize * kCells - 300.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<std::vector<std::uint16_t>> fineCells(kFineCells);
        std::vector<std::vector<std::uint16_t>> coarseCells(kCoarseCells);
        for (std::uint32_t i = 0; i < kInstances; ++i) {
            // Every third instance is large. At 480 units across it is still narrower than a
            // 500-unit cell, so a footprint covers at most two cells along each axis.
            const float half = i % 3 == 0 ? 240.0f : 60.0f;
            const float x = across(random);
            const float z = across(random);
            // Keeps the whole box between the lowest and highest y given to the grid-span job. A
            // large box gets its centre between 190 and 210, a small one between 10 and 390.
            const float y = kLowY + half + unit(random) * (kHighY - kLowY - 2.0f * half);
            MapObjectInstance instance;
            instance.partMask = 0xFF;
            instance.stateFlags = CMapObject::kViewBits;
            // Parts are appended in instance order, two at a time, so instance 7 owns parts 14 and
            // 15. Changing the order of the pushes would break this link.
            instance.firstPart = i * kPartsEach;
            instance.partCount = kPartsEach;
            for (int k = 0; k < 3; ++k) instance.boxHalfExtents[k] = half;
            // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so the instance is
            // unrotated and unscaled; elements 12 to 14 hold its position.
            instance.worldMatrix[0] = instance.worldMatrix[5] = instance.worldMatrix[10] = instance.worldMatrix[15] = 1.0f;
            instance.worldMatrix[12] = x;
            instance.worldMatrix[13] = y;
            instance.worldMatrix[14] = z;
            instances.push_back(instance);
            for (std::uint32_t p = 0; p < kPartsEach; ++p) {
                MapObjectPart part;
                // Neighbouring parts use different shapes, wrapping at 16: instance 15 gets shapes
                // 15 and 0.
                part.shapeId = static_cast<std::uint16_t>((i + p) % kShapes);
                const float weight = 1.0f;
                // partWord receives the bit pattern of the float 1.0, not the integer 1, hence the
                // byte copy.
                std::memcpy(&part.partWord, &weight, sizeof(weight));
                for (int k = 0; k < 4; ++k) part.partWorldMatrix[5 * k] = 1.0f;
                // The two parts sit half a half-extent to either side of the centre, 120 units for
                // a large instance and 30 for a small one, so one can be in view while the other
                // is not.
                part.partWorldMatrix[12] = x + (p == 0 ? -0.5f : 0.5f) * half;
                part.partWorldMatrix[13] = y;
                part.partWorldMatrix[14] = z;
                parts.push_back(part);
            }
            // The instance's footprint in the map cells' and the navigation cells' static lists.
            const auto cell = [](float at) { return static_cast<std::uint32_t>(at / kCellSize); };
            const std::uint32_t x0 = cell(x - half);
            const std::uint32_t z0 = cell(z - half);
            // The end cells are exclusive. With x = 1010 and half = 60 the box runs from 950 to
            // 1070, so x0 is 1, x1 is 3 and the instance is listed in columns 1 and 2.
            const std::uint32_t x1 = std::min(cell(x + half) + 1, kCells);
            const std::uint32_t z1 = std::min(cell(z + half) + 1, kCells);
            for (std::uint32_t zc = z0; zc < z1; ++zc)
                for (std::uint32_t xc = x0; xc < x1; ++xc)
                    fineCells[xc + (zc << kFineShift)].push_back(static_cast<std::uint16_t>(i));
            // A coarse cell spans five map cells. The start is rounded down and the exclusive end
            // up: z0 = 4 and z1 = 6 give 0 and 2, so the instance is listed in coarse rows 0 and
            // 1.
            for (std::uint32_t zc = z0 / 5; zc < (z1 + 4) / 5; ++zc)
                for (std::uint32_t xc = x0 / 5; xc < (x1 + 4) / 5; ++xc)
                    coarseCells[xc + (zc << kCoarseShift)].push_back(static_cast<std::uint16_t>(i));
        }
        Flatten(fineCells, &fineEntries, &fineStarts);
        Flatten(coarseCells, &coarseEntries, &coarseStarts);

        // Each shape's three levels draw two sub-meshes: one opaque, one of the second layer's technique.
        keys = {{1, 0, 0, 0, nullptr, nullptr}, {101, 0, 0, 0, nullptr, nullptr}};
        // All three levels share the same two keys, so the choice of level does not change the
        // item count. The slots point into keys, and the boxes below into slots, so neither vector
        // may grow after this.
        slots.assign(3, ModelSlot{nullptr, 0, 0, static_cast<std::uint32_t>(keys.size()), keys.data()});
        boxes.assign(kShapes, ModelBounds{});
        for (std::uint32_t s = 0; s < kShapes; ++s) {
            boxes[s].centre[3] = 1.0f;
            // Half extents run from 20 to 55 in steps of 5 and repeat after eight shapes, so shape
            // 7 has 55 and shape 8 has 20 again.
            for (int k = 0; k < 3; ++k) boxes[s].halfExtents[k] = 20.0f + 5.0f * static_cast<float>(s % 8);
            for (int level = 0; level < 3; ++level) boxes[s].chain[level] = &slots[static_cast<std::size_t>(level)];
        }
        // The sample stage's LOD records, laid out as the parameter table holds them.
        const std::size_t recordBytes = kStageParamRecordBytes[kStageLodSection];
        lodRecords.assign(std::size(content::kSampleLodRecords) * recordBytes, 0);
        for (std::size_t n = 0; n < std::size(content::kSampleLodRecords); ++n) {
            const content::SMapObjectLodRecord& lod = content::kSampleLodRecords[n];
            std::uint8_t* record = lodRecords.data() + n * recordBytes;
            record[SStageLodLayout::kFlags] = lod.flags;
            std::memcpy(record + SStageLodLayout::kDistances, lod.distances, sizeof(lod.distances));
            // A decoded copy of the same distances for RunOneLoop, which then reads floats
            // directly where the part job works from the raw records.
            lodDistances.push_back({lod.distances[0], lod.distances[1], lod.distances[2]});
        }

        camera = WideCamera();
        // Both sides test against this one volume: it is copied into the job inputs below and read
        // directly by RunOneLoop, so their visible sets can agree.
        volume = MakeStageCullingVolume(camera.viewProjection, 0);
        spans.assign(kCells, StageGridSpan{});
        areaMasks.assign(16, 0);
        instanceEntries.assign(kListRoom, StageInstanceEntry{});
        partEntries.assign(kListRoom, StagePartEntry{});
        drawRecords.assign(kListRoom, StageDrawRecord{});
        items.assign(kListRoom * 2, StageRenderItem{});
        // Each list borrows its storage from a vector that was sized just above and must not be
        // resized later. Both sides write to the same lists, so each run replaces the result of
        // the one before.
        instanceList = {kListRoom, 0, &publishedInstances, instanceEntries.data()};
        partList = {kListRoom, 0, &publishedParts, partEntries.data()};
        recordList = {kListRoom, 0, &publishedRecords, drawRecords.data()};
        itemList = {kListRoom * 2, 0, &publishedItems, items.data()};

        gridInput.volume = volume;
        gridInput.gridWidth = kCells;
        gridInput.gridRows = kCells;
        gridInput.cellSize = kCellSize;
        gridInput.lowestY = kLowY;
        gridInput.highestY = kHighY;
        gridInput.spans = spans.data();

        MapObjectGridExport& buckets = instanceInput->buckets;
        // The export holds only pointers into the rig's vectors, so they have to be filled
        // completely before this point and stay untouched afterwards.
        buckets.fineCellStart = fineStarts.data();
        buckets.fineEntries = fineEntries.data();
        buckets.fineEntryCount = static_cast<std::uint32_t>(fineEntries.size());
        buckets.coarseCellStart = coarseStarts.data();
        buckets.coarseEntries = coarseEntries.data();
        buckets.coarseEntryCount = static_cast<std::uint32_t>(coarseEntries.size());
        buckets.fineDynamicHeads = fineHeads.data();
        buckets.coarseDynamicHeads = coarseHeads.data();
        // Every dynamic head is null, so no cell leads to a node; the single node only gives the
        // pool pointer something to address.
        buckets.nodePool = &node;
        buckets.nodeCapacity = 1;
        buckets.coarseWidth = 4;
        buckets.coarseHeight = 4;
        buckets.coarseShift = kCoarseShift;
        buckets.fineShift = kFineShift;
        buckets.fineCellCount = kFineCells;
        buckets.coarseCellCount = kCoarseCells;
        buckets.instances = instances.data();
        buckets.instanceCount = kInstances;
        instanceInput->viewProjection = camera.viewProjection;
        instanceInput->eye = camera.eye;
        instanceInput->gridRows = kCells;
        instanceInput->areaMasks = areaMasks.data();
        instanceInput->areaMaskWidth = 4;
        instanceInput->areaMaskHeight = 4;
        instanceInput->instanceList = &instanceList;
        instanceInput->spans = spans.data();
        instanceInput->volume = volume;
        instanceInput->distanceScale = 1.0f;

        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) partInput.viewProjection[r][c] = camera.viewProjection.m[r][c];
        partInput.eye[0] = camera.eye.x;
        partInput.eye[1] = camera.eye.y;
        partInput.eye[2] = camera.eye.z;
        partInput.eye[3] = 1.0f;
        partInput.instanceList = &instanceList;
        partInput.partList = &partList;
        // The part job takes its box table through this word. All the words are copied to the
        // render-item input further down, so this must be set before that copy for both jobs to
        // use the same boxes.
        partInput.objectWords[2] = boxes.data();
        partInput.boxCount = kShapes;
        partInput.instances = instances.data();
        partInput.instanceCount = kInstances;
        partInput.parts = parts.data();
        partInput.partCount = static_cast<std::uint32_t>(parts.size());
        partInput.lodRecords = lodRecords.data();
        partInput.lodCount = static_cast<std::uint32_t>(std::size(content::kSampleLodRecords));
        partInput.volume = volume;
        partInput.distanceScale = 1.0f;

        std::copy(std::begin(partInput.objectWords), std::end(partInput.objectWords), itemInput.objectWords);
        itemInput.boxCount = kShapes;
        itemInput.partList = &partList;
        itemInput.parts = parts.data();
        itemInput.partCount = partInput.partCount;
        itemInput.drawRecords = &recordList;
        itemInput.renderItems = &itemList;
        itemInput.layerBoundaries = boundaries;
    }

    // Joins the per-cell lists into one array and writes one start pointer per cell plus a final
    // end, so cell c runs from starts[c] to starts[c + 1]. Cells of 2, 0 and 3 entries give
    // offsets 0, 2, 2 and 5, and an empty cell has equal pointers.
    static void Flatten(const std::vector<std::vector<std::uint16_t>>& cells, std::vector<std::uint16_t>* entries,
                        std::vector<const std::uint16_t*>* starts) {
        for (const auto& cell : cells) entries->insert(entries->end(), cell.begin(), cell.end());
        // One spare entry, so that the final end pointer still addresses an element of the array.
        // It has to be added before any pointer is taken, because growing the vector could move
        // its storage.
        entries->push_back(0);
        std::size_t at = 0;
        for (const auto& cell : cells) {
            starts->push_back(entries->data() + at);
            at += cell.size();
        }
        starts->push_back(entries->data() + at);
    }

    // The scene builder's steps 3 to 6 for the view.
    void RunJobs() {
        // The order is fixed by the data: the instance job reads the spans written here, the part
        // job reads the instance list, and the item job reads the part list.
        BuildGridSpans(&gridInput, gridWork.get());
        BuildInstanceList(instanceInput.get(), instanceWork.get());
        BuildPartList(&partInput, partWork.get());
        BuildRenderItems(&itemInput, itemWork.get());
    }

    // The same tests and writes in one loop over every instance.
    void RunOneLoop() {
        const float(&vp)[4][4] = camera.viewProjection.m;
        // Adds the box's reach along the plane normal to the signed distance of its centre, and
        // rejects the box only when the sum is negative. For the plane z - 100 and a half extent
        // of 60, a centre at z = 30 gives -10 and is outside, while z = 50 gives 10 and is kept.
        const auto outside = [this](const float centre[3], const float* matrix, const float extents[3]) {
            for (std::uint32_t p = 0; p < volume.planeCount; ++p) {
                const float* plane = volume.planes[p];
                float value = plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3];
                for (int r = 0; r < 3; ++r) {
                    // Each row of the matrix is one box axis in world space. The axes are not
                    // normalised, so any scale in the matrix enlarges the reach accordingly.
                    const float* axis = matrix + 4 * r;
                    value += std::fabs(extents[r] * (plane[0] * axis[0] + plane[1] * axis[1] + plane[2] * axis[2]));
                }
                if (value < 0.0f) return true;
            }
            return false;
        };
        std::int32_t instanceCount = 0;
        std::int32_t partCount = 0;
        std::int32_t recordCount = 0;
        std::int32_t itemCount = 0;
        for (std::uint32_t i = 0; i < kInstances; ++i) {
            const MapObjectInstance& instance = instances[i];
            const float* w = instance.worldMatrix;
            const float centre[3] = {w[12], w[13], w[14]};
            // Parts of a rejected instance are never tested, so a part can reach the lists only
            // through a visible instance.
            if (outside(centre, w, instance.boxHalfExtents)) continue;
            // Clip w is the product with the matrix's last column, which for this camera is the
            // view depth: a centre at z = 3210 gives 2000.
            const float clipW = centre[0] * vp[0][3] + centre[1] * vp[1][3] + centre[2] * vp[2][3] + vp[3][3];
            instanceEntries[static_cast<std::size_t>(instanceCount++)] = {
                {1.0f, 1.0f, 1.0f}, 1.0f, clipW, 1.0f, static_cast<std::uint16_t>(i), 0, {}};
            for (std::uint32_t p = 0; p < instance.partCount; ++p) {
                const std::uint32_t index = instance.firstPart + p;
                const MapObjectPart& part = parts[index];
                const ModelBounds& bounds = boxes[part.shapeId];
                const float* m = part.partWorldMatrix;
                float boxCentre[3];
                for (int c = 0; c < 3; ++c)
                    boxCentre[c] = bounds.centre[0] * m[c] + bounds.centre[1] * m[4 + c] +
                                   bounds.centre[2] * m[8 + c] + m[12 + c];
                if (outside(boxCentre, m, bounds.halfExtents)) continue;
                const float wc = boxCentre[0] * vp[0][3] + boxCentre[1] * vp[1][3] + boxCentre[2] * vp[2][3] + vp[3][3];
                // Elements 2, 6 and 10 are the world z components of the box axes. The camera
                // looks straight along +z, so adding the box's reach on that axis to w gives the
                // depth of its farthest side, which the items carry into the sort.
                const float distance = wc + std::fabs(bounds.halfExtents[0] * m[2]) +
                                       std::fabs(bounds.halfExtents[1] * m[6]) + std::fabs(bounds.halfExtents[2] * m[10]);
                const std::array<float, 3>& lod = lodDistances[part.materialByte];
                // The level depends on the depth of the box centre, not on the farthest side
                // computed above. With lod[1] = 1000 and lod[2] = 3000, a depth of 1500 gives
                // level 1 and exactly 3000 gives level 2; lod[0] is not consulted.
                const std::uint8_t level = wc >= lod[2] ? 2 : (wc >= lod[1] ? 1 : 0);
                partEntries[static_cast<std::size_t>(partCount++)] = {
                    {1.0f, 1.0f, 1.0f}, 1.0f, static_cast<std::uint16_t>(index), 0, level, 0,
                    StagePartEntry::kMapObjectPart, StagePartEntry::kNoLink, distance, 1.0f};
                // The items below keep this record's address, which stays valid because
                // drawRecords was given its full size in the constructor and is not resized.
                StageDrawRecord& record = drawRecords[static_cast<std::size_t>(recordCount++)];
                record = {};
                // Transposes the matrix and drops its constant last column: the translation in
                // m[12], m[13] and m[14] becomes the fourth value of rows 0, 1 and 2.
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c) record.rows[r][c] = m[4 * c + r];
                record.colour[0] = record.colour[1] = record.colour[2] = 1.0f;
                record.weight = record.secondWeight = 1.0f;
                // The shape goes above the low eight bits and the level into them, so shape 5 at
                // level 2 gives 5 * 256 + 2 = 1282.
                record.meshKey = std::uint32_t{part.shapeId} << 8 | level;
                record.partIndex = static_cast<std::uint16_t>(index);
                record.link = StagePartEntry::kNoLink;
                const ModelSlot& mesh = *bounds.chain[level];
                for (std::uint32_t s = 0; s < mesh.keyCount; ++s) {
                    const RenderKey& subMesh = mesh.keys[s];
                    // Technique class 101, the second key made in the constructor, goes to layer 1
                    // and the other to layer 0. The shift puts the layer in the upper bits of the
                    // item's key, where the boundary scan reads it.
                    const std::uint8_t layer = subMesh.techniqueClass == 101 ? 1 : 0;
                    items[static_cast<std::size_t>(itemCount++)] = {
                        &record,          &subMesh, subMesh.techniqueClass, subMesh.variantA,
                        subMesh.variantB, static_cast<std::uint8_t>(layer << StageRenderItem::kLayerShift),
                        distance};
                }
            }
        }
        // Only the first itemCount items belong to this pass; those behind them may be left from
        // an earlier one. The boundary scan below needs the layers in ascending order, so it has
        // to follow the sort.
        std::sort(items.begin(), items.begin() + itemCount, StageRenderItemBefore);
        std::int32_t at = 0;
        boundaries[0] = 0;
        // boundaries[n] becomes the index of the first item whose layer is n or higher. The
        // position carries on from layer to layer, so one walk over the items fills the table.
        // With 30 items in each of layers 0 and 1, entry 1 is 30 and any later entry is 60, which
        // marks empty layers.
        for (std::int32_t layer = 1; layer < CStageMaterialQueue::kLayerCount; ++layer) {
            while (at < itemCount && (items[static_cast<std::size_t>(at)].key >> StageRenderItem::kLayerShift) < layer)
                ++at;
            boundaries[layer] = at;
        }
        // The counts are stored last and replace those of any earlier run, so they describe this
        // loop's result when the caller prints or consumes them.
        instanceList.count = instanceCount;
        partList.count = partCount;
        recordList.count = recordCount;
        itemList.count = itemCount;
    }

    std::vector<MapObjectInstance> instances;
    std::vector<MapObjectPart> parts;
    std::vector<std::uint16_t> fineEntries;
    std::vector<std::uint16_t> coarseEntries;
    std::vector<const std::uint16_t*> fineStarts;
    std::vector<const std::uint16_t*> coarseStarts;
    std::vector<MapObjectDynamicNode*> fineHeads = std::vector<MapObjectDynamicNode*>(kFineCells, nullptr);
    std::vector<MapObjectDynamicNode*> coarseHeads = std::vector<MapObjectDynamicNode*>(kCoarseCells, nullptr);
    MapObjectDynamicNode node = {nullptr, 0};
    std::vector<RenderKey> keys;
    std::vector<ModelSlot> slots;
    std::vector<ModelBounds> boxes;
    std::vector<std::uint8_t> lodRecords;
    std::vector<std::array<float, 3>> lodDistances;
    zuno::S_CAMERA camera{};
    StageCullingVolume volume{};
    std::vector<StageGridSpan> spans;
    std::vector<std::uint16_t> areaMasks;
    std::vector<StageInstanceEntry> instanceEntries;
    std::vector<StagePartEntry> partEntries;
    std::vector<StageDrawRecord> drawRecords;
    std::vector<StageRenderItem> items;
    StageJobList instanceList = {};
    StageJobList partList = {};
    StageJobList recordList = {};
    StageJobList itemList = {};
    // The published counts start at -1, a value no finished list can have, so an untouched count
    // differs from that of an empty list.
    std::int32_t publishedInstances = -1;
    std::int32_t publishedParts = -1;
    std::int32_t publishedRecords = -1;
    std::int32_t publishedItems = -1;
    std::int32_t boundaries[CStageMaterialQueue::kLayerCount] = {};
    StageGridSpanJobInput gridInput = {};
    std::unique_ptr<StageInstanceListJobInput> instanceInput = std::make_unique<StageInstanceListJobInput>();
    StagePartListJobInput partInput = {};
    StageRenderItemJobInput itemInput = {};
    // The work blocks are allocated once with the rig and reused by each pass, so RunJobs itself
    // has none to create.
    std::unique_ptr<StageGridSpanJobWork> gridWork = std::make_unique<StageGridSpanJobWork>();
    std::unique_ptr<StageInstanceListJobWork> instanceWork = std::make_unique<StageInstanceListJobWork>();
    std::unique_ptr<StagePartListWork> partWork = std::make_unique<StagePartListWork>();
    std::unique_ptr<StageRenderItemWork> itemWork = std::make_unique<StageRenderItemWork>();
};

SRig& Rig() {
    // Built on first use, which is in ReportListsAndAllocations before any timing starts, and then
    // shared so that both sides work on identical tables.
    static SRig rig;
    return rig;
}

void BM_FourViewJobs(benchmark::State& state) {
    SRig& rig = Rig();
    for (auto _ : state) {
        rig.RunJobs();
        // Keeps the compiler from treating the pass's result as unused and dropping work from the
        // timed loop.
        benchmark::DoNotOptimize(rig.itemList.count);
    }
}
BENCHMARK(BM_FourViewJobs)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

void BM_OneLoop(benchmark::State& state) {
    SRig& rig = Rig();
    for (auto _ : state) {
        rig.RunOneLoop();
        benchmark::DoNotOptimize(rig.itemList.count);
    }
}
BENCHMARK(BM_OneLoop)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(FastestOfFive);

// Both sides' list lengths, and the operator new calls of 1,000 passes of the jobs.
void ReportListsAndAllocations() {
    SRig& rig = Rig();
    // Each side's counts are printed before the other side runs, because both write to the same
    // four lists. Equal lines are the check that the two benchmarks do the same amount of listing.
    rig.RunOneLoop();
    std::printf("one loop: %d instances, %d parts, %d draw records, %d items\n", rig.instanceList.count,
                rig.partList.count, rig.recordList.count, rig.itemList.count);
    rig.RunJobs();
    std::printf("jobs:     %d instances, %d parts, %d draw records, %d items\n", rig.instanceList.count,
                rig.partList.count, rig.recordList.count, rig.itemList.count);
    // Read after the rig is built and one pass of the jobs has run, so set-up and first-pass
    // allocations are left out and the difference covers only the 1,000 repeated passes.
    const std::uint64_t news = CountNewCalls();
    for (int pass = 0; pass < 1000; ++pass) rig.RunJobs();
    std::printf("allocations over 1,000 passes of the four jobs (want 0): %llu\n",
                static_cast<unsigned long long>(CountNewCalls() - news));
}

}  // namespace

int main(int argc, char** argv) {
    // The library takes its own flags out of argv first. The report then runs ahead of the
    // benchmarks, so its output precedes the timings and the rig already exists when they start.
    benchmark::Initialize(&argc, argv);
    ReportListsAndAllocations();
    // The names must equal the registered ones, including the repeat count and the real-time
    // suffix. The four jobs are the numerator, so a value below 1 means they beat the plain loop.
    RunAndPrintRatios({{"the four jobs of one view / the same tests and writes in one loop (want <= 2)",
                        "BM_FourViewJobs/repeats:5/real_time", "BM_OneLoop/repeats:5/real_time"}});
    benchmark::Shutdown();
    return 0;
}
