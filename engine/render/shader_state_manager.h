// The one process-wide object that turns the engine's view, lighting, fog, camera and per-object
// transforms into shader constants. It owns six built-in parameter tables and their constant buffers,
// holds the parameter tables of the current shader, packs light lists into the shaders' light arrays and
// uploads exactly the constants that changed before each draw.
//
// One draw: a scene points viewBlock at its view block and calls ApplyViewConstants; the shader's Begin
// calls BindShader; object constants are set; the shader's commit repacks the lights when they changed
// (PackLightConstants) and calls CommitConstants.
//
// Render thread only. Creation and the reference counts of the manager and the device change under the
// engine's global lock. Fields are public because scenes, shadow users and shaders set them directly.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_registers.h"
#include "engine/render/shader_view.h"
#include "engine/core/camera.h"

namespace zuno {

class CDX9GraphicsDevice;
class CShader;
class CShaderRegisterTable;
class CShadowMapper;
struct CShaderProgramEntry;

// Entries of the built-in tables that the engine sets by index.
enum EObjectParameter : std::int32_t { kObjectL2W = 0, kObjectW2P = 1, kObjectW2S = 2, kObjectP2S = 3 };
enum ELightParameter : std::int32_t {
    kLightAmbient = 0,
    kLightFog = 1,
    kLightFogColor = 2,
    kLightDirections = 3,
    kLightPositions = 4,
    kLightColors = 5,
    kLightAmbients = 6,
    kLightAttenuations = 7,
    kLightCones = 8,
};
enum ECameraParameter : std::int32_t { kCameraEye = 0, kCameraDepth = 1 };
enum EDrawParameter : std::int32_t {
    kDrawL2P = 0,
    kDrawL2WT = 1,
    kDrawSkin = 2,
    kDrawBoneLoop = 3,
    kDrawWeightMask = 4,
    kDrawTexIndex = 6,
    kDrawTexBlend = 7,
    kDrawShadowMap = 10,
    kDrawExplicitMatrices = 11,  // 1 while a skinned draw names its matrix count, else 0
    kDrawControl = 13,
    kDrawDirectionalCount = 19,  // then point, spot and hemisphere counts
    kDrawShadowLoop = 23,
    kDrawJitter = 24,
    kDrawScattering = 25,
    kDrawShadowPlane = 26,
    kDrawTimer = 30,
    kDrawWorldView = 35,
    kDrawHeightFog1 = 42,
    kDrawHeightFog2 = 43,
};

// The light capacities a shader declares are clamped to this many per kind, which keeps every packed
// light array inside its constant and inside the 32-vector packing buffer.
inline constexpr std::uint32_t kMaxLightsPerKind = 8;

// The manager's constant buffers, in the order of the block.
struct S_SHADER_CONSTANT_BUFFERS {
    S_MATRIX44 mL2WT;
    S_VECTOR4 mL2W[384];  // three float4 per bone (the first three rows of its transpose), 128 bones
    S_MATRIX44 mL2P;
    S_MATRIX44 mW2P;
    S_MATRIX44 mW2S[4];
    S_MATRIX44 mP2S[4];
    S_MATRIX44 mWV;
    S_VECTOR4 materialColorFactors[3];  // the material-colour setters multiply colours by these
    S_VECTOR4 texIdx[2];
    S_VECTOR4 texBlend[21];
    S_VECTOR4 scat[4];
    S_VECTOR4 wmask[2];
};

// A program set prepared for one kind of shader (terrain shaders share them): the constant mask and the
// binding counts its programs were linked for. Plain count.
struct S_SHADER_PROGRAM_SET {
    std::int32_t refCount;
    std::uint64_t constantMask;
    std::uint32_t vertexBindingCount;
    std::uint32_t pixelBindingCount;
};

// Its part files:
//   engine/render/shader_state_manager.cpp  the manager and its state
//   engine/render/shader_lighting.cpp       lighting and fog
//   engine/render/shader_program_link.cpp   the program-set check and register dirty ranges
class CShaderStateManager : public CSafeResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {6, 0};
    static constexpr std::int32_t kMaxBoneCount = 128;

    // The existing manager with one more reference, or a new one with a count of 1 (allocator null: the
    // system's default allocator). Null without a system or device, or when the allocation fails.
    static CShaderStateManager* CreateInstance(CDX9GraphicsDevice* device, IMemoryAllocator* allocator);
    // The existing manager with one more reference, or null when none exists. Any thread.
    static CShaderStateManager* GetInstance();
    void Destroy() override;

