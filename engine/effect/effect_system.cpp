/*
 * Creates and destroys effect systems, and loads and clones effect objects through them. A system
 * supplies the particle pool its objects are loaded with and the camera their camera slots point
 * at, so it must outlive them. The systems share a live count and two collision globals, guarded
 * by the global lock; the last system destroyed releases those globals.
 */
#include "engine/effect/effect_system.h"

#include <new>

#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_container.h"
#include "engine/effect/effect_lock.h"
#include "engine/effect/effect_object.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kEffectAllocInfo = {9, 0};

// All three under the engine's global lock.
std::int32_t g_liveSystems = 0;
CSafeResource* g_collisionService = nullptr;
CSafeResource* g_collisionRegistry = nullptr;

}  // namespace

CEffectSystem::CEffectSystem() {
    drawContext.Init();
    camera.camera.flags = 0;
}

CEffectSystem::~CEffectSystem() = default;

std::int32_t CEffectSystem::LiveCount() {
    CGlobalLock global;
    return g_liveSystems;
}

CEffectSystem* CEffectSystem::Create(CDX9GraphicsDevice* device, const S_EFFECT_SYSTEM_PARAM* param,
                                     IMemoryAllocator* allocator) {
    if (param == nullptr || device == nullptr) return nullptr;
    if (allocator == nullptr) {
        CDX9System* engine = CDX9System::GetSystem();
        if (engine == nullptr) return nullptr;
        allocator = engine->GetAllocator();
    }
    void* memory =
        allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CEffectSystem)), &kEffectAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* system = new (memory) CEffectSystem();
    // Counted before the first step that can fail, so that the decrement in Destroy has its match
    // when a failure below gives up the half-built system.
    IncrementUnderGlobalLock(&g_liveSystems);
    system->AddRef();
    system->allocator = allocator;

    if (!system->drawContext.CreateResources(device)) {
        system->Release();
        return nullptr;
    }
    if (param->particlePoolSize != 0) {
        system->particlePool = EffectBuddyPool::Create(allocator, param->particlePoolSize);
        if (system->particlePool == nullptr) {
            system->Release();
            return nullptr;
        }
    }
    // The result is kept so that Destroy gives the effect lock back only if it was acquired.
    system->holdsEffectLock = EffectLock::Acquire();

    // A local camera looking down +z from the origin gives the system camera its first record.
    CCamera setup;
    const S_VECTOR4 eye = {0.0f, 0.0f, 0.0f, 1.0f};
    const S_VECTOR4 target = {0.0f, 0.0f, 1.0f, 1.0f};
    const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    setup.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 0.7853982f, 1.0f, 10.0f, 1.0f, 1.0f);
    system->SetCamera(&setup.camera);
    return system;
}

void CEffectSystem::Destroy() {
    CSafeResource* service = nullptr;
    CSafeResource* registry = nullptr;
    {
        CGlobalLock global;
        // Only the system that brings the count to 0 takes the globals: with two alive, the first
        // Destroy goes from 2 to 1 and leaves them, the second from 1 to 0. Clearing them lets a
        // later Install set new ones.
        if (--g_liveSystems == 0) {
            service = g_collisionService;
            registry = g_collisionRegistry;
            g_collisionService = nullptr;
            g_collisionRegistry = nullptr;
        }
    }
    // Released outside the global lock: their destruction frees memory, and the allocator lock is never
    // taken inside the global one.
    if (registry != nullptr) registry->Release();
    if (service != nullptr) service->Release();

    if (particlePool != nullptr) {
        EffectBuddyPool::Destroy(particlePool);
        particlePool = nullptr;
    }
    drawContext.ReleaseResources();

    // Both members are copied out because they are used after the destructor has run. The effect
    // lock is given back last, after the pool, the draw context and the system itself are gone.
    IMemoryAllocator* from = allocator;
    const bool releaseLock = holdsEffectLock;
    this->~CEffectSystem();
    from->Free(this);
    if (releaseLock) EffectLock::Release();
}

void CEffectSystem::SetCamera(const S_CAMERA* record) {
    camera.camera = *record;
    // Set after the copy, which would otherwise overwrite both marks with the caller's values.
    camera.camera.viewDirty = 1;
    camera.camera.projectionDirty = 1;
}

// The first non-null pointer of each kind wins, and the two are judged separately: Install(A,
// null) followed by Install(B, R) leaves A and R. A pointer that is kept gains one reference,
// which the last system's Destroy releases.
void EffectCollisionGlobals::Install(CSafeResource* service, CSafeResource* registry) {
    CGlobalLock global;
    if (service != nullptr && g_collisionService == nullptr) {
        service->AddRef();
        g_collisionService = service;
    }
    if (registry != nullptr && g_collisionRegistry == nullptr) {
        registry->AddRef();
        g_collisionRegistry = registry;
    }
}

// No reference is added for the caller, so the pointer is good only while the global's reference,
// or one of the caller's own, lasts.
CSafeResource* EffectCollisionGlobals::GetService() {
    CGlobalLock global;
    return g_collisionService;
}

CSafeResource* EffectCollisionGlobals::GetRegistry() {
    CGlobalLock global;
    return g_collisionRegistry;
}

namespace {
// The slots receive the address of the system's camera, not a copy of its record, so a later
// SetCamera reaches objects that are already aimed.
void AimCameraSlots(CEffectObject* object, CCamera* camera) {
    for (std::uint32_t i = 0; i < object->GetContainerCount(); ++i) {
        object->GetContainer(i)->attachments[CEffectContainer::kCameraSlot] = camera;
    }
}
}  // namespace

CEffectObject* CEffectSystem::CreateEffectObject(IInputStream* stream, CCountedResource* textureList,
                                                 IMemoryAllocator* from) {
    CEffectObject* object = CEffectObject::Load(stream, from, particlePool);
    if (object == nullptr) return nullptr;
    AimCameraSlots(object, &camera);
    object->SetTextureList(textureList);
    return object;
}

// The texture list needs no step here, because Clone has already bound the source's list to the
// copy.
CEffectObject* CEffectSystem::CloneEffectObject(CEffectObject* source, IMemoryAllocator* from) {
    CEffectObject* clone = source->Clone(from, particlePool);
    if (clone == nullptr) return nullptr;
    AimCameraSlots(clone, &camera);
    return clone;
}

}  // namespace zuno
