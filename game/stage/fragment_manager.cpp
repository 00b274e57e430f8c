/*
 * Runs pieces of broken map objects from one array threaded by two lists: free records hang on
 * freeHead, live ones on activeHead. Spawn moves records to the live list, places them by the
 * broken part's matrix and gives each an allocated body through InitBody. Update steps the bodies,
 * ages the records and returns faded ones to the free list. GetDrawMatrix reads records by pool
 * index and pulls the body's latest matrix across. Reset has to run before the first Spawn, as
 * Create does, because it builds the free list.
 */
#include "game/stage/fragment_manager.h"

#include <cmath>
#include <cstring>

#include "app/application.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

using Def = SStageFragmentLayout;

constexpr float kEpsilon = 1.1920929e-5f;
constexpr float kLiftAngle = 0.2617994f;
constexpr float kBounceAcross = 0.75f;
constexpr float kBounceUp = -0.9f;
constexpr float kPivotScale = 100.0f;
constexpr std::uint32_t kAnchorOffset = 32;

struct SBodyKind {
    float speed;
    float spin;
    float gravity;
};
// By motion kind 0..3: speed in units per frame, spin in radians per frame, gravity per frame.
constexpr SBodyKind kBodyKinds[] = {
    {0.0f, 0.0f, 0.0f}, {75.0f, 0.2617994f, 4.0f}, {400.0f, 0.0872665f, 4.0f}, {300.0f, 0.0872665f, 1.0f}};

// Row-vector product: a is applied first, then b. The result is built in a temporary, so out may
// be the same array as a or b.
void Multiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    std::memcpy(out, r, sizeof(r));
}

float Length(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The vector scaled to the length; zero when it is too short to have a direction.
void ScaleTo(float v[3], float length) {
    const float l = Length(v);
    for (int k = 0; k < 3; ++k) v[k] = l > kEpsilon ? v[k] / l * length : 0.0f;
}

// The jitter of a kind-1 throw from one step of the game's generator.
float Jitter() {
    // The remainder runs from 0 to 65534, so the result runs from 0.25 at r = 0 down to just above
    // -0.25.
    const std::uint32_t r = (StepRandom() >> 16) % 65535u;
    return 0.25f - static_cast<float>(r) * 0.5f / 65536.0f;
}

}  // namespace

CFragmentManager* CFragmentManager::Create(const CStageObjectLists* lists, zuno::IMemoryAllocator* allocator) {
    CFragmentManager* manager = NewGameObject<CFragmentManager>(allocator);
    if (manager == nullptr) return nullptr;
    manager->allocator = allocator;
    manager->lists = lists;
    for (std::uint32_t i = 0; i < kCapacity; ++i) manager->pool[i].poolIndex = i;
    manager->Reset();
    return manager;
}

void CFragmentManager::Release() {
    Reset();
    DeleteGameObject(this, allocator);
}

// Bodies hang on live records alone, since Update frees a body before its record goes back, so
// walking the live list frees them all.
void CFragmentManager::Reset() {
    for (Fragment* f = activeHead; f != nullptr; f = f->next)
        if (f->body != nullptr) allocator->Free(f->body);
    activeHead = nullptr;
    freeHead = nullptr;
    // Counting down leaves pool[0] at the head, so records are handed out from index 0 upwards.
    for (std::uint32_t i = capacity; i-- > 0;) {
        pool[i] = Fragment{};
        pool[i].poolIndex = i;
        pool[i].next = freeHead;
        freeHead = &pool[i];
    }
}

std::uint32_t CFragmentManager::CountActive() const {
    std::uint32_t n = 0;
    for (const Fragment* f = activeHead; f != nullptr; f = f->next) ++n;
    return n;
}

