// The engine's post-effect service: one system per process loads post-effect files into post effects,
// each owning its shader pack, one technique per technique of the file (holding the functors that draw
// its passes) and the texture list those functors read and write. The system keeps the functor-creator
// chain, a cache of the sampling vertex shaders and the screen quad every pass draws. Render thread only.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9Texture;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class CPostEffectFunctor;
class CPostEffectParamContainer;
class CPostEffectShader;
class CPostEffectTextureCreator;
class CPostEffectTextureList;
class CPostEffectVertexShader;
class IInputStream;
class IMemoryAllocator;
class IPostEffectFunctorCreator;

// The functors of one technique, one slot per pass, filled in pass order by the passes that name one.
class CPostEffectTechnique : public CResource {
public:
    // Over slotCount slots of storage (cleared), which outlives the technique.
    CPostEffectTechnique(std::uint32_t index, std::uint32_t slotCount, CPostEffectFunctor** slots);

    // Releases the functors; the memory is the post effect's.
    void Destroy() override;
    // Puts the functor into the first empty slot; false when none is left.
    bool AddFunctor(CPostEffectFunctor* functor);
    // Runs every functor in slot order with depth writes and depth test off, then gives back the blend,
    // alpha-test, depth, scissor and viewport states it found. Always true.
    bool Render(CPostEffectParamContainer* container, CDX9GraphicsDevice* device, CPostEffectShader* pack);

    std::uint32_t GetIndex() const { return index; }
    std::uint32_t GetSlotCount() const { return slotCount; }
    CPostEffectFunctor* GetSlot(std::uint32_t i) const { return slots[i]; }

private:
    ~CPostEffectTechnique() override = default;

    std::uint32_t index;
    std::uint32_t slotCount;
    CPostEffectFunctor** slots;
};

// A loaded post-effect file, in one block: the object, its technique pointers, its texture list with the
// list's entries, then each technique followed by the functors of its passes.
class CPostEffect : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    void Destroy() override;

    // Renders a technique over the input texture (none: the input scene set before), with the container's
    // private textures entered in the texture list first. False, drawing nothing, without an input scene,
    // when the list has no scene entry, or for a technique out of range.
    bool Render(CDX9Texture* input, std::uint32_t technique, CPostEffectParamContainer* container);

    CPostEffectShader* GetShader() const { return shader; }
    CPostEffectTextureList* GetTextureList() const { return textureList; }
    std::uint32_t GetTechniqueCount() const { return techniqueCount; }
    CPostEffectTechnique* GetTechnique(std::uint32_t i) const { return techniques[i]; }
    std::uint32_t GetCurrentTechnique() const { return currentTechnique; }

private:
    friend class CPostEffectSystem;
    CPostEffect() = default;
    ~CPostEffect() override;

    std::int32_t refCount = 1;
    IMemoryAllocator* allocator = nullptr;
    CDX9GraphicsDevice* device = nullptr;  // counted
    CPostEffectShader* shader = nullptr;   // owned
    std::uint32_t currentTechnique = 0x7FFFFFFF;
    CPostEffectTechnique** techniques = nullptr;
    CPostEffectTextureList* textureList = nullptr;
    std::uint32_t techniqueCount = 0;
};

class CPostEffectSystem : public CResource {
public:
    static constexpr std::uint32_t kVertexCacheSlots = 9;

    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    // Unlinks the built-in creators, releases the cache, the quad, the device and the texture creator.
    void Destroy() override;

    // Takes a reference on the creator and drops the one held.
    void SetTextureCreator(CPostEffectTextureCreator* creator);
    CPostEffectTextureCreator* GetTextureCreator() const { return textureCreator; }
    // Appends the creator to the chain unless it is in it already.
    void RegisterFunctorCreator(IPostEffectFunctorCreator* creator);
    IPostEffectFunctorCreator* GetFirstCreator() const { return firstCreator; }
    // The bytes the first creator of the chain that knows the name's hash reports; 0 when none does.
    std::uint32_t GetFunctorSize(std::uint32_t hash) const;
    // The functor of the first creator that builds one at place, with one reference and its size in
    // *size; null (size 0) when none does.
    CPostEffectFunctor* CreateFunctor(void* place, const char* name, std::uint32_t* size) const;
    // The post effect of the file on the stream, one reference; null when anything fails (nothing is kept).
    CPostEffect* LoadPostEffect(IInputStream* stream);
    // The texture of a pack texture record made by the texture creator, one reference for the caller;
    // null without a creator, a render-target description or when the creator makes none.
    CDX9Texture* CreateEffectTexture(CPostEffect* effect, std::uint32_t textureIndex) const;
    // Class 256: a new user shader every time; 0 to 8: the cached shader of the kind's table (kind 4, or
    // kinds 0 to 3), made on first use. One reference for the caller; null for any other class or when the
    // program cannot be made.
    CPostEffectVertexShader* GetVertexShader(std::uint32_t kind, std::uint32_t classIndex, const void* code,
                                             std::uint32_t size);
    // Whether a sampling class of the kind is cached already (its code can be skipped).
    bool HasCachedVertexShader(std::uint32_t kind, std::uint32_t classIndex) const;

    CDX9GraphicsDevice* GetDevice() const { return device; }
    IMemoryAllocator* GetAllocator() const { return allocator; }

private:
    friend CPostEffectSystem* CreatePostEffectSystem(IMemoryAllocator* allocator, CDX9GraphicsDevice* device);
    CPostEffectSystem() = default;
    ~CPostEffectSystem() override;
    // The quad and the built-in creators; false when the quad cannot be made.
    bool Initialize();
    CPostEffectVertexShader** CacheSlot(std::uint32_t kind, std::uint32_t classIndex);

    std::int32_t refCount = 1;
    IMemoryAllocator* allocator = nullptr;
    CDX9GraphicsDevice* device = nullptr;                   // counted
    CPostEffectTextureCreator* textureCreator = nullptr;   // counted
    IPostEffectFunctorCreator* firstCreator = nullptr;
    CPostEffectVertexShader* kindFourCache[kVertexCacheSlots] = {};
    CPostEffectVertexShader* otherKindCache[kVertexCacheSlots] = {};
    CDX9VertexStream* quadStream = nullptr;
    CDX9VertexDeclaration* quadDeclaration = nullptr;
};

// The process's system, made on the first call (no allocator: the engine's); later calls answer the same
// system. Null when the first one cannot be made.
CPostEffectSystem* CreatePostEffectSystem(IMemoryAllocator* allocator, CDX9GraphicsDevice* device);
CPostEffectSystem* GetPostEffectSystem();

}  // namespace zuno
