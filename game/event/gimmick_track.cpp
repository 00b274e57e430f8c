/*
 * Carries out the gimmick actions that take time, such as moving, turning, scaling, fading or
 * following a unit, and holds the matrix helpers they use. MakeGimmickTrack picks the class for an
 * action type; Start then reads the action's parameters and returns 0 when it cannot run, and
 * Update is called with a time step until it returns nonzero. The part tracks mostly read the
 * current matrix, change it and write it back through SetPartMatrix, so tracks on one part share
 * that matrix. SavePayload and LoadState of a class must list the same fields in the same order
 * and widths.
 */
#include "game/event/gimmick_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/application.h"
#include "app/game_object.h"
#include "game/event/gimmick_action.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"

namespace {

using Mesh = SStageMeshLayout;

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kDegrees = 0.017453292f;
// Lengths and angles up to this size count as zero, which avoids dividing by them or turning for
// nothing.
constexpr float kTiny = 0.000011920929f;
// How long, on the segment's clock, a path track takes to swing from its old heading to the new
// one.
constexpr float kPathTurnFrames = 180.0f;
// Byte offset of the node's position, four floats, within the attachment record.
constexpr std::uint32_t kAnchorPosition = 32;
// The node's direction follows its position in the attachment record.
constexpr std::uint32_t kAnchorDirection = 48;

// out = a x b (row vectors); out may alias neither.
void Multiply(float out[16], const float a[16], const float b[16]) {
    // With row vectors a acts first and b second, so a change passed as a works in b's own frame.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] +
                             a[r * 4 + 3] * b[12 + c];
}

void Identity(float m[16]) {
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5) == 0 ? 1.0f : 0.0f;
}

// The point (w = 1) or direction (w = 0) through the matrix.
void Transform(const float m[16], const float v[3], float w, float out[3]) {
    // All of v is read for each component, so out must not be the same array as v.
    for (int k = 0; k < 3; ++k) out[k] = v[0] * m[k] + v[1] * m[4 + k] + v[2] * m[8 + k] + w * m[12 + k];
}

