/*
 * Builds a ponytail's chain of rigid segments from its record and the skeleton's bind pose, then
 * supplies the parts of a sub-step: joint torques, length and velocity corrections, and collision.
 * They share one node array ordered from root to tip, where row 0 of a frame is the segment's
 * axis, row 3 its start, and endVelocity belongs to its far end. Torques only add to the work
 * records, the corrections rewrite end velocities, and the collision passes also move positions.
 * Turning forces into velocities and advancing the frames by them is left to the caller.
 */
#include "engine/scene/ponytail_node.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "math/matrix_math.h"
#include "engine/scene/cloth_chain.h"
#include "engine/scene/cloth_collision.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/ponytail_node_local.h"

namespace zuno {

namespace {

namespace mf = model_format;
using namespace ponytail;

constexpr float kPi = 3.1415927f;
// The chain solvers compare this with squared lengths, where it means a length of 0.001;
// AimPonytailNode uses it as a plain length.
constexpr float kDegenerate = 1e-6f;

// A zero or negative step gives 0, so corrections divided by the step vanish instead of becoming
// infinite.
float InverseStep(float h) {
    return h > 0.0f ? 1.0f / h : 0.0f;
}

// Copies the bytes because a descriptor field need not be aligned for T; the caller keeps the
// offset inside the descriptor.
template <typename T>
T ReadAt(const std::uint8_t* bytes, std::uint32_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// The model data's first bone set (the first list-0 mesh group), with its skeleton and bone records.
const S_MESH_GROUP* FirstBoneSet(const CModelData* modelData) {
    if (modelData == nullptr || modelData->meshGroups == nullptr) return nullptr;
    const S_MESH_GROUP* set = modelData->meshGroups->ListGroup(0, 0);
    if (set == nullptr || set->skeleton == nullptr || set->bones == nullptr) return nullptr;
    return set;
}

// The local index of the descriptor's bone in the first skeleton, or -1.
std::int32_t LocalBone(const S_MESH_GROUP& set, std::int32_t bone) {
    // Rejected before the cast, which would turn -1 into a huge unsigned index.
    if (bone < 0) return -1;
    const std::int32_t local = set.skeleton->MapBone(static_cast<std::uint32_t>(bone));
    return local < set.skeleton->boneCount ? local : -1;
}

// The rows of the chain's constraint system over the directions dir(k); the right-hand sides are the
// caller's. The root is fixed, and a pinned end is left out of the last diagonal.
template <typename Direction>
void FillChainRows(std::uint32_t n, const S_PONYTAIL_NODE* nodes, S_TRIDIAGONAL_ROW* rows, bool pinned,
                   const Direction& dir) {
    for (std::uint32_t k = 0; k < n; ++k) {
        S_TRIDIAGONAL_ROW& row = rows[k];
        // Unknown k is the impulse along segment k, which pulls its two ends together. The
        // diagonal sums the inverse masses of both ends, and neighbours couple through the point
        // they share, weighted by the cosine between their directions. A straight free chain of
        // three nodes with inverse mass 1 has diagonals 1, 2, 2 and -1 beside them.
        row.a = k == 0 ? 0.0f : -Dot3(dir(k - 1), dir(k)) * nodes[k - 1].inverseMass;
        row.b = (k == 0 ? 0.0f : nodes[k - 1].inverseMass) + nodes[k].inverseMass;
        row.c = k + 1 < n ? -Dot3(dir(k), dir(k + 1)) * nodes[k].inverseMass : 0.0f;
    }
    // Reads node n - 2, so a pinned chain needs at least two nodes; both callers handle a single
    // node before they get here.
    if (pinned) rows[n - 1].b = nodes[n - 2].inverseMass;
}

// Applies the solved impulses, which the solver leaves in d. Each inner point is pulled outward by
// the next segment and back by its own, so dir must be the same directions the rows were filled
// with. The last point has only its own segment, and when pinned it is left untouched.
template <typename Direction>
void ApplyChainImpulses(std::uint32_t n, S_PONYTAIL_NODE* nodes, const S_TRIDIAGONAL_ROW* rows, bool pinned,
                        const Direction& dir) {
    for (std::uint32_t k = 0; k + 1 < n; ++k) {
        const S_VECTOR4 change = Sub4(Scale4(dir(k + 1), rows[k + 1].d), Scale4(dir(k), rows[k].d));
        nodes[k].endVelocity = Add4(nodes[k].endVelocity, Scale4(change, nodes[k].inverseMass));
    }
    if (!pinned) {
        S_PONYTAIL_NODE& last = nodes[n - 1];
        last.endVelocity = Sub4(last.endVelocity, Scale4(dir(n - 1), last.inverseMass * rows[n - 1].d));
    }
}

// AimPonytailNode leaves the inverse frame stale, so a turn that is followed by more use of the
// node goes through here.
void AimAndInvert(S_PONYTAIL_NODE* node, const S_VECTOR4& q) {
    AimPonytailNode(node, q);
    InvertRigidMatrix(&node->inverseFrame, &node->frame);
}

}  // namespace

bool PonytailBindMatrix(const CModelData* modelData, std::int32_t bone, S_MATRIX44* out) {
    const S_MESH_GROUP* set = FirstBoneSet(modelData);
    if (set == nullptr) return false;
    const std::int32_t local = LocalBone(*set, bone);
    if (local < 0) return false;
    const S_SKELETON_BONE& record = set->bones[local];
    // The record's scale counts only when the skeleton says it has scales; otherwise the bind
    // matrix gets unit scale.
    const S_VECTOR4 scale = set->skeleton->HasScale()
                                ? S_VECTOR4{record.scale[0], record.scale[1], record.scale[2], 1.0f}
                                : S_VECTOR4{1.0f, 1.0f, 1.0f, 1.0f};
    MakeMatrixFromScaleQuatTranslation(out, &scale, &record.rotation, &record.translation);
    return true;
}

// Goes through every descriptor before BuildPonytailNodes writes anything. A count of zero is
// refused too, which keeps the averages there from dividing by zero.
bool ValidPonytailNodes(const S_PONYTAIL_RECORD& record, const CModelData* modelData) {
    const std::uint32_t n = record.header[2];
    const auto* bytes = static_cast<const std::uint8_t*>(record.arrays[0]);
    const S_MESH_GROUP* set = FirstBoneSet(modelData);
    if (n == 0 || bytes == nullptr || set == nullptr) return false;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t* e = bytes + std::size_t{k} * mf::kPonytailNodeBytes;
        if (LocalBone(*set, ReadAt<std::int32_t>(e, mf::kPonytailNodeBone)) < 0) return false;
    }
    return true;
}

bool BuildPonytailNodes(S_PONYTAIL_NODE* nodes, const S_PONYTAIL_RECORD& record, float dragFactor,
                        const CModelData* modelData) {
    if (!ValidPonytailNodes(record, modelData)) return false;
    const std::uint32_t n = record.header[2];
    const auto* bytes = static_cast<const std::uint8_t*>(record.arrays[0]);

    float sumA = 0.0f;
    float sumB = 0.0f;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t* e = bytes + std::size_t{k} * mf::kPonytailNodeBytes;
        sumA += ReadAt<float>(e, mf::kPonytailNodeHalfAxisA);
        sumB += ReadAt<float>(e, mf::kPonytailNodeHalfAxisB);
    }
    // No half axis may fall below half the chain's mean, and the mean counts as at least 1. Half
    // axes 6, 3 and 0 average 3, so the last becomes 1.5; a chain of 0.2 throughout gets 0.5. This
    // keeps the section area above zero, since inverse mass and inertia divide by it.
    const float floorA = std::max(sumA / static_cast<float>(n), 1.0f) / 2.0f;
    const float floorB = std::max(sumB / static_cast<float>(n), 1.0f) / 2.0f;
    // These header words hold the bits of floats, so they are reinterpreted, not converted.
    const float twistModulus = std::bit_cast<float>(record.header[7]);
    const float bendModulusY = std::bit_cast<float>(record.header[8]);
    const float bendModulusZ = std::bit_cast<float>(record.header[9]);

    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t* e = bytes + std::size_t{k} * mf::kPonytailNodeBytes;
        S_PONYTAIL_NODE& node = nodes[k];
        node.boneId = ReadAt<std::int32_t>(e, mf::kPonytailNodeBone);
        S_MATRIX44 b;
        // The result can be ignored because the validation above has already found every bone.
        PonytailBindMatrix(modelData, node.boneId, &b);
        // The bind matrix is relative to the parent, so it is multiplied by the parent's finished
        // frame; nodes must therefore be built from the root outward.
        node.frame = k == 0 ? b : MultiplyMatrix(b, nodes[k - 1].frame);
        InvertRigidMatrix(&node.inverseFrame, &node.frame);
        node.endVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
        node.restLength = ReadAt<float>(e, mf::kPonytailNodeRestLength);
        node.currentLength = node.restLength;
        const float a = std::max(ReadAt<float>(e, mf::kPonytailNodeHalfAxisA), floorA);
        const float c = std::max(ReadAt<float>(e, mf::kPonytailNodeHalfAxisB), floorB);
        node.halfAxisA = a;
        node.halfAxisB = c;
        // The mass is the area of the ellipse and the twist inertia its polar moment, pi a c (a^2
        // + c^2) / 4. Half axes 2 and 1 give an area of 6.28 and a moment of 7.85, hence inverses
        // of 0.159 and 0.127.
        node.inverseMass = 1.0f / (kPi * a * c);
        node.inverseTwistInertia = 4.0f / ((a * a + c * c) * kPi * a * c);
        node.twistRate = 0.0f;