void CFragmentManager::Spawn(CMapObject* object, std::uint32_t part, std::int32_t motionKind, const float* /*point*/,
                             const float* direction) {
    const MapObjectPart* entry = object != nullptr ? object->GetPart(part) : nullptr;
    if (entry == nullptr || entry->shapeId == CMapObject::kNone16 || lists == nullptr || freeHead == nullptr) return;
    std::uint32_t count = 0;
    const std::uint8_t* definitions = lists->FindFragmentGroup(entry->shapeId, &count);
    if (definitions == nullptr) return;

    // The frame the fragments leave from: the part's world matrix, or its first anchor's point on it.
    float partMatrix[16];
    std::memcpy(partMatrix, entry->partWorldMatrix, sizeof(partMatrix));
    // When meshValue20 differs from the shape id, the fragments start from the part's first
    // anchor: its offset goes through the part's matrix. With an unrotated part at x 100 and an
    // offset of 10 along x, they start from x 110. A part with no anchor falls back to the whole
    // object's matrix.
    if (entry->meshValue20 != entry->shapeId) {
        if (const std::uint8_t* anchor = object->GetPartAnchor(part)) {
            float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            for (int k = 0; k < 3; ++k) local[12 + k] = zuno::LoadF32(anchor + kAnchorOffset + 4 * k);
            Multiply(partMatrix, local, entry->partWorldMatrix);
        } else {
            std::memcpy(partMatrix, object->instance->worldMatrix, sizeof(partMatrix));
        }
    }
    // This stays the part's own origin even when partMatrix was moved to an anchor; InitBody
    // measures the outward direction from it.
    const float* partPosition = entry->partWorldMatrix + 12;
    const std::uint32_t global = object->instance->firstPart + part;

    for (std::uint32_t i = 0; i < count && freeHead != nullptr; ++i) {
        const std::uint8_t* def = definitions + std::size_t{i} * Def::kBytes;
        Fragment* f = freeHead;
        // The free list must step on before next is overwritten with the live list's head.
        freeHead = f->next;
        f->next = activeHead;
        activeHead = f;
        // InitBody leaves this null when the allocation fails, and Update then retires the record.
        f->body = nullptr;
        f->drawCount = 1;
        f->partIndex = static_cast<std::uint16_t>(global);
        // Fits the byte: the pool holds 200 records, so i stays below 200.
        f->fragmentIndex = static_cast<std::uint8_t>(i);
        f->fade = 1.0f;
        f->life = kLife;
        f->owner = object;
        f->definition = def;
        f->counted = 0;
        f->isStatic = 0;
        f->halfSize[0] = object->instance->boxHalfExtents[0];
        f->halfSize[1] = object->instance->boxHalfExtents[1];
        for (int k = 0; k < 2; ++k) f->defValues[k] = zuno::LoadU32(def + Def::kValues + 4 * k);
        float local[16];
        for (int k = 0; k < 16; ++k) local[k] = zuno::LoadF32(def + Def::kMatrix + 4 * k);
        const std::uint16_t model = zuno::LoadU16(def + Def::kModel);
        // The model's bounds centre is scaled by 100 and added to the local translation, so a
        // centre of 0.5 shifts it by 50. A model index past the table leaves the translation as
        // defined.
        if (model < lists->modelCount && lists->modelBoundsA != nullptr) {
            const float* c = lists->modelBoundsA[model].centre;
            for (int k = 0; k < 3; ++k) local[12 + k] += c[k] * kPivotScale;
        }
        Multiply(f->matrix, local, partMatrix);
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = zuno::LoadF32(def + Def::kCentre + 4 * k);
        for (int k = 0; k < 4; ++k)
            f->centre[k] = c[0] * f->matrix[k] + c[1] * f->matrix[4 + k] + c[2] * f->matrix[8 + k] + f->matrix[12 + k];
        f->centre[3] = 1.0f;
        InitBody(f, entry, partPosition, motionKind, direction);
    }
    object->counter = static_cast<std::uint16_t>(object->counter | 0x4);
}

