// The engine's per-view drawing context. A renderer binds one view to the scene (camera, base light set,
// fog), lets its scene coordinators draw their mesh lists through it, and unbinds the view. Between the
// two the scene carries what every mesh draw consults: which shader serves which shader name, whether an
// override shader replaces them all (shadow maps, special passes), which light set is applied and the
// cached cull mode. Render thread only; the device and state-manager references change under the
// engine's global lock.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/resource.h"
#include "engine/render/shader_view.h"

namespace zuno {

class CDX9GraphicsDevice;
class CModelData;
class CSceneContext;
class CShader;
class CShaderStateManager;
class CShadowMapper;
class IMemoryAllocator;

class CScene;

// What a scene's post effects are drawn with, read once a frame by the game's post-effect parameters; the
// stage's environment writes it. The start values leave the picture as it is.
struct S_SCENE_POST_EFFECT_SETTINGS {
    float lumiMax = 1.0f;  // also the tone map's white point
    float lumiThreshold = 1.0f;
    float bloomWeight = 0.0f;
    float exposureRange[2] = {1.0f, 1.0f};
    float middleGray = 0.18f;
    float lightAdaptedScale = 1.0f;
    float darkAdaptedScale = 1.0f;
    float limbDarkeningWeight = 0.0f;
    float limbSpot[2] = {};
    S_VECTOR4 colorScale = {1.0f, 1.0f, 1.0f, 1.0f};
    S_VECTOR4 saturationScale = {1.0f, 1.0f, 1.0f, 1.0f};
    float aperture = 0.0f;
    float hexDofInclination = 0.0f;
    float hexDofScale = 1.0f;
    S_VECTOR4 fogColor = {};
    std::uint8_t firstFogOn = 0;
    std::uint8_t secondFogOn = 0;
    float firstFogRange[2] = {};
    float secondFogRange[2] = {};
    // The edge smoothing's minimum threshold, threshold, sharpness and pixel range.
    float edgeAa[4] = {};
    float lightShaftPower[3] = {};
    float lightShaftDistance = 0.0f;
    float lightShaftFourth = 0.0f;
    float exposure = 1.0f;
    float lensFlareWeight = 0.0f;
    // The scene's light; its direction counts only while lightHasDirection is set.
    S_VECTOR4 lightDirection = {};
    std::uint8_t lightHasDirection = 0;
};

// Draws its mesh lists through a scene between BeginView and EndView (or a shadow pass's bracket).
class ISceneCoordinator {
public:
    virtual ~ISceneCoordinator() = default;
    virtual void Execute(CScene* scene) = 0;
};

// Called by BindModelShaders for a key that no slot holds, with the list (0 or 1) and the owner's word;
// it may enter the key into the scene's key table so that a second search finds it.
using SceneShaderResolver = void (*)(std::uint32_t key, std::uint32_t list, void* user);

class CScene : public CSafeResource {
public:
    static constexpr std::uint32_t kAllocationTag = 7;
    static constexpr std::int32_t kShaderSlots = 256;
    static constexpr std::int32_t kOverrideSlot = 256;

    // A zeroed scene (allocator null: the default allocator) holding a reference on the device; count 1.
    // Null when the allocation fails.
    static CScene* Create(CDX9GraphicsDevice* device, IMemoryAllocator* allocator);
    // The forced light context of a shadow pass.
    static CSceneContext* ShadowPassContext() { return reinterpret_cast<CSceneContext*>(~std::uintptr_t{0}); }

    void Destroy() override;

    // Binds a view: fails when a base context is bound, the context is null or not a base context, or no
    // shader state manager exists. Takes a reference on the manager and on the context, copies the camera,
    // takes the context's lights and the fog (fog off without one), points the manager at the view and
    // applies its constants.
    bool BeginView(const S_CAMERA* camera, const S_FOG* fog, CSceneContext* context);
    // After a successful BeginView: ends the current shader, removes an additive context and drops the
    // references BeginView took.
    void EndView();
    // Brackets the drawing of a mapper's casters; with an override shader every mesh draws with it. Fails
    // when a caster mapper is bound or the mapper's pass cannot begin.
    bool BeginShadowPass(CShadowMapper* mapper, CShader* overrideShader);
    void EndShadowPass();
    // Fails without a bound view, without a shader or with an override active.
    bool BeginShaderOverride(CShader* shader);
    void EndShaderOverride();
    // Forces a light context on every mesh (null: the base context, and each mesh selects its own again).
    // Fails during a shadow pass or without a bound view.
    bool SetLightContext(CSceneContext* context);
    // Applies a context's lights: a base context over the current one, an additive one added to the base.
    void SwitchLightContext(CSceneContext* context);
    // Finds the slot of every mesh entry's shader name; true when each found a slot holding a shader.
    bool BindModelShaders(CModelData* model);
    // Ends the shader whose Begin the drawing code last called, if any.
    void EndCurrentShader();
    void SetShaderResolver(SceneShaderResolver resolver, void* user) {
        shaderResolver = resolver;
        resolverUser = user;
    }

    IMemoryAllocator* allocator = nullptr;
    CDX9GraphicsDevice* device = nullptr;
    std::uint32_t shaderKeys[kShaderSlots] = {};  // HashName of each slot's shader name
    CShader* shaderSlots[kShaderSlots + 1] = {};  // one plain reference each; then the override slot
    CShader* overrideShader = nullptr;            // kept by BeginShaderOverride
    CShader* currentShader = nullptr;             // begun by the drawing code
    CShader* heldShaders[kShaderSlots] = {};      // the owner's; released with the scene
    std::uint32_t cullMode = 0;                   // the last cull mode mesh drawing set
    std::int32_t pass = 0;                        // 1 normal, 0 override
    std::int32_t slotOffset = 0;                  // 0 normal, 256 override
    S_CAMERA camera{};
    S_SCENE_POST_EFFECT_SETTINGS postEffect{};
    CSceneContext* baseContext = nullptr;  // one reference while a view is bound
    S_SHADER_VIEW view{};
    CShadowMapper* receiverMapper = nullptr;  // set by the owner
    CSceneContext* forcedContext = nullptr;   // ShadowPassContext() during a shadow pass
    std::uint8_t skipMaterialColor = 0;
    std::uint8_t skipFogAndBlend = 0;
    CShadowMapper* casterMapper = nullptr;
    CShaderStateManager* stateManager = nullptr;  // one reference while a view is bound
    CSceneContext* currentContext = nullptr;
    SceneShaderResolver shaderResolver = nullptr;
    void* resolverUser = nullptr;

private:
    CScene() = default;
    ~CScene() override = default;

    // The first slot holding the key, or -1.
    std::int32_t FindSlot(std::uint32_t key) const;
    // The manager leaves no pointer into a scene that lets its view go.
    void ReleaseViewBlock(CShaderStateManager* manager);
};

}  // namespace zuno