        // The joint's section: the segment's own at the root, the harmonic mean of the two segments inside.
        const float area = k == 0 ? 1.0f / node.inverseMass : 2.0f / (nodes[k - 1].inverseMass + node.inverseMass);
        // The harmonic mean leans towards the thinner segment: sections of 2 and 6 give 3, not 4.
        const float polar = k == 0 ? 1.0f / node.inverseTwistInertia
                                   : 2.0f / (nodes[k - 1].inverseTwistInertia + node.inverseTwistInertia);
        node.jointStiffness = {twistModulus * polar * 98.0f, bendModulusY * area * 98.0f,
                               bendModulusZ * area * 98.0f, 1.0f};
        // Every joint's damping is scaled from the root joint's stiffness.
        const S_VECTOR4& k0 = nodes[0].jointStiffness;
        // With the section as mass this is the critical damping formula 2 sqrt(mass * stiffness):
        // a section of 4 and a stiffness of 100 give 40. For the root, k0 is the stiffness stored
        // just above, so that assignment must come first.
        node.jointDamping = {static_cast<float>(std::sqrt(4.0 * polar * k0.x)),
                             static_cast<float>(std::sqrt(4.0 * area * k0.y)),
                             static_cast<float>(std::sqrt(4.0 * area * k0.z)), 1.0f};
        float fx = node.jointDamping.x * node.inverseTwistInertia;
        float fy = node.jointDamping.y * node.inverseMass;
        float fz = node.jointDamping.z * node.inverseMass;
        // Keeps the larger damping rate of this segment and its parent. Doubled, it goes into the
        // divisor 1 + factor * h of PonytailJointTorque: a factor of 20 at a step of 0.05 halves
        // the damping term, which limits the damping force on long steps.
        if (k > 0) {
            const S_PONYTAIL_NODE& parent = nodes[k - 1];
            fx = std::max(fx, parent.jointDamping.x * parent.inverseTwistInertia);
            fy = std::max(fy, parent.jointDamping.y * parent.inverseMass);
            fz = std::max(fz, parent.jointDamping.z * parent.inverseMass);
        }
        node.dampingFactors[0] = 2.0f * fx;
        node.dampingFactors[1] = 2.0f * fy;
        node.dampingFactors[2] = 2.0f * fz;
        // The sum of squares cancels against the inertia, leaving 4 * dragFactor / (pi a c), so
        // thin segments lose their twist rate faster. Half axes 2 and 1 give about 0.64 *
        // dragFactor.
        node.twistRateFactor = (a * a + c * c) * dragFactor * node.inverseTwistInertia;
    }
    return true;
}

