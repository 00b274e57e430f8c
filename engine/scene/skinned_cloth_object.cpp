/*
 * Checks a skinned cloth record, lays the object and its point arrays out in one aligned block,
 * and advances the sheet. Create refuses a bad record before allocating, then runs Init and
 * UpdateBoneSetMask. Step borrows a directions array from the shared arena and either rebuilds the
 * sheet, or skins the driven points and calls Substep. Substep moves points, alternates
 * constraints with collisions and refreshes pointFrames, which WriteBones later hands to the
 * bones. Rebuild and Substep call each other; the settling flag keeps that from recursing. The
 * record's arrays are read in place, so the record must outlive the cloth.
 */
#include "engine/scene/skinned_cloth_object.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_attachment.h"
#include "engine/scene/model_data.h"
#include "engine/scene/verlet_cloth_object.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace mf = model_format;

namespace {

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Parameter words.
constexpr int kGravityScale = 12;
// These are header word numbers, not indices into parameters: Parameter subtracts 12, so word 13
// is read from parameters[1].
constexpr int kNormalDrag = 13;
constexpr int kTangentialDrag = 14;
constexpr int kDamping = 15;
// The three stiffnesses are clamped to 0..1 on each solve; a horizontal or shear stiffness of 0
// skips its constraint altogether.
constexpr int kHorizontalStiffness = 16;
constexpr int kVerticalStiffness = 17;
constexpr int kShearStiffness = 18;
// The yaw and pitch limits in words 19 to 24 have no effect unless at least one of the two pulls
// is above 0.
constexpr int kYawMinimum = 19;
constexpr int kYawMaximum = 20;
constexpr int kYawPull = 21;
constexpr int kPitchMinimum = 22;
constexpr int kPitchMaximum = 23;
constexpr int kPitchPull = 24;
constexpr int kFriction = 25;
constexpr int kSubstepRate = 26;
constexpr int kSettleTime = 27;
constexpr int kSettleStep = 28;
constexpr int kNoiseAmplitude = 29;
constexpr int kNoiseFrequency = 30;
// Read as raw bits, not through Parameter: 0x00040001 turns bend to rest on and asks for 4
// iterations.
constexpr int kSwitches = 31;  // byte 0: bend to rest; byte 2: constraint and collision iterations

// The w parts are subtracted too, so two points of equal w give a direction with w 0.
S_VECTOR4 Sub4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

float Clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

// x, y, z made unit length (w kept); zero stays zero.
S_VECTOR4 Unit3(const S_VECTOR4& v) {
    const float length = std::sqrt(Dot3(v, v));
    // Written as a negated test so that a NaN length also ends in the zero vector instead of
    // spreading.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f, v.w};
    const float s = 1.0f / length;
    return {v.x * s, v.y * s, v.z * s, v.w};
}

// The w of out is left alone, so a sum keeps the w its caller started it with.
void AddScaled3(S_VECTOR4* out, const S_VECTOR4& v, float s) {
    out->x += v.x * s;
    out->y += v.y * s;
    out->z += v.z * s;
}

// The record's array slots, as used here: 0 rest points, 1 neighbours, 2 driven bones, 3 collision
// groups, 4 skin records, 5 tags, 6 the data block the tags point into, 7 point ranges.
const S_SKINNED_CLOTH_NEIGHBOUR* NeighboursOf(const S_SKINNED_CLOTH_RECORD& record) {
    return static_cast<const S_SKINNED_CLOTH_NEIGHBOUR*>(record.arrays[1]);
}

const S_CLOTH_SKIN_RECORD* SkinsOf(const S_SKINNED_CLOTH_RECORD& record) {
    return static_cast<const S_CLOTH_SKIN_RECORD*>(record.arrays[4]);
}

const std::uint32_t* TagsOf(const S_SKINNED_CLOTH_RECORD& record) {
    return static_cast<const std::uint32_t*>(record.arrays[5]);
}

// The reader gives a record without pairs the one pair covering its default range.
std::uint32_t RangeCountOf(const S_SKINNED_CLOTH_RECORD& record) {
    return std::max<std::uint32_t>(record.header[7], 1);
}

// Any missing link on the way to the skeleton counts as a missing bone, so a record that names
// bones of an absent second model is refused.
bool HasBone(const CModelData* model, std::uint32_t id) {
    if (model == nullptr || model->meshGroups == nullptr) return false;
    const S_MESH_GROUP* set = model->meshGroups->ListGroup(0, 0);
    return set != nullptr && set->skeleton != nullptr && set->skeleton->MapBone(id) >= 0;
}

// Compares squared lengths: points closer than about 0.000001 count as one. A NaN coordinate also
// fails the test, which refuses the record.
bool Apart(const S_VECTOR4& a, const S_VECTOR4& b) {
    const S_VECTOR4 e = Sub4(a, b);
    return Dot3(e, e) > 1e-12f;
}

}  // namespace

