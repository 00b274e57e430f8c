// The shadow map of one light for one frame: the map texture and the depth surface used while drawing
// into it, the light's camera record, the light view-projection the casters are drawn with, the render
// states of the shadow pass and the constants that let the receiving shaders sample the map. The scene
// brackets the drawing of casters with BeginShadowPass and EndShadowPass and counts the nesting; while a
// pass is active the process-wide current-mapper slot holds the mapper.
//
// Render thread only; the reference counts of the mapper and its textures change without a lock.
#pragma once

#include <climits>
#include <cstdint>

#include "math/math_types.h"
#include "engine/core/camera.h"
#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/render/shadow_geometry.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9Surface;
class CDX9Texture;
class CShader;
class CShaderParameterTable;
struct S_TEXTURE_RECORD;

class CShadowMapper;

// Run by the scene traversal per object with the object's box matrix (half-axes in the first three rows,
// centre in the fourth): 1 to draw the object into the map (a caster test) or when the object lies where
// the map has data (a receiver test), else 0.
using ShadowObjectTest = std::int32_t (*)(CShadowMapper* mapper, const S_MATRIX44* box);

// What the focus step of a directional light (type 1) gathers.
struct S_DIRECTIONAL_FOCUS {
    S_AABB receivers;
    S_AABB casters;
    std::int32_t receiversFound;
    std::int32_t castersFound;
    // Receivers optional, sizes quantised and the origin snapped to texels.
    std::int32_t cameraFrustumMode;
    std::int32_t mapWidth;
    std::int32_t mapHeight;
    float nearestDepth;
    S_MATRIX44 inverseLightView;
    float depthRange;
};

// What the focus step of a point (type 2) or spot (type 3) light gathers: tangents and depth ranges of
// the receivers and of the casters in light space.
struct S_PERSPECTIVE_FOCUS {
    S_FRUSTUM_DESC receivers;
    S_FRUSTUM_DESC casters;
    S_VECTOR4 lightPosition;  // type 2
    float nearestAllowed;
    float coneTangent;  // type 3
    std::int32_t receiversFound;
    std::int32_t castersFound;
    float depthRange;
};