    // ---- per view and per draw ----
    void ApplyViewConstants();
    // Makes a shader current; null unbinds.
    void BindShader(CShader* shader);
    void CommitConstants();
    // mL2P and mL2WT from mL2W and mW2P.
    void UpdateObjectMatrices();
    // n weights per vertex, 0 to 7; other counts change nothing.
    void SetSkinWeightCount(std::int32_t n);
    // The bones mL2W holds, at most 128 (the palette's size).
    void SetBoneCount(std::uint32_t n);
    // Bone index of mL2W (0 to 127; others change nothing) becomes the first three rows of the matrix's
    // transpose; nothing is marked dirty.
    void SetShaderMatrix3x4(std::int32_t index, const S_MATRIX44* matrix);
    void ApplyShadowFilterMode();
    // count (1 to 4) shadow texture matrices into mW2S and, for each, the view-space-to-shadow-texture
    // matrix (the inverse of the bound camera's view times it) into mP2S; both marked dirty.
    void SetShadowMatrices(const S_MATRIX44* matrices, std::int32_t count);
    // From the shadow depth range stored in shadowNear and shadowFar.
    void UpdateShadowProjectionConstants();

    // ---- program binding ----
    // Applies a program's binding list to every table when the program changed or a rebind is forced,
    // unless a usable register table covers the stage; then binds the program (null: none) on the device.
    void BindVertexProgram(const CShaderProgramEntry* binding);
    void BindPixelProgram(const CShaderProgramEntry* binding);
    // Takes a reference on a register table that fits the current shader and applies it to the tables;
    // false for one that does not fit (or without a current shader).
    bool SetRegisterTable(CShaderRegisterTable* table);
    // One-stage commits, by handle only.
    void FlushVertexConstants();
    void FlushPixelConstants();
    // Fills a program entry's binding slots for the four built-in tables and the draw table's parameters
    // under the shader's constant mask; false when the entry has too few slots.
    bool LinkVertexConstants(CShaderProgramEntry* entry, const CShader* shader);
    bool LinkPixelConstants(CShaderProgramEntry* entry, const CShader* shader);
    // The first binding slot of the shader's own table.
    std::uint32_t GetVertexTableBase(const CShader* shader) const;
    std::uint32_t GetPixelTableBase(const CShader* shader) const;
    // Accepts a prepared program set for the current shader when its constant mask and binding counts are
    // the shader's, keeping one reference; false otherwise (or without a current shader).
    bool BindProgramSet(struct S_SHADER_PROGRAM_SET* set);
    // A program entry is about to be freed: nothing keeps pointing at it.
    void ForgetProgram(const CShaderProgramEntry* entry);
    // Register dirty ranges: the code's bits 12-15 choose the bool, int or float set, the low bits the
    // first register.
    void MarkRegisterRangeDirty(std::uint16_t code, std::uint32_t count);
    bool IsRegisterRangeDirty(std::uint16_t code, std::uint32_t count) const;
    void SetShadowFilter(std::uint32_t mode, std::uint32_t size);
    // mWV = the transpose of the view matrix, marked over [0, 3).
    void SetViewMatrixConstant(const S_MATRIX44* view);

    // ---- lights ----
    // Binds the view block's array of the kind; n leading lights (at most the view's count) become dirty.
    void BindDirectionalLights(std::uint32_t n);
    void BindPointLights(std::uint32_t n);
    void BindSpotLights(std::uint32_t n);
    void BindHemisphereLights(std::uint32_t n);
    // Caller-owned lights packed after the view block's.
    void SetExtraDirectionalLights(std::uint32_t count, const S_DIRECTIONAL_LIGHT* lights);
    void SetExtraPointLights(std::uint32_t count, const S_POINT_LIGHT* lights);
    void SetExtraSpotLights(std::uint32_t count, const S_SPOT_LIGHT* lights);
    void SetExtraHemisphereLights(std::uint32_t count, const S_HEMISPHERE_LIGHT* lights);
    // Per kind: min(capacity, extra + view lights).
    void ClampLightCounts(std::uint8_t* out, const std::uint32_t* capacities) const;
    // Capacities (directional, point, spot, hemisphere) as a shader declares them.
    void PackLightConstants(const std::uint32_t* capacities);
    // The terrain's variant: directions and positions taken into the matrix's space.
    void PackLightConstantsInSpace(const std::uint32_t* capacities, const S_MATRIX44* matrix);

    // ---- materials ----
    // Four 4-bit groups of the feature word choose the material constants; constants holds four 16-byte
    // groups (colour 0, colour 1, values 2, values 3).
    void BindMaterialConstants(std::uint32_t featureWord, const void* constants);

    // ---- fog ----
    void SetFog(const S_FOG* fog);
    void SetHeightFogConstants(const S_FOG* fog, CShaderParameterTable* table);
    void UpdateScatteringConstants();