bool CSkinnedClothObject::ValidRecord(const S_SKINNED_CLOTH_RECORD& record, const CModelData* modelData,
                                      const CModelData* secondModelData) {
    const std::uint32_t* w = record.header;
    const std::uint32_t n = w[1];
    const auto* rest = static_cast<const S_VECTOR4*>(record.arrays[0]);
    const S_SKINNED_CLOTH_NEIGHBOUR* neighbours = NeighboursOf(record);
    // The rest points, neighbours and driven bones are indexed without a further test by the
    // simulation, so all three must be there and the sheet can't be empty.
    if (n == 0 || rest == nullptr || neighbours == nullptr || record.arrays[2] == nullptr) return false;
    // Every point needs one difference across and one down for its frame.
    for (std::uint32_t i = 0; i < n; ++i) {
        const S_SKINNED_CLOTH_NEIGHBOUR& k = neighbours[i];
        // Only -1 may stand for no neighbour. Later code tests just the sign and then uses the
        // index directly.
        for (const std::int32_t j : {k.left, k.right, k.up, k.down}) {
            if (j != -1 && (j < 0 || static_cast<std::uint32_t>(j) >= n)) return false;
        }
        if ((k.left < 0 && k.right < 0) || (k.up < 0 && k.down < 0)) return false;
        // The same choice of neighbour as in BuildPointFrames: left before right, and down before
        // up in the next line. The pair that the frame is built from is therefore known to be
        // apart at rest.
        if (!(k.left >= 0 ? Apart(rest[k.left], rest[i]) : Apart(rest[i], rest[k.right]))) return false;
        if (!(k.down >= 0 ? Apart(rest[k.down], rest[i]) : Apart(rest[i], rest[k.up]))) return false;
    }
    if (!ValidCollisionGroups(w[3], static_cast<const std::uint32_t*>(record.arrays[3]), modelData)) return false;
    const S_CLOTH_SKIN_RECORD* skins = SkinsOf(record);
    for (std::uint32_t s = 0; s < w[4]; ++s) {
        const S_CLOTH_SKIN_RECORD& skin = skins[s];
        // The count is held to the size of the influences and weights arrays, which the loops
        // below and SkinDrivenPoints walk by it.
        if (skin.point >= n || skin.count > mf::kClothSkinInfluences) return false;
        for (std::uint32_t j = 0; j < skin.count; ++j) {
            const auto id = static_cast<std::uint32_t>(skin.influences[j]);
            if (skin.weights[j] > 0.0f) {
                // The kSecondBoneSet bit chooses which model's skeleton must hold the bone; it is
                // masked off before the lookup.
                const bool second = (id & kSecondBoneSet) != 0;
                if (!HasBone(second ? secondModelData : modelData, id & ~kSecondBoneSet)) return false;
                continue;
            }
            // A point taken from the skinning must have been skinned already.
            bool earlier = false;
            // SkinDrivenPoints works through the records in order, so a record that borrows point
            // 7 needs an earlier record that writes point 7. Otherwise it would read a position
            // left from the last step.
            for (std::uint32_t t = 0; t < s && !earlier; ++t) earlier = skins[t].point == id;
            if (!earlier) return false;
        }
    }
    const std::uint32_t* tags = TagsOf(record);
    for (std::uint32_t t = 0; t < w[5]; ++t) {
        const std::uint32_t* entry = tags + t * (mf::kSkinnedTagBytes / 4);
        if (entry[0] != mf::kBlendWeightTag) continue;
        // The offset must be aligned for floats, and one float per point must fit in the data
        // block: 100 points at offset 16 need w[6] to be at least 416. The sum is made in 64 bits
        // so it can't wrap.
        if (entry[1] % 4 != 0 || std::uint64_t{entry[1]} + 4 * std::uint64_t{n} > w[6]) return false;
    }
    const auto* ranges = static_cast<const std::uint32_t*>(record.arrays[7]);
    if (ranges == nullptr) return false;
    for (std::uint32_t r = 0; r < RangeCountOf(record); ++r) {
        // Ranges are inclusive pairs, so the last index must be below n and a single point is
        // written as {5, 5}.
        if (ranges[2 * r] > ranges[2 * r + 1] || ranges[2 * r + 1] >= n) return false;
    }
    return true;
}