float PonytailJointTorque(const S_PONYTAIL_NODE& node, S_VECTOR4* out, const S_MATRIX44& r, const S_VECTOR4& v,
                          float s, float h) {
    S_VECTOR4 rho;
    RotationVectorFromMatrix(&rho, &r);
    // The cross product turns the end's velocity into a bend rate. It is perpendicular to the
    // axis, so in the node's frame its x part vanishes and the twist damping comes from s.
    const S_VECTOR4 kappa = TransformDirection(Cross3(Axis(node), v), node.inverseFrame);
    const S_VECTOR4& k = node.jointStiffness;
    const S_VECTOR4& d = node.jointDamping;
    const float* phi = node.dampingFactors;
    const float tx = k.x * rho.x + d.x * (kappa.x + s) / (1.0f + phi[0] * h);
    const float ty = k.y * rho.y + d.y * kappa.y / (1.0f + phi[1] * h);
    const float tz = k.z * rho.z + d.z * kappa.z / (1.0f + phi[2] * h);
    // Only the y and z axes are combined, so the bend torque is perpendicular to the segment and
    // can be applied as forces at its ends.
    const S_VECTOR4 y = Row(node.frame, 1);
    const S_VECTOR4 z = Row(node.frame, 2);
    *out = {ty * y.x + tz * z.x, ty * y.y + tz * z.y, ty * y.z + tz * z.z, 0.0f};
    return tx;
}