float Length(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The result lies in [-pi, pi): 3/2 pi becomes -pi/2, and pi itself becomes -pi.
float WrapAngle(float a) {
    while (a >= kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

// An axis above 2 would give a zero vector and no turn, so the tracks cap theirs at 2.
void AxisVector(std::int32_t axis, float out[3]) {
    out[0] = axis == 0 ? 1.0f : 0.0f;
    out[1] = axis == 1 ? 1.0f : 0.0f;
    out[2] = axis == 2 ? 1.0f : 0.0f;
}

// A negative part means the whole object and is accepted.
bool ValidPart(const CMapObject& object, std::int32_t part) {
    return part < 0 || static_cast<std::uint32_t>(part) < object.GetPartCount();
}

// Bytes are written lowest first, whatever the host's order or alignment, and the caller's pointer
// moves past them.
void Put32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    at += 4;
}
void PutI(std::uint8_t*& at, std::int32_t value) {
    Put32(at, static_cast<std::uint32_t>(value));
}
void PutF(std::uint8_t*& at, float value) {
    std::uint32_t bits;
    // The bits are copied unchanged, so a float read back with GetF is exactly the one saved.
    std::memcpy(&bits, &value, 4);
    Put32(at, bits);
}
void Put16(std::uint8_t*& at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at += 2;
}
std::int32_t GetI(const std::uint8_t*& at) {
    const std::int32_t value = static_cast<std::int32_t>(zuno::LoadU32(at));
    at += 4;
    return value;
}
float GetF(const std::uint8_t*& at) {
    const float value = zuno::LoadF32(at);
    at += 4;
    return value;
}
std::uint16_t Get16(const std::uint8_t*& at) {
    const std::uint16_t value = zuno::LoadU16(at);
    at += 2;
    return value;
}

// The common clock: elapsed grows by the step up to the duration; the fraction is the part of the step that
// counted over the duration (1 without a duration). 1 at the end.
int Advance(float& elapsed, float duration, float step, float* fraction) {
    float used = step;
    int finished = 0;
    elapsed += step;
    if (elapsed >= duration) {
        // Only the part of the step up to the duration counts. With elapsed 8, duration 10 and
        // step 4, used is 2 and the fraction 0.2, so the fractions of a whole run add up to 1.
        used = step - (elapsed - duration);
        elapsed = duration;
        finished = 1;
    }
    // Without a duration the whole change happens in the first update, and the division is
    // avoided.
    if (fraction != nullptr) *fraction = duration <= 0.0f ? 1.0f : used / duration;
    return finished;
}

// The controller is looked up by serial on each call instead of being kept as a pointer, and
// callers must handle null.
CGimmickEventController* ControllerOf(const CGimmickAction* action) {
    const CGimmickEventManager* manager = GetGimmickEventManager();
    return manager != nullptr && action != nullptr ? manager->GetController(action->serial) : nullptr;
}

// Null as soon as the controller, its binding or the unit is missing.
const CUnit* BoundUnitOf(const CGimmickEventController* controller) {
    const CUnitController* bound = controller != nullptr ? controller->GetBoundUnit() : nullptr;
    return bound != nullptr ? bound->unit : nullptr;
}

// A part named 0 for the object and n for part n - 1, as the track keeps it (-1 for the object).
std::int32_t PartOf(std::int32_t named) {
    return named - 1;
}

}  // namespace

// ---- geometry ----

float ConvertGimmickFrames(float frames) {
    const bool half = GetApplication().frameRateMode == CApplication::kFrameRate30;
    // Action times count sixtieths of a second. A time of 90 becomes 45 in the 30 frame mode and
    // stays 90 otherwise.
    return frames / 60.0f * (half ? 30.0f : 60.0f);
}

void MakeAxisAngleMatrix(const float axis[3], float sine, float cosine, float out[16]) {
    float a[3] = {axis[0], axis[1], axis[2]};
    const float squared = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    // An axis that is not of unit length is normalised first. A zero axis is left alone to avoid a
    // division by zero.
    if ((squared < 1.0f - 0.0000119f || squared > 1.0f + 0.0000119f) && squared > 0.0f) {
        const float length = std::sqrt(squared);
        for (float& k : a) k /= length;
    }
    const float t = 1.0f - cosine;
    // Row-vector form of c I + (1 - c) a a^T + s [a]x.
    out[0] = cosine + t * a[0] * a[0];
    out[1] = t * a[0] * a[1] + sine * a[2];
    out[2] = t * a[0] * a[2] - sine * a[1];
    out[3] = 0.0f;
    out[4] = t * a[1] * a[0] - sine * a[2];
    out[5] = cosine + t * a[1] * a[1];
    out[6] = t * a[1] * a[2] + sine * a[0];
    out[7] = 0.0f;
    out[8] = t * a[2] * a[0] + sine * a[1];
    out[9] = t * a[2] * a[1] - sine * a[0];
    out[10] = cosine + t * a[2] * a[2];
    out[11] = 0.0f;
    // The result is a pure rotation; callers that need a position keep or add their own.
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

// Falls back to the object's world matrix for the object itself, for a part out of range, and
// while no part matrices exist.
void GetPartCurrentMatrix(const CMapObject& object, std::int32_t part, float out[16]) {
    if (part >= 0 && object.partMatrices != nullptr && static_cast<std::uint32_t>(part) < object.GetPartCount()) {
        // Entry 0 of the array belongs to the object, so part 2 starts at float 48.
        std::memcpy(out, object.partMatrices + 16 * (part + 1), 16 * sizeof(float));
        return;
    }
    std::memcpy(out, object.instance->worldMatrix, 16 * sizeof(float));
}

// The reference is the pose that angles are measured from: entry 0 of the part matrices for the
// object, the matrix in its definition for a part.
void GetPartReferenceMatrix(const CMapObject& object, std::int32_t part, float out[16]) {
    if (part < 0 && object.partMatrices != nullptr) {
        std::memcpy(out, object.partMatrices, 16 * sizeof(float));
        return;
    }
    if (part >= 0 && object.partDefs != nullptr && static_cast<std::uint32_t>(part) < object.GetPartCount()) {
        const std::uint8_t* at = object.partDefs + std::size_t(part) * Mesh::kBytes + Mesh::kMatrix;
        for (int k = 0; k < 16; ++k) out[k] = zuno::LoadF32(at + 4 * k);
        return;
    }
    std::memcpy(out, object.instance->worldMatrix, 16 * sizeof(float));
}

void SetPartMatrix(CMapObject& object, std::int32_t part, const float matrix[16]) {
    if (part < 0) {
        object.SetWorldMatrix(matrix);
        return;
    }
    if (static_cast<std::uint32_t>(part) >= object.GetPartCount()) return;
    // The array is made on the first write to a part. If that fails, the part is left as it was.
    if (object.partMatrices == nullptr && object.EnsurePartMatrices() == 0) return;
    std::memcpy(object.partMatrices + 16 * (part + 1), matrix, 16 * sizeof(float));
    // The world matrix is copied first, so SetWorldMatrix is not handed a pointer into the very
    // instance it sets.
    float world[16];
    std::memcpy(world, object.instance->worldMatrix, sizeof(world));
    object.SetWorldMatrix(world);
}

// Returns 0 for the object itself or a part without an attachment record, and then leaves both
// outputs untouched.
int GetPartNode(const CMapObject& object, std::int32_t part, float position[4], float direction[4]) {
    if (part < 0) return 0;
    const std::uint8_t* anchor = object.GetPartAnchor(static_cast<std::uint32_t>(part));
    if (anchor == nullptr) return 0;
    for (int k = 0; k < 4; ++k) {
        position[k] = zuno::LoadF32(anchor + kAnchorPosition + 4 * k);
        direction[k] = zuno::LoadF32(anchor + kAnchorDirection + 4 * k);
    }
    // The fourth components are fixed here whatever the record holds, so the position takes
    // translations and the direction does not.
    position[3] = 1.0f;
    direction[3] = 0.0f;
    return 1;
}

// Turns the matrix in its own frame, about the part's node when there is one and about the
// matrix's origin otherwise. The matrix is changed in place and is not written to the object.
void RotatePartAboutPivot(const CMapObject& object, std::int32_t axis, float angle, float matrix[16],
                          std::int32_t part) {
    float a[3];
    AxisVector(axis, a);
    float rotation[16];
    MakeAxisAngleMatrix(a, std::sin(angle), std::cos(angle), rotation);
    float node[4];
    float direction[4];
    if (GetPartNode(object, part, node, direction) != 0) {
        // About the node: translate it to the origin, turn, and back.
        float pivoted[16];
        std::memcpy(pivoted, rotation, sizeof(pivoted));
        float turned[3];
        Transform(rotation, node, 0.0f, turned);
        // The translation makes the node map to itself. A node at (2, 0, 0) turned 90 degrees
        // about y goes to (0, 0, -2), so (2, 0, 2) is added and it lands on (2, 0, 0) again.
        for (int k = 0; k < 3; ++k) pivoted[12 + k] = node[k] - turned[k];
        std::memcpy(rotation, pivoted, sizeof(rotation));
    }
    float out[16];
    Multiply(out, rotation, matrix);
    std::memcpy(matrix, out, sizeof(out));
}

void ScalePartAboutPivot(float sx, float sy, float sz, float matrix[16], std::int32_t part, const float pivot[4]) {
    float scale[16];
    Identity(scale);
    scale[0] = sx;
    scale[5] = sy;
    scale[10] = sz;
    // The added translation keeps the pivot still: scaling by 0.5 takes x = 10 to 5, and (1 - 0.5)
    // * 10 brings it back to 10. The whole object scales about its own origin.
    if (part >= 0) {
        scale[12] = (1.0f - sx) * pivot[0];
        scale[13] = (1.0f - sy) * pivot[1];
        scale[14] = (1.0f - sz) * pivot[2];
    }
    float out[16];
    Multiply(out, scale, matrix);
    std::memcpy(matrix, out, sizeof(out));
}

// Gives a world position and the matrix's z axis as the facing. The position is the node's if the
// part has one, else the matrix's origin.
void GetPartFrame(const CMapObject& object, std::int32_t part, float position[3], float direction[3]) {
    const float* m = object.instance->worldMatrix;
    if (part >= 0 && static_cast<std::uint32_t>(part) < object.GetPartCount()) {
        m = object.GetPart(static_cast<std::uint32_t>(part))->partWorldMatrix;
        float node[4];
        float nodeDirection[4];
        if (GetPartNode(object, part, node, nodeDirection) != 0) {
            Transform(m, node, 1.0f, position);
            for (int k = 0; k < 3; ++k) direction[k] = m[8 + k];
            return;
        }
    }
    for (int k = 0; k < 3; ++k) {
        position[k] = m[12 + k];
        direction[k] = m[8 + k];
    }
}

// The signed angle about the axis that takes r to v, found by reading v in a frame whose z lies
// along r. About y, r = (0, 0, 1) and v = (1, 0, 0) give pi/2, the same sense as
// MakeAxisAngleMatrix.
float AngleAboutAxis(const float vIn[3], const float rIn[3], std::int32_t axis) {
    const float vl = Length(vIn);
    const float rl = Length(rIn);
    if (vl < kTiny || rl < kTiny) return 0.0f;
    const float v[3] = {vIn[0] / vl, vIn[1] / vl, vIn[2] / vl};
    const float z[3] = {rIn[0] / rl, rIn[1] / rl, rIn[2] / rl};
    const float up[3] = {0.0f, axis == 2 ? 0.0f : 1.0f, axis == 2 ? 1.0f : 0.0f};
    // The look frame of r: z along r, x = up x z, y = z x x.
    float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
    const float xl = Length(x);
    // When r runs along the chosen up there is no sideways axis, so no angle can be measured and 0
    // is returned.
    if (xl < kTiny) return 0.0f;
    for (float& k : x) k /= xl;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const float px = v[0] * x[0] + v[1] * x[1] + v[2] * x[2];
    const float py = v[0] * y[0] + v[1] * y[1] + v[2] * y[2];
    const float pz = v[0] * z[0] + v[1] * z[1] + v[2] * z[2];
    float angle = 0.0f;
    if (axis == 0) {
        // Equal vectors give px = py = 0 and pz = 1, so atan2 yields pi/2, which is taken off to
        // make them 0. The difference can fall below -pi, hence the wrap at the end.
        angle = std::atan2(pz, py) - kPi / 2.0f;
    } else if (axis == 1) {
        angle = std::atan2(px, pz);
    } else {
        // A vector along r has no direction in the x-y plane, so its angle would be arbitrary.
        if (std::fabs(px) <= kTiny && std::fabs(py) <= kTiny) return 0.0f;
        angle = std::atan2(py, px);
    }
    return WrapAngle(angle);
}

float PartAngle(const CMapObject& object, std::int32_t part, std::int32_t axis) {
    float unit[3];
    // A turn does not move its own axis, so the z vector is measured for axes 0 and 1 and the y
    // vector for axis 2.
    AxisVector(axis == 2 ? 1 : 2, unit);
    float current[16];
    float reference[16];
    GetPartCurrentMatrix(object, part, current);
    GetPartReferenceMatrix(object, part, reference);
    float v[3];
    float r[3];
    Transform(current, unit, 0.0f, v);
    Transform(reference, unit, 0.0f, r);
    const float angle = AngleAboutAxis(r, v, axis);
    return axis == 0 ? -angle : angle;
}

// ---- the base ----

std::uint8_t* CGimmickTrack::SaveState(std::uint8_t* out) const {
    // The header takes nine bytes: type, unit and serial at two each, the action index at one and
    // the object index at two. LoadState starts after it, so whoever restores a track must read
    // these first.
    const std::uint32_t type = action != nullptr ? static_cast<std::uint32_t>(action->type) : 0;
    const std::uint32_t unit = action != nullptr ? action->unitIndex : 0;
    const std::uint32_t serial = action != nullptr ? action->serial : 0;
    // 0xFFFF stands for a track without an object.
    const std::uint32_t index = object != nullptr ? static_cast<std::uint32_t>(object->index) : 0xFFFF;
    Put16(out, type);
    Put16(out, unit);
    Put16(out, serial);
    *out++ = action != nullptr ? action->actionIndex : 0;
    Put16(out, index);
    return SavePayload(out);
}

std::uint8_t* CGimmickTrack::SavePayload(std::uint8_t* out) const {
    return out;
}

const std::uint8_t* CGimmickTrack::LoadState(const std::uint8_t* in) {
    return in;
}

// A track that does not override this is finished at its first update.
int CGimmickTrack::Update(float) {
    return 1;
}

// Zero means refused, so a class that can run must override Start and return nonzero.
int CGimmickTrack::Start() {
    return 0;
}

namespace {

// ---- path (action 5) ----
class CPathTrack final : public CGimmickTrack {
public:
    int Start() override {
        const CGimmickPathTable* paths = GetGimmickPathTable();
        path = action->P(1);
        if (paths == nullptr || path >= static_cast<std::int32_t>(CGimmickPathTable::kMaxPaths) ||
            path >= static_cast<std::int32_t>(paths->pathCount))
            return 0;
        const std::uint32_t points = paths->paths[path].pointCount;
        // A path without points has no start position, so the action is refused.
        if (points == 0) return 0;
        object->StateFlags() |= CMapObject::kUpdateWanted;
        float start[3];
        paths->PathPointPosition(static_cast<std::uint32_t>(path), 0, start);
        float m[16];
        std::memcpy(m, object->instance->worldMatrix, sizeof(m));
        // Only the translation is replaced; the object keeps its rotation until the first update
        // turns it.
        std::memcpy(m + 12, start, sizeof(start));
        object->SetWorldMatrix(m);
        segments = static_cast<std::int32_t>(points) - 1;
        // Segments count from 1, and segment i ends at point i.
        current = 1;
        time = 0.0f;
        // A path of one point only places the object. The first update then finds current above
        // segments and ends the track.
        if (segments == 0) return 1;
        // Lengths are measured once here: a curve's is 100 chords.
        float lengths[CGimmickPathTable::kMaxPoints] = {};
        float total = 0.0f;
        for (std::int32_t s = 1; s <= segments; ++s) {
            lengths[s] = paths->PathSegmentLength(static_cast<std::uint32_t>(path), static_cast<std::uint32_t>(s));
            total += lengths[s];
        }
        // The total time is shared out by length, for an even speed: a time of 300 over lengths
        // 100 and 200 gives 100 and 200.
        for (std::int32_t s = 1; s <= segments; ++s)
            times[s] = total > 0.0f ? static_cast<float>(action->P(2)) * lengths[s] / total : 0.0f;
        ComputeDelta(*paths);
        // A finished turn means the first segment is faced directly, with no swing from an earlier
        // heading.
        turn = 1.0f;
        last[0] = 1.0f;
        last[1] = 0.0f;
        return 1;
    }
    int Update(float step) override {
        const CGimmickPathTable* paths = GetGimmickPathTable();
        if (current > segments || paths == nullptr || object == nullptr) return 1;
        // The change of segment is decided before the clock moves, and the new segment begins at
        // time 0 without carrying over the rest of the step.
        if (time + step >= times[current]) {
            if (current == segments) {
                float m[16];
                std::memcpy(m, object->instance->worldMatrix, sizeof(m));
                // At the end of the path the object stays where the last update put it.
                object->SetWorldMatrix(m);
                // One past the last segment marks the path as done, so a further update ends at
                // once.
                current = segments + 1;
                return 1;
            }
            // Segments without time are passed over, except the last one, which is still entered
            // so the object reaches the end of the path.
            ++current;
            while (current < segments && times[current] <= 0.0f) ++current;
            time = 0.0f;
            // Starts the swing from the last settled heading to the direction of the new segment.
            turn = 0.0f;
            ComputeDelta(*paths);
        } else {
            time += step;
        }
        const float span = times[current];
        // The point is taken one step ahead of the clock and held at the end: with time 3, step 1
        // and span 10, t is 0.4. A segment without time goes straight to its end.
        const float t = span > 0.0f ? std::clamp((time + step) / span, 0.0f, 1.0f) : 1.0f;
        float at[3];
        paths->PathSegmentPoint(static_cast<std::uint32_t>(path), static_cast<std::uint32_t>(current), t, at);
        float m[16];
        std::memcpy(m, object->instance->worldMatrix, sizeof(m));
        // Only x and z follow the path; the object's height stays as it is.
        m[12] = at[0];
        m[14] = at[2];
        // A segment whose two end points coincide leaves the rotation alone.
        if (delta[0] != 0.0f || delta[1] != 0.0f || delta[2] != 0.0f) {
            float tangent[3];
            paths->PathSegmentTangent(static_cast<std::uint32_t>(path), static_cast<std::uint32_t>(current), t,
                                      tangent);
            float facing[2] = {tangent[0], tangent[2]};
            if (turn < 1.0f) {
                // The swing follows a quarter sine, quick at first and slow at the end: at time 90
                // turn is 0.5 and the new direction already weighs about 0.71.
                turn = std::min(time / kPathTurnFrames, 1.0f);
                const float w = std::sin(turn * kPi / 2.0f);
                facing[0] = last[0] * (1.0f - w) + tangent[0] * w;
                facing[1] = last[1] * (1.0f - w) + tangent[2] * w;
            }
            const float length = std::sqrt(facing[0] * facing[0] + facing[1] * facing[1]);
            // Opposite headings can cancel out during the swing. The object then keeps its
            // rotation for this update instead of dividing by nearly zero.
            if (length > kTiny) {
                facing[0] /= length;
                facing[1] /= length;
                if (turn >= 1.0f) {
                    // The heading is remembered only once the swing is over, so the next swing
                    // starts from a direction that was fully reached.
                    last[0] = facing[0];
                    last[1] = facing[1];
                }
                const float up[3] = {0.0f, 1.0f, 0.0f};
                float rotation[16];
                // For a turn about y the sine is the facing's x and the cosine its z, which brings
                // the object's z axis onto the facing.
                MakeAxisAngleMatrix(up, facing[0], facing[1], rotation);
                // Twelve floats cover the three axis rows, so the position set above survives. Any
                // scale in those rows is replaced.
                std::memcpy(m, rotation, 12 * sizeof(float));
            }
        }
        object->SetWorldMatrix(m);
        return 0;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        path = GetI(in);
        segments = GetI(in);
        for (int k = 0; k < 3; ++k) delta[k] = GetF(in);
        current = GetI(in);
        time = GetF(in);
        for (float& t : times) t = GetF(in);
        // The restored numbers index times, so they are brought into range: at most 14 segments,
        // and current at most one past the last. The heading swing is not saved and counts as
        // finished.
        segments = std::clamp(segments, 0, static_cast<std::int32_t>(CGimmickPathTable::kMaxPoints) - 1);
        current = std::clamp(current, 1, segments + 1);
        return in;
    }

    std::int32_t path = 0;
    std::int32_t segments = 0;
    float delta[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t current = 1;
    float time = 0.0f;
    // Indexed by segment number from 1, so entry 0 holds no segment's time.
    float times[16] = {};
    float turn = 1.0f;
    float last[2] = {1.0f, 0.0f};

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, path);
        PutI(out, segments);
        for (int k = 0; k < 3; ++k) PutF(out, delta[k]);
        PutI(out, current);
        PutF(out, time);
        for (const float t : times) PutF(out, t);
        return out;
    }

private:
    // Only tells whether the segment's ends differ. It needs current between 1 and segments.
    void ComputeDelta(const CGimmickPathTable& paths) {
        float a[3];
        float b[3];
        paths.PathPointPosition(static_cast<std::uint32_t>(path), static_cast<std::uint32_t>(current - 1), a);
        paths.PathPointPosition(static_cast<std::uint32_t>(path), static_cast<std::uint32_t>(current), b);
        for (int k = 0; k < 3; ++k) delta[k] = b[k] - a[k];
    }
};

// ---- move (action 10) ----
class CMoveTrack final : public CGimmickTrack {
public:
    int Start() override {
        part = PartOf(action->P(1));
        if (!ValidPart(*object, part)) return 0;
        object->StateFlags() |= CMapObject::kUpdateWanted;
        duration = ConvertGimmickFrames(static_cast<float>(action->P(6)));
        const float given[3] = {static_cast<float>(action->S(3)), static_cast<float>(action->S(4)),
                                static_cast<float>(action->S(5))};
        float m[16];
        GetPartCurrentMatrix(*object, part, m);
        // With parameter 2 at 0 the given vector is a shift in the part's own frame, so it is
        // turned but takes no translation.
        if (action->P(2) == 0) {
            Transform(m, given, 0.0f, delta);
        } else {
            float reference[16];
            GetPartReferenceMatrix(*object, part, reference);
            // Otherwise it is a target point in the reference frame, and the present position is
            // taken off. With the reference at (100, 0, 0), a target of (0, 50, 0) and the part at
            // (100, 20, 0), the move is (0, 30, 0).
            Transform(reference, given, 1.0f, delta);
            for (int k = 0; k < 3; ++k) delta[k] -= m[12 + k];
        }
        return 1;
    }
    int Update(float step) override {
        float fraction = 0.0f;
        const int finished = Advance(elapsed, duration, step, &fraction);
        float m[16];
        GetPartCurrentMatrix(*object, part, m);
        // Each step adds its share to whatever matrix the part has now, so changes by other tracks
        // are kept.
        for (int k = 0; k < 3; ++k) m[12 + k] += delta[k] * fraction;
        SetPartMatrix(*object, part, m);
        return finished;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        part = GetI(in);
        for (int k = 0; k < 3; ++k) delta[k] = GetF(in);
        elapsed = GetF(in);
        duration = GetF(in);
        return in;
    }

    std::int32_t part = -1;
    float delta[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float elapsed = 0.0f;
    float duration = 0.0f;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, part);
        for (int k = 0; k < 3; ++k) PutF(out, delta[k]);
        PutF(out, elapsed);
        PutF(out, duration);
        return out;
    }
};

// ---- rotate (action 11) ----
class CRotateTrack final : public CGimmickTrack {
public:
    int Start() override {
        part = PartOf(action->P(1));
        if (!ValidPart(*object, part)) return 0;
        duration = ConvertGimmickFrames(static_cast<float>(action->P(5)));
        axis = std::min(action->P(3), 2);
        total = static_cast<float>(action->S(4)) * kDegrees;
        if (action->P(2) != 0) total -= PartAngle(*object, part, axis);
        return 1;
    }
    int Update(float step) override {
        float fraction = 0.0f;
        const int finished = Advance(elapsed, duration, step, &fraction);
        float m[16];
        GetPartCurrentMatrix(*object, part, m);
        // The total is spent in shares: 90 degrees over a duration of 30 turns 3 degrees for each
        // step of 1. The turn builds on the current matrix.
        RotatePartAboutPivot(*object, axis, total * fraction, m, part);
        SetPartMatrix(*object, part, m);
        return finished;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        part = GetI(in);
        elapsed = GetF(in);
        duration = GetF(in);
        // The axis picks a unit vector later on, so a restored value is limited to 0, 1 or 2.
        axis = std::clamp(GetI(in), 0, 2);
        total = GetF(in);
        return in;
    }

    std::int32_t part = -1;
    float elapsed = 0.0f;
    float duration = 0.0f;
    std::int32_t axis = 0;
    float total = 0.0f;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, part);
        PutF(out, elapsed);
        PutF(out, duration);
        PutI(out, axis);
        PutF(out, total);
        return out;
    }
};