// The body comes zeroed, so kind 0, or a kind outside 1 to 3, keeps no velocity and no spin and
// StepBody leaves it where it is. The range test also guards the kBodyKinds index below.
void CFragmentManager::InitBody(Fragment* fragment, const void* part, const float partPosition[3],
                                std::int32_t motionKind, const float* direction) {
    auto* body = static_cast<FragmentBody*>(allocator->AllocateZeroed(sizeof(FragmentBody), &kGameAllocInfo));
    if (body == nullptr) return;
    fragment->body = body;
    std::memcpy(body->matrix, fragment->matrix, sizeof(body->matrix));
    body->fragment = fragment;
    body->part = part;
    body->motionKind = motionKind;
    if (motionKind < 1 || motionKind > 3) return;
    // Without a direction the throw is straight up.
    const float hit[3] = {direction != nullptr ? direction[0] : 0.0f, direction != nullptr ? direction[1] : 1.0f,
                          direction != nullptr ? direction[2] : 0.0f};
    float v[3] = {hit[0], hit[1], hit[2]};
    float away[3];
    for (int k = 0; k < 3; ++k) away[k] = fragment->centre[k] - partPosition[k];
    if (motionKind == 1) {
        v[0] += Jitter();
        v[2] += Jitter();
    } else if (motionKind == 2) {
        // Ten parts outward to one part hit direction. A fragment centred on the part's origin has
        // no outward direction and keeps the hit direction.
        if (Length(away) > kEpsilon)
            for (int k = 0; k < 3; ++k) v[k] = away[k] * 10.0f + hit[k];
    } else {
        ScaleTo(away, 1.0f);
        for (int k = 0; k < 3; ++k) v[k] += away[k];
    }
    // The upward share is replaced by tan(15 degrees), about 0.268, of the whole length, so kinds
    // 2 and 3 leave upwards even after a downward hit. For kind 3 with v (0, 0, 1) this gives (0,
    // 0.268, 1), scaled to about (0, 78, 290) at speed 300.
    if (motionKind != 1) v[1] = Length(v) * std::tan(kLiftAngle);
    ScaleTo(v, kBodyKinds[motionKind].speed);
    std::memcpy(body->velocity, v, sizeof(v));
    body->spin = kBodyKinds[motionKind].spin;
}

void CFragmentManager::StepBody(FragmentBody* body, float seconds) const {
    float* v = body->velocity;
    // The seconds only decide whether a step happens; speeds and gravity are per frame and are not
    // scaled by them. A zero velocity marks a body that has come to rest.
    if (!(seconds > 0.0f) || (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)) return;
    // Turned about the level axis across its flight (up x velocity).
    if (body->spin != 0.0f && body->turnReady == 0) {
        d3d9::D3DXVECTOR3 axis;
        axis.x = v[2];
        axis.y = 0.0f;
        axis.z = -v[0];
        const float across = std::sqrt(axis.x * axis.x + axis.z * axis.z);
        // A purely vertical flight has no level axis, so no turn is made and the body moves
        // without rotating.
        if (across > kEpsilon) {
            axis.x /= across;
            axis.z /= across;
            d3d9::D3DXMATRIX turn;
            d3d9::D3DXMatrixRotationAxis(&turn, &axis, body->spin);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) body->turn[r * 3 + c] = turn.m[r][c];
            body->turnReady = 1;
        }
    }
    // The turn multiplies from the right, so it acts about world axes, and only the 3 x 3 part
    // changes. Each row is copied first because its entries are overwritten while still needed.
    if (body->spin != 0.0f && body->turnReady != 0) {
        float* m = body->matrix;
        const float* t = body->turn;
        for (int r = 0; r < 3; ++r) {
            const float a = m[r * 4];
            const float b = m[r * 4 + 1];
            const float c = m[r * 4 + 2];
            m[r * 4] = a * t[0] + b * t[3] + c * t[6];
            m[r * 4 + 1] = a * t[1] + b * t[4] + c * t[7];
            m[r * 4 + 2] = a * t[2] + b * t[5] + c * t[8];
        }
    }
    for (int k = 0; k < 3; ++k) body->matrix[12 + k] += v[k];
    const std::int32_t kind = body->motionKind >= 0 && body->motionKind <= 3 ? body->motionKind : 0;
    v[1] -= kBodyKinds[kind].gravity;

    const CMapObject* owner = body->fragment != nullptr ? body->fragment->owner : nullptr;
    const CStageManager* stage = owner != nullptr && owner->table != nullptr ? owner->table->stageManager : nullptr;
    // Without a stage there is no ground test, and the body falls until its life runs out.
    if (stage == nullptr) return;
    const float* at = body->matrix + 12;
    float ground = stage->defaultHeight;
    // A failed query may have written to ground, so the default height is put back.
    if (stage->QueryGround(at, &ground, nullptr, nullptr) == 0) ground = stage->defaultHeight;
    if (!(ground > at[1])) return;
    const zuno::S_VECTOR4 point = {at[0], at[1], at[2], 1.0f};
    // On a blocked area the fragment stays where it landed: the zeroed velocity makes later steps
    // return at once.
    if (stage->areaGrid != nullptr && stage->areaGrid->IsBlocked(point, false)) {
        v[0] = v[1] = v[2] = 0.0f;
        body->spin = 0.0f;
        body->turnReady = 0;
        return;
    }
    // A velocity of (100, -40, 0) leaves the bounce as (75, 36, 0). The spin shrinks too, so the
    // stored turn is dropped and rebuilt on the next step.
    body->spin *= kBounceAcross;
    body->turnReady = 0;
    v[0] *= kBounceAcross;
    v[2] *= kBounceAcross;
    v[1] *= kBounceUp;
}

