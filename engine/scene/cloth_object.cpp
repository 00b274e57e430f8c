/*
 * Simulates one cloth made of a grid of nodes, the first of them pinned and the rest free.
 * Creation checks the record, counts its constraints in a dry run and places the object and its
 * arrays in one block. Each step skins the pinned nodes to their bones, then cuts the frame time
 * into fixed sub-steps that add forces, predict positions, correct chain lengths and collide.
 * Velocities double as storage for predicted positions and skinning targets, so the order inside a
 * step matters. Temporary data lives on the set's arena, whose frames are popped in reverse order
 * on each path. A requested reset or a failed base frame leads to a rebuild from the rest pose,
 * which settles the cloth before it goes on.
 */
#include "engine/scene/cloth_object.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_chain.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"

namespace zuno {

namespace {

// Applied alike to the row, column and shear stiffness of the record, so these three keep their
// relative weight.
constexpr float kStiffnessScale = 4900.0f;
// A palette index with this value switches off the palette and skin checks of ValidClothGrid.
constexpr std::uint32_t kNoPalette = 0xFFFFFFFF;
// A frame runs at most this many sub-steps; a frame that would need more drops the rest of its time.
constexpr float kMaxSubSteps = 1024.0f;

// The header is an array of 32-bit integers, but some words hold the bits of a float. Those must
// be read through here, since a plain conversion would turn the bit pattern into a huge number.
float Word(const S_CLOTH_OBJECT_RECORD& record, int w) {
    return std::bit_cast<float>(record.header[w]);
}

// Rounds up to a multiple of 16: 20 becomes 35, and clearing the low four bits leaves 32. A
// multiple of 16 stays as it is.
std::uint64_t Align16(std::uint64_t bytes) {
    return (bytes + 15) & ~std::uint64_t{15};
}

// w takes part too, so the difference of two points with w = 1 has w = 0 and can be used as a
// direction.
S_VECTOR4 Sub4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

S_VECTOR4 Add4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

S_VECTOR4 Scale4(const S_VECTOR4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

float Length3(const S_VECTOR4& v) {
    return std::sqrt(Dot3(v, v));
}

float Distance(const S_VECTOR4& a, const S_VECTOR4& b) {
    return Length3(Sub4(a, b));
}

// The record's arrays are untyped. This file reads slot 0 as rest positions, 1 as nodes, 2 as
// skins, 3 as chain starts (columns, then rows) and 4 as collision groups.
const S_VECTOR4* RestPositions(const S_CLOTH_OBJECT_RECORD& record) {
    return static_cast<const S_VECTOR4*>(record.arrays[0]);
}

const S_CLOTH_SKIN* Skins(const S_CLOTH_OBJECT_RECORD& record) {
    return static_cast<const S_CLOTH_SKIN*>(record.arrays[2]);
}

// Every constraint record the construction makes, in order, handed to the three sinks.
template <class OnLink, class OnQuad, class OnHinge>
void ForEachConstraint(const S_CLOTH_OBJECT_RECORD& record, OnLink onLink, OnQuad onQuad, OnHinge onHinge) {
    // Neighbour indices are followed without range checks here, so the grid must have passed
    // ValidClothGrid first. The result depends on the record alone, which lets Create count with
    // one pass and the constructor fill with a second that yields the same records.
    const std::uint32_t n = record.header[1];
    const std::uint32_t p = record.header[2];
    const auto* nodes = static_cast<const S_CLOTH_NODE*>(record.arrays[1]);
    const S_VECTOR4* rest = RestPositions(record);
    const float rowStiffness = Word(record, 12) * kStiffnessScale;
    const float columnStiffness = Word(record, 13) * kStiffnessScale;
    const float shear = Word(record, 14);
    // Makes a bending link between the two neighbours a and b of a middle node m. With both halves
    // 10 long, the ends 20 apart and a stiffness of 4900, k = 20 * 4900 / (20 * 20) = 245. The
    // damping sqrt(2k), about 22.1 here, is the critical value for two unit masses joined by a
    // spring k.
    const auto link = [&](std::int32_t a, std::int32_t b, std::int32_t m, float stiffness) {
        if (!(stiffness > 0.0f) || a < 0 || b < 0) return;
        const float la = Distance(rest[m], rest[a]);
        const float lb = Distance(rest[b], rest[m]);
        const float lab = Distance(rest[b], rest[a]);
        // A link without length has no stiffness to give.
        if (!(la + lb > 0.0f)) return;
        const float k = lab * stiffness / ((la + lb) * (la + lb));
        onLink(S_CLOTH_LINK{static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), static_cast<std::int16_t>(m), k,
                            std::sqrt(2.0f * k)});
    };
    // Pinned nodes are skipped as middles, though they may still be the a or b end of a link.
    // Bending at the pinned nodes themselves is left to the hinges below.
    for (std::uint32_t i = p; i < n; ++i) {
        const S_CLOTH_NODE& node = nodes[i];
        const auto m = static_cast<std::int32_t>(i);
        link(node.rowPrevious, node.rowNext, m, rowStiffness);
        link(node.columnPrevious, node.columnNext, m, columnStiffness);
        if (!(shear > 0.0f)) continue;
        const std::int32_t b = node.rowNext;
        const std::int32_t c = node.columnNext;
        if (b < 0 || c < 0) continue;
        const std::int32_t d1 = nodes[b].columnNext;
        const std::int32_t d2 = nodes[c].rowNext;
        if (d1 < 0 || d2 < 0) continue;
        // Row-then-column and column-then-row can end at different nodes. d1 is used unless it has
        // no row predecessor. In that case the search starts at d2 and follows its row to the
        // first node that has a column predecessor. It makes at most n moves, so a closed row
        // cannot keep it going for ever.
        std::int32_t d = d1;
        if (d1 != d2 && nodes[d1].rowPrevious < 0) {
            d = d2;
            for (std::uint32_t walked = 0; d >= 0 && nodes[d].columnPrevious < 0 && walked < n; ++walked)
                d = nodes[d].rowNext;
            if (d < 0 || nodes[d].columnPrevious < 0) continue;
        }
        const S_VECTOR4& A = rest[i];
        const S_VECTOR4& B = rest[b];
        const S_VECTOR4& C = rest[c];
        const S_VECTOR4& D = rest[d];
        const float ad = Distance(A, D);
        const float cb = Distance(C, B);
        if (!(ad > 0.0f) || !(cb > 0.0f)) continue;
        S_CLOTH_QUAD quad;
        quad.a = static_cast<std::int16_t>(i);
        quad.b = static_cast<std::int16_t>(b);
        quad.c = static_cast<std::int16_t>(c);
        quad.d = static_cast<std::int16_t>(d);
        quad.r[0] = (Distance(C, A) + Distance(B, A)) * 0.5f / cb;
        quad.r[1] = (Distance(A, B) + Distance(D, B)) * 0.5f / ad;
        quad.r[2] = (Distance(A, C) + Distance(D, C)) * 0.5f / ad;
        quad.r[3] = (Distance(C, D) + Distance(B, D)) * 0.5f / cb;
        // Both diagonals share one stiffness, and the longer one sets it: diagonals of 10 and 20
        // give min(0.05, 0.025) = 0.025 before scaling.
        quad.k = std::min(0.5f / ad, 0.5f / cb) * shear * kStiffnessScale;
        quad.c2 = std::sqrt(2.0f * quad.k);
        onQuad(quad);
    }
    // The top byte of word 18 switches the hinges on; its low 16 bits are a separate value that
    // the constructor uses for the step rate.
    if ((record.header[18] >> 24) == 0) return;
    const S_CLOTH_SKIN* skins = Skins(record);
    // Builds a hinge from the pinned node v to a free neighbour f, with t0 and t1 spanning the
    // crossing direction. At a border v itself stands in for the missing side, and with both sides
    // missing there is no plane to bend against, so no hinge is made.
    const auto hinge = [&](std::uint32_t v, std::int32_t t0, std::int32_t t1, std::int32_t o1, std::int32_t o2,
                           float stiffness) {
        // o2 wins whenever it exists. If o2 is pinned the hinge is dropped, and o1 is not tried in
        // its place.
        const std::int32_t f = o2 >= 0 ? o2 : o1;
        if (f < 0 || static_cast<std::uint32_t>(f) < p) return;
        const auto self = static_cast<std::int32_t>(v);
        if (t0 < 0) {
            if (t1 < 0) return;
            t0 = self;
        } else if (t1 < 0) {
            t1 = self;
        }
        const S_VECTOR4 e = Sub4(rest[f], rest[v]);
        const float length = Length3(e);
        if (!(length > 0.0f)) return;
        const float k = stiffness / length;
        const S_VECTOR4 t = Sub4(rest[t1], rest[t0]);
        const S_VECTOR4 normal = {skins[v].normal[0], skins[v].normal[1], skins[v].normal[2], 0.0f};
        // AddHingeForces compares e x t with the node's normal, so the two must point to the same
        // side at rest. Swapping t0 and t1 flips the sign of the cross product when they do not.
        if (Dot3(normal, Cross3(e, t)) < 0.0f) std::swap(t0, t1);
        onHinge(S_CLOTH_HINGE{static_cast<std::int16_t>(v), static_cast<std::int16_t>(f), static_cast<std::int16_t>(t0),
                              static_cast<std::int16_t>(t1), k, std::sqrt(4.0f * k)});
    };
    for (std::uint32_t v = 0; v < p; ++v) {
        const S_CLOTH_NODE& node = nodes[v];
        if (columnStiffness > 0.0f)
            hinge(v, node.rowPrevious, node.rowNext, node.columnPrevious, node.columnNext, columnStiffness);
        if (rowStiffness > 0.0f)
            hinge(v, node.columnPrevious, node.columnNext, node.rowNext, node.rowPrevious, rowStiffness);
    }
}

}  // namespace

// Checks the data that later code indexes without tests. The node count must lie in 1 .. 32767
// because constraints store indices as 16-bit signed integers. The only negative neighbour allowed
// is -1, meaning none.
bool ValidClothGrid(std::uint32_t n, std::uint32_t p, const S_VECTOR4* rest, const S_CLOTH_NODE* nodes,
                    std::uint32_t paletteIndex, const S_CLOTH_SKIN* skins, std::uint32_t groupCount,
                    const std::uint32_t* groups, const CModelData* modelData) {
    if (n == 0 || n > 0x7FFF || p > n) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t neighbours[4] = {nodes[i].rowPrevious, nodes[i].rowNext, nodes[i].columnPrevious,
                                            nodes[i].columnNext};
        for (const std::int32_t j : neighbours) {
            if (j == -1) continue;
            if (j < 0 || static_cast<std::uint32_t>(j) >= n) return false;
            const S_VECTOR4 e = Sub4(rest[j], rest[i]);
            // A node may name itself as neighbour, but two different nodes must be more than 1e-6
            // apart, since rest lengths serve as divisors. The negated comparison also refuses NaN
            // positions.
            if (static_cast<std::uint32_t>(j) != i && !(Dot3(e, e) > 1e-12f)) return false;
        }
    }
    std::uint32_t items = 0;
    if (paletteIndex != kNoPalette) {
        if (modelData->palettes == nullptr || paletteIndex >= modelData->palettes->count) return false;
        const TModelTable<S_BONE_PALETTE_ENTRY>* palette = (*modelData->palettes)[paletteIndex];
        // A null palette counts as empty. Every pinned node then fails the item check below, so
        // such a record passes only without pinned nodes.
        items = palette != nullptr ? palette->count : 0;
        const std::uint32_t matrices = modelData->matrices != nullptr ? modelData->matrices->count : 0;
        for (std::uint32_t k = 0; k < items; ++k) {
            const std::uint32_t g = (*palette)[k].boneReference;
            // References that carry the second-set bit do not index this model's matrices, so they
            // are not measured against that count.
            if ((g & CClothBaseObject::kSecondBoneSet) == 0 && g >= matrices) return false;
        }
        for (std::uint32_t v = 0; v < p; ++v) {
            if (skins[v].count > 4) return false;
            // A skin count of 0 is still checked as one item, so items[0] has to be a valid
            // palette index even there.
            const std::uint32_t used = std::max<std::uint32_t>(skins[v].count, 1);
            for (std::uint32_t j = 0; j < used; ++j) {
                if (skins[v].items[j] >= items) return false;
            }
        }
    }
    return CClothBaseObject::ValidCollisionGroups(groupCount, groups, modelData);
}