CSkinnedClothObject* CSkinnedClothObject::Create(S_CLOTH_SET* set, const S_SKINNED_CLOTH_RECORD* record,
                                                 CModelData* modelData, IModelAttachment* owner,
                                                 CModelData* secondModelData) {
    if (record == nullptr || modelData == nullptr || !ValidRecord(*record, modelData, secondModelData)) return nullptr;
    const std::uint64_t n = record->header[1];
    // The object's size is rounded up to 16 so that the arrays behind it are aligned. Each point
    // takes two vectors and a matrix, 96 bytes; Init must place the arrays by the same sum.
    const std::uint64_t fixed = ((sizeof(CSkinnedClothObject) + 15) & ~std::uint64_t{15}) +
                                n * (2 * sizeof(S_VECTOR4) + sizeof(S_MATRIX44));
    const auto* groups = static_cast<const std::uint32_t*>(record->arrays[3]);
    const std::uint64_t total = fixed + ColliderAreaSize(record->header[3], groups, modelData);
    // The allocator takes a signed 32-bit size, so a larger total would turn negative in the cast.
    if (total > 0x7FFFFFFF) return nullptr;
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    void* block = set->allocator->AllocateAligned(static_cast<std::int32_t>(total), 16, &info);
    if (block == nullptr) return nullptr;
    auto* cloth = new (block) CSkinnedClothObject(static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(fixed),
                                                  set, record, modelData, owner, secondModelData);
    cloth->Init(set, record);
    cloth->UpdateBoneSetMask();
    return cloth;
}

// Fills in only the base class and the record. The rates, drags and array pointers have no value
// until Init has run.
CSkinnedClothObject::CSkinnedClothObject(std::uint32_t allocationSize, std::uint32_t fixedSize, S_CLOTH_SET* set,
                                         const S_SKINNED_CLOTH_RECORD* source, CModelData* modelData,
                                         IModelAttachment* owner, CModelData* secondModelData)
    : CClothBaseObject(allocationSize, fixedSize, set, modelData, owner, source->header[0], secondModelData),
      record(source) {}