void PonytailJointTorques(std::uint32_t n, S_PONYTAIL_WORK* work, const S_PONYTAIL_NODE* nodes,
                          const S_MATRIX44& rootRestInverse, const S_MATRIX44* segmentRest, float h) {
    if (n == 0) return;
    // The base does not move: the root joint turns node 0 alone, with twice the torque.
    S_VECTOR4 tau;
    const S_PONYTAIL_NODE& root = nodes[0];
    const float rootTwist = PonytailJointTorque(root, &tau, MultiplyMatrix(root.frame, rootRestInverse),
                                                root.endVelocity, root.twistRate, h);
    work[0].twistTorque -= 2.0f * rootTwist;
    // Torque crossed with the unit axis is the force that makes this torque over an arm of 1.
    // Subtracting it at the segment's end turns the segment back towards rest.
    const S_VECTOR4 rootForce = Cross3(tau, Axis(root));
    work[0].force.x -= 2.0f * rootForce.x;
    work[0].force.y -= 2.0f * rootForce.y;
    work[0].force.z -= 2.0f * rootForce.z;

    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        const S_PONYTAIL_NODE& parent = nodes[i];
        const S_PONYTAIL_NODE& child = nodes[i + 1];
        // Without rest matrices a joint is at rest when child and parent frames have the same
        // orientation; with them, the rest turn is taken out first.
        const S_MATRIX44 relative =
            segmentRest != nullptr ? MultiplyMatrix(MultiplyMatrix(child.frame, segmentRest[i]), parent.inverseFrame)
                                   : MultiplyMatrix(child.frame, parent.inverseFrame);
        const float twist = PonytailJointTorque(child, &tau, relative, Sub4(child.endVelocity, parent.endVelocity),
                                                child.twistRate - parent.twistRate, h);
        // Each bend is a pair of opposite forces at a segment's two ends: the child turns against tau, the
        // parent with it.
        const S_VECTOR4 f = Cross3(tau, Axis(child));
        const S_VECTOR4 g = Cross3(tau, Axis(parent));
        work[i + 1].twistTorque -= twist;
        work[i + 1].force = Sub4(work[i + 1].force, f);
        work[i].twistTorque += twist;
        work[i].force = Add4(work[i].force, Add4(f, g));
        // The other end of the first segment is the fixed base, so for i = 0 this force has no
        // node to act on. For later joints the three forces add up to zero.
        if (i >= 1) work[i - 1].force = Sub4(work[i - 1].force, g);
    }
}