// Byte offsets from the start of the object to its arrays within the one allocated block. The
// collider area begins at fixed, and total is the size of the whole block.
struct CClothObject::S_LAYOUT {
    std::uint64_t positions;
    std::uint64_t velocities;
    std::uint64_t links;
    std::uint64_t quads;
    std::uint64_t hinges;
    std::uint64_t fixed;
    std::uint64_t total;
};

// Returns null for a missing record or model, an invalid grid, chains that cannot be measured, a
// block that is too large or a failed allocation. The cloth keeps the record pointer and reads it
// in every step, so the record must outlive it.
CClothObject* CClothObject::Create(S_CLOTH_SET* set, const S_CLOTH_OBJECT_RECORD* record, CModelData* modelData,
                                   IModelAttachment* owner, CModelData* secondModelData) {
    if (record == nullptr || modelData == nullptr) return nullptr;
    const std::uint32_t* w = record->header;
    std::uint32_t longest = 0;
    // The grid test has to come first in this condition: chain measuring and constraint counting
    // rely on neighbour indices it has accepted.
    if (!ValidClothGrid(w[1], w[2], RestPositions(*record), static_cast<const S_CLOTH_NODE*>(record->arrays[1]), w[8],
                        Skins(*record), w[5], static_cast<const std::uint32_t*>(record->arrays[4]), modelData) ||
        MeasureClothChains(*record, &longest) < 0) {
        return nullptr;
    }
    std::uint64_t links = 0;
    std::uint64_t quads = 0;
    std::uint64_t hinges = 0;
    ForEachConstraint(
        *record, [&](const S_CLOTH_LINK&) { ++links; }, [&](const S_CLOTH_QUAD&) { ++quads; },
        [&](const S_CLOTH_HINGE&) { ++hinges; });
    const std::uint64_t n = record->header[1];
    S_LAYOUT layout;
    layout.positions = Align16(sizeof(CClothObject));
    layout.velocities = layout.positions + n * sizeof(S_VECTOR4);
    layout.links = layout.velocities + n * sizeof(S_VECTOR4);
    layout.quads = Align16(layout.links + links * sizeof(S_CLOTH_LINK));
    layout.hinges = Align16(layout.quads + quads * sizeof(S_CLOTH_QUAD));
    layout.fixed = Align16(layout.hinges + hinges * sizeof(S_CLOTH_HINGE));
    layout.total = layout.fixed + ColliderAreaSize(record->header[5], static_cast<const std::uint32_t*>(record->arrays[4]),
                                                   modelData);
    // The sizes are summed in 64 bits so that they cannot wrap before this test. The allocator
    // takes a signed 32-bit size, and a larger total would turn negative in the cast.
    if (layout.total > 0x7FFFFFFF) return nullptr;
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    void* block = set->allocator->AllocateAligned(static_cast<std::int32_t>(layout.total), 16, &info);
    if (block == nullptr) return nullptr;
    auto* cloth = new (block) CClothObject(layout, set, record, modelData, owner, secondModelData);
    cloth->UpdateBoneSetMask();
    return cloth;
}