// ---- scale (action 12) ----
class CScaleTrack final : public CGimmickTrack {
public:
    int Start() override {
        part = PartOf(action->P(1));
        if (!ValidPart(*object, part)) return 0;
        duration = ConvertGimmickFrames(static_cast<float>(action->P(5)));
        // The factors are given in percent, so 150 means 1.5.
        for (int k = 0; k < 3; ++k) target[k] = static_cast<float>(action->P(2 + k)) / 100.0f;
        // Every update scales this stored matrix rather than the current one, so the factors do
        // not multiply up. Other changes to the part during the track are overwritten.
        GetPartCurrentMatrix(*object, part, start);
        float direction[4];
        // A part without a node scales about its own origin.
        if (GetPartNode(*object, part, pivot, direction) == 0) {
            pivot[0] = pivot[1] = pivot[2] = 0.0f;
            pivot[3] = 1.0f;
        }
        return 1;
    }
    int Update(float step) override {
        const int finished = Advance(elapsed, duration, step, nullptr);
        const float k = duration > 0.0f ? elapsed / duration : 1.0f;
        float m[16];
        std::memcpy(m, start, sizeof(m));
        // Each factor runs in a straight line from 1 to its target: a target of 0.5 halfway
        // through gives 0.75.
        ScalePartAboutPivot(1.0f - (1.0f - target[0]) * k, 1.0f - (1.0f - target[1]) * k,
                            1.0f - (1.0f - target[2]) * k, m, part, pivot);
        SetPartMatrix(*object, part, m);
        return finished;
    }
    // The start matrix is part of the payload because later updates are computed from it. The
    // pivot's fourth component is not saved and keeps its default.
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        part = GetI(in);
        for (float& v : start) v = GetF(in);
        for (int k = 0; k < 3; ++k) pivot[k] = GetF(in);
        elapsed = GetF(in);
        duration = GetF(in);
        for (float& v : target) v = GetF(in);
        return in;
    }

    std::int32_t part = -1;
    float start[16] = {};
    float pivot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float elapsed = 0.0f;
    float duration = 0.0f;
    float target[3] = {1.0f, 1.0f, 1.0f};

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, part);
        for (const float v : start) PutF(out, v);
        for (int k = 0; k < 3; ++k) PutF(out, pivot[k]);
        PutF(out, elapsed);
        PutF(out, duration);
        for (const float v : target) PutF(out, v);
        return out;
    }
};