void PonytailProjectLengths(std::uint32_t n, S_PONYTAIL_NODE* nodes, S_TRIDIAGONAL_ROW* rows, bool pinned,
                            S_VECTOR4* directions, float h) {
    if (n == 0) return;
    const float inv = InverseStep(h);
    if (n == 1) {
        // With its start on the base and its end pinned, a single segment has nothing left to
        // correct.
        if (pinned) return;
        S_PONYTAIL_NODE& node = nodes[0];
        const S_VECTOR4 d = Add4(Scale4(Axis(node), node.currentLength), Scale4(node.endVelocity, h));
        const float d2 = Dot3(d, d);
        // The correction rescales the predicted segment to its rest length. A prediction shorter
        // than 0.001 has no usable direction, so the current axis stands in for it.
        if (d2 >= kDegenerate) {
            const float length = std::sqrt(d2);
            node.endVelocity = Add4(node.endVelocity, Scale4(d, (node.restLength - length) * inv / length));
        } else {
            node.endVelocity = Add4(node.endVelocity, Scale4(Axis(node), node.currentLength * inv));
        }
        return;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const S_PONYTAIL_NODE& node = nodes[k];
        const S_VECTOR4 previous = k == 0 ? S_VECTOR4{0.0f, 0.0f, 0.0f, 0.0f} : nodes[k - 1].endVelocity;
        // The segment as it would be after the step: its present vector plus the relative motion
        // of its two ends. The base is at rest, so the root uses a zero velocity for its start.
        const S_VECTOR4 d =
            Add4(Scale4(Axis(node), node.currentLength), Scale4(Sub4(node.endVelocity, previous), h));
        const float d2 = Dot3(d, d);
        float length = node.currentLength;
        directions[k] = Axis(node);
        if (d2 >= kDegenerate) {
            length = std::sqrt(d2);
            directions[k] = Scale4(d, 1.0f / length);
        }
        // The stretching speed to remove. A rest length of 10 predicted to become 10.5 in a step
        // of 0.05 gives 10 units per second; a predicted shortening gives a negative value and
        // pushes the ends apart.
        rows[k].d = (length - node.restLength) * inv;
    }
    const auto dir = [directions](std::uint32_t k) { return directions[k]; };
    FillChainRows(n, nodes, rows, pinned, dir);
    // When the solver fails, the end velocities stay as they were, since rows alone have been
    // changed so far.
    if (!SolveTridiagonal(rows, n)) return;
    ApplyChainImpulses(n, nodes, rows, pinned, dir);
}

// Walks from the root with q as the corrected end of the previous segment. Positions are only
// read, and end velocities are replaced rather than added to, so earlier velocity corrections are
// lost.
void PonytailRestoreLengths(std::uint32_t n, S_PONYTAIL_NODE* nodes, const S_VECTOR4& endPoint, float h) {
    if (n == 0) return;
    const float inv = InverseStep(h);
    S_PONYTAIL_NODE& root = nodes[0];
    root.endVelocity = Scale4(Axis(root), (root.restLength - root.currentLength) * inv);
    S_VECTOR4 q = Add4(Start(root), Scale4(Axis(root), root.restLength));
    for (std::uint32_t k = 1; k < n; ++k) {
        S_PONYTAIL_NODE& node = nodes[k];
        const S_VECTOR4 p = k + 1 < n ? Start(nodes[k + 1]) : endPoint;
        const S_VECTOR4 d = Sub4(p, q);
        const float d2 = Dot3(d, d);
        // Places the end on the line from q to its present position, at the rest length. Starting
        // from q rather than from the segment's old start is what passes the correction down the
        // chain.
        const S_VECTOR4 next = d2 > kDegenerate ? Add4(q, Scale4(d, node.restLength / std::sqrt(d2)))
                                                : Add4(q, Scale4(Axis(node), node.restLength));
        // The velocity that carries the end from p to its new place in one step: from 12 to 10 at
        // a step of 0.05 it is -40.
        node.endVelocity = Scale4(Sub4(next, p), inv);
        q = next;
    }
}

