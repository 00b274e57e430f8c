/*
 * Culls an emitter's live particles against the view, picks a mesh number for each one left, and
 * registers its draw command with the engine. The number is resolved through the container that
 * Broadcast put in the record, and the resulting part is written into the particle before its
 * command is handed over. The record owns one reference on its container, so replacing it or
 * copying the record has to keep the count in step.
 */
#include "engine/effect/particles/mesh_emitter.h"

#include <cmath>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_engine.h"
#include "math/math_types.h"

namespace zuno {

namespace {

namespace em = effect_format::emitter;
namespace mf = effect_format::mesh;
namespace mp = mesh_particle;
using particle_data::Follow;
using particle_data::Load;
using particle_data::SlotOffset;
using particle_data::Store;

// The largest depth a mesh registers with: just inside the far plane.
constexpr float kFarthestDepth = 0.9999881f;

// A float attribute of the particle; 0 when its emitter's particles do not have it.
float Attribute(const std::uint8_t* record, const std::uint8_t* particle, int slot) {
    const std::int32_t at = SlotOffset(record, slot);
    return at >= 0 ? Load<float>(particle + at) : 0.0f;
}

// Row r of the particle's matrix through column c of the view-projection.
float Product(const S_MATRIX44& a, int r, const S_MATRIX44& b, int c) {
    return a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
}

float Threshold(const std::uint8_t* thresholds, std::uint32_t k) {
    return Load<float>(thresholds + 4 * k);
}

// The cycle modes' frame: the first whose threshold exceeds the time's remainder by the last threshold
// (negative for a negative time), or -1.
std::int32_t CycleFrame(const std::uint8_t* thresholds, std::uint32_t n, float t) {
    // With thresholds 1, 2.5 and 4, a time of 9.5 leaves 1.5 and picks frame 1. A last threshold
    // of 0 or a time that is not finite makes the remainder NaN; no comparison then holds and the
    // result is -1. n must be at least 1, which Register checks.
    const double v = std::fmod(static_cast<double>(t), static_cast<double>(Threshold(thresholds, n - 1)));
    for (std::uint32_t j = 0; j < n; ++j) {
        if (static_cast<double>(Threshold(thresholds, j)) > v) return static_cast<std::int32_t>(j);
    }
    return -1;
}

}  // namespace

CEffectMeshContainer* MeshEmitter::GetContainer(const std::uint8_t* record) {
    // The pointer is only lent: no reference is added for the caller.
    return Load<CEffectMeshContainer*>(record + mf::kContainer);
}

void MeshEmitter::Broadcast(std::uint8_t* record, std::uintptr_t value) {
    auto* next = reinterpret_cast<CEffectMeshContainer*>(value);
    // The new reference is taken before the old one is released, because both may be the same
    // container and releasing first could drop its last reference. The record is also repointed
    // before the release.
    if (next != nullptr) next->AddRef();
    CEffectMeshContainer* held = GetContainer(record);
    Store(record + mf::kContainer, next);
    if (held != nullptr) held->Release();
}

void MeshEmitter::HoldCopiedContainer(std::uint8_t* record) {
    // Copying the bytes duplicated the pointer without counting it. Call this once per copy, or
    // the count no longer matches the number of records holding the container.
    if (CEffectMeshContainer* held = GetContainer(record)) held->AddRef();
}

void MeshEmitter::Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera) {
    const auto* view = dynamic_cast<const CEffectCamera*>(camera);
    const CEffectMeshContainer* container = GetContainer(record);
    const std::uint32_t n = Load<std::uint16_t>(record + mf::kFrameCount);
    if (engine == nullptr || view == nullptr || container == nullptr || n == 0) return;
    const std::uint8_t* thresholds = Follow(record + mf::kThresholds);
    const std::uint8_t* numbers = Follow(record + mf::kNumbers);
    const std::uint16_t mode = Load<std::uint16_t>(record + mf::kMode);
    const S_VECTOR4 half = Load<S_VECTOR4>(record + mf::kHalfExtents);
    const float farDistance = view->camera.farClip;
    const S_MATRIX44& viewProjection = view->farViewProjection;
    const bool killInvisible = (Load<std::uint32_t>(record + em::kFlags2) & em::kFlag2KillInvisible) != 0;
    const auto number = [&](std::uint32_t k) { return Load<std::uint32_t>(numbers + 4 * k); };

    // Both carry over from one particle to the next: neighbours mostly share their frame.
    std::uint32_t i = 0;
    // Starting from the first number covers a single-frame emitter in mode 0 and any mode the
    // switch does not handle.
    std::uint32_t meshNumber = number(0);
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        const S_MATRIX44 matrix = Load<S_MATRIX44>(particle + mp::kMatrix);
        const S_VECTOR4 scale = Load<S_VECTOR4>(particle + mp::kScale);
        const float sx = scale.x * half.x;
        const float sy = scale.y * half.y;
        const float sz = scale.z * half.z;
        float e[4];
        for (int c = 0; c < 4; ++c) {
            // The furthest the scaled box reaches from its centre along clip coordinate c. Axis
            // products 0.5, -0.25 and 0 with extents 2, 4 and 1 give 1 + 1 + 0 = 2.
            e[c] = std::fabs(Product(matrix, 0, viewProjection, c)) * sx +
                   std::fabs(Product(matrix, 1, viewProjection, c)) * sy +
                   std::fabs(Product(matrix, 2, viewProjection, c)) * sz;
        }
        const float x = Product(matrix, 3, viewProjection, 0);
        const float y = Product(matrix, 3, viewProjection, 1);
        const float z = Product(matrix, 3, viewProjection, 2);
        const float w = Product(matrix, 3, viewProjection, 3);
        // The largest magnitude w can have within the box. The side tests compare against it plus
        // the box's reach: with e[0] 1 and s 3.5, a centre at x = 5 is culled and one at x = 4 is
        // kept.
        const float s = std::fabs(w) + e[3];
        const bool visible = z + e[2] > -std::fabs(w - e[3]) && s > z - e[2] && -(e[0] + s) < x &&
                             x < e[0] + s && -(e[1] + s) < y && y < e[1] + s;
        if (!visible) {
            if (killInvisible) EmitterTypeTable::KillParticle(record, particle, block);
            return;
        }
        switch (mode) {
            case 0:
                // The search resumes from the previous particle's frame, which needs ascending
                // thresholds. With 10 and 30 as the first two of three, h = 12 gives frame 1, h =
                // 9 goes back to 0, and h = 10 exactly gives 1 again. The last threshold is not
                // read, since i stops at n - 1.
                if (n > 1) {
                    // w is far-normalised: times the far distance it is the view distance.
                    const float h = w * farDistance;
                    while (i > 0 && Threshold(thresholds, i - 1) > h) --i;
                    while (i < n - 1 && h >= Threshold(thresholds, i)) ++i;
                    meshNumber = number(i);
                }
                break;
            case 1: {
                // The index comes from effect data: one the table does not hold draws nothing.
                const std::uint32_t k = Load<std::uint32_t>(particle + mp::kPick);
                if (k >= n) return;
                meshNumber = number(k);
                break;
            }
            case 2:
            case 3:
            case 4:
            case 5: {
                float t = Attribute(record, particle, mf::kTimeSlot);
                // Modes 4 and 5 measure time in periods. The phase is added after the division, so
                // it is in the same unit as the thresholds.
                if (mode >= 4) t /= Attribute(record, particle, mf::kPeriodSlot);
                if (mode == 3 || mode == 5) t += Load<float>(particle + mp::kPick);
                const std::int32_t j = CycleFrame(thresholds, n, t);
                // Without a frame, as when a missing period makes t infinite or NaN, the number
                // carried over from an earlier particle stays in use.
                if (j >= 0) meshNumber = number(static_cast<std::uint32_t>(j));
                break;
            }
            default:
                break;
        }
        // Mesh numbers come from effect data too: one beyond the container's parts draws nothing.
        const S_EFFECT_MESH_PART* part = container->GetPart(meshNumber);
        if (part == nullptr) return;
        // Stored before registering, since the command is the particle's own bytes from kCommand
        // on and kPart lies among them.
        Store(particle + mp::kPart, part);
        engine->Register(reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(particle + mp::kCommand),
                         std::fmin(s, kFarthestDepth));
    });
}

}  // namespace zuno