// ---- wait (action 25) ----
class CWaitTrack final : public CGimmickTrack {
public:
    int Start() override {
        CGimmickEventUnit* unit = Unit();
        if (unit == nullptr) return 0;
        // The bit is set on the event unit for the whole wait and cleared by the update that
        // finishes it.
        unit->status |= CGimmickEventUnit::kHeld;
        duration = ConvertGimmickFrames(static_cast<float>(action->P(1)));
        return 1;
    }
    int Update(float step) override {
        if (Advance(elapsed, duration, step, nullptr) == 0) return 0;
        // The unit is looked up again because it may be gone by now; the wait ends either way.
        if (CGimmickEventUnit* unit = Unit()) unit->status &= static_cast<std::uint8_t>(~CGimmickEventUnit::kHeld);
        return 1;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        elapsed = GetF(in);
        duration = GetF(in);
        return in;
    }

    float elapsed = 0.0f;
    float duration = 0.0f;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutF(out, elapsed);
        PutF(out, duration);
        return out;
    }

private:
    CGimmickEventUnit* Unit() const {
        CGimmickEventController* controller = ControllerOf(action);
        return controller != nullptr ? controller->GetUnit(action->unitIndex) : nullptr;
    }
};

// The limits of a turn, in degrees brought into [-180, 180] by one step of 360.
float LimitRadians(std::int32_t degrees) {
    // For example, 270 becomes -90.
    if (degrees > 180) degrees -= 360;
    else if (degrees < -180) degrees += 360;
    return static_cast<float>(degrees) * kDegrees;
}