// Places the arrays by the record's point count inside the existing block, so a record passed here
// must not have more points than the one Create sized the block for.
void CSkinnedClothObject::Init(S_CLOTH_SET* owningSet, const S_SKINNED_CLOTH_RECORD* source) {
    set = owningSet;
    record = source;
    // Words 12 to 47 are copied, so changing a parameter at run time leaves the shared record
    // untouched.
    std::memcpy(parameters, &source->header[12], sizeof(parameters));
    rate = Parameter(kSubstepRate);
    // A zero, negative or non-finite rate is stored as 0, which Rebuild tests before dividing by
    // it.
    if (!(rate > 0.0f) || !std::isfinite(rate)) rate = 0.0f;
    friction = Parameter(kFriction);
    settleDuration = Parameter(kSettleTime);
    settleStep = Parameter(kSettleStep);
    // The normal drag is stored as its excess over the tangential drag: words of 0.5 and 0.1
    // become 12 and 3.
    normalDrag = 30.0f * (Parameter(kNormalDrag) - Parameter(kTangentialDrag));
    tangentialDrag = 30.0f * Parameter(kTangentialDrag);
    turbulenceAmplitude = Clamp01(Parameter(kNoiseAmplitude));
    turbulenceScale = Parameter(kNoiseFrequency);
    simulationTime = 0.0f;
    // A scale of 1 gives 980 units per second squared down the y axis, which is Earth's gravity
    // when a unit is a centimetre.
    gravity = {0.0f, -980.0f * Parameter(kGravityScale), 0.0f, 0.0f};

    const std::uint32_t n = PointCount();
    auto* bytes = reinterpret_cast<std::uint8_t*>(this) + ((sizeof(CSkinnedClothObject) + 15) & ~std::size_t{15});
    current = reinterpret_cast<S_VECTOR4*>(bytes);
    previous = current + n;
    pointFrames = reinterpret_cast<S_MATRIX44*>(previous + n);
    timeRemainder = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) SetPoint(&current[i], &Rest()[i]);
    // Equal current and previous positions mean no velocity in a Verlet scheme, so the sheet
    // starts at rest.
    std::memcpy(previous, current, n * sizeof(S_VECTOR4));
    SetCollisionGroups(source->header[3], static_cast<const std::uint32_t*>(source->arrays[3]));
    // Reserved for the collider capacity, while Step asks only for what the present collider count
    // needs.
    ReserveArena(ArenaBytes(colliderCapacity));
    ComputeRestFrame();
    // Until the first substep builds real frames, WriteBones finds identity matrices here instead
    // of unset memory.
    std::fill(pointFrames, pointFrames + n, kIdentity);
    blendWeights = nullptr;
    const std::uint32_t* tags = TagsOf(*source);
    const auto* data = static_cast<const std::uint8_t*>(source->arrays[6]);
    for (std::uint32_t t = 0; t < source->header[5]; ++t) {
        const std::uint32_t* entry = tags + t * (mf::kSkinnedTagBytes / 4);
        // Points into the record's data block, at an offset ValidRecord has checked. With several
        // such tags the last one is used.
        if (entry[0] == mf::kBlendWeightTag) blendWeights = reinterpret_cast<const float*>(data + entry[1]);
    }
}

float CSkinnedClothObject::Parameter(int w) const {
    // The words hold the bit patterns of floats, so they are reinterpreted rather than converted
    // by value.
    return std::bit_cast<float>(parameters[w - 12]);
}

std::uint32_t CSkinnedClothObject::PointCount() const {
    return record->header[1];
}

const S_VECTOR4* CSkinnedClothObject::Rest() const {
    return static_cast<const S_VECTOR4*>(record->arrays[0]);
}

const S_SKINNED_CLOTH_NEIGHBOUR* CSkinnedClothObject::Neighbours() const {
    return NeighboursOf(*record);
}

const std::int32_t* CSkinnedClothObject::DrivenBones() const {
    return static_cast<const std::int32_t*>(record->arrays[2]);
}

const std::uint32_t* CSkinnedClothObject::Ranges() const {
    return static_cast<const std::uint32_t*>(record->arrays[7]);
}

std::uint32_t CSkinnedClothObject::RangeCount() const {
    return RangeCountOf(*record);
}

std::uint64_t CSkinnedClothObject::ArenaBytes(std::uint32_t colliders) const {
    const std::uint64_t n = PointCount();
    // The step's directions, then the substep's shape records and contacts (or the one unread frame of n
    // vectors, smaller than the contacts); the rebuild's shape frame is smaller still.
    return S_CLOTH_ARENA::FrameBytes(n * sizeof(S_VECTOR4)) +
           S_CLOTH_ARENA::FrameBytes(colliders * sizeof(S_CLOTH_COLLISION_SHAPE)) +
           S_CLOTH_ARENA::FrameBytes(n * sizeof(S_CLOTH_CONTACT));
}

// ValidRecord checks the bones a point is skinned from but not the bones it drives. Those are
// handed to ExcludeMissingBone one by one here, after the base class has done its part.
void CSkinnedClothObject::UpdateBoneSetMask() {
    CClothBaseObject::UpdateBoneSetMask();
    for (std::uint32_t i = 0; i < PointCount(); ++i) ExcludeMissingBone(static_cast<std::uint32_t>(DrivenBones()[i]));
}

