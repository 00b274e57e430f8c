/*
 * Simulates a cloth as a grid of points with Verlet integration, where the gap between a point's
 * current and previous position carries its velocity. Create checks the record and lays the
 * object, both point arrays and the collider area in one block. Each Step places the pinned nodes,
 * which come first in the arrays, by skinning; FrameStep then moves the free nodes by a fixed time
 * step and alternates Constrain with collision. A requested reset or a failed base frame goes
 * through Rebuild, which starts from the rest shape and settles it. The record is read throughout,
 * so it must outlive the object.
 */
#include "engine/scene/verlet_cloth_object.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "math/trigonometry.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_chain.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Below this distance two points count as coincident.
constexpr float kCoincident = 0.0011920929f;

S_VECTOR4 Sub4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

// w passes through unscaled, so callers that need a certain w set it themselves.
S_VECTOR4 Scale3(const S_VECTOR4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w};
}

float Clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

// x, y, z of v made unit length; zero stays zero.
S_VECTOR4 Unit3(const S_VECTOR4& v) {
    const float length = std::sqrt(Dot3(v, v));
    // The negated test also catches a NaN length, which a test for length <= 0 would let through.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f, v.w};
    return Scale3(v, 1.0f / length);
}

float Wrap(float a) {
    constexpr float kPi = 3.14159265f;
    if (a > kPi) return a - 2.0f * kPi;
    if (a < -kPi) return a + 2.0f * kPi;
    return a;
}

// Moves q alone towards or away from p to the rest distance.
void PullTo(S_VECTOR4* q, const S_VECTOR4& p, float rest, float k) {
    const S_VECTOR4 e = Sub4(p, *q);
    const float length = std::sqrt(Dot3(e, e));
    if (length > kCoincident) {
        // The share of e to move by; it turns negative when the points are too close, which pushes
        // q away. With length 12, rest 10 and k 0.5, s is 1/12 and q moves by 1, to a length of
        // 11.
        const float s = (length - rest) / length * k;
        q->x += e.x * s;
        q->y += e.y * s;
        q->z += e.z * s;
    } else {
        // Coincident points give no direction, so q leaves along x by the full rest distance,
        // whatever k is.
        q->x += rest;
    }
}

}  // namespace

// Splits the correction evenly between two free points. With a at x = 0, b at x = 3, rest 1 and k
// 1, s is 1/3, so each moves by 1 and they end 1 apart. Coincident points are parted by moving a
// alone along x.
void SolveDistancePair(S_VECTOR4* a, S_VECTOR4* b, float rest, float k) {
    const S_VECTOR4 e = Sub4(*b, *a);
    const float length = std::sqrt(Dot3(e, e));
    if (!(length > kCoincident)) {
        a->x += rest;
        return;
    }
    const float s = (length - rest) / length * k * 0.5f;
    a->x += e.x * s;
    a->y += e.y * s;
    a->z += e.z * s;
    b->x -= e.x * s;
    b->y -= e.y * s;
    b->z -= e.z * s;
}

// For a pair whose b must stay put, such as a pinned node: a takes the whole correction, so the
// factor 0.5 of SolveDistancePair is missing here.
void SolveDistanceOneSided(S_VECTOR4* a, const S_VECTOR4* b, float rest, float k) {
    const S_VECTOR4 e = Sub4(*b, *a);
    const float length = std::sqrt(Dot3(e, e));
    if (!(length > kCoincident)) {
        a->x += rest;
        return;
    }
    const float s = (length - rest) / length * k;
    a->x += e.x * s;
    a->y += e.y * s;
    a->z += e.z * s;
}

// Turns a around b towards the unit direction r and keeps their distance: k 0 leaves the direction
// as it is, k 1 takes r. The blend of two unit vectors is shorter than 1, hence the second
// normalisation. a also takes the w of b.
void BendTowardDirection(S_VECTOR4* a, const S_VECTOR4* b, float k, const S_VECTOR4* r) {
    const S_VECTOR4 e = Sub4(*a, *b);
    const float length = std::sqrt(Dot3(e, e));
    if (!(length > kCoincident)) return;
    const S_VECTOR4 blend = {k * r->x + (1.0f - k) * e.x / length, k * r->y + (1.0f - k) * e.y / length,
                             k * r->z + (1.0f - k) * e.z / length, 0.0f};
    const S_VECTOR4 d = Unit3(blend);
    *a = {b->x + d.x * length, b->y + d.y * length, b->z + d.z * length, b->w};
}