// Measures the z axis of the current matrix against that of the reference matrix.
float ZAngle(const CMapObject& object, std::int32_t part, std::int32_t axis) {
    const float z[3] = {0.0f, 0.0f, 1.0f};
    float current[16];
    float reference[16];
    GetPartCurrentMatrix(object, part, current);
    GetPartReferenceMatrix(object, part, reference);
    float v[3];
    float r[3];
    Transform(current, z, 0.0f, v);
    Transform(reference, z, 0.0f, r);
    return AngleAboutAxis(v, r, axis);
}

// ---- turn toward the bound unit (action 27) ----
class CTurnTrack final : public CGimmickTrack {
public:
    int Start() override {
        part = PartOf(action->P(1));
        if (!ValidPart(*object, part)) return 0;
        // The serial is copied and saved, so Update finds the controller without the action.
        serial = action->serial;
        duration = ConvertGimmickFrames(static_cast<float>(action->P(4)));
        axis = std::min(action->P(2), 2);
        period = ConvertGimmickFrames(static_cast<float>(action->P(3)));
        lower = LimitRadians(action->S(5));
        upper = LimitRadians(action->S(6));
        // The starting angle from the reference. Update adds every turn to it, so the limits apply
        // to the whole angle and not to a single step.
        angle = ZAngle(*object, part, axis);
        return 1;
    }
    int Update(float step) override {
        const int finished = Advance(elapsed, duration, step, nullptr);
        const CGimmickEventManager* manager = GetGimmickEventManager();
        const CUnit* unit = BoundUnitOf(manager != nullptr ? manager->GetController(static_cast<std::uint32_t>(serial))
                                                           : nullptr);
        // Without a bound unit the part rests, but the time still runs and can end the track.
        if (unit == nullptr) return finished;
        float position[3];
        float direction[3];
        GetPartFrame(*object, part, position, direction);
        const float toward[3] = {unit->position.x - position[0], unit->position.y - position[1],
                                 unit->position.z - position[2]};
        float e = AngleAboutAxis(toward, direction, axis);
        if (std::fabs(e) <= kTiny) return finished;
        if (period != 0.0f) {
            // The period is the time of a full circle: with 60 and a step of 1 the part turns at
            // most 6 degrees. A period of 0 turns it to the unit at once.
            const float most = step * kTwoPi / period;
            e = std::clamp(e, -most, most);
        }
        // The turn is cut so the sum stays within the limits: at 80 degrees with an upper limit of
        // 90, a turn of 20 becomes 10. An angle already outside is pulled back by the same rule.
        if (angle + e > upper) e = upper - angle;
        if (angle + e < lower) e = lower - angle;
        angle += e;
        float m[16];
        GetPartCurrentMatrix(*object, part, m);
        RotatePartAboutPivot(*object, axis, e, m, part);
        SetPartMatrix(*object, part, m);
        return finished;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        serial = GetI(in);
        part = GetI(in);
        elapsed = GetF(in);
        duration = GetF(in);
        axis = std::clamp(GetI(in), 0, 2);
        period = GetF(in);
        angle = GetF(in);
        upper = GetF(in);
        lower = GetF(in);
        return in;
    }