CClothObject::CClothObject(const S_LAYOUT& layout, S_CLOTH_SET* set, const S_CLOTH_OBJECT_RECORD* source,
                           CModelData* modelData, IModelAttachment* owner, CModelData* secondModelData)
    : CClothBaseObject(static_cast<std::uint32_t>(layout.total), static_cast<std::uint32_t>(layout.fixed), set,
                       modelData, owner, source->header[0], secondModelData),
      record(source) {
    const S_CLOTH_OBJECT_RECORD& r = *source;
    auto* bytes = reinterpret_cast<std::uint8_t*>(this);
    positions = reinterpret_cast<S_VECTOR4*>(bytes + layout.positions);
    velocities = reinterpret_cast<S_VECTOR4*>(bytes + layout.velocities);
    links = reinterpret_cast<S_CLOTH_LINK*>(bytes + layout.links);
    quads = reinterpret_cast<S_CLOTH_QUAD*>(bytes + layout.quads);
    hinges = reinterpret_cast<S_CLOTH_HINGE*>(bytes + layout.hinges);
    // There is a single position array. The previous and both output pointers start out on it, so
    // the swaps in Step exchange equal pointers as long as nothing else redirects them.
    previousPositions = positions;
    outputs[0] = positions;
    outputs[1] = positions;
    // Sub-steps per second: a word 17 of 60 and a low half of 2 in word 18 give 120.
    rate = Word(r, 17) * static_cast<float>(r.header[18] & 0xFFFF);
    // A rate that is not a positive number runs no sub-step.
    if (!(rate > 0.0f) || !std::isfinite(rate)) rate = 0.0f;
    normalDrag = 30.0f * (Word(r, 10) - Word(r, 11));
    tangentialDrag = 30.0f * Word(r, 11);
    friction = Word(r, 16);
    settleDuration = Word(r, 19);
    settleStep = Word(r, 20);
    // Stored as the stretch allowed beyond rest length: a record value of 1.1 becomes 0.1, so a
    // link with rest length 10 may grow by 1 before LimitChainStretch acts.
    stretchLimit = Word(r, 15) - 1.0f;
    relaxation = Word(r, 23);
    turbulenceAmplitude = Word(r, 21);
    turbulenceScale = Word(r, 22);
    const std::uint32_t n = NodeCount();
    const S_VECTOR4* rest = RestPositions(r);
    for (std::uint32_t i = 0; i < n; ++i) {
        SetPoint(&positions[i], &rest[i]);
        velocities[i] = {};
    }
    SetCollisionGroups(r.header[5], static_cast<const std::uint32_t*>(r.arrays[4]));
    gravity = {0.0f, -980.0f * Word(r, 9), 0.0f, 0.0f};
    // The counters serve as write positions and must end at the numbers counted in Create, because
    // the arrays have room for exactly that many.
    ForEachConstraint(
        r, [&](const S_CLOTH_LINK& link) { links[linkCount++] = link; },
        [&](const S_CLOTH_QUAD& quad) { quads[quadCount++] = quad; },
        [&](const S_CLOTH_HINGE& hinge) { hinges[hingeCount++] = hinge; });
    const std::int64_t measured = MeasureClothChains(r, &longestChainBytes);
    // Create has already refused a record with a negative measurement, so the cast keeps the
    // value. Both chain sizes must be set before ArenaBytes is called, which adds them up.
    chainBytes = static_cast<std::uint32_t>(measured);
    ReserveArena(ArenaBytes(colliderCapacity));
}