// Pitch is the angle from the +x axis, 0 to pi, and yaw the angle around that axis, from z towards
// y. The limits are offsets from the rest direction r, and each minimum must not exceed its
// maximum, as std::clamp requires. A pull of 0 leaves an angle past its limit alone, a pull of 1
// puts it on the limit. The result has unit length.
S_VECTOR4 LimitJointAngles(const S_VECTOR4& c, const S_VECTOR4& r, float yawMinimum, float yawMaximum, float yawPull,
                           float pitchMinimum, float pitchMaximum, float pitchPull) {
    // Most joints lie within their limits, where the direction comes back as it is: the two offsets from the
    // rest direction come from one arc tangent each, and only a joint past a limit (or a direction on the x
    // axis, whose yaw is undefined) turns through the angles.
    const float acrossC = std::sqrt(c.y * c.y + c.z * c.z);
    const float acrossR = std::sqrt(r.y * r.y + r.z * r.z);
    if (acrossC > kCoincident && acrossR > kCoincident) {
        // The arguments are the sine and cosine of the yaw difference, both scaled by acrossC *
        // acrossR. The scale cancels in the arc tangent, and the result already lies within -pi to
        // pi, so it needs no Wrap. The pitch offset works the same way.
        const float yawOffset = std::atan2(c.y * r.z - c.z * r.y, c.z * r.z + c.y * r.y);
        const float pitchOffset = std::atan2(acrossC * r.x - c.x * acrossR, c.x * r.x + acrossC * acrossR);
        if (yawOffset >= yawMinimum && yawOffset <= yawMaximum && pitchOffset >= pitchMinimum &&
            pitchOffset <= pitchMaximum) {
            const float lengthC = std::sqrt(c.x * c.x + acrossC * acrossC);
            return {c.x / lengthC, c.y / lengthC, c.z / lengthC, 1.0f};
        }
    }
    const float yawC = std::atan2(c.y, c.z);
    const float yawR = std::atan2(r.y, r.z);
    const float pitchC = std::atan2(acrossC, c.x);
    const float pitchR = std::atan2(acrossR, r.x);
    // The limit is applied to the wrapped offset from rest and then turned back into an absolute
    // angle, so a joint whose two yaws lie either side of pi is not taken for one that has turned
    // almost fully round.
    const float yawAllowed = std::clamp(Wrap(yawC - yawR), yawMinimum, yawMaximum) + yawR;
    // With yawC 1.0, yawR 0, a maximum of 0.6 and a pull of 0.5, yawAllowed is 0.6 and the yaw
    // becomes 1.0 - 0.4 * 0.5 = 0.8.
    const float yaw = yawC - Wrap(yawC - yawAllowed) * yawPull;
    const float pitchAllowed = std::clamp(Wrap(pitchC - pitchR), pitchMinimum, pitchMaximum) + pitchR;
    const float pitch = pitchC - Wrap(pitchC - pitchAllowed) * pitchPull;
    float sinYaw;
    float cosYaw;
    float sinPitch;
    float cosPitch;
    SinCos(yaw, &sinYaw, &cosYaw);
    SinCos(pitch, &sinPitch, &cosPitch);
    return {cosPitch, sinPitch * sinYaw, sinPitch * cosYaw, 1.0f};
}