    std::int32_t serial = 0;
    std::int32_t part = -1;
    float elapsed = 0.0f;
    float duration = 0.0f;
    std::int32_t axis = 0;
    float period = 0.0f;
    float angle = 0.0f;
    float upper = 0.0f;
    float lower = 0.0f;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, serial);
        PutI(out, part);
        PutF(out, elapsed);
        PutF(out, duration);
        PutI(out, axis);
        PutF(out, period);
        PutF(out, angle);
        PutF(out, upper);
        PutF(out, lower);
        return out;
    }
};

// ---- spin (action 34) ----
class CSpinTrack final : public CGimmickTrack {
public:
    int Start() override {
        part = PartOf(action->P(1));
        if (!ValidPart(*object, part)) return 0;
        axis = std::min(action->P(2), 2);
        const std::int32_t p3 = action->S(3);
        // The size of parameter 3 is the time of one full turn and its sign the direction. Zero
        // takes 30, which also keeps the division in Update valid.
        period = p3 == 0 ? 30.0f : static_cast<float>(std::abs(p3));
        direction = p3 < 0 ? -1 : 1;
        spare = action->P(4);
        return 1;
    }
    int Update(float step) override {
        phase += step;
        if (period > 0.0f) phase = std::fmod(phase, period);
        float m[16];
        GetPartCurrentMatrix(*object, part, m);
        // Each step turns by its share of a circle: a period of 120 and a step of 1 give 3
        // degrees.
        RotatePartAboutPivot(*object, axis, step / period * kTwoPi * static_cast<float>(direction), m, part);
        SetPartMatrix(*object, part, m);
        // The spin has no end of its own, so something else has to stop the track.
        return 0;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        part = GetI(in);
        period = GetF(in);
        direction = GetI(in) < 0 ? -1 : 1;
        axis = std::clamp(GetI(in), 0, 2);
        phase = GetF(in);
        endAtPeriod = GetI(in);
        // Update divides by the period, so a restored value that is zero, negative or not a number
        // is replaced. The negated test is what catches the last case.
        if (!(period > 0.0f)) period = 30.0f;
        return in;
    }

    std::int32_t part = -1;
    float period = 30.0f;
    std::int32_t direction = 1;
    std::int32_t axis = 0;
    float phase = 0.0f;
    std::int32_t endAtPeriod = 0;
    std::int32_t spare = 0;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, part);
        PutF(out, period);
        PutI(out, direction);
        PutI(out, axis);
        PutF(out, phase);
        PutI(out, endAtPeriod);
        return out;
    }
};

