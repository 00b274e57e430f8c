// A reference-counted light set: up to four arrays of lights and an ambient colour in one block sized at
// creation from a packed configuration word. Units, the effect manager, the scene environment and event
// scenes own contexts; scenes apply them to the shader state manager as the base light set of a view or as
// lights added to it. Render thread only; the count is plain.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"
#include "engine/render/shader_view.h"

namespace zuno {

class CShaderStateManager;
class IMemoryAllocator;

class CSceneContext : public CResource {
public:
    static constexpr std::uint32_t kAllocationTag = 7;
    // Configuration word: bits 0-3, 4-7, 8-11 and 12-14 the capacities of the four light kinds, bit 15 an
    // ambient colour. State word: the same fields hold the valid counts, bit 15 says the ambient is set,
    // bits 25-31 the context kind.
    static constexpr std::uint32_t kAmbientBit = 0x8000;
    static constexpr std::uint32_t kKindShift = 25;
    static constexpr std::uint32_t kKindBase = 0;
    static constexpr std::uint32_t kKindAdditive = 1;

    // The light block (kind-0 entries of two vectors, kind 1 of four, kind 2 of six, kind 3 of three, then
    // the ambient vector) and the object after it in one zeroed allocation; allocator null is the default
    // allocator. Count 1; null when the allocation fails.
    static CSceneContext* CreateSceneContext(std::uint32_t configuration, IMemoryAllocator* allocator);

    std::int32_t AddRef() { return ++refCount; }
    // Destroys the context at 0; answers the count left.
    std::int32_t Release();
    void Destroy() override;

    // Kind 0 only: min(count, capacity) directional lights become the valid ones.
    void SetLights(std::uint32_t count, const S_DIRECTIONAL_LIGHT* lights);
    // Only with an ambient in the configuration.
    void SetAmbient(const S_VECTOR4* color);
    // The counts, the arrays and the ambient colour (zero when none is set) into a view block.
    void GetLightBlock(S_SHADER_VIEW* out) const;

    // The view's lights of every kind that this context or the previous one has become this context's,
    // as does the ambient when either has one.
    void ApplyAsBase(S_SHADER_VIEW* view, CShaderStateManager* manager, const CSceneContext* previous) const;
    // This context's lights go to the manager's additional lights; its ambient is added to the view's.
    void ApplyAdditive(S_SHADER_VIEW* view, CShaderStateManager* manager) const;
    // Takes back what ApplyAdditive did; the view's ambient becomes the base context's.
    void RemoveAdditive(S_SHADER_VIEW* view, CShaderStateManager* manager, const CSceneContext* base) const;

    std::uint32_t GetKind() const { return state >> kKindShift; }
    std::uint32_t GetCapacity(std::uint32_t kind) const;
    // The valid lights of a kind, at most its capacity.
    std::uint32_t GetCount(std::uint32_t kind) const;
    bool HasAmbient() const { return (state & kAmbientBit) != 0; }
    const void* GetLights(std::uint32_t kind) const;
    S_VECTOR4 GetAmbient() const;
    std::int32_t GetRefCount() const { return refCount; }

    std::int32_t refCount = 1;
    IMemoryAllocator* allocator;
    S_VECTOR4* lightBlock;
    std::uint32_t configuration;
    std::uint32_t state = 0;  // owners write counts and kind here directly or through the setters

private:
    friend const S_VECTOR4* GetPackedKeyEntry(const CSceneContext* context);

    CSceneContext(IMemoryAllocator* owner, S_VECTOR4* block, std::uint32_t config)
        : allocator(owner), lightBlock(block), configuration(config) {}
    ~CSceneContext() override = default;

    // Vectors before the kind's array, or before the ambient for kLightKindCount.
    static std::uint32_t VectorOffset(std::uint32_t configuration, std::uint32_t kind);
};

// The context's ambient colour, where its configuration word places it after the light arrays; null when
// the context has none set (or there is no context).
const S_VECTOR4* GetPackedKeyEntry(const CSceneContext* context);

}  // namespace zuno