// Returns null for a missing record or model, a grid that fails the check, a size over the limit
// or a failed allocation. The grid is checked before its counts are used for the sizes; set must
// not be null.
CVerletClothObject* CVerletClothObject::Create(S_CLOTH_SET* set, const S_VERLET_CLOTH_RECORD* record,
                                               CModelData* modelData, IModelAttachment* owner,
                                               CModelData* secondModelData) {
    if (record == nullptr || modelData == nullptr) return nullptr;
    const std::uint32_t* w = record->header;
    const auto* groups = static_cast<const std::uint32_t*>(record->arrays[3]);
    if (!ValidClothGrid(w[1], w[2], static_cast<const S_VECTOR4*>(record->arrays[0]),
                        static_cast<const S_CLOTH_NODE*>(record->arrays[1]), w[4],
                        static_cast<const S_CLOTH_SKIN*>(record->arrays[2]), w[3], groups, modelData)) {
        return nullptr;
    }
    // The object is rounded up to 16 bytes so that the points behind it stay aligned, followed by
    // the current and previous arrays: 100 nodes take 2 * 100 * 16 = 3200 bytes. The constructor
    // repeats this rounding, so both must change together.
    const std::uint64_t fixed = ((sizeof(CVerletClothObject) + 15) & ~std::uint64_t{15}) +
                                2 * std::uint64_t{w[1]} * sizeof(S_VECTOR4);
    const std::uint64_t total = fixed + ColliderAreaSize(w[3], groups, modelData);
    // AllocateAligned takes a signed 32-bit size; the sum is made in 64 bits so that it cannot
    // wrap before this test.
    if (total > 0x7FFFFFFF) return nullptr;
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    void* block = set->allocator->AllocateAligned(static_cast<std::int32_t>(total), 16, &info);
    if (block == nullptr) return nullptr;
    auto* cloth = new (block) CVerletClothObject(static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(fixed),
                                                 set, record, modelData, owner, secondModelData);
    cloth->UpdateBoneSetMask();
    return cloth;
}

CVerletClothObject::CVerletClothObject(std::uint32_t allocationSize, std::uint32_t fixedSize, S_CLOTH_SET* set,
                                       const S_VERLET_CLOTH_RECORD* source, CModelData* modelData,
                                       IModelAttachment* owner, CModelData* secondModelData)
    : CClothBaseObject(allocationSize, fixedSize, set, modelData, owner, source->header[0], secondModelData),
      record(source) {
    // words starts at header[5], while Word counts from the start of the header: Word(19) is
    // element 14 of words.
    std::memcpy(words, &source->header[5], sizeof(words));
    rate = Word(19);
    // A rate that is zero, negative, NaN or infinite becomes 0, which Rebuild tests before it
    // divides by the rate.
    if (!(rate > 0.0f) || !std::isfinite(rate)) rate = 0.0f;
    // The two factors add up to 30 * Word(6), of which Word(7) sets the tangential part: 0.5 and
    // 0.1 give 12 along the normal and 3 across it.
    normalDrag = 30.0f * (Word(6) - Word(7));
    tangentialDrag = 30.0f * Word(7);
    friction = Word(18);
    settleDuration = Word(20);
    settleStep = Word(21);
    turbulenceAmplitude = Clamp01(Word(22));
    turbulenceScale = Word(23);
    gravity = {0.0f, -980.0f * Word(5), 0.0f, 0.0f};
    auto* bytes = reinterpret_cast<std::uint8_t*>(this) + ((sizeof(CVerletClothObject) + 15) & ~std::size_t{15});
    const std::uint32_t n = NodeCount();
    current = reinterpret_cast<S_VECTOR4*>(bytes);
    previous = current + n;
    // All of these pointers start on the same array, so with these values the swaps in Step
    // exchange equal pointers.
    currentSlot = current;
    outputs[0] = current;
    outputs[1] = current;
    for (std::uint32_t i = 0; i < n; ++i) SetPoint(&current[i], &Rest()[i]);
    // Equal current and previous positions mean that the cloth starts at rest.
    std::memcpy(previous, current, n * sizeof(S_VECTOR4));
    SetCollisionGroups(source->header[3], static_cast<const std::uint32_t*>(source->arrays[3]));
    // Reserves for the full collider capacity, while Step asks only for the colliders in use.
    ReserveArena(ArenaBytes(colliderCapacity));
    ComputeRestOrientation();
}

float CVerletClothObject::Word(int w) const {
    return std::bit_cast<float>(record->header[w]);
}

std::uint32_t CVerletClothObject::NodeCount() const {
    return record->header[1];
}

std::uint32_t CVerletClothObject::PinnedCount() const {
    return record->header[2];
}

const S_CLOTH_NODE* CVerletClothObject::Nodes() const {
    return static_cast<const S_CLOTH_NODE*>(record->arrays[1]);
}

const S_VECTOR4* CVerletClothObject::Rest() const {
    return static_cast<const S_VECTOR4*>(record->arrays[0]);
}