std::uint32_t CClothObject::NodeCount() const {
    return record->header[1];
}

std::uint32_t CClothObject::PinnedCount() const {
    return record->header[2];
}

const S_CLOTH_NODE* CClothObject::Nodes() const {
    return static_cast<const S_CLOTH_NODE*>(record->arrays[1]);
}

const TModelTable<S_BONE_PALETTE_ENTRY>* CClothObject::Palette() const {
    return PaletteOf(record->header[8]);
}

// Gives the larger of two peaks that never occur together, since skinning ends before the sub-step
// frames are pushed. Both include the normals, which Step holds throughout. A new PushFrame in the
// stepping path has to be added here as well, or the reservation becomes too small.
std::uint64_t CClothObject::ArenaBytes(std::uint32_t colliders) const {
    const std::uint64_t n = NodeCount();
    const std::uint64_t normals = S_CLOTH_ARENA::FrameBytes(n * sizeof(S_VECTOR4));
    const std::uint64_t stepping = normals + S_CLOTH_ARENA::FrameBytes(colliders * sizeof(S_CLOTH_COLLISION_SHAPE)) +
                                   S_CLOTH_ARENA::FrameBytes(n * sizeof(S_CLOTH_CONTACT)) +
                                   S_CLOTH_ARENA::FrameBytes(chainBytes) +
                                   S_CLOTH_ARENA::FrameBytes(longestChainBytes);
    const TModelTable<S_BONE_PALETTE_ENTRY>* palette = Palette();
    const std::uint64_t skinning =
        normals + (palette != nullptr ? S_CLOTH_ARENA::FrameBytes(std::uint64_t{palette->count} * sizeof(S_MATRIX44)) : 0);
    return std::max(stepping, skinning);
}

void CClothObject::UpdateBoneSetMask() {
    CClothBaseObject::UpdateBoneSetMask();
    ExcludePaletteBones(Palette());
}

