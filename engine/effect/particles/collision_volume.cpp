/*
 * Reads and writes a collision volume's stored words as sizes, a placement matrix or a body,
 * choosing by kind because the same words mean different things from kind to kind. SetPose and
 * GetMatrix work as a pair: one stores a matrix's rotation and position, the other builds a matrix
 * from them. Bodies are made by whichever service is installed at the time of the call.
 */
#include "engine/effect/particles/collision_volume.h"

#include "engine/scene/orientation.h"
#include "math/matrix_math.h"
#include "math/vector_math.h"

namespace zuno {

namespace {

// A borrowed pointer: replacing or clearing it deletes nothing, so whoever installs a service
// keeps ownership of it.
EffectCollisionService* installed = nullptr;

S_VECTOR4 RowOf(const S_MATRIX44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}
void PlaceAt(S_MATRIX44* m, const S_VECTOR4& position) {
    m->m[3][0] = position.x;
    m->m[3][1] = position.y;
    m->m[3][2] = position.z;
    m->m[3][3] = 1.0f;
}

}  // namespace

EffectCollisionService* GetEffectCollisionService() {
    return installed;
}

void SetEffectCollisionService(EffectCollisionService* service) {
    installed = service;
}

int S_COLLISION_VOLUME::GetSizeCount() const {
    switch (kind) {
        case kBox:
            return 3;
        case kAxial2:
        case kAxial3:
            return 2;
        default:
            return 1;
    }
}

float S_COLLISION_VOLUME::GetSize(int index) const {
    switch (kind) {
        case kBox:
            // The box stores half extents, so 1.5 reports a size of 3.0; an index outside 0 to 2
            // gives 0.
            return index >= 0 && index < 3 ? 2.0f * halfExtents[index] : 0.0f;
        case kSphere:
            return rows[0].x;
        case kAxial2:
        case kAxial3:
            return index == 0 ? 2.0f * rows[1].x : index == 1 ? rows[1].y : 0.0f;
        default:
            return position.x;
    }
}

void S_COLLISION_VOLUME::GetMatrix(S_MATRIX44* out) const {
    switch (kind) {
        case kBox: {
            S_VECTOR4 q;
            OrientationQuaternionFromRows(&q, rows);
            MatrixFromQuaternion(out, &q);
            PlaceAt(out, position);
            break;
        }
        case kSphere:
            MakeTranslationMatrix(out, &position);
            break;
        case kAxial2:
        case kAxial3: {
            const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
            S_VECTOR4 q;
            QuaternionFromTwoVectors(&q, &up, &rows[0]);
            NormalizeQuaternion(&q, &q);
            MatrixFromQuaternion(out, &q);
            PlaceAt(out, position);
            break;
        }
        default:
            *out = S_MATRIX44{};
            for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
            break;
    }
}

void S_COLLISION_VOLUME::SetPose(const S_MATRIX44& m) {
    // The none kind keeps its size in position.x, so writing a position here would overwrite it.
    if (kind == kNone) return;
    S_VECTOR4 q;
    if (kind == kBox) {
        QuaternionFromRotationMatrix(&q, &m);
        OrientationRowsFromQuaternion(rows, &q);
    } else if (kind == kAxial2 || kind == kAxial3) {
        QuaternionFromRotationMatrix(&q, &m);
        const S_VECTOR4 zero{};
        S_MATRIX44 rotation;
        MakeRotationTranslationMatrix(&rotation, &q, &zero);
        // Row 1 of a rotation is where +Y ends up, the direction GetMatrix turns onto the axis.
        // Turn about the axis itself is lost.
        rows[0] = {rotation.m[1][0], rotation.m[1][1], rotation.m[1][2], 0.0f};
    }
    position = RowOf(m, 3);
}

std::uint32_t S_COLLISION_VOLUME::CreateBody() const {
    EffectCollisionService* service = GetEffectCollisionService();
    if (service == nullptr) return 0;
    // The service gets a pointer into this volume, not a copy, so the order of the fields from
    // position on is part of its contract.
    const auto* block = reinterpret_cast<const std::uint8_t*>(&position);
    switch (kind) {
        case kBox:
            return service->CreateBoxBody(block);
        case kSphere:
            return service->CreateSphereBody(block);
        case kAxial2:
            return service->CreateAxialBody2(block);
        case kAxial3:
            return service->CreateAxialBody3(block);
        default:
            return 0;
    }
}

}  // namespace zuno