// ---- surface level (action 41) ----
class CSurfaceLevelTrack final : public CGimmickTrack {
public:
    int Start() override {
        CMapObjectTable* table = GimmickMapObjects();
        if (table == nullptr) return 0;
        duration = ConvertGimmickFrames(static_cast<float>(action->P(3)));
        delta = static_cast<float>(action->S(2));
        // With parameter 1 set the value is the level to reach: from 20 to 50 the change is 30.
        // Otherwise it is the change itself.
        if (action->P(1) != 0) delta -= table->partLevel;
        return 1;
    }
    int Update(float step) override {
        float fraction = 0.0f;
        const int finished = Advance(elapsed, duration, step, &fraction);
        // The clock has already moved, so the track still ends on time when there is no table to
        // change.
        if (CMapObjectTable* table = GimmickMapObjects()) {
            table->partLevel += delta * fraction;
            // Each change of the level raises this mark on the table along with it.
            table->partLevelPending = 1;
        }
        return finished;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        delta = GetF(in);
        elapsed = GetF(in);
        duration = GetF(in);
        return in;
    }

    float delta = 0.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutF(out, delta);
        PutF(out, elapsed);
        PutF(out, duration);
        return out;
    }
};

// ---- follow the bound unit (action 42) ----
class CFollowTrack final : public CGimmickTrack {
public:
    int Start() override {
        serial = action->serial;
        offset[0] = action->S(1);
        offset[1] = action->S(2);
        offset[2] = action->S(3);
        // Only the value 1 selects the height of the unit's position; any other uses that of its
        // base position.
        usePositionHeight = action->P(4) == 1 ? 1 : 0;
        turnWithUnit = action->P(5) != 1 ? 1 : 0;
        return 1;
    }
    int Update(float) override {
        const CGimmickEventManager* manager = GetGimmickEventManager();
        const CUnit* unit = BoundUnitOf(manager != nullptr ? manager->GetController(static_cast<std::uint32_t>(serial))
                                                           : nullptr);
        // The track has no duration and ends once there is no bound unit.
        if (unit == nullptr) return 1;
        float m[16];
        std::memcpy(m, object->instance->worldMatrix, sizeof(m));
        if (turnWithUnit != 0) {
            const float up[3] = {0.0f, 1.0f, 0.0f};
            float yaw[2] = {unit->facing.x, unit->facing.z};
            const float length = std::sqrt(yaw[0] * yaw[0] + yaw[1] * yaw[1]);
            float rotation[16];
            // A facing without horizontal length gives no yaw, so the object stands unturned.
            if (length > kTiny) MakeAxisAngleMatrix(up, yaw[0] / length, yaw[1] / length, rotation);
            else Identity(rotation);
            std::memcpy(m, rotation, 12 * sizeof(float));
        }
        const float at[3] = {unit->position.x, usePositionHeight != 0 ? unit->position.y : unit->basePosition.y,
                             unit->position.z};
        const float local[3] = {static_cast<float>(offset[0]), static_cast<float>(offset[1]),
                                static_cast<float>(offset[2])};
        float moved[3];
        // The offset is turned by the matrix's axes, which are the unit's heading when
        // turnWithUnit is set and the object's own otherwise. For a unit facing +x, an offset of
        // (0, 0, 2) becomes (2, 0, 0).
        Transform(m, local, 0.0f, moved);
        for (int k = 0; k < 3; ++k) m[12 + k] = at[k] + moved[k];
        object->SetWorldMatrix(m);
        return 0;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        serial = GetI(in);
        for (std::int32_t& v : offset) v = GetI(in);
        usePositionHeight = GetI(in);
        turnWithUnit = GetI(in);
        return in;
    }

    std::int32_t serial = 0;
    std::int32_t offset[3] = {};
    std::int32_t usePositionHeight = 0;
    std::int32_t turnWithUnit = 1;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, serial);
        for (const std::int32_t v : offset) PutI(out, v);
        PutI(out, usePositionHeight);
        PutI(out, turnWithUnit);
        return out;
    }
};

// Named 0 covers every part, and n covers only index n - 1. A part state of 0 is shown and 1 is
// hidden.
void SetPartOpacity(CMapObject& object, std::int32_t named, float opacity, bool setVisibility, bool visible) {
    const std::uint32_t count = object.GetPartCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (named != 0 && i != static_cast<std::uint32_t>(named - 1)) continue;
        MapObjectPart* part = object.GetPart(i);
        part->opacity = opacity;
        if (setVisibility) part->partState = visible ? 0 : 1;
    }
}

// ---- fade (action 51) ----
class CFadeTrack final : public CGimmickTrack {
public:
    int Start() override {
        part = action->P(1);
        // Parts are named from 1 here, so a number equal to the count is still valid.
        if (part != 0 && static_cast<std::uint32_t>(part) > object->GetPartCount()) return 0;
        duration = ConvertGimmickFrames(static_cast<float>(action->P(2)));
        fadeIn = action->P(3) == 1 ? 1 : 0;
        // What fades in must be switched on before the fade, or its rising opacity would not be
        // seen.
        if (fadeIn != 0) {
            if (part != 0) SetPartOpacity(*object, part, 1.0f, true, true);
            else object->StateFlags() |= CMapObject::kViewBits | CMapObject::kEnabled;
        }
        return 1;
    }
    int Update(float step) override {
        if (Advance(elapsed, duration, step, nullptr) != 0) {
            if (part != 0) {
                SetPartOpacity(*object, part, fadeIn != 0 ? 1.0f : 0.0f, true, fadeIn != 0);
            } else {
                if (fadeIn != 0) object->StateFlags() |= CMapObject::kViewBits | CMapObject::kEnabled;
                else object->StateFlags() &= ~(CMapObject::kViewBits | CMapObject::kEnabled);
                // A whole object is switched by its state bits, so its parts go back to full
                // opacity. Otherwise they would still be transparent when the object is shown
                // again.
                SetPartOpacity(*object, 0, 1.0f, false, true);
            }
            return 1;
        }
        const float k = duration > 0.0f ? elapsed / duration : 1.0f;
        // Opacity follows the share of time gone: a fade out at 15 of 60 stands at 0.75. The part
        // state is left alone until the end.
        SetPartOpacity(*object, part, std::max(fadeIn != 0 ? k : 1.0f - k, 0.0f), false, true);
        return 0;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        fadeIn = GetI(in);
        part = GetI(in);
        elapsed = GetF(in);
        duration = GetF(in);
        return in;
    }

    std::int32_t fadeIn = 0;
    // Kept as the action names it, 0 for the object and n for part n - 1, unlike the tracks that
    // store -1 for the object.
    std::int32_t part = 0;
    float elapsed = 0.0f;
    float duration = 0.0f;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, fadeIn);
        PutI(out, part);
        PutF(out, elapsed);
        PutF(out, duration);
        return out;
    }
};