// Fills the acceleration of the free nodes only. Positions are relative to the moving base frame,
// so the turning of that frame shows up as Euler, centrifugal and Coriolis terms that are
// subtracted from gravity.
void CClothObject::Accelerations(const S_CLOTH_FRAME& frame, const S_VECTOR4* normals, S_VECTOR4* acceleration) const {
    const S_VECTOR4& vB = frame.velocity;
    const S_VECTOR4& omega = frame.angularVelocity;
    const S_VECTOR4& alpha = frame.angularAcceleration;
    const S_VECTOR4& W0 = frame.externalForce;
    for (std::uint32_t i = PinnedCount(); i < NodeCount(); ++i) {
        const S_VECTOR4& x = positions[i];
        const S_VECTOR4& v = velocities[i];
        const S_VECTOR4& N = normals[i];
        const S_VECTOR4 W = TurbulentWind(W0, x, N, simulationTime, turbulenceAmplitude, turbulenceScale);
        const S_VECTOR4 spin = Cross3(omega, x);
        // u is the node's velocity relative to the air: its own motion plus that of the frame at
        // x, minus the wind. It is split along the normal so that air pushing on the face and air
        // sliding along it can be damped with different factors.
        S_VECTOR4 u = Sub4(Add4(Add4(v, vB), spin), W);
        u.w = v.w + vB.w - W.w;
        const float along = Dot3(N, u);
        const S_VECTOR4 un = Scale4(N, along);
        const S_VECTOR4 tangential = Sub4(u, un);
        const S_VECTOR4 euler = Cross3(alpha, x);
        const S_VECTOR4 centrifugal = Cross3(omega, spin);
        const S_VECTOR4 coriolis = Cross3(omega, v);
        S_VECTOR4& a = acceleration[i];
        a.x = frame.gravity.x - euler.x - centrifugal.x - 2.0f * coriolis.x - normalDrag * un.x - tangentialDrag * tangential.x;
        a.y = frame.gravity.y - euler.y - centrifugal.y - 2.0f * coriolis.y - normalDrag * un.y - tangentialDrag * tangential.y;
        a.z = frame.gravity.z - euler.z - centrifugal.z - 2.0f * coriolis.z - normalDrag * un.z - tangentialDrag * tangential.z;
        a.w = frame.gravity.w - normalDrag * un.w - tangentialDrag * tangential.w;
    }
}

// Each link aims at a distance between a and b equal to the path through m. For m-a = m-b = 10 and
// a-b = 18 the spring part is (20 - 18) * k, which pushes the ends apart and flattens the fold.
// Both ends get opposite shares, so a link adds no net push to the cloth.
void CClothObject::AddLinkForces(const S_CLOTH_LINK* links, std::uint32_t count, const S_VECTOR4* x,
                                 const S_VECTOR4* v, S_VECTOR4* acceleration) {
    for (std::uint32_t l = 0; l < count; ++l) {
        const S_CLOTH_LINK& link = links[l];
        const S_VECTOR4 e = Sub4(x[link.a], x[link.b]);
        // The small term keeps the division below finite when both ends fall on the same spot.
        const float s = Dot3(e, e) + 1e-6f;
        const float length = std::sqrt(s);
        const S_VECTOR4 unit = Scale4(e, 1.0f / length);
        const float f = (Distance(x[link.m], x[link.a]) + Distance(x[link.m], x[link.b]) - length) * link.k -
                        Dot3(Sub4(v[link.a], v[link.b]), unit) * link.c;
        acceleration[link.a] = Add4(acceleration[link.a], Scale4(unit, f));
        acceleration[link.b] = Sub4(acceleration[link.b], Scale4(unit, f));
    }
}

void CClothObject::AddQuadForces(const S_CLOTH_QUAD* quads, std::uint32_t count, const S_VECTOR4* x,
                                 const S_VECTOR4* v, S_VECTOR4* acceleration) {
    for (std::uint32_t q = 0; q < count; ++q) {
        const S_CLOTH_QUAD& quad = quads[q];
        const S_VECTOR4 &A = x[quad.a], &B = x[quad.b], &C = x[quad.c], &D = x[quad.d];
        const float dc = Distance(D, C);
        const float db = Distance(D, B);
        const float ba = Distance(B, A);
        const float ca = Distance(C, A);
        // Each diagonal is driven by the current lengths of the four edges and damped along its
        // own direction. The edge lengths are taken once, before any force, and positions do not
        // change in this loop, so the order of the quads affects rounding only.
        const S_VECTOR4 e1 = Sub4(A, D);
        const float l1 = std::sqrt(Dot3(e1, e1) + 1e-6f);
        const S_VECTOR4 u1 = Scale4(e1, 1.0f / l1);
        const float f1 = ((dc + db) * quad.r[3] + (ba + ca) * quad.r[0] - l1) * quad.k -
                         Dot3(Sub4(v[quad.a], v[quad.d]), u1) * quad.c2;
        acceleration[quad.a] = Add4(acceleration[quad.a], Scale4(u1, f1));
        acceleration[quad.d] = Sub4(acceleration[quad.d], Scale4(u1, f1));
        const S_VECTOR4 e2 = Sub4(B, C);
        const float l2 = std::sqrt(Dot3(e2, e2) + 1e-6f);
        const S_VECTOR4 u2 = Scale4(e2, 1.0f / l2);
        const float f2 = ((db + ba) * quad.r[1] + (dc + ca) * quad.r[2] - l2) * quad.k -
                         Dot3(Sub4(v[quad.b], v[quad.c]), u2) * quad.c2;
        acceleration[quad.b] = Add4(acceleration[quad.b], Scale4(u2, f2));
        acceleration[quad.c] = Sub4(acceleration[quad.c], Scale4(u2, f2));
    }
}