void PonytailProjectVelocities(std::uint32_t n, S_PONYTAIL_NODE* nodes, S_TRIDIAGONAL_ROW* rows, bool pinned) {
    if (n == 0) return;
    if (n == 1) {
        if (pinned) return;
        S_PONYTAIL_NODE& node = nodes[0];
        const float s = Dot3(node.endVelocity, Axis(node));
        if (s < 0.0f) node.endVelocity = Sub4(node.endVelocity, Scale4(Axis(node), s));
        return;
    }
    // The right-hand sides are the present stretching rates along the current axes. No length
    // enters, so this stops further stretching but does not repair a length that is already off.
    rows[0].d = Dot3(Axis(nodes[0]), nodes[0].endVelocity);
    for (std::uint32_t k = 1; k < n; ++k)
        rows[k].d = Dot3(Axis(nodes[k]), Sub4(nodes[k].endVelocity, nodes[k - 1].endVelocity));
    // A pinned end counts as at rest.
    if (pinned) rows[n - 1].d = -Dot3(Axis(nodes[n - 1]), nodes[n - 2].endVelocity);
    const auto dir = [nodes](std::uint32_t k) { return Axis(nodes[k]); };
    FillChainRows(n, nodes, rows, pinned, dir);
    if (!SolveTridiagonal(rows, n)) return;
    ApplyChainImpulses(n, nodes, rows, pinned, dir);
}

void PonytailCollideDiscrete(std::uint32_t n, S_PONYTAIL_NODE* nodes, std::uint32_t shapeCount,
                             S_CLOTH_COLLISION_SHAPE* shapes, bool pinned) {
    if (n == 0) return;
    S_PONYTAIL_NODE& last = nodes[n - 1];
    // The chain's end is nobody's start, so it is tracked here and carried from shape to shape.
    S_VECTOR4 end = Add4(Start(last), Scale4(Axis(last), last.restLength));
    for (std::uint32_t s = 0; s < shapeCount; ++s) {
        S_CLOTH_COLLISION_SHAPE* shape = &shapes[s];
        // Written as a negated comparison so that a NaN activity skips the shape as well.
        if (!(shape->activity >= 0.0f)) continue;
        AdvanceCollisionShape(shape);
        if (const ClothPushFunction push = ClothPushOf(shape->type); push != nullptr) {
            // Starts at 1 because the root's start is fixed to the base. Moving a start also moves
            // the end of the segment before it, so that segment is aimed again at once; node k's
            // own direction is brought up to date by the next pass, or after the loop for the last
            // node.
            for (std::uint32_t k = 1; k < n; ++k) {
                S_VECTOR4 start = Start(nodes[k]);
                const S_VECTOR4 normal = Row(nodes[k].frame, 1);
                push(&start, &normal, shape);
                SetRow(&nodes[k].frame, 3, start);
                AimAndInvert(&nodes[k - 1], start);
            }
            if (!pinned) {
                const S_VECTOR4 normal = Row(last.frame, 1);
                push(&end, &normal, shape);
            }
        }
        // Needed for a pinned chain too, since the last node's start may have moved while its end
        // stayed.
        AimAndInvert(&last, end);
    }
}