// ---- face the last hit (action 52) ----
class CFaceHitTrack final : public CGimmickTrack {
public:
    // The whole turn is made here in one go, and the first update then ends the track.
    int Start() override {
        part = PartOf(action->P(1));
        if (!ValidPart(*object, part)) return 0;
        const CGimmickEventController* controller = ControllerOf(action);
        if (controller == nullptr) return 0;
        axis = std::min(action->P(2), 2);
        angle = ZAngle(*object, part, axis);
        float position[3];
        float direction[3];
        GetPartFrame(*object, part, position, direction);
        const float toward[3] = {controller->lastContact[0] - position[0], controller->lastContact[1] - position[1],
                                 controller->lastContact[2] - position[2]};
        // Parameter 3 adds a fixed angle in degrees to the turn toward the controller's last
        // contact point.
        const float e = AngleAboutAxis(toward, direction, axis) + static_cast<float>(action->S(3)) * kDegrees;
        if (std::fabs(e) <= kTiny) return 1;
        angle += e;
        float m[16];
        GetPartCurrentMatrix(*object, part, m);
        RotatePartAboutPivot(*object, axis, e, m, part);
        SetPartMatrix(*object, part, m);
        return 1;
    }
    int Update(float) override { return 1; }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        reserved = GetI(in);
        part = GetI(in);
        elapsed = GetF(in);
        one = GetF(in);
        axis = std::clamp(GetI(in), 0, 2);
        angle = GetF(in);
        upper = GetF(in);
        lower = GetF(in);
        return in;
    }

    std::int32_t reserved = 0;
    std::int32_t part = -1;
    float elapsed = 0.0f;
    float one = 1.0f;
    std::int32_t axis = 0;
    float angle = 0.0f;
    float upper = kPi;
    float lower = -kPi;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        PutI(out, reserved);
        PutI(out, part);
        PutF(out, elapsed);
        PutF(out, one);
        PutI(out, axis);
        PutF(out, angle);
        PutF(out, upper);
        PutF(out, lower);
        return out;
    }
};

// ---- pulse a highlight (action 54) ----
class CPulseTrack final : public CGimmickTrack {
public:
    int Start() override {
        // The part keeps its named form, with 0 for all parts, and is saved in 16 bits.
        part = static_cast<std::uint16_t>(action->P(1));
        p2 = static_cast<std::uint16_t>(action->P(2));
        p3 = static_cast<std::uint16_t>(action->P(3));
        period = ConvertGimmickFrames(static_cast<float>(action->P(4)));
        speedUp = action->P(5) == 1 ? 1 : 0;
        phase = 0.0f;
        return 1;
    }
    int Update(float step) override {
        phase += step;
        if (period > 0.0f && phase >= period) {
            // With speedUp each pulse takes four fifths of the one before, 60 then 48 then 38.4,
            // but never less than 1, so the pulses stay finite.
            if (speedUp != 0) period = std::max(period * 0.8f, 1.0f);
            // The remainder is taken with the new period, so phase stays below it.
            phase = std::fmod(phase, period);
        }
        // One pulse is half a sine wave, dark at both ends and brightest in the middle: phase 15
        // of 60 gives about 180. A period of 0 or less gives no glow.
        const float level = period > 0.0f ? std::min(std::sin(phase / period * kPi) * 255.0f, 255.0f) : 0.0f;
        const std::uint32_t count = object->GetPartCount();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (part != 0 && i != static_cast<std::uint32_t>(part - 1)) continue;
            MapObjectPart* entry = object->GetPart(i);
            entry->glowFlag = 1;
            // The level is limited before the cast, as a float outside the range of a byte has no
            // defined conversion.
            entry->glowLevel = static_cast<std::uint8_t>(std::clamp(level, 0.0f, 255.0f));
        }
        return 0;
    }
    const std::uint8_t* LoadState(const std::uint8_t* in) override {
        part = Get16(in);
        p2 = Get16(in);
        p3 = Get16(in);
        speedUp = GetI(in);
        period = GetF(in);
        // The phase is not in the payload, so a restored pulse starts again from dark.
        phase = 0.0f;
        return in;
    }

    std::uint16_t part = 0;
    std::uint16_t p2 = 0;
    std::uint16_t p3 = 0;
    std::int32_t speedUp = 0;
    float period = 0.0f;
    float phase = 0.0f;

protected:
    std::uint8_t* SavePayload(std::uint8_t* out) const override {
        Put16(out, part);
        Put16(out, p2);
        Put16(out, p3);
        PutI(out, speedUp);
        PutF(out, period);
        return out;
    }
};

// The result is null when the allocation fails; only a track that exists gets its kind.
template <class T>
CGimmickTrack* New(zuno::IMemoryAllocator* allocator, std::int32_t kind) {
    T* track = NewGameObject<T>(allocator);
    if (track != nullptr) track->kind = kind;
    return track;
}

}  // namespace

// An action type without a track gives null, as does a failed allocation. The Start methods use
// the action and object without testing them, so the caller must set what the track needs before
// starting it.
CGimmickTrack* MakeGimmickTrack(zuno::IMemoryAllocator* allocator, std::int32_t actionType) {
    switch (actionType) {
        case 5: return New<CPathTrack>(allocator, CGimmickTrack::kPath);
        case 10: return New<CMoveTrack>(allocator, CGimmickTrack::kMove);
        case 11: return New<CRotateTrack>(allocator, CGimmickTrack::kRotate);
        case 12: return New<CScaleTrack>(allocator, CGimmickTrack::kScale);
        case 25: return New<CWaitTrack>(allocator, CGimmickTrack::kWait);
        case 27: return New<CTurnTrack>(allocator, CGimmickTrack::kTurnToward);
        case 34: return New<CSpinTrack>(allocator, CGimmickTrack::kSpin);
        case 41: return New<CSurfaceLevelTrack>(allocator, CGimmickTrack::kSurfaceLevel);
        case 42: return New<CFollowTrack>(allocator, CGimmickTrack::kFollow);
        case 51: return New<CFadeTrack>(allocator, CGimmickTrack::kFade);
        case 52: return New<CFaceHitTrack>(allocator, CGimmickTrack::kFaceHit);
        case 54: return New<CPulseTrack>(allocator, CGimmickTrack::kPulse);
        default: return nullptr;
    }
}