// Turns the edge from v to f back towards the plane across the pinned node's normal, with the
// opposite force on v.
void CClothObject::AddHingeForces(const S_CLOTH_HINGE* hinges, std::uint32_t count, const S_VECTOR4* x,
                                  const S_VECTOR4* v, const S_VECTOR4* normals, S_VECTOR4* acceleration) {
    for (std::uint32_t h = 0; h < count; ++h) {
        const S_CLOTH_HINGE& hinge = hinges[h];
        const S_VECTOR4 e = Sub4(x[hinge.f], x[hinge.v]);
        const S_VECTOR4 t = Sub4(x[hinge.t1], x[hinge.t0]);
        S_VECTOR4 m = Cross3(e, t);
        m = Scale4(m, 1.0f / std::sqrt(Dot3(m, m) + 1e-6f));
        const S_VECTOR4 unit = Scale4(e, 1.0f / std::sqrt(Dot3(e, e) + 1e-6f));
        const S_VECTOR4& n = normals[hinge.v];
        const S_VECTOR4 q = Cross3(m, n);
        // For an angle A between m and n, |q| is sin A, and dividing by sqrt(1 + cos A) leaves
        // sqrt(2) * sin(A / 2). The strength therefore keeps growing beyond a right angle, where
        // it equals k, instead of fading as sin A alone would. The small term covers the case
        // where m and n are opposite.
        const float s = hinge.k / std::sqrt(std::fabs(Dot3(m, n) + 1.0f) + 1e-6f);
        const S_VECTOR4 dv = Sub4(v[hinge.f], v[hinge.v]);
        S_VECTOR4 F = Sub4(Scale4(Cross3(q, unit), s), Scale4(dv, hinge.c));
        F.w = -hinge.c * dv.w;
        acceleration[hinge.v] = Sub4(acceleration[hinge.v], F);
        acceleration[hinge.f] = Add4(acceleration[hinge.f], F);
    }
}

// Refreshes direction, stretch and coupling from the points p. It must run again whenever those
// points have moved, because the projections and the stretch limit read these stored values.
void CClothObject::UpdateChainLinks(S_CLOTH_CHAIN* chain, const S_VECTOR4* p) {
    S_CLOTH_CHAIN_LINK* links = chain->Links();
    const std::uint32_t count = chain->LinkCount();
    for (std::uint32_t j = 0; j < count; ++j) {
        S_CLOTH_CHAIN_LINK& link = links[j];
        const S_VECTOR4 d = Sub4(p[links[(j + 1) % chain->count].node], p[link.node]);
        const float squared = Dot3(d, d);
        // Below a length of about 0.001 the link is not normalised, which avoids a division by
        // nearly zero. The raw difference, itself close to zero, stays as its direction.
        float length = squared;
        link.direction = d;
        if (squared > 1e-6f) {
            length = std::sqrt(squared);
            link.direction = Scale4(d, 1.0f / length);
        }
        link.stretch = length - link.rest;
        // Negative cosine between this link and the one before: -1 on a straight chain, 0 at a
        // right angle. The first link has no predecessor and uses itself. On a closed chain that
        // value is replaced below, once the last direction is known.
        link.coupling = -Dot3(links[j == 0 ? 0 : j - 1].direction, link.direction);
    }
    if ((chain->flags & S_CLOTH_CHAIN::kClosed) != 0 && count > 0)
        links[0].coupling = -Dot3(links[count - 1].direction, links[0].direction);
}

// Pulls an overstretched link back to rest length. From there on every later node is laid out
// again from its moved predecessor, keeping the stored directions, so the rest of the chain
// follows along. With rest 10 and limit 0.1, a stretch of 1.5 triggers this and 0.5 does not.
bool CClothObject::LimitChainStretch(S_CLOTH_CHAIN* chain, S_VECTOR4* p, float limit) {
    S_CLOTH_CHAIN_LINK* links = chain->Links();
    const std::uint32_t count = chain->LinkCount();
    bool clamped = false;
    for (std::uint32_t j = 0; j < count; ++j) {
        S_CLOTH_CHAIN_LINK& link = links[j];
        if (clamped || link.rest * limit < link.stretch) {
            p[links[(j + 1) % chain->count].node] = Add4(p[link.node], Scale4(link.direction, link.rest));
            link.stretch = 0.0f;
            clamped = true;
        }
    }
    for (std::uint32_t j = 0; j < chain->count; ++j) p[links[j].node].w = 1.0f;
    return clamped;
}

// Columns go first and rows directly behind them in the same buffer, with the row starts following
// the column starts. The scratch buffer has to hold chainBytes bytes.
void CClothObject::BuildChains(S_CLOTH_CHAIN* chains) const {
    const auto* starts = static_cast<const std::int32_t*>(record->arrays[3]);
    const std::uint32_t columns = record->header[3];
    S_CLOTH_CHAIN* rows = BuildClothChains(chains, columns, PinnedCount(), Nodes(), NodeCount(), starts,
                                           EClothChainDirection::kColumn);
    BuildClothChains(rows, record->header[4], PinnedCount(), Nodes(), NodeCount(), starts + columns,
                     EClothChainDirection::kRow);
}

template <class Each>
void CClothObject::ForEachChain(S_CLOTH_CHAIN* chains, Each each) const {
    const std::uint32_t total = record->header[3] + record->header[4];
    S_CLOTH_ARENA* arena = set->arena;
    S_CLOTH_CHAIN* chain = chains;
    // Chains vary in size, so the next one is reached through Next() rather than by index. The
    // solver rows are pushed and popped for each chain, so only the longest chain counts towards
    // the arena reservation.
    for (std::uint32_t c = 0; c < total; ++c, chain = chain->Next()) {
        auto* rows = static_cast<S_TRIDIAGONAL_ROW*>(arena->PushFrame(chain->count * sizeof(S_TRIDIAGONAL_ROW)));
        each(chain, rows);
        arena->PopFrame();
    }
}