void PonytailCollideContinuous(std::uint32_t n, S_PONYTAIL_NODE* nodes, std::uint32_t shapeCount,
                               S_CLOTH_CONTACT* contacts, S_CLOTH_COLLISION_SHAPE* shapes, float h, float friction,
                               S_VECTOR4* endPoint, bool pinned) {
    if (n == 0) return;
    const float inv = InverseStep(h);
    // Points swept: the start of every node after the first and, for a free chain, the end point. Their
    // predicted places live in the inverse frames' fourth rows until the advance rebuilds them.
    const std::uint32_t swept = pinned ? n - 1 : n;
    const auto point = [&](std::uint32_t k) { return k + 1 < n ? Start(nodes[k + 1]) : *endPoint; };
    for (std::uint32_t k = 0; k < swept; ++k) {
        // A w of 0 marks a point without contact; the last loop tests it.
        contacts[k].corrected = {0.0f, 0.0f, 0.0f, 0.0f};
        SetRow(&nodes[k].inverseFrame, 3, Add4(point(k), Scale4(nodes[k].endVelocity, h)));
    }
    for (std::uint32_t s = 0; s < shapeCount; ++s) {
        S_CLOTH_COLLISION_SHAPE* shape = &shapes[s];
        if (!(shape->activity >= 0.0f)) continue;
        AdvanceCollisionShape(shape);
        const ClothSweepFunction sweep = ClothSweepOf(shape->type);
        if (sweep == nullptr) continue;
        // Every shape sees the same unmoved path, because points are changed only after all shapes
        // are swept. The contact record carries what one shape found on to the next.
        for (std::uint32_t k = 0; k < swept; ++k) {
            const S_VECTOR4 from = point(k);
            const S_VECTOR4 to = Row(nodes[k].inverseFrame, 3);
            sweep(&contacts[k], &from, &to, shape, friction);
        }
    }
    for (std::uint32_t k = 0; k < swept; ++k) {
        const S_CLOTH_CONTACT& contact = contacts[k];
        if (contact.corrected.w == 0.0f) continue;
        // The contact's velocity field holds a displacement over the step. With a corrected place
        // of 5, a displacement of 0.5 and a step of 0.05, the point is set to 4.5 with velocity
        // 10, and the advance brings it to 5. Axes and current lengths are not updated here.
        const S_VECTOR4 moved = Sub4(contact.corrected, contact.velocity);
        if (k + 1 < n) {
            SetRow(&nodes[k + 1].frame, 3, moved);
        } else {
            *endPoint = moved;
        }
        const S_VECTOR4& displacement = contact.velocity;
        nodes[k].endVelocity = {displacement.x * inv, displacement.y * inv, displacement.z * inv, 0.0f};
    }
}

void AimPonytailNode(S_PONYTAIL_NODE* node, const S_VECTOR4& q) {
    const S_VECTOR4 d = Sub4(q, Start(*node));
    // The lower limit keeps the division below from dividing by zero when q lies on the segment's
    // start.
    const float length = std::max(std::sqrt(Dot3(d, d)), kDegenerate);
    const S_VECTOR4 u = Scale4(d, 1.0f / length);
    const S_VECTOR4 axis = Axis(*node);
    S_VECTOR4 turn;
    QuaternionFromTwoVectors(&turn, &axis, &u);
    S_MATRIX44 rotation;
    MatrixFromQuaternion(&rotation, &turn);
    // The new rows are built in a copy because both side axes are turned from the old frame; the
    // copy also carries the start over unchanged.
    S_MATRIX44 rows = node->frame;
    // The axis is set directly instead of being rotated, so it does not gather rounding over many
    // steps. The side axes take the same shortest turn, which adds no twist about the segment.
    SetRow(&rows, 0, u);
    SetRow(&rows, 1, TransformDirection(Row(node->frame, 1), rotation));
    SetRow(&rows, 2, TransformDirection(Row(node->frame, 2), rotation));
    CopyAffine(&node->frame, &rows);
    node->currentLength = length;
}

}  // namespace zuno
