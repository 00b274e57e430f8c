// The root object of the engine's effect system. The game creates one at start-up and keeps it: it owns
// what every effect shares (the draw context with the fixed-function effect shader, the system camera, the
// particle pool) and a reference on the process-wide effect lock.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/scene/camera.h"

namespace zuno {

class CDX9EffectDisplayList;
class CDX9GraphicsDevice;
class CEffectObject;
class IInputStream;
class IMemoryAllocator;
struct S_PARTICLE_BLOCK;

struct S_EFFECT_SYSTEM_PARAM {
    std::uint32_t particlePoolSize;  // bytes; 0 creates no pool
};

class CEffectSystem : public CSafeResource {
public:
    // The pool the game asks for.
    static constexpr std::uint32_t kGameParticlePoolSize = 2097152;

    // A system with a reference count of 1, or null: null device or parameters, or a failed allocation,
    // resource creation or pool creation (the partial system is released through Destroy). A null
    // allocator means the engine system's.
    static CEffectSystem* Create(CDX9GraphicsDevice* device, const S_EFFECT_SYSTEM_PARAM* param,
                                 IMemoryAllocator* allocator);
    // Effect systems in existence.
    static std::int32_t LiveCount();

    void Destroy() override;

    // Copies a camera record into the system camera and flags its view and projection for rebuilding; the
    // battle cameras call it for every view.
    void SetCamera(const S_CAMERA* record);

    // One effect object read from an effect file with the system's particle pool, its containers' camera
    // slot on the system camera and the texture list bound (the previous list loses a reference, the new one
    // gains one); null when the read fails, with nothing bound. A null allocator means the engine system's.
    CEffectObject* CreateEffectObject(IInputStream* stream, CCountedResource* textureList,
                                      IMemoryAllocator* allocator);
    // A clone with the system's particle pool and its containers' camera slot on the system camera, or null.
    CEffectObject* CloneEffectObject(CEffectObject* source, IMemoryAllocator* allocator);

    IMemoryAllocator* GetAllocator() const { return allocator; }
    S_PARTICLE_BLOCK* GetParticlePool() const { return particlePool; }
    S_EFFECT_DRAW_CONTEXT* GetDrawContext() { return &drawContext; }
    CCamera* GetCamera() { return &camera; }

    // Set, with a reference, by the caller that collects effects into a display list for a frame, and
    // released and cleared by it afterwards; the system only holds it.
    CDX9EffectDisplayList* currentDisplayList = nullptr;

private:
    CEffectSystem();
    ~CEffectSystem() override;

    IMemoryAllocator* allocator = nullptr;
    S_PARTICLE_BLOCK* particlePool = nullptr;
    S_EFFECT_DRAW_CONTEXT drawContext;
    CCamera camera;
    // Whether this system holds a reference on the effect lock: a creation that failed before taking one
    // must not drop another system's.
    bool holdsEffectLock = false;
};

// The two shared objects of particle collision: the service that creates, moves and releases collision
// bodies, and the registry of emitters that have them. Reference-counted; released with the last effect
// system. Nothing in the engine installs them: a game that wants particle collision does.
class EffectCollisionGlobals {
public:
    // Takes one reference on each given object, replacing nothing: an object already installed stays.
    static void Install(CSafeResource* service, CSafeResource* registry);
    static CSafeResource* GetService();
    static CSafeResource* GetRegistry();
};

}  // namespace zuno