// Runs as many fixed sub-steps as fit the elapsed time and carries the difference over. Rounding
// is to the nearest count, so the remainder may be negative. At a rate of 60 and dt = 0.02, three
// frames run 1, 1 and 2 sub-steps, leaving about 0.0033, 0.0067 and -0.0067.
void CClothObject::FrameStep(float dt, const S_CLOTH_POSE* pose, S_VECTOR4* normals, bool settling) {
    S_CLOTH_FRAME frame;
    bool snapped = false;
    if (!ComputeFrame(dt, 1.0f / dt, &frame, pose, &snapped)) {
        // A failure while settling ends the settling; the rebuild that runs it is already under way.
        if (!settling) Rebuild(pose, snapped, normals);
        return;
    }
    if (!(rate > 0.0f)) {
        timeRemainder = 0.0f;
        return;
    }
    const float t = timeRemainder + dt;
    const float due = std::floor(rate * t + 0.5f);
    const float h = 1.0f / rate;
    const auto count = static_cast<std::uint32_t>(std::min(due, kMaxSubSteps));
    timeRemainder = due > kMaxSubSteps ? 0.0f : t - static_cast<float>(count) * h;
    if (count == 0) return;
    const S_STEP_SCRATCH scratch = PushStepScratch(count, static_cast<float>(count) * h, pose);
    for (std::uint32_t step = 0; step < count; ++step) {
        Substep(frame, h, rate, true, normals, scratch);
        // The frame moves on between sub-steps. Accelerations subtracts the wind, so taking
        // acceleration * h from it raises the air-relative velocity just as a faster frame would.
        frame.externalForce = Sub4(frame.externalForce, Scale4(frame.acceleration, h));
        frame.angularVelocity = Add4(frame.angularVelocity, Scale4(frame.angularAcceleration, h));
    }
    PopStepScratch(scratch);
    for (std::uint32_t i = 0, p = PinnedCount(); i < p; ++i) velocities[i] = {};
}

// One coarse step of length h without link, quad or hinge forces. Those are integrated explicitly,
// and a long step could make stiff springs overshoot.
void CClothObject::SettleStep(float h, const S_CLOTH_POSE* pose, S_VECTOR4* normals) {
    timeRemainder = 0.0f;
    S_CLOTH_FRAME frame;
    bool snapped = false;
    if (!ComputeFrame(h, 1.0f / h, &frame, pose, &snapped)) return;
    const S_STEP_SCRATCH scratch = PushStepScratch(1, h, pose);
    Substep(frame, h, 1.0f / h, false, normals, scratch);
    PopStepScratch(scratch);
    for (std::uint32_t i = 0, p = PinnedCount(); i < p; ++i) velocities[i] = {};
}

// Pushes the buffers shared by all sub-steps of a frame. Colliders are prepared for the time the
// sub-steps really cover, count * h, which can differ from the frame's dt.
CClothObject::S_STEP_SCRATCH CClothObject::PushStepScratch(std::uint32_t subSteps, float span,
                                                           const S_CLOTH_POSE* pose) {
    const std::uint32_t n = NodeCount();
    S_CLOTH_ARENA* arena = set->arena;
    S_STEP_SCRATCH scratch;
    scratch.colliding = HasActiveColliders();
    if (scratch.colliding) {
        scratch.shapes = static_cast<S_CLOTH_COLLISION_SHAPE*>(
            arena->PushFrame(colliderCount * sizeof(S_CLOTH_COLLISION_SHAPE)));
        scratch.contacts = static_cast<S_CLOTH_CONTACT*>(arena->PushFrame(n * sizeof(S_CLOTH_CONTACT)));
        // Accelerations and contacts share memory. This works because Substep has finished reading
        // the accelerations before collision gets the contacts, and it needs a contact to be at
        // least as large as a vector.
        scratch.acceleration = reinterpret_cast<S_VECTOR4*>(scratch.contacts);
        PrepareColliders(colliderCount, scratch.shapes, subSteps, span, pose);
    } else {
        scratch.acceleration = static_cast<S_VECTOR4*>(arena->PushFrame(n * sizeof(S_VECTOR4)));
    }
    scratch.chains = static_cast<S_CLOTH_CHAIN*>(arena->PushFrame(chainBytes));
    BuildChains(scratch.chains);
    return scratch;
}

// The number of pops must match PushStepScratch: three frames with colliders, two without. The
// flag stored in the scratch decides, so both sides agree.
void CClothObject::PopStepScratch(const S_STEP_SCRATCH& scratch) {
    set->arena->PopFrame();
    set->arena->PopFrame();
    if (scratch.colliding) set->arena->PopFrame();
}