const TModelTable<S_BONE_PALETTE_ENTRY>* CVerletClothObject::Palette() const {
    return PaletteOf(record->header[4]);
}

// Word 24 is packed: bits 16 to 23 hold the iterations and the low byte the steering switch that
// Constrain reads. 0x00040001 means 4 iterations with steering on.
std::uint32_t CVerletClothObject::Iterations() const {
    return (record->header[24] >> 16) & 0xFF;
}

// The normals stay on the arena for the whole step. The collision shapes and contacts on one side
// and the skinning matrices on the other are counted as alternatives on top of them, so the larger
// sum is enough.
std::uint64_t CVerletClothObject::ArenaBytes(std::uint32_t colliders) const {
    const std::uint64_t n = NodeCount();
    const std::uint64_t normals = S_CLOTH_ARENA::FrameBytes(n * sizeof(S_VECTOR4));
    const std::uint64_t stepping = normals + S_CLOTH_ARENA::FrameBytes(colliders * sizeof(S_CLOTH_COLLISION_SHAPE)) +
                                   S_CLOTH_ARENA::FrameBytes(n * sizeof(S_CLOTH_CONTACT));
    const TModelTable<S_BONE_PALETTE_ENTRY>* palette = Palette();
    const std::uint64_t skinning =
        normals + (palette != nullptr ? S_CLOTH_ARENA::FrameBytes(std::uint64_t{palette->count} * sizeof(S_MATRIX44)) : 0);
    return std::max(stepping, skinning);
}

void CVerletClothObject::UpdateBoneSetMask() {
    CClothBaseObject::UpdateBoneSetMask();
    ExcludePaletteBones(Palette());
}