    CDX9GraphicsDevice* device = nullptr;  // one reference
    IMemoryAllocator* allocator = nullptr;
    CShader* currentShader = nullptr;
    const CShaderProgramEntry* vertexBinding = nullptr;  // last applied by the program binders
    const CShaderProgramEntry* pixelBinding = nullptr;
    S_SHADER_VIEW* viewBlock = nullptr;
    CShaderParameterTable* objectTable = nullptr;
    CShaderParameterTable* materialTable = nullptr;
    CShaderParameterTable* lightTable = nullptr;
    CShaderParameterTable* cameraTable = nullptr;
    CShaderParameterTable* drawTable = nullptr;
    CShaderParameterTable* lightSourceTable = nullptr;  // never uploaded: its dirty bits say lights changed
    CShaderParameterTable* shaderTables[5] = {};
    S_SHADER_CONSTANT_BUFFERS* constantBuffers = nullptr;
    CShaderRegisterTable* registerTable = nullptr;  // one reference
    std::uint32_t mainLightKind = 0;  // 0 none, 1 directional, 2 point, 3 spot: counted once less
    std::uint32_t shadowFilterMode = 0;
    std::uint32_t shadowFilterSize = 32;
    float shadowNear = 0.0f;
    float shadowFar = 0.0f;
    std::uint32_t extraLightCounts[kLightKindCount] = {};
    const S_DIRECTIONAL_LIGHT* extraDirectionalLights = nullptr;
    const S_POINT_LIGHT* extraPointLights = nullptr;
    const S_SPOT_LIGHT* extraSpotLights = nullptr;
    const S_HEMISPHERE_LIGHT* extraHemisphereLights = nullptr;
    std::uint8_t fogEnabled = 1;
    std::uint8_t scatteringStale = 0;
    std::uint8_t scatteringAddsHemisphere = 1;  // the scattering ambient adds hemisphere ground colours
    std::uint8_t forceVertexRebind = 1;
    std::uint8_t forcePixelRebind = 1;
    std::uint32_t fogFormula = 0;  // 0 to 6
    // 0: fixed-function fog blend for active formulas other than 4; 1: shader fog with the exponent
    // table; other values: the formulas of mode 0 without the fixed-function blend.
    std::uint32_t fogMode = 1;
    S_FOG fog{};
    std::uint8_t packedLightCounts[kLightKindCount] = {};
    // Kept for the shaders' Begin: the render mode, the four-value mode record and the two state words of
    // the last A record; the mapper whose shadow the bound view receives (set by the scene).
    std::uint32_t renderMode = 0;
    std::int32_t modeRecord[4] = {};
    std::uint32_t stateWords[2] = {};
    CShadowMapper* receiverMapper = nullptr;
    // The layout words of the texture-coordinate transforms last uploaded.
    std::uint16_t transformWords[16][2] = {};
    std::uint32_t transformEntryCount = 0;
    std::uint32_t materialFeatureWord = 0;
    S_VECTOR4 baseColor = {1, 1, 1, 1};
    S_VECTOR4 blendColor = {1, 1, 1, 1};  // multiplies the fur shells' colours when the shader asks
    S_VECTOR4 cachedMaterialColors[2] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    S_REGISTER_OCCUPANCY dirtyRegisters{};
    struct S_SHADER_PROGRAM_SET* programSet = nullptr;  // one reference
    S_CAMERA defaultCamera{};
    S_SHADER_VIEW defaultView{};

private:
    CShaderStateManager() = default;
    ~CShaderStateManager() override = default;

    void Construct();
    void BindLights(std::uint32_t kind, std::uint32_t n);
    void SetExtraLights(std::uint32_t kind, std::uint32_t count, const void* lights);
    void UpdateLightCountConstant(std::uint32_t kind);
    void PackLights(const std::uint32_t* capacities, const S_MATRIX44* space);
    void CommitTables(bool vertex, bool pixel);

    TShaderParameterTableStorage<4> objectStorage{};
    TShaderParameterTableStorage<7> materialStorage{};
    TShaderParameterTableStorage<9> lightStorage{};
    TShaderParameterTableStorage<2> cameraStorage{};
    S_SHADER_DRAW_ACTIVITY drawActivity{};
    TShaderParameterTableStorage<44> drawStorage{};
    TShaderParameterTableStorage<5> lightSourceStorage{};
    S_SHADER_CONSTANT_BUFFERS buffers{};
};

// The fog colour as render state 34: components x 255 truncated, alpha in the top byte.
void SetFogColorRenderState(CDX9GraphicsDevice* device, const S_VECTOR4* color);

// The inverse of m's upper 3x3 with (0, 0, 0, 1) as fourth row and column; out unchanged when the
// determinant is 0.
void InvertMatrix3x3(S_MATRIX44* out, const S_MATRIX44* m);
// Right-handed perspective projection with a zoom divisor.
void MakePerspectiveProjection(S_MATRIX44* out, float fovy, float aspect, float nearClip, float farClip,
                               float zoom);

}  // namespace zuno