// Advances the cloth by h. Normals come first because drag and hinges use them, and every force
// has to be summed before the prediction overwrites the velocities.
void CClothObject::Substep(const S_CLOTH_FRAME& frame, float h, float invH, bool internalForces,
                           S_VECTOR4* normals, const S_STEP_SCRATCH& scratch) {
    const std::uint32_t n = NodeCount();
    const std::uint32_t p = PinnedCount();
    S_VECTOR4* acceleration = scratch.acceleration;
    // The predicted positions are written over the velocities to save a buffer. Between the
    // prediction loop and the loop that derives new velocities, the array holds points and must
    // not be read as velocities.
    S_VECTOR4* predicted = velocities;
    ComputeClothNormals(p, n, normals, positions, Nodes(), sizeof(S_CLOTH_NODE));
    simulationTime += h;
    Accelerations(frame, normals, acceleration);
    if (internalForces) {
        // Accelerations leaves the pinned entries untouched, yet constraints add into them. They
        // are cleared so the sums start from defined values; the prediction then ignores them and
        // keeps the pinned nodes in place.
        for (std::uint32_t i = 0; i < p; ++i) acceleration[i] = {};
        AddLinkForces(links, linkCount, positions, velocities, acceleration);
        AddQuadForces(quads, quadCount, positions, velocities, acceleration);
        AddHingeForces(hinges, hingeCount, positions, velocities, normals, acceleration);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        predicted[i] = i < p ? positions[i] : Add4(positions[i], Scale4(Add4(velocities[i], Scale4(acceleration[i], h)), h));
    }
    ForEachChain(scratch.chains, [&](S_CLOTH_CHAIN* chain, S_TRIDIAGONAL_ROW* rows) {
        UpdateChainLinks(chain, predicted);
        ProjectChainLengths(chain, predicted, rows, relaxation);
    });
    if (scratch.colliding) {
        ClothCollideContinuous(p, n, positions, predicted, colliderCount, scratch.shapes, friction, scratch.contacts);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // A copy is needed because predicted[i] and velocities[i] are the same memory, and the
        // next line overwrites it. The velocity is taken from the corrected move, so length and
        // collision corrections are part of it.
        const S_VECTOR4 next = predicted[i];
        velocities[i] = Scale4(Sub4(next, positions[i]), invH);
        velocities[i].w = 0.0f;
        SetPoint(&positions[i], &next);
    }
    // The links are measured again at the final positions before the velocities are projected. The
    // stretch limit comes last and moves positions only; velocities are not derived again from its
    // correction.
    ForEachChain(scratch.chains, [&](S_CLOTH_CHAIN* chain, S_TRIDIAGONAL_ROW* rows) {
        UpdateChainLinks(chain, positions);
        ProjectChainVelocities(chain, velocities, rows);
        LimitChainStretch(chain, positions, stretchLimit);
    });
}

// Restarts the cloth: pinned nodes are skinned, free nodes go to their rest positions, and normals
// are computed before the collision pass that takes them. The settling steps then let it hang, and
// Reset clears the velocities gained on the way.
void CClothObject::Rebuild(const S_CLOTH_POSE* pose, bool snapped, S_VECTOR4* normals) {
    ResetBase(pose);
    const std::uint32_t n = NodeCount();
    const std::uint32_t p = PinnedCount();
    SkinNodes(Palette(), RestPositions(*record), Skins(*record), PinnedCount(), positions, normals, pose);
    const S_VECTOR4* rest = RestPositions(*record);
    for (std::uint32_t i = 0; i < n; ++i) {
        velocities[i] = {};
        if (i >= p) SetPoint(&positions[i], &rest[i]);
    }
    ComputeClothNormals(p, n, normals, positions, Nodes(), sizeof(S_CLOTH_NODE));
    CollideRebuiltNodes(p, n, positions, normals, pose);
    float duration = settleDuration;
    // After a snap the settling time is scaled: 2 seconds with a scale of 0.5 become 1. A negative
    // scale leaves the full duration.
    if (snapped && settleTimeScale >= 0.0f) duration *= settleTimeScale;
    const std::uint32_t settling = SettleStepCount(duration, settleStep);
    for (std::uint32_t k = 0; k < settling; ++k) {
        // At a rate of 60 the limit is 2 / 60, about 0.033. A settle step of 0.05 is taken as one
        // coarse step, while 0.02 goes through the normal sub-steps with internal forces.
        if (rate > 0.0f && settleStep > 2.0f / rate) {
            SettleStep(settleStep, pose, normals);
        } else {
            FrameStep(settleStep, pose, normals, true);
        }
    }
    // Coarse settling leaves out the internal forces, so a last step of one sub-step's length
    // brings them in before the cloth is shown.
    if (rate > 0.0f) FrameStep(1.0f / rate, pose, normals, true);
    Reset(pose);
}

void CClothObject::Reset(const S_CLOTH_POSE* pose) {
    ResetFrame(pose);
    for (std::uint32_t i = 0; i < NodeCount(); ++i) velocities[i] = {};
}

void CClothObject::Step(float dt, const S_CLOTH_POSE* pose) {
    // Without the arena room a step needs (its reservation failed), the cloth only follows its bone.
    if (!(dt > 0.0f) || !std::isfinite(dt) || set->arena == nullptr || set->arena->Free() < ArenaBytes(colliderCount)) {
        UpdateBaseMotion(dt, pose);
        return;
    }
    // From here on a step is certain to run; the early return above leaves the output pointers as
    // they were.
    std::swap(outputs[0], outputs[1]);
    std::swap(positions, previousPositions);
    outputSwapped = 0;
    S_CLOTH_ARENA* arena = set->arena;
    auto* normals = static_cast<S_VECTOR4*>(arena->PushFrame(NodeCount() * sizeof(S_VECTOR4)));
    // The rebuild replaces the whole step, so dt is not simulated in this call. The normals frame
    // has to be popped on this path too.
    if ((flags & kResetRequested) != 0) {
        Rebuild(pose, false, normals);
        arena->PopFrame();
        return;
    }
    if (Palette() != nullptr) {
        // Skinning targets go into the velocity array so that positions still holds the old pinned
        // points. The loop then moves each point and stores its speed: 2 units in 0.02 seconds
        // give 100. The internal forces use this speed for damping relative to the moving pins.
        SkinNodes(Palette(), RestPositions(*record), Skins(*record), PinnedCount(), velocities, normals, pose);
        for (std::uint32_t i = 0; i < PinnedCount(); ++i) {
            const S_VECTOR4 old = positions[i];
            const S_VECTOR4 target = velocities[i];
            SetPoint(&positions[i], &target);
            velocities[i] = Scale4(Sub4(target, old), 1.0f / dt);
        }
    }
    FrameStep(dt, pose, normals, false);
    arena->PopFrame();
}

}  // namespace zuno