// Builds the frame in which Constrain measures joint angles, from the mean row and column
// directions of the rest shape. The column direction becomes its y axis, which keeps a typical
// column link away from the x axis, where yaw is undefined.
void CVerletClothObject::ComputeRestOrientation() {
    S_VECTOR4 rows = {};
    S_VECTOR4 columns = {};
    const S_CLOTH_NODE* nodes = Nodes();
    const S_VECTOR4* rest = Rest();
    for (std::uint32_t i = 0; i < NodeCount(); ++i) {
        if (nodes[i].rowPrevious >= 0) {
            const S_VECTOR4 d = Unit3(Sub4(rest[nodes[i].rowPrevious], rest[i]));
            rows = {rows.x + d.x, rows.y + d.y, rows.z + d.z, 0.0f};
        }
        if (nodes[i].columnNext >= 0) {
            const S_VECTOR4 d = Unit3(Sub4(rest[nodes[i].columnNext], rest[i]));
            columns = {columns.x + d.x, columns.y + d.y, columns.z + d.z, 0.0f};
        }
    }
    const S_VECTOR4 a1 = Unit3(rows);
    const S_VECTOR4 a2 = Unit3(columns);
    const S_VECTOR4 z = Cross3(a1, a2);
    // x is the part of the row direction perpendicular to the columns. Neither x nor z is made
    // unit length again, so both are shorter than 1 when rows and columns are not at right angles;
    // that is why a true inverse is used below and not the transpose.
    const S_VECTOR4 x = Cross3(a2, z);
    restOrientation = {{{x.x, x.y, x.z, 0.0f}, {a2.x, a2.y, a2.z, 0.0f}, {z.x, z.y, z.z, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    // A grid without rows or columns has no rest orientation; it measures its angles in the base frame.
    if (d3d9::D3DXMatrixInverse(reinterpret_cast<d3d9::D3DXMATRIX*>(&inverseRestOrientation), nullptr,
                                reinterpret_cast<const d3d9::D3DXMATRIX*>(&restOrientation)) == nullptr) {
        restOrientation = kIdentity;
        inverseRestOrientation = kIdentity;
    }
}

// One relaxation pass that works in place, so each correction sees the ones before it. Per node
// the order is row, diagonals, steering, angle limits and column length. Word(9) is the stiffness
// of the rows, Word(10) of columns and steering, Word(11) of the diagonals.
void CVerletClothObject::Constrain() {
    const std::uint32_t n = NodeCount();
    const std::uint32_t p = PinnedCount();
    const S_CLOTH_NODE* nodes = Nodes();
    const S_VECTOR4* rest = Rest();
    S_VECTOR4* P = current;
    const float k1 = Clamp01(Word(9));
    const float k2 = Clamp01(Word(10));
    const float k3 = Clamp01(Word(11));
    const bool steer = (record->header[24] & 0xFF) != 0;
    // Word(14) and Word(17) are the yaw and pitch pulls; with neither above 0 the limits would
    // change nothing, so the trigonometry is skipped.
    const bool limited = Word(17) > 0.0f || Word(14) > 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        const S_CLOTH_NODE& node = nodes[i];
        const bool pinned = i < p;
        if (k1 > 0.0f && node.rowNext >= 0) {
            const auto r = static_cast<std::uint32_t>(node.rowNext);
            const bool otherPinned = r < p;
            // A free node beside a pinned one takes the whole correction, two free nodes share it,
            // and two pinned nodes are left to the skinning.
            if (pinned && !otherPinned) {
                SolveDistanceOneSided(&P[r], &P[i], node.rowRest, k1);
            } else if (!pinned && otherPinned) {
                SolveDistanceOneSided(&P[i], &P[r], node.rowRest, k1);
            } else if (!pinned && !otherPinned) {
                SolveDistancePair(&P[r], &P[i], node.rowRest, k1);
            }
        }
        if (node.columnNext < 0) continue;
        const auto c = static_cast<std::uint32_t>(node.columnNext);
        if (k3 > 0.0f) {
            const S_CLOTH_NODE& below = nodes[c];
            for (const std::int32_t q : {below.rowNext, below.rowPrevious}) {
                if (q < 0) continue;
                const float rowRest = nodes[q].rowRest;
                // The diagonal's rest length follows from the two sides: a column rest of 3 and a
                // row rest of 4 give 5. This resists shearing of the grid cells.
                PullTo(&P[q], P[i], std::sqrt(node.columnRest * node.columnRest + rowRest * rowRest), k3);
            }
        }
        // Steers only the first free node below a pinned one towards its rest direction; the nodes
        // further down follow through the other constraints.
        if (pinned && steer && c >= p) {
            const S_VECTOR4 direction = Unit3(Sub4(rest[c], rest[i]));
            BendTowardDirection(&P[c], &P[i], k2, &direction);
        }
        if (limited) {
            const S_VECTOR4 e = Sub4(P[c], P[i]);
            const float length = std::sqrt(Dot3(e, e));
            if (length > kCoincident) {
                const S_VECTOR4 now = TransformDirection(Scale3(e, 1.0f / length), inverseRestOrientation);
                const S_VECTOR4 was = TransformDirection(Unit3(Sub4(rest[c], rest[i])), inverseRestOrientation);
                const S_VECTOR4 d = LimitJointAngles(now, was, Word(12), Word(13), Word(14), Word(15), Word(16), Word(17));
                const S_VECTOR4 turned = TransformDirection(d, restOrientation);
                // Only the direction changes here: the length measured before the limit is put
                // back, and the pull below corrects it.
                P[c] = {P[i].x + turned.x * length, P[i].y + turned.y * length, P[i].z + turned.z * length, P[i].w};
            }
        }
        // Comes last so that the column length has the final say for this link. Only the lower
        // node moves, so a correction does not disturb the node above it.
        PullTo(&P[c], P[i], node.columnRest, k2);
    }
}

// Advances the free nodes by one step of 1 / rate, whatever dt is, or by none when CountSubstep
// gives 0. normals must already hold the pinned nodes' entries from SkinNodes.
void CVerletClothObject::FrameStep(float dt, const S_CLOTH_POSE* pose, S_VECTOR4* normals, bool settling) {
    S_CLOTH_FRAME frame;
    bool snapped = false;
    if (!ComputeFrame(dt, 1.0f / dt, &frame, pose, &snapped)) {
        // A failure while settling ends the settling; the rebuild that runs it is already under way.
        if (!settling) Rebuild(pose, snapped, normals);
        return;
    }
    const std::uint32_t count = CountSubstep(rate, dt, &timeRemainder);
    if (count == 0) return;
    const float h = 1.0f / rate;
    const std::uint32_t n = NodeCount();
    const std::uint32_t p = PinnedCount();
    S_CLOTH_COLLISION_SHAPE* shapes;
    S_CLOTH_CONTACT* contacts;
    const bool colliding = OpenSubstepFrames(n, count, h, pose, &shapes, &contacts);
    // Must run before the points move, since MoveVerletPoint takes the normals of the shape at the
    // start of the step.
    ComputeClothNormals(p, n, normals, current, Nodes(), sizeof(S_CLOTH_NODE));
    simulationTime += h;
    // The first term is the share kept after damping, from 0 to 1: a Word(8) of 0.02 gives 0.98.
    const S_VERLET_TERMS terms = {1.0f - Clamp01(Word(8)), h * h,          normalDrag,       tangentialDrag,
                                  simulationTime,          turbulenceAmplitude, turbulenceScale};
    for (std::uint32_t i = p; i < n; ++i) MoveVerletPoint(&current[i], &previous[i], normals[i], frame, terms);
    for (std::uint32_t k = 0; k < Iterations(); ++k) {
        // Collision follows the constraints in every round, so that it can correct points which
        // they pushed into a shape. With 0 iterations neither of them runs.
        Constrain();
        if (colliding) ClothCollideContinuous(p, n, previous, current, colliderCount, shapes, friction, contacts);
    }
    CloseSubstepFrames(colliding);
}

// Skinning places the pinned nodes and the free ones go to their rest positions. Settling then
// runs FrameStep with its last argument true, which keeps a failing frame from calling Rebuild
// again.
void CVerletClothObject::Rebuild(const S_CLOTH_POSE* pose, bool snapped, S_VECTOR4* normals) {
    ResetBase(pose);
    const std::uint32_t n = NodeCount();
    const std::uint32_t p = PinnedCount();
    SkinNodes(Palette(), Rest(), static_cast<const S_CLOTH_SKIN*>(record->arrays[2]), p, current, normals, pose);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i >= p) SetPoint(&current[i], &Rest()[i]);
        previous[i] = current[i];
    }
    ComputeClothNormals(p, n, normals, current, Nodes(), sizeof(S_CLOTH_NODE));
    CollideRebuiltNodes(p, n, current, normals, pose);
    float duration = settleDuration;
    // Only a snapped base shortens or lengthens the settling: a duration of 2 with a scale of 0.5
    // becomes 1, and a negative scale leaves it unchanged.
    if (snapped && settleTimeScale >= 0.0f) duration *= settleTimeScale;
    const std::uint32_t settling = SettleStepCount(duration, settleStep);
    for (std::uint32_t k = 0; k < settling; ++k) FrameStep(settleStep, pose, normals, true);
    if (rate > 0.0f) FrameStep(1.0f / rate, pose, normals, true);
    // Drops the velocity gathered while settling by making previous equal to current, so the cloth
    // goes on from the settled shape at rest.
    Reset(pose);
}