// Its part files:
//   engine/render/shadow_mapper.cpp        targets, the pass bracket and the sampling constants
//   engine/render/shadow_mapper_focus.cpp  focus regions, object tests and projections by light type
class CShadowMapper : public CResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {6, 0};
    static constexpr std::int32_t kMaxMaps = 4;
    // Format classes of the map texture.
    static constexpr std::int32_t kFormatClassDepth = 5;
    static constexpr std::int32_t kFormatClassUnusable = INT32_MAX;
    // Entry 0 of the parameter block: slope bias factor, depth bias, 1, alpha reference.
    static constexpr S_VECTOR4 kDefaultBiasEntry = {0.5f, 0.0f, 1.0f, 0.8f};

    // The one process-wide slot that holds the mapper whose pass is active; null when none.
    static CShadowMapper* GetCurrent() { return currentMapper; }

    // parameterBlock: the mapper's own table (owned by the creator), whose entry 0 takes the default bias
    // entry; allocator: what Destroy frees through (null: nothing to free).
    explicit CShadowMapper(IMemoryAllocator* allocator = nullptr,
                           CShaderParameterTable* parameterBlock = nullptr);
    ~CShadowMapper() override;

    std::int32_t AddRef() { return ++refCount; }
    // Plain count; the holder that brings it to 0 calls Destroy.
    std::int32_t Release() { return --refCount; }
    void Destroy() override;

    // ---- targets ----
    // Takes a reference on both, sets the map's sampling (clamp, no mips; linear for a depth map or with
    // the linear-filter flag, else point), makes every map stale and none drawn. True.
    virtual bool SetRenderTargets(CDX9Texture* texture, CDX9Surface* depthSurface);
    // The same, keeping the stale and drawn masks.
    virtual bool SetRenderTargetsKeepMasks(CDX9Texture* texture, CDX9Surface* depthSurface);
    // The class of the low byte of the texture's format code; unusable for an unknown code or no texture.
    static std::int32_t GetTextureFormatClass(const CDX9Texture* texture);
    static std::int32_t GetFormatClass(std::uint32_t formatCode);

    // ---- the pass bracket ----
    // True when casters are to be drawn into map index now. A stale map that is not drawn this frame is
    // cleared and the targets popped again (false).
    virtual bool BeginShadowPass(CDX9GraphicsDevice* device, std::int32_t index);
    // Undoes what BeginShadowPass changed.
    virtual void EndShadowPass(CDX9GraphicsDevice* device);

    // ---- per frame, by light type (1 directional, 2 point, 3 spot; others do nothing) ----
    // Empties the bounds and clears the found flags; true for types 1 to 3.
    virtual bool ResetBounds();
    // The light view and the receiver region from the camera frustum and the receiver boxes; the
    // receiver-box pointer becomes null. True when receivers were found.
    virtual bool ComputeFocusRegion();
    // Fits the light view-projection to what the tests found; the drawn mask becomes the casters-found
    // flag, which is the answer.
    virtual bool ComputeProjection();
    // The caster test of the type when receivers were found, else null (no caster can matter). The frame
    // arena and the caster count are for mappers that keep caster points.
    virtual ShadowObjectTest GetCasterTest(std::int32_t type, IMemoryAllocator* frameArena,
                                           std::uint32_t casterCount);
    virtual ShadowObjectTest GetReceiverTest(std::int32_t type);
    // The up hint of a light view along direction: (0, 1, 0), or (0, 0, 1) when |y| is within
    // [0.9988079, 1.0011921].
    static S_VECTOR4 UpHint(const S_VECTOR4& direction);
    // The camera record's frustum as a volume, and its basis vectors.
    void BuildCameraFrustum(S_CONVEX_VOLUME* volume) const;

    // ---- bias ----
    // Entry 0 of the parameter block becomes (depth bias scale x 0.5, minimum depth bias, z, w), both first
    // components negated while the bias sign flag is set; written only when it changes.
    void UpdateShadowBiasParameter();

    // ---- sampling ----
    // The light direction's two perpendicular axes times scale become the filter axes; the owner calls it
    // after setting a light.
    void SetFilterScale(float scale);
    // A shader that receives this mapper's shadow begins: the map's sampling constants.
    virtual void ApplyShadowConstants(CShader* shader);
    // Mode 9's depth constants from the shadow texture matrix s.
    void ComputeLightBasisConstants(const S_MATRIX44& s);
    // The shadow-map texture i and the jitter texture the receiving shaders sample; null when not set.
    const S_TEXTURE_RECORD* GetShadowTexture(std::int32_t i) const;
    const S_TEXTURE_RECORD* GetJitterTexture() const;
    // A view that receives this mapper's shadow was bound or unbound; nothing to do here.
    void OnReceiverViewBegin() {}
    void OnReceiverViewEnd() {}

    std::int32_t refCount = 1;
    std::uint32_t clearFlags = 63;
    std::uint32_t mapCount = 1;
    std::int32_t formatClass = kFormatClassUnusable;
    S_MATRIX44 lightViewProjection = IdentityMatrix44();
    S_VECTOR4 filterConstants[3] = {};
    S_VECTOR4 filterAxes[3] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}};
    float filterScale = 1.0f;
    float filterRadius = 1.0f;
    std::int32_t filterInteger = 12;
    S_VECTOR4 depthConstants[2] = {{0, 0, -1, 0}, {0, 0, 0, 1}};
    std::uint8_t lightBasisDirty = 0;
    CShaderParameterTable* parameterBlock = nullptr;
    IMemoryAllocator* allocator = nullptr;
    CDX9Surface* depthSurfaces[kMaxMaps] = {};
    CDX9Texture* shadowTextures[kMaxMaps] = {};
    CDX9Texture* secondTextures[kMaxMaps] = {};
    CDX9Texture* extraTargets[kMaxMaps] = {};
    std::int32_t extraTargetCount = 0;
    CDX9Texture* jitterTexture = nullptr;  // the extra resource; nothing in the game sets it
    std::uint32_t staleMask = 1;
    std::uint32_t drawnMask = 0;
    // The light's view of the scene, copied from the owner.
    S_CAMERA lightCamera{};
    std::int32_t lightType = 1;              // 1 directional, 2 point, 3 spot
    S_VECTOR4 lightVector1 = {0, -1, 0, 0};  // the direction (type 1) or the position (types 2, 3)
    S_VECTOR4 lightVector2 = {0, -1, 0, 0};  // the spot direction
    float pointRangeSquared = 0.0f;
    float spotRangeSquared = 0.0f;
    float spotConeAngle = 0.0f;
    float nearestCasterDepth = 3.402823466e38f;
    ShadowObjectTest casterTest = nullptr;    // stored by the owner
    ShadowObjectTest receiverTest = nullptr;  // stored by the owner
    // Boxes as the tests take them; supplied by the owner each frame, reset to null by the focus step.
    const S_MATRIX44* receiverBoxes = nullptr;
    std::int32_t receiverBoxCount = 0;
    S_MATRIX44 lightView = IdentityMatrix44();
    S_DIRECTIONAL_FOCUS directional{};
    S_PERSPECTIVE_FOCUS spot{};
    S_PERSPECTIVE_FOCUS point{};
    // Saved device state of a depth-format pass.
    float savedSlopeScaleBias = 0.0f;
    float savedDepthBias = 0.0f;
    std::uint32_t savedAlphaReference = 0;
    std::uint32_t savedAlphaFunction = 0;
    std::uint8_t savedAlphaTestEnable = 0;
    std::uint8_t savedDepthBiasEnable = 0;
    std::uint8_t savedColorMasks[2] = {};  // bit t: target t's colour writes, alpha writes
    std::uint8_t savedMaskTargets = 0;     // bit t: target t's masks were saved
    std::uint8_t depthTexture = 0;
    float depthBiasScale = 1.0f;
    float minimumDepthBias = 0.0f;
    float worldDepthBias = -1.0f;  // off
    std::uint8_t biasSignFlag = 0;
    std::uint8_t linearFilter = 0;
    std::int32_t passNesting = 0;  // kept by the scene
    CShadowMapper** currentSlot = &currentMapper;

protected:
    bool SetTargets(CDX9Texture* texture, CDX9Surface* depthSurface);

    bool FocusDirectional();
    bool FocusPoint();
    bool FocusSpot();
    bool ProjectDirectional();
    bool ProjectPerspective(const S_PERSPECTIVE_FOCUS& focus);

private:
    // Pushes the targets of a colour or depth map and clears them when needed; false when nothing was
    // pushed.
    bool PushColorMap(CDX9GraphicsDevice* device, std::int32_t index, bool needsClear);
    bool PushDepthMap(CDX9GraphicsDevice* device, std::int32_t index, bool needsClear);
    void SaveColorMasks(CDX9GraphicsDevice* device, std::int32_t targets, std::uint8_t rgb,
                        std::uint8_t alpha);

    static inline CShadowMapper* currentMapper = nullptr;
};

}  // namespace zuno