// Derives one frame for the whole sheet from the summed directions to left and down neighbours.
// Each difference is made unit length first, so long and short edges weigh the same.
void CSkinnedClothObject::ComputeRestFrame() {
    S_VECTOR4 across = {};
    S_VECTOR4 down = {};
    const S_SKINNED_CLOTH_NEIGHBOUR* neighbours = Neighbours();
    const S_VECTOR4* rest = Rest();
    for (std::uint32_t i = 0; i < PointCount(); ++i) {
        if (neighbours[i].left >= 0) AddScaled3(&across, Unit3(Sub4(rest[neighbours[i].left], rest[i])), 1.0f);
        if (neighbours[i].down >= 0) AddScaled3(&down, Unit3(Sub4(rest[neighbours[i].down], rest[i])), 1.0f);
    }
    const S_VECTOR4 l = Unit3(across);
    const S_VECTOR4 d = Unit3(down);
    // Crossing twice removes from the across direction whatever part runs along down. With l
    // (1,0,0) and d (0,-1,0), k is (0,0,-1) and x is (1,0,0) again. If l and d are parallel, k and
    // x are zero and the inverse below fails.
    const S_VECTOR4 k = Cross3(l, d);
    const S_VECTOR4 x = Cross3(d, k);
    restFrame = {{{x.x, x.y, x.z, 0.0f}, {d.x, d.y, d.z, 0.0f}, {k.x, k.y, k.z, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    // A sheet whose rows and columns run the same way has no rest frame; it measures its angles in the base
    // frame.
    if (d3d9::D3DXMatrixInverse(reinterpret_cast<d3d9::D3DXMATRIX*>(&inverseRestFrame), nullptr,
                                reinterpret_cast<const d3d9::D3DXMATRIX*>(&restFrame)) == nullptr) {
        restFrame = kIdentity;
        inverseRestFrame = kIdentity;
    }
}

// Reads bones from the snapshot when there is one, else live from the owner. Positions and
// directions are written in the base frame, record by record, because a later record may build on
// an earlier one.
void CSkinnedClothObject::SkinDrivenPoints(S_VECTOR4* positions, S_VECTOR4* directions, const S_CLOTH_POSE* from) {
    S_MATRIX44 inverseBase;
    ReadInverseBaseMatrix(from, &inverseBase);
    const S_CLOTH_SKIN_RECORD* skins = SkinsOf(*record);
    for (std::uint32_t s = 0; s < record->header[4]; ++s) {
        const S_CLOTH_SKIN_RECORD& skin = skins[s];
        S_VECTOR4& x = positions[skin.point];
        S_VECTOR4& d = directions[skin.point];
        // Starts from zero with w 1. The weights are not normalised afterwards, so weights that
        // add up to less than 1 draw the point toward the base frame's origin.
        x = {0.0f, 0.0f, 0.0f, 1.0f};
        d = {0.0f, 0.0f, 0.0f, 1.0f};
        for (std::uint32_t j = 0; j < skin.count; ++j) {
            const float weight = skin.weights[j];
            const auto id = static_cast<std::uint32_t>(skin.influences[j]);
            if (!(weight > 0.0f)) {
                // The borrowed point is already in the base frame and needs no transform: a weight
                // of -0.5 adds half of its position and half of its direction.
                AddScaled3(&x, positions[id], -weight);
                AddScaled3(&d, directions[id], -weight);
                continue;
            }
            // Stays the identity when there is neither a snapshot nor an owner.
            S_MATRIX44 bone = kIdentity;
            if (from != nullptr) {
                // A bone the snapshot lacks adds nothing.
                const S_MATRIX44* world = from->FindBone(id);
                if (world == nullptr) continue;
                bone = *world;
            } else if (owner != nullptr) {
                owner->GetMatrix(id, &bone);
            }
            const S_VECTOR4 origin = {bone.m[3][0], bone.m[3][1], bone.m[3][2], bone.m[3][3]};
            AddScaled3(&x, TransformVector4(origin, inverseBase), weight);
            // The z axis gets w 0 because it is a direction: only the rotation of the base may act
            // on it.
            const S_VECTOR4 z = {bone.m[2][0], bone.m[2][1], bone.m[2][2], 0.0f};
            AddScaled3(&d, TransformDirection(z, inverseBase), weight);
        }
        d = Unit3(d);
    }
}

// Fills in surface normals for the points inside the ranges; other points keep the direction they
// have. The ranges are inclusive, hence the + 1 for a half-open end.
void CSkinnedClothObject::ComputeDirections(S_VECTOR4* directions) const {
    const std::uint32_t* ranges = Ranges();
    for (std::uint32_t r = 0; r < RangeCount(); ++r) {
        ComputeClothNormals(ranges[2 * r], ranges[2 * r + 1] + 1, directions, current, Neighbours(),
                            sizeof(S_SKINNED_CLOTH_NEIGHBOUR));
    }
}

// Makes one relaxation pass in index order, working on the positions in place, so each correction
// sees the ones before it. Substep repeats the pass because a later constraint can disturb an
// earlier one.
void CSkinnedClothObject::SolveConstraints() {
    const S_SKINNED_CLOTH_NEIGHBOUR* neighbours = Neighbours();
    const S_VECTOR4* rest = Rest();
    S_VECTOR4* P = current;
    const float kh = Clamp01(Parameter(kHorizontalStiffness));
    const float kv = Clamp01(Parameter(kVerticalStiffness));
    const float ks = Clamp01(Parameter(kShearStiffness));
    const bool bendToRest = (parameters[kSwitches - 12] & 0xFF) != 0;
    const bool limited = Parameter(kYawPull) > 0.0f || Parameter(kPitchPull) > 0.0f;
    // Driven points follow the bones, so each pair below moves only its free end, and a pair of
    // two driven points is skipped.
    const auto fixed = [neighbours](std::int32_t j) { return (neighbours[j].flags & mf::kSkinnedDrivenFlag) != 0; };
    for (std::uint32_t u = 0; u < PointCount(); ++u) {
        const auto i = static_cast<std::int32_t>(u);
        const S_SKINNED_CLOTH_NEIGHBOUR& k = neighbours[i];
        const bool iFixed = fixed(i);
        if (kh > 0.0f && k.right >= 0) {
            const std::int32_t j = k.right;
            if (!iFixed && !fixed(j)) {
                SolveDistancePair(&P[j], &P[i], k.horizontalRest, kh);
            } else if (!iFixed) {
                SolveDistanceOneSided(&P[i], &P[j], k.horizontalRest, kh);
            } else if (!fixed(j)) {
                SolveDistanceOneSided(&P[j], &P[i], k.horizontalRest, kh);
            }
        }
        if (k.down < 0) continue;
        const std::int32_t c = k.down;
        const S_SKINNED_CLOTH_NEIGHBOUR& below = neighbours[c];
        if (ks > 0.0f) {
            // The diagonals move only the lower point. Their rest length comes from the grid's
            // sides: 3 across and 4 down give 5.
            if (below.right >= 0 && !fixed(below.right)) {
                const float length = std::sqrt(k.verticalRest * k.verticalRest + below.horizontalRest * below.horizontalRest);
                SolveDistanceOneSided(&P[below.right], &P[i], length, ks);
            }
            if (below.left >= 0 && !fixed(below.left)) {
                // horizontalRest belongs to the link toward the right, so the distance from
                // below.left to below is stored with below.left.
                const float across = neighbours[below.left].horizontalRest;
                SolveDistanceOneSided(&P[below.left], &P[i], std::sqrt(across * across + k.verticalRest * k.verticalRest),
                                      ks);
            }
        }
        if (fixed(c)) continue;
        // Only the first free point under a driven one is bent back; those further down follow
        // through the other constraints.
        if (iFixed && bendToRest) {
            const S_VECTOR4 direction = Unit3(Sub4(rest[c], rest[i]));
            BendTowardDirection(&P[c], &P[i], kv, &direction);
        }
        if (limited) {
            // The limit may turn the link but not stretch it, so its length is taken here and put
            // back after the angles are limited in the rest frame's axes.
            const S_VECTOR4 e = Sub4(P[c], P[i]);
            const float length = std::sqrt(Dot3(e, e));
            const S_VECTOR4 now = TransformDirection(Unit3(e), inverseRestFrame);
            const S_VECTOR4 was = TransformDirection(Unit3(Sub4(rest[c], rest[i])), inverseRestFrame);
            const S_VECTOR4 turned = TransformDirection(
                LimitJointAngles(now, was, Parameter(kYawMinimum), Parameter(kYawMaximum), Parameter(kYawPull),
                                 Parameter(kPitchMinimum), Parameter(kPitchMaximum), Parameter(kPitchPull)),
                restFrame);
            P[c] = {P[i].x + turned.x * length, P[i].y + turned.y * length, P[i].z + turned.z * length, P[i].w};
        }
        // The column length comes last, so bending and angle limits can't leave this link
        // stretched at the end of its turn.
        SolveDistanceOneSided(&P[c], &P[i], k.verticalRest, kv);
    }
}

void CSkinnedClothObject::BuildPointFrames() {
    const S_SKINNED_CLOTH_NEIGHBOUR* neighbours = Neighbours();
    const S_VECTOR4* P = current;
    for (std::uint32_t i = 0; i < PointCount(); ++i) {
        const S_SKINNED_CLOTH_NEIGHBOUR& k = neighbours[i];
        // Left minus self and self minus right both point left, so edge points get axes of the
        // same sense as inner ones.
        const S_VECTOR4 a = k.left >= 0 ? Sub4(P[k.left], P[i]) : Sub4(P[i], P[k.right]);
        const S_VECTOR4 b = k.down >= 0 ? Sub4(P[k.down], P[i]) : Sub4(P[i], P[k.up]);
        const S_VECTOR4 down = Unit3(b);
        const S_VECTOR4 normal = Unit3(Cross3(Unit3(a), down));
        const S_VECTOR4 side = Unit3(Cross3(down, normal));
        // This comes back to the down direction: with a (1,0,0) and down (0,-1,0), normal is
        // (0,0,-1), side is (1,0,0) and x is (0,-1,0). Neighbours that coincide give zero axes,
        // not NaN.
        const S_VECTOR4 x = Unit3(Cross3(normal, side));
        pointFrames[i] = {{{x.x, x.y, x.z, 0.0f},
                           {normal.x, normal.y, normal.z, 0.0f},
                           {side.x, side.y, side.z, 0.0f},
                           {P[i].x, P[i].y, P[i].z, 1.0f}}};
    }
}

void CSkinnedClothObject::Substep(float dt, S_VECTOR4* directions, const S_CLOTH_POSE* from, bool settling) {
    S_CLOTH_FRAME frame;
    bool snapped = false;
    if (!ComputeFrame(dt, 1.0f / dt, &frame, from, &snapped)) {
        // A failure while settling ends the settling; the rebuild that runs it is already under way.
        if (!settling) Rebuild(directions, from, snapped);
        return;
    }
    const std::uint32_t count = CountSubstep(rate, dt, &timeRemainder);
    // Not enough time has gathered yet. The points and frames stay as they were, and timeRemainder
    // carries the time over.
    if (count == 0) return;
    // The step size depends on the rate alone, not on dt, so stiffness and damping act alike at
    // different frame rates.
    const float h = 1.0f / rate;
    const std::uint32_t n = PointCount();
    S_CLOTH_COLLISION_SHAPE* shapes;
    S_CLOTH_CONTACT* contacts;
    const bool colliding = OpenSubstepFrames(n, count, h, from, &shapes, &contacts);
    // Directions must be recomputed before the points move, since the drag terms are applied
    // against them.
    ComputeDirections(directions);
    simulationTime += h;
    const S_VERLET_TERMS terms = {1.0f - Clamp01(Parameter(kDamping)), h * h, normalDrag, tangentialDrag,
                                  simulationTime, turbulenceAmplitude, turbulenceScale};
    const std::uint32_t* ranges = Ranges();
    for (std::uint32_t r = 0; r < RangeCount(); ++r) {
        for (std::uint32_t i = ranges[2 * r]; i <= ranges[2 * r + 1]; ++i)
            MoveVerletPoint(&current[i], &previous[i], directions[i], frame, terms);
    }
    // With 0 iterations neither the constraints nor the collisions run.
    const std::uint32_t iterations = (parameters[kSwitches - 12] >> 16) & 0xFF;
    for (std::uint32_t k = 0; k < iterations; ++k) {
        SolveConstraints();
        if (!colliding) continue;
        // Collisions follow the constraints in each iteration, so the last correction a point gets
        // is the one from the shapes.
        for (std::uint32_t r = 0; r < RangeCount(); ++r) {
            ClothCollideContinuous(ranges[2 * r], ranges[2 * r + 1] + 1, previous, current, colliderCount, shapes,
                                   friction, contacts);
        }
    }
    if (blendWeights != nullptr) {
        const S_SKINNED_CLOTH_NEIGHBOUR* neighbours = Neighbours();
        for (std::uint32_t i = 0; i < n; ++i) {
            if ((neighbours[i].flags & mf::kSkinnedDrivenFlag) != 0) continue;
            // Weight 1 keeps the simulated position and 0 puts the point back at its previous one;
            // 0.25 between 0 and 8 gives 2. Driven points are skipped because they belong to the
            // bones.
            const float weight = blendWeights[i];
            S_VECTOR4& P = current[i];
            const S_VECTOR4& Q = previous[i];
            P = {weight * P.x + (1.0f - weight) * Q.x, weight * P.y + (1.0f - weight) * Q.y,
                 weight * P.z + (1.0f - weight) * Q.z, Q.w};
        }
    }
    // Built after blending, so the frames match the final positions.
    BuildPointFrames();
    CloseSubstepFrames(colliding);
}

void CSkinnedClothObject::Rebuild(S_VECTOR4* directions, const S_CLOTH_POSE* from, bool snapped) {
    ResetBase(from);
    SkinDrivenPoints(current, directions, from);
    const std::uint32_t* ranges = Ranges();
    for (std::uint32_t r = 0; r < RangeCount(); ++r) {
        // Skinning has set the driven points; now each range is laid back on the rest shape. The
        // range {3, 7} copies 5 points.
        std::memcpy(&current[ranges[2 * r]], &Rest()[ranges[2 * r]],
                    std::size_t{ranges[2 * r + 1] - ranges[2 * r] + 1} * sizeof(S_VECTOR4));
    }
    std::memcpy(previous, current, PointCount() * sizeof(S_VECTOR4));
    ComputeDirections(directions);
    if (colliderCount != 0) {
        S_CLOTH_ARENA* arena = set->arena;
        auto* shapes =
            static_cast<S_CLOTH_COLLISION_SHAPE*>(arena->PushFrame(colliderCount * sizeof(S_CLOTH_COLLISION_SHAPE)));
        PrepareColliders(colliderCount, shapes, 1, 1.0f, from);
        // The points have just been placed and have no path to sweep along, so they are tested
        // where they stand.
        for (std::uint32_t r = 0; r < RangeCount(); ++r)
            ClothCollideDiscrete(ranges[2 * r], ranges[2 * r + 1] + 1, current, directions, colliderCount, shapes);
        // Popped before the settling below, whose substeps open their own frames in the same
        // arena.
        arena->PopFrame();
    }
    float duration = settleDuration;
    // A snap may use a shorter or longer settling than a plain reset; a negative scale keeps the
    // full duration.
    if (snapped && settleTimeScale >= 0.0f) duration *= settleTimeScale;
    const std::uint32_t settling = SettleStepCount(duration, settleStep);
    for (std::uint32_t k = 0; k < settling; ++k) Substep(settleStep, directions, from, true);
    // One step of exactly 1 / rate closes the settling at the normal step size.
    if (rate > 0.0f) Substep(1.0f / rate, directions, from, true);
    Reset(from);
}

void CSkinnedClothObject::Reset(const S_CLOTH_POSE* from) {
    ResetFrame(from);
    std::memcpy(previous, current, PointCount() * sizeof(S_VECTOR4));
}

void CSkinnedClothObject::Step(float dt, const S_CLOTH_POSE* from) {
    if (!CanSimulate(dt, ArenaBytes(colliderCount))) {
        // The points hold still, but the base bone's motion is still followed so that the next
        // simulated step does not see a jump.
        UpdateBaseMotion(dt, from);
        return;
    }
    S_CLOTH_ARENA* arena = set->arena;
    auto* directions = static_cast<S_VECTOR4*>(arena->PushFrame(PointCount() * sizeof(S_VECTOR4)));
    if ((flags & kResetRequested) != 0) {
        // Rebuild skins the driven points itself, after resetting the base.
        Rebuild(directions, from, false);
    } else {
        SkinDrivenPoints(current, directions, from);
        Substep(dt, directions, from);
    }
    arena->PopFrame();
}

void CSkinnedClothObject::WriteBones(const S_CLOTH_POSE& bones) const {
    for (std::uint32_t i = 0; i < PointCount(); ++i)
        WriteBone(bones, static_cast<std::uint32_t>(DrivenBones()[i]), pointFrames[i]);
}

}  // namespace zuno