void CFragmentManager::Update(float seconds) {
    // link points at whichever pointer leads to the current record, so the head and later records
    // unlink the same way.
    Fragment** link = &activeHead;
    while (Fragment* f = *link) {
        if (f->body != nullptr)
            StepBody(f->body, seconds);
        else
            f->fade = 0.0f;
        f->life -= seconds;
        // Once fade is below 1 this branch is taken at every update, whatever the life. At 0.03 an
        // update the fade takes about 34 updates. A record without a body had its fade zeroed just
        // above, so it is retired in this same pass.
        if (f->fade < 1.0f || f->life <= 0.0f) {
            f->life = 0.0f;
            f->fade -= kFadeStep;
        }
        if (f->fade <= 0.0f) {
            f->fade = 0.0f;
            if (f->body != nullptr) allocator->Free(f->body);
            f->body = nullptr;
            // A null owner is what makes GetDrawMatrix refuse a retired record.
            f->owner = nullptr;
            *link = f->next;
            f->next = freeHead;
            freeHead = f;
            continue;
        }
        f->drawCount = 0;
        link = &f->next;
    }
}

int CFragmentManager::GetDrawMatrix(std::uint32_t record, float out[12]) {
    if (record >= capacity) return 0;
    Fragment& f = pool[record];
    // Fails for records that were never used, were reset, or have been retired.
    if (f.owner == nullptr || f.definition == nullptr) return 0;
    if (f.body != nullptr) std::memcpy(f.matrix, f.body->matrix, sizeof(f.matrix));
    const float* m = f.matrix;
    float pivot[3];
    for (int k = 0; k < 3; ++k) pivot[k] = zuno::LoadF32(f.definition + Def::kPivot + 4 * k);
    for (int r = 0; r < 3; ++r) {
        out[r * 4] = m[r];
        out[r * 4 + 1] = m[4 + r];
        out[r * 4 + 2] = m[8 + r];
        // A vertex at the pivot ends up exactly at the matrix translation: unrotated, with
        // translation x 100 and pivot x 10, the stored offset is 90.
        out[r * 4 + 3] = m[12 + r] - (pivot[0] * m[r] + pivot[1] * m[4 + r] + pivot[2] * m[8 + r]);
    }
    ++f.drawCount;
    return 1;
}