void CVerletClothObject::Reset(const S_CLOTH_POSE* pose) {
    ResetFrame(pose);
    std::memcpy(previous, current, NodeCount() * sizeof(S_VECTOR4));
}

void CVerletClothObject::Step(float dt, const S_CLOTH_POSE* pose) {
    // When the cloth cannot be simulated, only the base motion is kept up and the points stay as
    // they are.
    if (!CanSimulate(dt, ArenaBytes(colliderCount))) {
        UpdateBaseMotion(dt, pose);
        return;
    }
    std::swap(outputs[0], outputs[1]);
    std::swap(current, currentSlot);
    outputSwapped = 0;
    S_CLOTH_ARENA* arena = set->arena;
    // This frame stays open for everything below and is popped last, since the frames pushed
    // during the step lie on top of it.
    auto* normals = static_cast<S_VECTOR4*>(arena->PushFrame(NodeCount() * sizeof(S_VECTOR4)));
    if ((flags & kResetRequested) != 0) {
        Rebuild(pose, false, normals);
    } else {
        // The pinned nodes must reach the new pose first, because the constraints in FrameStep
        // pull the free nodes towards them.
        SkinNodes(Palette(), Rest(), static_cast<const S_CLOTH_SKIN*>(record->arrays[2]), PinnedCount(), current,
                  normals, pose);
        FrameStep(dt, pose, normals, false);
    }
    arena->PopFrame();
}

}  // namespace zuno
