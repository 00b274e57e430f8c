/*
 * Simulates a chain of linked segments in the frame of a base bone and writes the resulting frames
 * to the bones they drive. Create checks the record, sizes one memory block for the object and its
 * arrays, and the constructor fills them from the rest pose. Step then either follows the base
 * bone, rebuilds the chain or calls Simulate, which cuts the frame time into fixed sub-steps:
 * forces, velocities, length projection, collision, then the move itself. Nodes are handled from
 * root to end because a segment's end is the next one's start. Scratch arrays come from the set's
 * arena and must be popped in reverse order.
 */
#include "engine/scene/ponytail_object.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "math/matrix_math.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_chain.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_attachment.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/ponytail_node.h"
#include "engine/scene/ponytail_node_local.h"

namespace zuno {

namespace {

namespace mf = model_format;
using namespace ponytail;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Settling runs at most this many simulations, and a settle step shorter than the smallest one counts as
// none: a step that does not advance time would never end the settling.
constexpr std::uint32_t kMaxSettleSteps = 4096;
constexpr float kMinSettleStep = 1e-4f;
// A frame owes at most this many sub-steps; beyond it the debt is dropped.
constexpr float kMaxSubSteps = 1024.0f;
// The square root of 2. A sphere centre lies one segment length to the side of the root's start
// and the rest end lies one length along its axis, so for length 10 they are 14.14 apart. With
// this radius the rest pose sits on the surface, and only a swing towards the centre goes inside.
constexpr float kSphereRadiusFactor = 1.4142135f;

std::uint64_t Align16(std::uint64_t bytes) {
    // Rounds up to a multiple of 16: 33 becomes 48, while 32 stays 32.
    return (bytes + 15) & ~std::uint64_t{15};
}

// Start + axis x length, four components.
S_VECTOR4 EndAt(const S_PONYTAIL_NODE& node, float length) {
    return Add4(Start(node), Scale4(Axis(node), length));
}
S_VECTOR4 Unit3(const S_VECTOR4& v) {
    const float length = std::sqrt(Dot3(v, v));
    // The negated test also catches NaN, so a degenerate vector comes back as zero instead of
    // spreading through a division.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

float Word(const S_PONYTAIL_RECORD& record, int w) {
    return std::bit_cast<float>(record.header[w]);
}
// Byte 0 is the lowest one: for the word 0x04030201, b = 3 gives 4.
std::uint32_t Byte(const S_PONYTAIL_RECORD& record, int w, int b) {
    return (record.header[w] >> (8 * b)) & 0xFF;
}
std::int32_t NodeBone(const S_PONYTAIL_RECORD& record, std::uint32_t k) {
    std::int32_t bone;
    // Copied bytewise, so the packed node data needs no particular alignment. The index k is not
    // checked here and must be below the record's node count.
    std::memcpy(&bone,
                static_cast<const std::uint8_t*>(record.arrays[0]) + std::size_t{k} * mf::kPonytailNodeBytes +
                    mf::kPonytailNodeBone,
                sizeof(bone));
    return bone;
}

// The turn and twist of the segment after its advance: about its own axis by the twist rate, its start
// row kept as it was.
void TwistAndInvert(S_PONYTAIL_NODE* node, float h) {
    const S_VECTOR4 start = Start(*node);
    const S_MATRIX44 frame = node->frame;
    RotateMatrixAboutX(&node->frame, &frame, node->twistRate * h);
    SetRow(&node->frame, 3, start);
    // The inverse is taken last, so that it matches the frame with its start row put back.
    InvertRigidMatrix(&node->inverseFrame, &node->frame);
}

// One bit for each limit sphere, or 0 when their strength is not positive. Create counts these
// bits to size the sphere array and the constructor walks the same bits to fill it, so both must
// go through this function.
std::uint32_t SphereFlags(const S_PONYTAIL_RECORD& record) {
    return Word(record, 6) > 0.0f ? Byte(record, 13, 3) & 0x0F : 0;
}

// The rest matrices belong to pairs of neighbours, so a chain of one node has none to store.
bool StoresSegmentRest(const S_PONYTAIL_RECORD& record) {
    return Byte(record, 13, 1) != 0 && record.header[2] > 1;
}

}  // namespace

void ResetPonytailNode(S_PONYTAIL_NODE* node, const S_MATRIX44& m) {
    node->frame = m;
    InvertRigidMatrix(&node->inverseFrame, &m);
    node->endVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    node->twistRate = 0.0f;
    node->currentLength = node->restLength;
}

// Works in the base frame, where a moving base shows up as Euler, centrifugal and Coriolis terms
// at the segment's end. The results are assigned, not added, so this must run before the spheres
// and the tip torque, which add to the same work entries. The inverse mass of a node must not be
// 0, since the mass is its reciprocal.
void ComputePonytailForces(std::uint32_t n, S_PONYTAIL_WORK* work, const S_CLOTH_FRAME& frame,
                           const S_PONYTAIL_NODE* nodes, float drag, float amplitude, float frequency,
                           const S_MATRIX44& m, float t) {
    const S_VECTOR4& vb = frame.velocity;
    const S_VECTOR4& omega = frame.angularVelocity;
    const S_VECTOR4& alpha = frame.angularAcceleration;
    const S_VECTOR4& g = frame.gravity;
    const S_VECTOR4& w = frame.externalForce;
    const bool turbulent = Dot3(w, w) > 1e-6f && amplitude > 0.0f;
    const S_VECTOR4 drift = turbulent ? TransformVector4(w, m) : S_VECTOR4{};
    for (std::uint32_t k = 0; k < n; ++k) {
        const S_PONYTAIL_NODE& node = nodes[k];
        const S_VECTOR4 e = EndAt(node, node.currentLength);
        const S_VECTOR4& v = node.endVelocity;
        S_VECTOR4 wind = w;
        if (turbulent) {
            const S_VECTOR4 world = TransformVector4(Start(node), m);
            const float s = 0.01f * frequency;
            // The noise is sampled at the segment's world position minus the distance the wind has
            // covered by time t, so gusts travel along with the wind instead of flickering in
            // place. At frequency 1, 100 world units span one unit of noise space.
            const float noise = GradientNoise3(s * (world.x - t * drift.x), s * (world.y - t * drift.y),
                                               s * (world.z - t * drift.z));
            // Lulls use an amplitude of at most 1, so the wind does not reverse while the noise
            // stays at or above -1. With amplitude 3, noise 0.5 gives a factor of 2.5, but noise
            // -0.5 gives 0.5 rather than -0.5.
            wind = Scale4(w, 1.0f + noise * (noise >= 0.0f ? amplitude : std::min(amplitude, 1.0f)));
        }
        const S_VECTOR4 spin = Cross3(omega, e);
        // The end's velocity relative to the air: its own motion, the sweep of the turning base
        // and the base's travel, less the wind.
        const S_VECTOR4 r = {v.x + spin.x + vb.x - wind.x, v.y + spin.y + vb.y - wind.y,
                             v.z + spin.z + vb.z - wind.z, 0.0f};
        // In the segment's own axes, x runs along the segment. Only y and z are used below, so
        // sliding lengthwise meets no drag.
        const S_VECTOR4 across = TransformDirection(r, node.inverseFrame);
        const S_VECTOR4 y = Row(node.frame, 1);
        const S_VECTOR4 z = Row(node.frame, 2);
        const float mass = 1.0f / node.inverseMass;
        const S_VECTOR4 euler = Cross3(alpha, e);
        const S_VECTOR4 centrifugal = Cross3(omega, spin);
        const S_VECTOR4 coriolis = Cross3(omega, v);
        const float sy = drag * node.halfAxisB * across.y;
        const float sz = drag * node.halfAxisA * across.z;
        S_PONYTAIL_WORK& out = work[k];
        out.force.x = mass * (g.x - euler.x - centrifugal.x - 2.0f * coriolis.x) - (sy * y.x + sz * z.x);
        out.force.y = mass * (g.y - euler.y - centrifugal.y - 2.0f * coriolis.y) - (sy * y.y + sz * z.y);
        out.force.z = mass * (g.z - euler.z - centrifugal.z - 2.0f * coriolis.z) - (sy * y.z + sz * z.z);
        out.force.w = mass * g.w - drag * (v.w + vb.w - wind.w);
        out.twistTorque = 0.0f;
    }
}

void ApplyPonytailLimitSpheres(S_PONYTAIL_WORK* work, std::uint32_t count, const S_PONYTAIL_SPHERE* spheres,
                               const S_PONYTAIL_NODE* nodes) {
    for (std::uint32_t s = 0; s < count; ++s) {
        const S_PONYTAIL_SPHERE& sphere = spheres[s];
        const S_PONYTAIL_NODE& node = nodes[sphere.nodeIndex];
        // The end is measured at rest length, not current length, so stretching alone does not
        // push a segment into or out of a sphere.
        const S_VECTOR4 d = Sub4(EndAt(node, node.restLength), sphere.centre);
        const float d2 = Dot3(d, d);
        // Skips ends outside the sphere, and an end exactly at the centre, where there is no
        // direction to push in and the division below would fail.
        if (!(d2 < sphere.radius * sphere.radius) || !(d2 > 0.0f)) continue;
        const float length = std::sqrt(d2);
        // Depth times stiffness, less outward speed times damping. With radius 14, distance 10,
        // stiffness 2 and damping 1, an outward speed of 3 gives 8 - 3 = 5 outwards; a speed of 10
        // gives -2, which holds the end back as it leaves.
        const float f =
            (sphere.radius - length) * sphere.stiffness - Dot3(node.endVelocity, d) / length * sphere.damping;
        S_VECTOR4& force = work[sphere.nodeIndex].force;
        force = Add4(force, Scale4(d, f / length));
    }
}

void PonytailTipTorque(std::uint32_t n, S_PONYTAIL_WORK* work, const S_PONYTAIL_NODE* nodes,
                       const S_MATRIX44& lt, float h) {
    if (n == 0) return;
    const S_PONYTAIL_NODE& last = nodes[n - 1];
    S_VECTOR4 velocity = last.endVelocity;
    // The joint torque takes a relative velocity. The tip counts as standing still, so what
    // remains is the last segment's own motion with its sign turned, as with the twist rate below.
    velocity.x = -velocity.x;
    velocity.y = -velocity.y;
    velocity.z = -velocity.z;
    S_VECTOR4 tau;
    const float twist =
        PonytailJointTorque(last, &tau, MultiplyMatrix(lt, last.inverseFrame), velocity, -last.twistRate, h);
    work[n - 1].twistTorque += 2.0f * twist;
    // The end is held: the bend acts on the segment's start, which the fixed root takes in a one-node chain.
    if (n > 1) {
        // The end of segment n - 2 is the start of the last one, so a force there turns the last
        // segment about its held end. It is added, and therefore relies on the forces having been
        // set first.
        const S_VECTOR4 f = Cross3(tau, Axis(last));
        S_VECTOR4& force = work[n - 2].force;
        force.x += 2.0f * f.x;
        force.y += 2.0f * f.y;
        force.z += 2.0f * f.z;
    }
}

void IntegratePonytailVelocities(std::uint32_t n, const S_PONYTAIL_WORK* work, S_PONYTAIL_NODE* nodes,
                                 bool pinned, float h) {
    for (std::uint32_t k = 0; k < n; ++k) {
        S_PONYTAIL_NODE& node = nodes[k];
        // Dividing by 1 + factor x h, instead of subtracting a damping term, keeps a long step
        // from overshooting. With rate 2, no torque, factor 10 and h 0.1 the result is 2 / 2 = 1;
        // with a non-negative factor, damping alone cannot flip the sign.
        node.twistRate = (node.twistRate + work[k].twistTorque * h * node.inverseTwistInertia) /
                         (1.0f + node.twistRateFactor * h);
        // A pinned end has its velocity set by the tip's motion, so forces must not alter it. Its
        // twist rate has already been updated above.
        if (pinned && k + 1 == n) continue;
        node.endVelocity = Add4(node.endVelocity, Scale4(work[k].force, node.inverseMass * h));
    }
}

void AdvancePonytailSegment(S_PONYTAIL_NODE* node, S_VECTOR4* p, float h, float limit) {
    S_VECTOR4 target = Add4(*p, Scale4(node->endVelocity, h));
    const S_VECTOR4 start = Start(*node);
    const float most = node->restLength * limit;
    const S_VECTOR4 d = Sub4(target, start);
    const float length = std::sqrt(Dot3(d, d));
    // The cap is measured from the segment's start, which the chain has already moved. With rest
    // length 10, limit 1.2 and a distance of 15, the offset is scaled by 12 / 15 = 0.8. The capped
    // point goes back through p, so the next segment attaches where this one really ends.
    if (length > most) target = Add4(start, Scale4(d, most / length));
    AimPonytailNode(node, target);
    TwistAndInvert(node, h);
    *p = target;
}

void AdvancePonytailChain(std::uint32_t n, S_PONYTAIL_NODE* nodes, S_VECTOR4* target, bool pinned,
                          float limit, float h) {
    if (n == 0) return;
    for (std::uint32_t k = 0; k + 1 < n; ++k) {
        // The next segment's start still holds the old position of this segment's end. It is moved
        // and written back before that segment is advanced, which keeps the chain joined and makes
        // the root-to-end order necessary. The first start is not written, so the root stays in
        // place in the base frame.
        S_VECTOR4 next = Start(nodes[k + 1]);
        AdvancePonytailSegment(&nodes[k], &next, h, limit);
        SetRow(&nodes[k + 1].frame, 3, next);
    }
    S_PONYTAIL_NODE* last = &nodes[n - 1];
    if (pinned) {
        AimPonytailNode(last, *target);
        TwistAndInvert(last, h);
    } else {
        AdvancePonytailSegment(last, target, h, limit);
    }
}

void OrthonormalizePonytailNodes(std::uint32_t n, S_PONYTAIL_NODE* nodes) {
    for (std::uint32_t k = 0; k < n; ++k) {
        S_MATRIX44& f = nodes[k].frame;
        // The axis keeps its direction and the other rows are fitted to it: y from the old z, then
        // z from the new y. Starting from another row would turn the segment away from its end.
        const S_VECTOR4 x = Unit3(Row(f, 0));
        const S_VECTOR4 y = Unit3(Cross3(Row(f, 2), x));
        const S_VECTOR4 z = Unit3(Cross3(x, y));
        SetRow(&f, 0, x);
        SetRow(&f, 1, y);
        SetRow(&f, 2, z);
        f.m[3][3] = 1.0f;
    }
}

// Byte offsets from the start of the object. The object itself occupies offset 0, which leaves 0
// free to mean an absent array.
struct CPonytailObject::S_LAYOUT {
    std::uint64_t nodes;
    std::uint64_t segmentRest;  // 0: none
    std::uint64_t tip;          // 0: none
    std::uint64_t spheres;
    std::uint64_t fixed;
    std::uint64_t total;
};

// The object and its arrays share one block. The record is kept by pointer and read again after
// construction, for example for the node count, so it must outlive the object.
CPonytailObject* CPonytailObject::Create(S_CLOTH_SET* set, const S_PONYTAIL_RECORD* record,
                                         CModelData* modelData, IModelAttachment* owner,
                                         CModelData* secondModelData) {
    if (set == nullptr || record == nullptr || modelData == nullptr) return nullptr;
    const std::uint32_t* w = record->header;
    const auto* groups = static_cast<const std::uint32_t*>(record->arrays[1]);
    // Every step indexes the nodes' bones in the first skeleton: a record outside it is refused here.
    if (!ValidPonytailNodes(*record, modelData) || (w[3] != 0 && groups == nullptr) ||
        !ValidCollisionGroups(w[3], groups, modelData)) {
        return nullptr;
    }
    const std::uint64_t n = w[2];
    S_LAYOUT layout;
    layout.nodes = Align16(sizeof(CPonytailObject));
    std::uint64_t at = layout.nodes + n * sizeof(S_PONYTAIL_NODE);
    layout.segmentRest = StoresSegmentRest(*record) ? at : 0;
    if (layout.segmentRest != 0) at += (n - 1) * sizeof(S_MATRIX44);
    layout.tip = static_cast<std::int32_t>(w[1]) != -1 ? at : 0;
    if (layout.tip != 0) at += sizeof(S_MATRIX44);
    layout.spheres = at;
    layout.fixed = Align16(at + std::popcount(SphereFlags(*record)) * sizeof(S_PONYTAIL_SPHERE));
    layout.total = layout.fixed + ColliderAreaSize(w[3], groups, modelData);
    // Sizes are summed in 64 bits, so that a large total is refused here before it is narrowed to
    // the allocator's signed 32-bit size.
    if (layout.total > 0x7FFFFFFF) return nullptr;
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    void* block = set->allocator->AllocateAligned(static_cast<std::int32_t>(layout.total), 16, &info);
    if (block == nullptr) return nullptr;
    auto* ponytail = new (block) CPonytailObject(layout, set, record, modelData, owner, secondModelData);
    ponytail->UpdateBoneSetMask();
    return ponytail;
}

CPonytailObject::CPonytailObject(const S_LAYOUT& layout, S_CLOTH_SET* set, const S_PONYTAIL_RECORD* source,
                                 CModelData* modelData, IModelAttachment* owner, CModelData* secondModelData)
    : CClothBaseObject(static_cast<std::uint32_t>(layout.total), static_cast<std::uint32_t>(layout.fixed),
                       set, modelData, owner, source->header[0], secondModelData),
      record(source),
      tipBone(static_cast<std::int32_t>(source->header[1])) {
    const S_PONYTAIL_RECORD& r = *source;
    // Sub-steps per unit of time: a base rate of 30 with a multiplier of 4 gives 120, so one
    // sub-step lasts 1/120.
    rate = Word(r, 12) * static_cast<float>(Byte(r, 13, 0));
    // A rate that is not a positive number runs no sub-step.
    if (!(rate > 0.0f) || !std::isfinite(rate)) rate = 0.0f;
    settleTime = Word(r, 14);
    settleStep = Word(r, 15);
    dragFactor = 30.0f * Word(r, 5);
    friction = Word(r, 11);
    stretchLimit = Word(r, 10);
    turbulenceAmplitude = Word(r, 16);
    turbulenceFrequency = Word(r, 17);
    auto* bytes = reinterpret_cast<std::uint8_t*>(this);
    nodes = reinterpret_cast<S_PONYTAIL_NODE*>(bytes + layout.nodes);
    segmentRest =
        layout.segmentRest != 0 ? reinterpret_cast<S_MATRIX44*>(bytes + layout.segmentRest) : nullptr;
    // Null exactly when the tip bone is -1, so a check of Pinned() is enough before reading it.
    tip = layout.tip != 0 ? reinterpret_cast<S_MATRIX44*>(bytes + layout.tip) : nullptr;
    spheres = reinterpret_cast<S_PONYTAIL_SPHERE*>(bytes + layout.spheres);
    SetCollisionGroups(r.header[3], static_cast<const std::uint32_t*>(r.arrays[1]));
    BuildPonytailNodes(nodes, r, dragFactor, modelData);
    const std::uint32_t n = NodeCount();
    if (segmentRest != nullptr) {
        // Same form as rootRestInverse below, with the parent's rest frame multiplied in. It must
        // be taken now, while the nodes still stand in the pose they were built in.
        for (std::uint32_t i = 0; i + 1 < n; ++i)
            segmentRest[i] = MultiplyMatrix(nodes[i + 1].inverseFrame, nodes[i].frame);
    }
    gravity = {0.0f, -980.0f * Word(r, 4), 0.0f, 0.0f};

    const std::uint32_t flagsOfSpheres = SphereFlags(r);
    if (flagsOfSpheres != 0) {
        const S_PONYTAIL_NODE& root = nodes[0];
        const float length = root.restLength;
        const float mu = root.inverseMass;
        const float k = 4900.0f * Word(r, 6) / (mu * length);
        // Critical damping for a mass of 1 / mu would be 2 x sqrt(k / mu); this is a quarter of
        // it, so the end may still bounce a little. For k = 100 and mu = 1 it gives 5 against 20.
        const float c = std::sqrt(k / (4.0f * mu));
        const S_VECTOR4 o = Start(root);
        const S_VECTOR4 y = Scale4(Row(root.frame, 1), length);
        const S_VECTOR4 z = Scale4(Row(root.frame, 2), length);
        // The order follows the flag bits: +y, -y, -z, +z. The z pair runs the other way round
        // from the y pair.
        const S_VECTOR4 centres[4] = {Add4(o, y), Sub4(o, y), Sub4(o, z), Add4(o, z)};
        for (int bit = 0; bit < 4; ++bit) {
            if ((flagsOfSpheres & (1u << bit)) == 0) continue;
            // Only the chosen spheres are stored, without gaps, which fills exactly the room
            // Create counted from the same bits.
            spheres[sphereCount++] = {centres[bit], 0, k, c, length * kSphereRadiusFactor};
        }
    }
    InvertRigidMatrix(&rootRestInverse, &nodes[0].frame);

    if (tip != nullptr) {
        const S_PONYTAIL_NODE& last = nodes[n - 1];
        S_MATRIX44 t = last.frame;
        // Carries the last segment's frame from the base bone's space through the bind pose into
        // the tip bone's space, so that it can later follow that bone. When both are the same
        // bone, it is already in the right space.
        if (tipBone != static_cast<std::int32_t>(baseBone)) {
            S_MATRIX44 base = kIdentity;
            S_MATRIX44 tipBind = kIdentity;
            if (owner != nullptr) {
                owner->GetBindMatrix(baseBone, &base);
                owner->GetBindMatrix(static_cast<std::uint32_t>(tipBone), &tipBind);
            }
            S_MATRIX44 inverseTip = kIdentity;
            InvertAffineMatrix(&inverseTip, &tipBind);
            t = MultiplyMatrix(MultiplyMatrix(t, base), inverseTip);
        }
        // Moves the origin from the segment's start to its end, the point that gets pinned.
        SetRow(&t, 3, Add4(Row(t, 3), Scale4(Row(t, 0), last.restLength)));
        *tip = t;
    }
    // Reserved for the full collider capacity, so changing the number of colliders within it asks
    // for no more room.
    ReserveArena(ArenaBytes(colliderCapacity));
}

std::uint32_t CPonytailObject::NodeCount() const {
    return record->header[2];
}

std::uint64_t CPonytailObject::ArenaBytes(std::uint32_t colliders) const {
    const std::uint64_t n = NodeCount();
    const std::uint64_t shapes =
        S_CLOTH_ARENA::FrameBytes(std::uint64_t{colliders} * sizeof(S_CLOTH_COLLISION_SHAPE));
    const std::uint64_t rows = S_CLOTH_ARENA::FrameBytes(n * sizeof(S_TRIDIAGONAL_ROW));
    const std::uint64_t contacts = S_CLOTH_ARENA::FrameBytes(n * sizeof(S_CLOTH_CONTACT));
    const std::uint64_t work = S_CLOTH_ARENA::FrameBytes(n * sizeof(S_PONYTAIL_WORK));
    const std::uint64_t directions = S_CLOTH_ARENA::FrameBytes(n * sizeof(S_VECTOR4));
    // A sub-step with colliders; one without; the pinned rebuild's projection.
    return std::max({shapes + contacts + rows, work + rows, rows + directions, shapes + contacts});
}

void CPonytailObject::UpdateBoneSetMask() {
    CClothBaseObject::UpdateBoneSetMask();
    if (Pinned()) ExcludeMissingBone(static_cast<std::uint32_t>(tipBone));
    for (std::uint32_t k = 0; k < NodeCount(); ++k)
        ExcludeMissingBone(static_cast<std::uint32_t>(NodeBone(*record, k)));
}

// A given pose takes precedence over the owner, so a deferred step reads only what was captured. A
// bone absent from the pose, or no pose and no owner, leaves the identity.
S_MATRIX44 CPonytailObject::TipBoneMatrix(const S_CLOTH_POSE* from) const {
    S_MATRIX44 world = kIdentity;
    const auto bone = static_cast<std::uint32_t>(tipBone);
    if (from != nullptr) {
        const S_MATRIX44* matrix = from->FindBone(bone);
        CopyAffine(&world, matrix != nullptr ? matrix : &kIdentity);
    } else if (owner != nullptr) {
        owner->GetMatrix(bone, &world);
    }
    return world;
}

S_VECTOR4 CPonytailObject::TipTarget(const S_CLOTH_POSE* from) const {
    // From tip bone space to world, then into the base frame. The callers bring the base up to
    // date beforehand; with an old inverse base matrix the target would lag behind the bone. Needs
    // a pinned chain, since tip is null otherwise.
    return TransformVector4(TransformVector4(Row(*tip, 3), TipBoneMatrix(from)), inverseBaseMatrix);
}

void CPonytailObject::UpdateTip(const S_CLOTH_POSE* from, float dt) {
    const S_VECTOR4 q = TipTarget(from);
    S_PONYTAIL_NODE* last = &nodes[NodeCount() - 1];
    if (!(dt > 0.0f)) {
        AimPonytailNode(last, q);
        InvertRigidMatrix(&last->inverseFrame, &last->frame);
        return;
    }
    const S_VECTOR4 before = last->endVelocity;
    // The old end must be read before the node is aimed at the new target, or the velocity below
    // would lose the distance moved.
    const S_VECTOR4 e = EndAt(*last, last->currentLength);
    AimPonytailNode(last, q);
    InvertRigidMatrix(&last->inverseFrame, &last->frame);
    // The speed that covers the tip's move in the given time: a distance of 2 over 0.5 gives 4.
    last->endVelocity = Scale4(Sub4(q, e), 1.0f / dt);
    // The change of end velocity over time. Its squared length is compared below, so the limit is
    // a squared acceleration.
    const S_VECTOR4 a = Scale4(Sub4(before, last->endVelocity), 1.0f / dt);
    // A tip that jerks too hard rebuilds the chain at the next step.
    if ((flags & kHardLimit) != 0 && Dot3(a, a) > hardLinearLimit) flags |= kResetRequested;
}

void CPonytailObject::Rebuild(const S_CLOTH_POSE* from, bool snapped) {
    ResetBase(from);
    const std::uint32_t n = NodeCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        S_MATRIX44 bind = kIdentity;
        PonytailBindMatrix(modelData, nodes[i].boneId, &bind);
        // Each bind matrix is relative to the segment before it, so that segment's frame must be
        // rebuilt first. The first one is relative to the base.
        ResetPonytailNode(&nodes[i], i == 0 ? bind : MultiplyMatrix(bind, nodes[i - 1].frame));
    }
    S_CLOTH_ARENA* arena = set->arena;
    if (colliderCount != 0) {
        auto* shapes = static_cast<S_CLOTH_COLLISION_SHAPE*>(
            arena->PushFrame(colliderCount * sizeof(S_CLOTH_COLLISION_SHAPE)));
        PrepareColliders(colliderCount, shapes, 1, 1.0f, from);
        PonytailCollideDiscrete(n, nodes, colliderCount, shapes, Pinned());
        arena->PopFrame();
    }
    if (Pinned()) {
        S_VECTOR4 q = TipTarget(from);
        S_PONYTAIL_NODE* last = &nodes[n - 1];
        AimPonytailNode(last, q);
        InvertRigidMatrix(&last->inverseFrame, &last->frame);
        auto* rows = static_cast<S_TRIDIAGONAL_ROW*>(arena->PushFrame(n * sizeof(S_TRIDIAGONAL_ROW)));
        auto* directions = static_cast<S_VECTOR4*>(arena->PushFrame(n * sizeof(S_VECTOR4)));
        // With a step of 1, velocity and displacement are the same number. The projection and the
        // collision below shape the end velocities as plain moves, AdvancePonytailChain applies
        // them with the same step, and they are then cleared so they do not carry on as real
        // motion.
        PonytailProjectLengths(n, nodes, rows, true, directions, 1.0f);
        arena->PopFrame();
        arena->PopFrame();
        if (colliderCount != 0) {
            auto* shapes = static_cast<S_CLOTH_COLLISION_SHAPE*>(
                arena->PushFrame(colliderCount * sizeof(S_CLOTH_COLLISION_SHAPE)));
            auto* contacts = static_cast<S_CLOTH_CONTACT*>(arena->PushFrame(n * sizeof(S_CLOTH_CONTACT)));
            PrepareColliders(colliderCount, shapes, 1, 1.0f, from);
            PonytailCollideContinuous(n, nodes, colliderCount, contacts, shapes, 1.0f, friction, &q, true);
            arena->PopFrame();
            arena->PopFrame();
        }
        AdvancePonytailChain(n, nodes, &q, true, stretchLimit, 1.0f);
        for (std::uint32_t i = 0; i + 1 < n; ++i) nodes[i].endVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    float duration = settleTime;
    // Only a rebuild after a snap is scaled; a negative scale leaves the settle time as it is.
    if (snapped && settleTimeScale >= 0.0f) duration *= settleTimeScale;
    if (duration > 0.0f && settleStep >= kMinSettleStep) {
        float settled = 0.0f;
        // A duration of 1 with a step of 0.25 gives 4 runs. The count limit also ends the loop
        // when the duration is huge or infinite.
        for (std::uint32_t k = 0; k < kMaxSettleSteps && settled < duration; ++k) {
            Simulate(settleStep, from, true);
            settled += settleStep;
        }
    }
    flags |= kVelocitiesInvalid;
}

void CPonytailObject::Simulate(float dt, const S_CLOTH_POSE* from, bool settling) {
    S_CLOTH_FRAME frame;
    bool snapped = false;
    if (!ComputeFrame(dt, 1.0f / dt, &frame, from, &snapped)) {
        if (!settling) Rebuild(from, snapped);
        return;
    }
    if (!(rate > 0.0f)) {
        timeAccumulator = 0.0f;
        return;
    }
    const float owed = timeAccumulator + dt;
    // Rounds to the nearest whole sub-step, so the remainder may be negative. At rate 60, a frame
    // of 0.03 owes 1.8 sub-steps, runs 2 and carries about -0.0033 into the next frame.
    const float due = std::floor(rate * owed + 0.5f);
    const float h = 1.0f / rate;
    const auto m = static_cast<std::uint32_t>(std::clamp(due, 0.0f, kMaxSubSteps));
    timeAccumulator = due > kMaxSubSteps ? 0.0f : owed - static_cast<float>(m) * h;
    if (m == 0) return;
    const std::uint32_t n = NodeCount();
    const bool pinned = Pinned();
    // The tip's motion is spread over the time the sub-steps cover, not over dt. A tip on the base
    // bone stands still in the base frame and needs no update.
    if (pinned && tipBone != static_cast<std::int32_t>(baseBone)) UpdateTip(from, static_cast<float>(m) * h);

    S_CLOTH_ARENA* arena = set->arena;
    const bool colliding = HasActiveColliders();
    S_CLOTH_COLLISION_SHAPE* shapes = nullptr;
    S_PONYTAIL_WORK* work;
    if (colliding) {
        shapes = static_cast<S_CLOTH_COLLISION_SHAPE*>(
            arena->PushFrame(colliderCount * sizeof(S_CLOTH_COLLISION_SHAPE)));
        work = static_cast<S_PONYTAIL_WORK*>(
            arena->PushFrame(n * std::max(sizeof(S_CLOTH_CONTACT), sizeof(S_PONYTAIL_WORK))));
        PrepareColliders(colliderCount, shapes, m, static_cast<float>(m) * h, from);
    } else {
        work = static_cast<S_PONYTAIL_WORK*>(arena->PushFrame(n * sizeof(S_PONYTAIL_WORK)));
    }
    // The work block serves as the projection's directions and, after the integration, as the contacts.
    auto* directions = reinterpret_cast<S_VECTOR4*>(work);
    auto* contacts = reinterpret_cast<S_CLOTH_CONTACT*>(work);
    S_PONYTAIL_NODE& last = nodes[n - 1];
    // Read after UpdateTip, so a pinned chain gets the tip's new position here. For a free chain
    // the sub-steps carry this point along with the end.
    S_VECTOR4 e = EndAt(last, last.currentLength);
    S_MATRIX44 lt = kIdentity;
    if (pinned) {
        S_MATRIX44 world;
        if (from != nullptr) {
            world = MultiplyMatrix(*tip, TipBoneMatrix(from));
        } else if (owner != nullptr) {
            owner->MultiplyMatrix(static_cast<std::uint32_t>(tipBone), &world, tip);
        } else {
            world = *tip;
        }
        // The tip's frame seen from the base frame. It is worked out once and stays the same for
        // all sub-steps of this call.
        lt = MultiplyMatrix(world, inverseBaseMatrix);
    }
    auto* rows = static_cast<S_TRIDIAGONAL_ROW*>(arena->PushFrame(n * sizeof(S_TRIDIAGONAL_ROW)));
    for (std::uint32_t step = 0; step < m; ++step) {
        bool stretched = false;
        for (std::uint32_t k = 0; k < n && !stretched; ++k)
            stretched = nodes[k].currentLength > nodes[k].restLength * stretchLimit;
        if (stretched) {
            // No forces act: this sub-step only pulls the lengths back.
            for (std::uint32_t k = 0; k < n; ++k) {
                if (pinned) nodes[k].endVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
                nodes[k].twistRate = 0.0f;
            }
            if (pinned) {
                PonytailProjectLengths(n, nodes, rows, true, directions, h);
            } else {
                PonytailRestoreLengths(n, nodes, e, h);
            }
        } else {
            // Time for the wind noise passes only in sub-steps where forces act, so the gusts
            // pause while a stretched chain is pulled back.
            simulatedTime += h;
            ComputePonytailForces(n, work, frame, nodes, dragFactor, turbulenceAmplitude, turbulenceFrequency,
                                  baseMatrix, simulatedTime);
            ApplyPonytailLimitSpheres(work, sphereCount, spheres, nodes);
            PonytailJointTorques(n, work, nodes, rootRestInverse, segmentRest, h);
            if (pinned) PonytailTipTorque(n, work, nodes, lt, h);
            IntegratePonytailVelocities(n, work, nodes, pinned, h);
            // The directions overwrite the work block, so this must come after the integration has
            // used up the forces.
            PonytailProjectLengths(n, nodes, rows, pinned, directions, h);
        }
        // Runs before the chain moves, so that contacts can correct the velocities about to be
        // applied.
        if (colliding)
            PonytailCollideContinuous(n, nodes, colliderCount, contacts, shapes, h, friction, &e, pinned);
        AdvancePonytailChain(n, nodes, &e, pinned, stretchLimit, h);
        PonytailProjectVelocities(n, nodes, rows, pinned);
        // Carries the base motion forward within the frame. Drag depends on velocity minus wind,
        // so taking acceleration x h from the wind acts like the base gaining that speed. With an
        // angular acceleration of 4 and h 0.25, each sub-step adds 1 to the angular velocity.
        frame.externalForce = Sub4(frame.externalForce, Scale4(frame.acceleration, h));
        frame.angularVelocity = Add4(frame.angularVelocity, Scale4(frame.angularAcceleration, h));
    }
    arena->PopFrame();
    // Once per call is enough here: it removes the rounding drift of all the sub-steps before the
    // frames go to the bones.
    OrthonormalizePonytailNodes(n, nodes);
    arena->PopFrame();
    if (colliding) arena->PopFrame();
}

void CPonytailObject::Step(float dt, const S_CLOTH_POSE* from) {
    // Also catches NaN and infinity, and keeps the 1 / dt in Simulate finite for ordinary frame
    // times.
    if (!(dt > 0.0f) || !std::isfinite(dt)) {
        UpdateBaseMotion(dt, from);
        // A frame that does not advance aims the end at the tip without giving it a velocity.
        if (Pinned() && tipBone != static_cast<std::int32_t>(baseBone)) UpdateTip(from, 0.0f);
        return;
    }
    // Without the arena room a step needs (its reservation failed), the chain only follows its bone.
    if (set->arena == nullptr || set->arena->Free() < ArenaBytes(colliderCount)) {
        UpdateBaseMotion(dt, from);
        return;
    }
    // A rebuild takes the place of this frame's simulation, so dt is not added to the accumulated
    // time on this path.
    if ((flags & kResetRequested) != 0) {
        Rebuild(from, false);
    } else {
        Simulate(dt, from, false);
    }
}

void CPonytailObject::WriteAll(const S_CLOTH_POSE& bones) const {
    for (std::uint32_t k = 0; k < NodeCount(); ++k)
        WriteBone(bones, static_cast<std::uint32_t>(nodes[k].boneId), nodes[k].frame);
}

void CPonytailObject::WriteBones(const S_MODEL_OBJECT* modelObjectRecord) {
    S_CLOTH_POSE bones = {};
    bones.TakeBoneSets(modelObjectRecord);
    WriteAll(bones);
}

void CPonytailObject::StepDeferred(float dt) {
    const S_CLOTH_POSE* from = TakePose();
    Step(dt, from);
    WriteAll(*from);
}

void CPonytailObject::Reset() {
    ResetFrame(nullptr);
    // Frames and current lengths are not touched by this loop, so a chain stretched at this moment
    // stays so until later sub-steps pull it back.
    for (std::uint32_t k = 0; k < NodeCount(); ++k) {
        nodes[k].endVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
        nodes[k].twistRate = 0.0f;
    }
}

}  // namespace zuno
