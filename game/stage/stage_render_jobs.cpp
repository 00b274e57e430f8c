// The part list job (kind 2) and the render item job (kind 3): the last two jobs of a view's scene build,
// run on a stage pool worker. They write only their work blocks and their view's material queue.
#include "game/stage/stage_render_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/byte_reader.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_param_format.h"

namespace {

// Added to the segment's half lengths in BlocksFocus before the cross-axis tests, where a segment
// parallel to a box axis would otherwise compare two near-zero values and rounding could decide.
constexpr float kTiny = 1.1920929e-5f;
// Shape id of a part without a bounds entry: ProcessPart treats it as a bare point and
// BuildRenderItems draws nothing for it.
constexpr std::uint16_t kPointPart = 65535;
constexpr std::uint16_t kRemap = 65535;

// The weight is stored as the raw bits of partWord; memcpy reinterprets them, where a numeric
// conversion would change the value and a pointer cast would break aliasing rules.
float PartWeight(const MapObjectPart& part) {
    float weight;
    std::memcpy(&weight, &part.partWord, sizeof(weight));
    return weight;
}

// The clip-space w of a world point (row vectors: p M).
float ClipW(const float (&m)[4][4], const float p[3]) {
    return p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
}

// A box in world space: its centre, its three axes (rows of its matrix) and its half extents along them.
struct WorldBox {
    // The axes point into the matrix given to MakeBox, so a box must not outlive that matrix. They
    // keep any scale the matrix has, which is why the extents can stay in the box's own units.
    float centre[3];
    const float* axes[3];
    float extents[3];
};

// The offset is a point in the box's own space and so takes the matrix's translation row too,
// while the axes are its first three rows, used in place.
WorldBox MakeBox(const float matrix[16], const float offset[3], const float extents[3]) {
    WorldBox box{};
    for (int c = 0; c < 3; ++c) {
        box.centre[c] =
            offset[0] * matrix[c] + offset[1] * matrix[4 + c] + offset[2] * matrix[8 + c] + matrix[12 + c];
        box.extents[c] = extents[c];
    }
    for (int i = 0; i < 3; ++i) box.axes[i] = matrix + 4 * i;
    return box;
}

// The box lies wholly behind one of the volume's view planes.
bool OutsideVolume(const StagePartListWork& work, const WorldBox& box) {
    for (std::int32_t g = 0; g < work.planeGroupCount; ++g) {
        const StagePartListWork::PlaneGroup& group = work.planes[g];
        for (int p = 0; p < 4; ++p) {
            if (group.used[p] == 0) continue;
            // Starts as the plane value at the centre; the loop below adds the box's reach along
            // the plane normal, giving the value at the corner farthest to the inner side. A
            // centre at -3 with a reach of 2 ends at -1 and is outside; with a reach of 4 it ends
            // at 1 and the box is kept.
            float value = group.a[p] * box.centre[0] + group.b[p] * box.centre[1] +
                          group.c[p] * box.centre[2] + group.d[p];
            for (int i = 0; i < 3; ++i) {
                const float* axis = box.axes[i];
                value += std::fabs(box.extents[i] *
                                   (group.a[p] * axis[0] + group.b[p] * axis[1] + group.c[p] * axis[2]));
            }
            if (value < 0.0f) return true;
        }
    }
    return false;
}

// Any of the focus segments meets the box (separating axes in the box's own frame).
bool BlocksFocus(const StagePartListWork& work, const WorldBox& box) {
    // Dividing by the squared axis length turns a world-space dot product into box units, so
    // scaled boxes compare directly with their extents: 6 world units along an axis of length 2
    // give 12 / 4 = 3. This holds while the axes are perpendicular to each other.
    float inverse[3];
    for (int i = 0; i < 3; ++i) {
        const float* a = box.axes[i];
        const float length = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        // A collapsed axis cannot be inverted, so a box flattened to zero scale never counts as
        // blocking.
        if (length <= 0.0f) return false;
        inverse[i] = 1.0f / length;
    }
    const float* e = box.extents;
    for (std::int32_t s = 0; s < work.segmentCount; ++s) {
        const StagePartListWork::Segment& segment = work.segments[s];
        float t[3];
        float v[3];
        const float rel[3] = {segment.centre[0] - box.centre[0], segment.centre[1] - box.centre[1],
                              segment.centre[2] - box.centre[2]};
        for (int i = 0; i < 3; ++i) {
            const float* a = box.axes[i];
            t[i] = (rel[0] * a[0] + rel[1] * a[1] + rel[2] * a[2]) * inverse[i];
            v[i] = (segment.half[0] * a[0] + segment.half[1] * a[1] + segment.half[2] * a[2]) * inverse[i];
        }
        bool miss = false;
        float av[3];
        for (int i = 0; i < 3; ++i) {
            av[i] = std::fabs(v[i]);
            // Separation along the box's own three axes: the segment's centre lies farther out
            // than the extent and the segment's half length together.
            if (std::fabs(t[i]) > e[i] + av[i]) miss = true;
            av[i] += kTiny;
        }
        if (miss) continue;
        // The remaining candidates are the cross products of the segment with each box axis. They
        // catch a segment that passes an edge diagonally while overlapping the box on all three
        // face axes.
        if (std::fabs(v[1] * t[2] - v[2] * t[1]) > e[1] * av[2] + e[2] * av[1]) continue;
        if (std::fabs(v[2] * t[0] - v[0] * t[2]) > e[0] * av[2] + e[2] * av[0]) continue;
        if (std::fabs(v[0] * t[1] - v[1] * t[0]) > e[0] * av[1] + e[1] * av[0]) continue;
        return true;
    }
    return false;
}

// Rewrites the planes, segments, LOD records and counters from the input, because the work block
// belongs to a job slot and may still hold an earlier job's values. It has to run before the first
// ProcessPart or Emit.
void SetUpPartList(const StagePartListJobInput& input, StagePartListWork* work) {
    // Planes in groups of four; only view planes (flag bit 0) are tested.
    const std::uint32_t planeCount =
        std::min<std::uint32_t>(input.volume.planeCount, StageCullingVolume::kMaxPlanes);
    // Rounded up, so 5 planes take two groups; the three slots left over in the second are marked
    // unused below.
    work->planeGroupCount = static_cast<std::int32_t>((planeCount + 3) / 4);
    for (std::int32_t g = 0; g < StagePartListWork::kPlaneGroups; ++g) {
        StagePartListWork::PlaneGroup& group = work->planes[g];
        for (std::uint32_t p = 0; p < 4; ++p) {
            const std::uint32_t k = static_cast<std::uint32_t>(g) * 4 + p;
            const bool used = k < planeCount && (input.volume.planeFlags[k] & 1) != 0;
            group.a[p] = used ? input.volume.planes[k][0] : 0.0f;
            group.b[p] = used ? input.volume.planes[k][1] : 0.0f;
            group.c[p] = used ? input.volume.planes[k][2] : 0.0f;
            group.d[p] = used ? input.volume.planes[k][3] : 0.0f;
            group.used[p] = used ? 1 : 0;
        }
    }

    // Six segments from the eye to the focus and to points 40 units either side of it, then the same
    // raised by 400.
    float d[2] = {input.focus[0] - input.eye[0], input.focus[2] - input.eye[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // With the eye straight above the focus the horizontal direction stays zero, and the two side
    // segments then coincide with the middle one instead of dividing by zero.
    if (length > 0.0f) {
        d[0] /= length;
        d[1] /= length;
    }
    const float side[3] = {-d[1], 0.0f, d[0]};
    for (int k = 0; k < 3; ++k) {
        const float sign = k == 0 ? 0.0f : (k == 1 ? 40.0f : -40.0f);
        StagePartListWork::Segment& low = work->segments[k];
        StagePartListWork::Segment& high = work->segments[k + 3];
        for (int c = 0; c < 3; ++c) {
            const float end = input.focus[c] + sign * side[c];
            low.centre[c] = (input.eye[c] + end) * 0.5f;
            low.half[c] = (end - input.eye[c]) * 0.5f;
            high.centre[c] = low.centre[c];
            high.half[c] = low.half[c];
        }
        // Moving centre and half by 200 each lifts the far end by 400 and leaves the eye end in
        // place. With the eye at y 500 and the focus at 100, centre 300 and half -200 become 500
        // and 0, so the segment runs level at 500.
        high.centre[1] += 200.0f;
        high.half[1] += 200.0f;
    }
    work->segmentCount = StagePartListWork::kSegmentCount;

    // Without LOD records the count is 0, and ProcessPart then turns away every part, since no
    // material byte is below it.
    work->lodCount =
        input.lodRecords != nullptr ? std::min(input.lodCount, StagePartListWork::kMaxLodRecords) : 0;
    for (std::uint32_t i = 0; i < work->lodCount; ++i) {
        const std::uint8_t* record =
            input.lodRecords + std::size_t{i} * kStageParamRecordBytes[kStageLodSection];
        work->lods[i].flags = record[SStageLodLayout::kFlags];
        for (int k = 0; k < 3; ++k)
            work->lods[i].distances[k] = zuno::LoadF32(record + SStageLodLayout::kDistances + 4 * k);
    }

    work->stored = 0;
    work->flushed = 0;
    work->current = 0;
    work->capacity = input.partList != nullptr ? std::max(input.partList->capacity, 0) : 0;
    // Any view other than 1 counts as 0, which keeps the viewFade index in ProcessPart within two
    // entries.
    work->view = input.view == 1 ? 1 : 0;
}

// Stores an entry while the list has room, copying every full block of 32 to the list.
void Emit(StagePartListWork* work, StageJobList* list, const StagePartEntry& entry) {
    // Once the list is full, further entries are dropped, so earlier ones win. The check also
    // keeps the block copy below within the list's room.
    if (work->stored >= work->capacity) return;
    // Entries not yet copied sit in the current block. The 32nd entry takes slot 31, which copies
    // the block, sets flushed to 32 and switches blocks; the 33rd then takes slot 0 of the other
    // one.
    const std::int32_t slot = work->stored - work->flushed;
    work->blocks[work->current][slot] = entry;
    ++work->stored;
    if (slot + 1 == StagePartListWork::kBlockEntries) {
        auto* out = static_cast<StagePartEntry*>(list->entries);
        std::memcpy(out + work->flushed, work->blocks[work->current], sizeof(work->blocks[0]));
        work->flushed = work->stored;
        work->current ^= 1;
    }
}

// Copies the last, partly filled block and only then sets the counts. It must follow the last
// Emit, as up to 31 entries exist nowhere but in the work block until here.
void FinishPartList(StagePartListWork* work, StageJobList* list) {
    auto* out = static_cast<StagePartEntry*>(list->entries);
    const std::int32_t left = work->stored - work->flushed;
    if (left > 0)
        std::memcpy(out + work->flushed, work->blocks[work->current], sizeof(StagePartEntry) * left);
    work->flushed = work->stored;
    list->count = work->stored;
    if (list->publishedCount != nullptr) *list->publishedCount = work->stored;
}

// The LOD level of a clip-space w under a LOD record.
std::uint8_t LodLevel(const StagePartListWork::Lod& lod, float w, std::uint32_t minimum) {
    // The farthest threshold is tested first. With distances[1] at 1000 and distances[2] at 3000,
    // a w of 1500 gives level 1, which a minimum of 2 raises to 2.
    const std::uint32_t level = w >= lod.distances[2] ? 2 : (w >= lod.distances[1] ? 1 : 0);
    return static_cast<std::uint8_t>(std::max(level, minimum));
}

// Turns one part into at most one list entry. The cheap rejections come first, then the view
// planes; the focus test runs only for parts still in view. The alpha comes from the instance's
// entry and scales the part's own weight.
void ProcessPart(const StagePartListJobInput& input, StagePartListWork* work, std::uint32_t partIndex,
                 float alpha) {
    const MapObjectPart& part = input.parts[partIndex];
    if (part.materialByte >= work->lodCount) return;
    const StagePartListWork::Lod& lod = work->lods[part.materialByte];
    const float k = input.distanceScale;
    const float b = input.distanceBias;

    // A point part has no box, so it skips the plane and focus tests as well as the fades. Its
    // depth is taken at the matrix's translation row.
    if (part.shapeId == kPointPart) {
        if (alpha <= 0.0f) return;
        const float w = ClipW(input.viewProjection, part.partWorldMatrix + 12);
        Emit(work, input.partList,
             {{1.0f, 1.0f, 1.0f},
              alpha,
              static_cast<std::uint16_t>(partIndex),
              0,
              LodLevel(lod, w, input.minimumLevel),
              0,
              StagePartEntry::kMapObjectPart,
              StagePartEntry::kNoLink,
              k * w + b,
              alpha});
        return;
    }
    // These checks guard the lookups that follow: the state selects one of two bounds tables, in
    // objectWords 2 and 3, and the shape id indexes that table.
    if (part.partState > 1 || part.shapeId >= input.boxCount || alpha <= 0.0f) return;
    const auto* table = static_cast<const ModelBounds*>(input.objectWords[2 + part.partState]);
    if (table == nullptr) return;
    const ModelBounds& bounds = table[part.shapeId];

    const float viewFade = part.viewFade[work->view];
    // The bias makes a part fully opaque before its view fade reaches 1: 0.5 gives 0.72, and 0.78
    // or more gives 1.
    float fade = std::min(1.0f, viewFade + 0.22f);
    const WorldBox box = MakeBox(part.partWorldMatrix, bounds.centre, bounds.halfExtents);
    if (OutsideVolume(*work, box)) return;

    const float wc = ClipW(input.viewProjection, box.centre);
    const float* m = part.partWorldMatrix;
    // The sorting distance adds the box's reach along world z to the centre's w before scaling,
    // whereas the LOD level below uses the centre's w alone.
    const float distance = k * (wc + std::fabs(box.extents[0] * m[2]) + std::fabs(box.extents[1] * m[6]) +
                                std::fabs(box.extents[2] * m[10])) +
                           b;
    const std::uint8_t level = LodLevel(lod, wc, input.minimumLevel);
    std::uint8_t blocking = 0;
    if (input.occlusionFlag != 0 && part.nodeByte8 == 0 && BlocksFocus(*work, box)) {
        blocking = StagePartEntry::kBlocksFocus;
        // A part between eye and focus is drawn see-through but never vanishes: a view fade of 1
        // gives 0.62, 0.3 gives 0.22, and 0.2 would give 0.12 and is held at 0.125.
        fade = std::min(0.7f, viewFade) - 0.08f;
        if (fade <= 0.125f) fade = 0.125f;
    }

    float colour = 1.0f;
    if (part.glowFlag == 1) {
        const float q = static_cast<float>(part.glowLevel) / 255.0f;
        // Blends the colour factor from 1 at glow level 0 to 10 at 255; level 51 gives 0.8 + 2 =
        // 2.8.
        colour = (1.0f - q) + q * 10.0f;
    }
    // Fading applies only with focus flag 0x10 or for parts that always fade. The blocking flag
    // set above stays in the entry either way.
    if ((input.focusFlags & 0x10) == 0 && part.alwaysFade != 1) fade = 1.0f;
    const float weight = PartWeight(part) * alpha;
    // Focus flag 0x8 bypasses the fade, even for parts that always fade, and leaves only the
    // part's weight times the instance alpha.
    const float out = (input.focusFlags & 0x8) != 0 ? weight : weight * fade;
    const auto flags =
        static_cast<std::uint8_t>(((lod.flags & 1) != 0 ? StagePartEntry::kLodFlag : 0) | blocking);
    Emit(work, input.partList,
         {{colour, colour, colour},
          out,
          static_cast<std::uint16_t>(partIndex),
          0,
          level,
          flags,
          StagePartEntry::kMapObjectPart,
          StagePartEntry::kNoLink,
          distance,
          out});
}

// Culls one fragment in clip space and emits it with its own fade as weight. The fragment is a box
// centred on its matrix origin whose depth reuses the half width, and the fourth half size of 0
// keeps the translation row out of the reach.
void ProcessFadingObject(const StagePartListJobInput& input, StagePartListWork* work,
                         const Fragment& fragment) {
    // A fragment carries no fade distances of its own: it fades by its weight alone.
    const float h[4] = {fragment.halfSize[0], fragment.halfSize[1], fragment.halfSize[0], 0.0f};
    const float* world = fragment.matrix;
    float clip[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            clip[r][c] =
                world[4 * r] * input.viewProjection[0][c] + world[4 * r + 1] * input.viewProjection[1][c] +
                world[4 * r + 2] * input.viewProjection[2][c] + world[4 * r + 3] * input.viewProjection[3][c];
    float e[4];
    for (int j = 0; j < 4; ++j) {
        e[j] = 0.0f;
        for (int r = 0; r < 4; ++r) e[j] += std::fabs(clip[r][j] * h[r]);
    }
    const float x = clip[3][0];
    const float z = clip[3][2];
    const float w = clip[3][3];
    // The largest w the box can reach; zero or less means that it lies wholly behind the eye.
    // Otherwise x is tested against -hw to hw and z against 0 to hw, each widened by the reach.
    // With hw 100, an x of 130 and a reach of 20 leave 110 and the fragment is dropped; a reach of
    // 40 leaves 90 and it stays.
    const float hw = w + e[3];
    if (hw <= 0.0f || std::fabs(x) - e[0] > hw || std::fabs(z - hw * 0.5f) - e[2] > hw * 0.5f) return;
    const float delta = input.distanceScale * w + input.distanceBias;
    float weight = fragment.fade;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    if (BlocksFocus(*work, MakeBox(world, origin, h))) weight = std::min(weight, 0.125f);
    // The fragment index goes where map object parts carry the kMapObjectPart marker.
    // BuildRenderItems tells the two kinds apart by that field and uses the index to pick the
    // fixture mesh.
    Emit(work, input.partList,
         {{1.0f, 1.0f, 1.0f},
          weight,
          fragment.partIndex,
          0,
          0,
          0,
          fragment.fragmentIndex,
          static_cast<std::uint16_t>(fragment.poolIndex),
          delta,
          weight});
}

// The layer and key bit 0 of a sub-mesh by the row S and its variant.
struct LayerChoice {
    std::uint8_t layer;
    std::uint8_t twoSided;
};
// The second index is 1 for a sub-mesh with a non-zero pass. Later rules in BuildRenderItems may
// still replace the layer or set the key bit.
constexpr LayerChoice kLayerTable[5][2] = {
    {{0, 0}, {3, 0}}, {{3, 0}, {3, 0}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 1}}, {{3, 0}, {3, 1}},
};
// Indexed by translucency plus 2 for the LOD flag: a translucent part with the flag has state 3
// and takes row 4, so a sub-mesh with a non-zero pass gets layer 3 and key bit 1.
constexpr std::int32_t kRowForState[4] = {0, 1, 3, 4};

// The key fills the top byte and the material kind the lowest, so ordering by this word groups
// items by key, then geometry variant, material variant and kind. The comparison is made only
// between items of equal layer.
std::int32_t CodeWord(const StageRenderItem& item) {
    const std::uint32_t word = std::uint32_t{item.materialKind} | std::uint32_t{item.materialVariant} << 8 |
                               std::uint32_t{item.geometryVariant} << 16 | std::uint32_t{item.key} << 24;
    return static_cast<std::int32_t>(word);
}

// An in-place quicksort that keeps its pending ranges in the work block instead of recursing.
// Items that compare equal may change their relative order. A count of 0 makes hi -1 and returns
// at once.
void SortRenderItems(StageRenderItem* items, std::int32_t count, StageRenderItemWork* work) {
    std::int32_t depth = 0;
    std::int32_t lo = 0;
    std::int32_t hi = count - 1;
    for (;;) {
        while (lo < hi) {
            // The pivot is a copy because the swaps below may move the item it came from.
            const StageRenderItem pivot = items[lo + (hi - lo) / 2];
            std::int32_t i = lo;
            std::int32_t j = hi;
            while (i <= j) {
                while (StageRenderItemBefore(items[i], pivot)) ++i;
                while (StageRenderItemBefore(pivot, items[j])) --j;
                if (i <= j) std::swap(items[i++], items[j--]);
            }
            // The smaller side first; the larger waits on the stack, which therefore never holds more
            // than log2(count) ranges.
            const bool leftSmaller = j - lo < hi - i;
            const std::int32_t waitLo = leftSmaller ? i : lo;
            const std::int32_t waitHi = leftSmaller ? hi : j;
            // Ranges of fewer than two items are already in order and are not stored.
            if (waitLo < waitHi && depth < StageRenderItemWork::kStackDepth) {
                work->stack[depth][0] = waitLo;
                work->stack[depth][1] = waitHi;
                ++depth;
            }
            if (leftSmaller) {
                hi = j;
            } else {
                lo = i;
            }
        }
        if (depth == 0) return;
        --depth;
        lo = work->stack[depth][0];
        hi = work->stack[depth][1];
    }
}

}  // namespace

// A strict ordering, as the sort's scans need: an item never comes before itself, so each scan
// stops at the pivot's equal.
bool StageRenderItemBefore(const StageRenderItem& a, const StageRenderItem& b) {
    const std::int32_t layerA = a.key >> StageRenderItem::kLayerShift;
    const std::int32_t layerB = b.key >> StageRenderItem::kLayerShift;
    if (layerA != layerB) return layerA < layerB;
    // These layers go far to near so that a blended surface is drawn over what lies behind it. All
    // sub-meshes of one entry share its distance, so their address decides between them.
    if (layerA >= 2 && layerA <= 4) {
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.subMesh < b.subMesh;
    }
    if (layerA == 5) return CodeWord(a) < CodeWord(b);
    if (a.distance != b.distance) return a.distance < b.distance;
    if (CodeWord(a) != CodeWord(b)) return CodeWord(a) < CodeWord(b);
    return a.subMesh < b.subMesh;
}

// Walks the visible instances, emitting their parts, then the fading fragments, which get whatever
// room is left. Without a list to write to it returns before touching any count; otherwise it
// always finishes the list, so an empty result is published as 0.
void BuildPartList(void* inputBlock, void* workBlock) {
    const auto& input = *static_cast<const StagePartListJobInput*>(inputBlock);
    auto* work = static_cast<StagePartListWork*>(workBlock);
    if (input.partList == nullptr || input.partList->entries == nullptr) return;
    SetUpPartList(input, work);

    const StageJobList* instances = input.instanceList;
    if (instances != nullptr && instances->entries != nullptr && input.instances != nullptr &&
        input.parts != nullptr) {
        const auto* entries = static_cast<const StageInstanceEntry*>(instances->entries);
        const std::int32_t count = std::clamp(instances->count, 0, instances->capacity);
        for (std::int32_t n = 0; n < count && work->stored < work->capacity; ++n) {
            const StageInstanceEntry& entry = entries[n];
            if (entry.instanceIndex >= input.instanceCount) continue;
            const MapObjectInstance& instance = input.instances[entry.instanceIndex];
            for (std::uint32_t p = 0; p < instance.partCount; ++p) {
                // The sum is made in 64 bits so that a first part near the 32-bit limit fails the
                // range check instead of wrapping round to a low index.
                const std::uint64_t index = std::uint64_t{instance.firstPart} + p;
                if (index >= input.partCount) break;
                ProcessPart(input, work, static_cast<std::uint32_t>(index), entry.alpha);
            }
        }
    }
    for (const Fragment* f = input.fadingObjects; f != nullptr && work->stored < work->capacity;
         f = f->next) {
        // A fragment without an owner is passed over.
        if (f->owner != nullptr) ProcessFadingObject(input, work, *f);
    }
    FinishPartList(work, input.partList);
}

// Turns each part list entry into one draw record and one render item per sub-mesh, then sorts the
// items and marks where each layer starts. It reads the part list's count and entries, so
// BuildPartList must have finished for the same view.
void BuildRenderItems(void* inputBlock, void* workBlock) {
    const auto& input = *static_cast<const StageRenderItemJobInput*>(inputBlock);
    auto* work = static_cast<StageRenderItemWork*>(workBlock);
    StageJobList* records = input.drawRecords;
    StageJobList* items = input.renderItems;
    if (records == nullptr || items == nullptr || records->entries == nullptr || items->entries == nullptr)
        return;
    auto* recordOut = static_cast<StageDrawRecord*>(records->entries);
    auto* itemOut = static_cast<StageRenderItem*>(items->entries);
    const std::int32_t recordRoom = std::max(records->capacity, 0);
    const std::int32_t itemRoom = std::max(items->capacity, 0);
    std::int32_t recordCount = 0;
    std::int32_t itemCount = 0;

    const StageJobList* parts = input.partList;
    const std::int32_t partEntries = parts != nullptr && parts->entries != nullptr && input.parts != nullptr
                                         ? std::clamp(parts->count, 0, parts->capacity)
                                         : 0;
    const auto* entries = partEntries > 0 ? static_cast<const StagePartEntry*>(parts->entries) : nullptr;
    for (std::int32_t n = 0; n < partEntries; ++n) {
        const StagePartEntry& entry = entries[n];
        if (entry.partIndex >= input.partCount) continue;
        const MapObjectPart& part = input.parts[entry.partIndex];
        if (part.shapeId == kPointPart || part.shapeId >= input.boxCount) continue;

        const ModelSlot* mesh = nullptr;
        StageDrawRecord record{};
        const bool mapObjectPart = entry.meshSelector == StagePartEntry::kMapObjectPart;
        if (mapObjectPart) {
            const auto* table = part.partState <= 1
                                    ? static_cast<const ModelBounds*>(input.objectWords[2 + part.partState])
                                    : nullptr;
            if (table == nullptr) continue;
            const ModelBounds& bounds = table[part.shapeId];
            // Transposes the row-vector matrix into three rows of four, which puts the translation
            // in the last column; the part's level is then added to the y translation.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) record.rows[r][c] = part.partWorldMatrix[4 * c + r];
            record.rows[1][3] += part.level;
            // A level far enough below zero hides the part: with a half height of 50, a level of
            // -10050 gives exactly -10000 and no mesh is chosen.
            if (entry.level < 3 && bounds.halfExtents[1] + part.level > -10000.0f)
                mesh = bounds.chain[entry.level];
        } else {
            // The drawing code places a fading object by its fragment record (the link).
            const auto* sets = static_cast<const FixtureList*>(input.objectWords[4]);
            const FixtureList* set = sets != nullptr ? &sets[part.shapeId] : nullptr;
            if (set != nullptr && set->fixtures != nullptr && entry.meshSelector < set->count)
                mesh = &set->fixtures[entry.meshSelector].slot;
        }
        if (mesh == nullptr) continue;
        if (recordCount >= recordRoom) continue;
        const bool translucent = entry.weight < 1.0f;
        const std::uint8_t blocking = entry.flags & StagePartEntry::kBlocksFocus;
        record.colour[0] = entry.colour[0];
        record.colour[1] = entry.colour[1];
        record.colour[2] = entry.colour[2];
        record.weight = entry.weight;
        // Shape 5 in state 1 at level 2 gives 0x512.
        record.meshKey = std::uint32_t{part.shapeId} << 8 | std::uint32_t{part.partState} << 4 | entry.level;
        // Exactly one kind of reference is filled in: map object parts carry their part index,
        // fragments their link, and the other field holds kNoLink.
        record.partIndex = mapObjectPart ? entry.partIndex : StagePartEntry::kNoLink;
        record.link = mapObjectPart ? StagePartEntry::kNoLink : entry.link;
        record.secondWeight = entry.weight;
        record.stateWord = static_cast<std::uint16_t>(input.stateWord);
        record.blocksFocus = blocking;
        // Render items keep a pointer to this stored record, so the sort may move items but the
        // records have to stay where they are.
        StageDrawRecord* stored = &recordOut[recordCount++];
        *stored = record;

        const std::int32_t row =
            kRowForState[(translucent ? 1 : 0) + ((entry.flags & StagePartEntry::kLodFlag) != 0 ? 2 : 0)];
        const bool remap = static_cast<std::uint16_t>(part.meshValue27) == kRemap;
        for (std::uint32_t s = 0; s < mesh->keyCount && mesh->keys != nullptr; ++s) {
            const RenderKey& subMesh = mesh->keys[s];
            const int variant = subMesh.pass != 0 ? 1 : 0;
            std::uint8_t layer = kLayerTable[row][variant].layer;
            std::uint8_t keyBit = kLayerTable[row][variant].twoSided;
            std::uint8_t code = subMesh.techniqueClass;
            // The remap has to come before the layer choice, which looks at the new code: an
            // opaque 103 becomes 102 and moves to layer 1, while without the remap it keeps the
            // layer from the table.
            if (remap) {
                if (code == 103)
                    code = 102;
                else if (code == 106)
                    code = 108;
                else if (code == 105)
                    code = 107;
            }
            if (code == 101 || code == 102 || code == 107 || code == 108)
                layer = translucent ? 2 : 1;
            else if (code == 109 || code == 110)
                layer = variant == 0 && !translucent ? 1 : 2;
            // Moves a sub-mesh from the opaque layers to their translucent counterparts, 0 to 3
            // and 1 to 2, even when its weight is 1; layers 2 and 3 stay as they are.
            if (part.forcedTranslucent != 0) {
                if (layer == 0)
                    layer = 3;
                else if (layer == 1)
                    layer = 2;
                keyBit = 1;
            }
            if (itemCount >= itemRoom) continue;
            // The layer takes the high bits, so it can be read back by a shift; bit 1 holds the
            // part's item flag and bit 0 the key bit.
            const auto key = static_cast<std::uint8_t>(layer << StageRenderItem::kLayerShift |
                                                       (part.itemFlag & 1) << 1 | keyBit);
            itemOut[itemCount++] = {stored,           &subMesh, code,          subMesh.variantA,
                                    subMesh.variantB, key,      entry.distance};
        }
    }

    // The counts are written before the sort, so a published count alone does not mean that the
    // items are in order yet.
    records->count = recordCount;
    if (records->publishedCount != nullptr) *records->publishedCount = recordCount;
    items->count = itemCount;
    if (items->publishedCount != nullptr) *items->publishedCount = itemCount;
    SortRenderItems(itemOut, itemCount, work);
    // Needs the sorted items. Each boundary is the index of the first item of that layer or a
    // later one: layers 0, 0, 1, 3 give 0, 2, 3, 3, then 4 for the layers after, so an empty layer
    // shares its start with the next.
    if (input.layerBoundaries != nullptr) {
        std::int32_t at = 0;
        input.layerBoundaries[0] = 0;
        for (std::int32_t layer = 1; layer < CStageMaterialQueue::kLayerCount; ++layer) {
            while (at < itemCount && (itemOut[at].key >> StageRenderItem::kLayerShift) < layer) ++at;
            input.layerBoundaries[layer] = at;
        }
    }
}
