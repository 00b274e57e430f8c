/*
 * Builds the shader constants for the current view, object and shader in CPU buffers and has the
 * parameter tables upload what changed. Setters write a buffer or an inline value and set a bit in
 * the owning table's dirty mask; a commit ANDs that mask with the enabled bits, uploads the result
 * and clears it. Program binding walks the same tables in one fixed order, object, material,
 * light, camera, draw, then the shader's own, and hands each the next run of binding slots.
 * Derived matrices are recomputed just before a commit, because they depend on object bits that
 * the commit clears.
 */
#include "engine/render/shader_state_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "math/matrix_math.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_system.h"
#include "engine/render/shader_register_table.h"
#include "engine/render/shader.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_registers.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {
namespace {

// A plain pointer that holds no reference of its own. CreateInstance sets it once the manager is
// fully built, and Destroy clears it.
CShaderStateManager* g_stateManager = nullptr;

// Stage flags 1 vertex, 2 pixel; the higher bits are carried unread.
constexpr S_SHADER_PARAMETER_DESC kObjectParameters[] = {
    {"mL2W", 1, kShaderParamFloat4, 384},
    {"mW2P", 31, kShaderParamMatrix, 0},
    {"mW2S", 11, kShaderParamMatrix, 4},
    {"mP2S", 3, kShaderParamMatrix, 4},
};
// Construct sets the defaults of this table by literal position (0 to 4 and 6), so reordering the
// rows also means changing those calls.
constexpr S_SHADER_PARAMETER_DESC kMaterialParameters[] = {
    {"cDiff", 3, kShaderParamFloat4, 0},    {"cAmb", 3, kShaderParamFloat4, 0},
    {"cSpec", 3, kShaderParamFloat4, 0},    {"cEmis", 3, kShaderParamFloat4, 0},
    {"vDiffSrc", 3, kShaderParamFloat4, 0}, {"vMatSrc", 3, kShaderParamFloat4, 0},
    {"bSpec", 3, kShaderParamBool, 0},
};
// Rows 3 to 8 are the light arrays that Construct switches to the packed source; their order must
// match ELightParameter from kLightDirections to kLightCones.
constexpr S_SHADER_PARAMETER_DESC kLightParameters[] = {
    {"ambLit", 3, kShaderParamFloat4, 0},  {"fog", 19, kShaderParamFloat4, 0},
    {"cFog", 3, kShaderParamFloat4, 0},    {"litDir", 19, kShaderParamFloat4, 24},
    {"litPos", 3, kShaderParamFloat4, 16}, {"litCol", 3, kShaderParamFloat4, 32},
    {"litAmb", 3, kShaderParamFloat4, 24}, {"litAtt", 3, kShaderParamFloat4, 16},
    {"litCos", 3, kShaderParamFloat4, 8},
};
// vCamD receives the depth scale, depth offset, clip range and near distance that
// ApplyViewConstants computes.
constexpr S_SHADER_PARAMETER_DESC kCameraParameters[] = {
    {"vEye", 31, kShaderParamFloat4, 0},
    {"vCamD", 3, kShaderParamFloat4, 0},
};
// A row's position is its entry index and its bit in the 64-bit masks. EDrawParameter names some
// of these positions, so a row inserted in the middle shifts the enumerators after it; bSM, for
// example, must stay at 10. The 44 rows also match the size of drawStorage.
constexpr S_SHADER_PARAMETER_DESC kDrawParameters[] = {
    {"mL2P", 1, kShaderParamMatrix, 0},
    {"mL2WT", 1, kShaderParamFloat4, 3},
    {"bSkin", 1, kShaderParamBool, 3},
    {"nBLoop", 1, kShaderParamInt, 0},
    {"wmask", 1, kShaderParamFloat4, 2},
    {"nStageNum", 3, kShaderParamFloat, 0},
    {"texIdx", 3, kShaderParamFloat4, 2},
    {"texBlend", 2, kShaderParamFloat4, 21},
    {"vSpMap", 2, kShaderParamFloat4, 0},
    {"vSAMap", 2, kShaderParamFloat4, 0},
    {"bSM", 2, kShaderParamBool, 3},
    {"bMatIdx", 1, kShaderParamFloat, 0},
    {"bNN", 1, kShaderParamBool, 0},
    {"vCtrl", 1, kShaderParamFloat4, 1},
    {"txTrs01", 1, kShaderParamFloat4, 0},
    {"txTrs23", 1, kShaderParamFloat4, 0},
    {"txTrs45", 1, kShaderParamFloat4, 0},
    {"txTrs67", 1, kShaderParamFloat4, 0},
    {"vDithAlp", 2, kShaderParamFloat4, 0},
    {"nDirLit", 3, kShaderParamInt, 0},
    {"nPtLit", 3, kShaderParamInt, 0},
    {"nSpotLit", 3, kShaderParamInt, 0},
    {"nHemiLit", 3, kShaderParamInt, 0},
    {"nSSLoop", 2, kShaderParamInt, 0},
    {"jitter", 2, kShaderParamFloat4, 0},
    {"Scat", 19, kShaderParamFloat4, 4},
    {"sdplane", 2, kShaderParamFloat4, 0},
    {"scSM", 2, kShaderParamFloat4, 0},
    {"scSM2", 2, kShaderParamFloat4, 0},
    {"vLPlane", 2, kShaderParamFloat4, 12},
    {"vTimer", 0, kShaderParamFloat4, 0},
    {"vS2VZ", 2, kShaderParamFloat4, 0},
    {"vSMDF", 2, kShaderParamFloat4, 0},
    {"vSMOf", 2, kShaderParamFloat4, 4},
    {"vCbW2S", 3, kShaderParamFloat4, 2},
    {"mWV", 3, kShaderParamFloat4, 3},
    {"vATest", 2, kShaderParamFloat, 0},
    {"vS2LZ", 2, kShaderParamFloat4, 8},
    {"fLSize", 2, kShaderParamFloat, 0},
    {"scSMD", 2, kShaderParamFloat4, 4},
    {"scSM2D", 2, kShaderParamFloat4, 4},
    {"nSFilter", 2, kShaderParamInt, 0},
    {"fogParam1For3PL", 3, kShaderParamFloat4, 0},
    {"fogParam2For3PL", 2, kShaderParamFloat4, 0},
};
// Stage flags are 0 throughout, since these entries stand for light lists whose changes are
// tracked and not for registers to fill.
constexpr S_SHADER_PARAMETER_DESC kLightSourceParameters[] = {
    {"DirLit", 0, kShaderParamFloat4, 16},  {"PointLit", 0, kShaderParamFloat4, 32},
    {"SpotLit", 0, kShaderParamFloat4, 48}, {"HemiLit", 0, kShaderParamFloat4, 24},
    {"MainLit", 0, kShaderParamFloat4, 6},
};

// Taking the array by reference lets the compiler deduce the row count, so a description cannot
// disagree with its array.
template <std::size_t Count>
constexpr S_SHADER_PARAMETER_DESC_NODE Describe(const S_SHADER_PARAMETER_DESC (&elements)[Count]) {
    return {nullptr, 0, static_cast<std::uint32_t>(Count), elements};
}

// The descriptions have static storage, as do the arrays they point to, so the addresses passed to
// Initialize stay valid while the program runs.
constexpr S_SHADER_PARAMETER_DESC_NODE kObjectDescription = Describe(kObjectParameters);
constexpr S_SHADER_PARAMETER_DESC_NODE kMaterialDescription = Describe(kMaterialParameters);
constexpr S_SHADER_PARAMETER_DESC_NODE kLightDescription = Describe(kLightParameters);
constexpr S_SHADER_PARAMETER_DESC_NODE kCameraDescription = Describe(kCameraParameters);
constexpr S_SHADER_PARAMETER_DESC_NODE kDrawDescription = Describe(kDrawParameters);
constexpr S_SHADER_PARAMETER_DESC_NODE kLightSourceDescription = Describe(kLightSourceParameters);

// "bSkin" and "wmask" per skin weight count n: ((n >> 1) & 1, n & 1, (n >> 2) & 1) and n ones.
constexpr std::int32_t kSkinFlags[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0},
                                           {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
// One row is eight floats, exactly the two float4 of wmask. Five weights give (1, 1, 1, 1) and (1,
// 0, 0, 0).
constexpr float kWeightMasks[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 0},
};

// Also preloaded into the output of matrix inversions, so that a failed inversion leaves a usable
// matrix.
constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Reinterprets in place without copying, so D3DX writes straight into the engine's matrix. This
// relies on both types being sixteen consecutive floats in row order.
d3d9::D3DXMATRIX* AsD3D(S_MATRIX44* m) {
    return reinterpret_cast<d3d9::D3DXMATRIX*>(m);
}

const d3d9::D3DXMATRIX* AsD3D(const S_MATRIX44* m) {
    return reinterpret_cast<const d3d9::D3DXMATRIX*>(m);
}

// Stores an inline default and marks it, whatever was there.
void SetDefault(CShaderParameterTable* table, std::int32_t index, S_VECTOR4 value) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    std::memcpy(entry.value.floats, &value, sizeof(value));
    entry.source = kShaderSourceInline;
    table->dirty |= ShaderParamBit(index);
}

// The integer form, for bool and int parameters. It writes three words and leaves the fourth as it
// was.
void SetDefaultWords(CShaderParameterTable* table, std::int32_t index, std::int32_t a, std::int32_t b,
                     std::int32_t c) {
    S_SHADER_PARAMETER_ENTRY& entry = table->Entry(index);
    entry.value.ints[0] = a;
    entry.value.ints[1] = b;
    entry.value.ints[2] = c;
    entry.source = kShaderSourceInline;
    table->dirty |= ShaderParamBit(index);
}

// The reference parameter keeps an array from decaying to a pointer, so a four-matrix array
// reports 4 x 64 = 256 bytes.
template <class TObject>
std::uint32_t BytesOf(const TObject&) {
    return static_cast<std::uint32_t>(sizeof(TObject));
}

}  // namespace

// When a manager already exists, the device and allocator arguments go unused, yet a null device
// still yields null because it is tested first.
CShaderStateManager* CShaderStateManager::CreateInstance(CDX9GraphicsDevice* device,
                                                         IMemoryAllocator* allocator) {
    CDX9System* system = CDX9System::GetSystem();
    if (system == nullptr || device == nullptr) return nullptr;
    // Held from the look-up to the assignment of g_stateManager, so two callers cannot both find
    // it null and build two managers.
    CGlobalLock lock;
    if (g_stateManager != nullptr) {
        g_stateManager->AddRef();
        return g_stateManager;
    }
    if (allocator == nullptr) allocator = system->GetAllocator();
    if (allocator == nullptr) return nullptr;
    void* block =
        allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CShaderStateManager)), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* manager = new (block) CShaderStateManager();
    manager->device = device;
    // Balanced by the Release in Destroy.
    device->AddRef();
    manager->allocator = allocator;
    manager->Construct();
    manager->refCount = 1;
    // Published last, after the tables and defaults are in place, so no caller obtains a
    // half-built manager.
    g_stateManager = manager;
    return manager;
}

CShaderStateManager* CShaderStateManager::GetInstance() {
    CDX9System* system = CDX9System::GetSystem();
    // The look-up and the increment share one lock, so the pointer cannot change between them
    // through code that holds the same lock.
    win32::CCriticalSectionLock lock(system != nullptr ? system->GetGlobalLock() : nullptr);
    if (g_stateManager == nullptr) return nullptr;
    ++g_stateManager->refCount;
    return g_stateManager;
}

// Runs once on a new manager. It prepares a default camera and view, points the tables into this
// object's own storage, binds their entries to the constant buffers and then sets starting values.
// Tables are initialized before any entry is bound or given a default.
void CShaderStateManager::Construct() {
    S_CAMERA& camera = defaultCamera;
    camera.eye = {0, 0, 0, 0};
    camera.target = {0, 0, 1, 0};
    camera.up = {0, 1, 0, 0};
    const d3d9::D3DXVECTOR3 eye(0, 0, 0);
    const d3d9::D3DXVECTOR3 at(0, 0, 1);
    const d3d9::D3DXVECTOR3 up(0, 1, 0);
    d3d9::D3DXMatrixLookAtRH(AsD3D(&camera.lookAt), &eye, &at, &up);
    camera.view = camera.lookAt;
    // Pi / 4 radians, used as the full vertical field of view: 45 degrees.
    constexpr float kQuarterTurn = 0.7853982f;
    MakePerspectiveProjection(&camera.projection, kQuarterTurn, 1.0f, 0.01f, 1.0f, 1.0f);
    // Vectors are rows here, so the transform applied first stands on the left: view, then
    // projection.
    d3d9::D3DXMatrixMultiply(AsD3D(&camera.viewProjection), AsD3D(&camera.view), AsD3D(&camera.projection));
    camera.nearClip = 0.01f;
    camera.farClip = 1.0f;
    camera.fieldOfView = kQuarterTurn;
    camera.aspect = 1.0f;
    camera.roll = 0.0f;
    camera.orthographicScale = 1.0f;
    camera.flags = 0;
    camera.extraValue = 2.0f;
    defaultView = {};
    defaultView.camera = &defaultCamera;
    // Gives ApplyViewConstants a view block with a camera to read until a scene installs its own.
    viewBlock = &defaultView;

    // These pointers lead into members of this same object, so a manager must not be copied or
    // moved in memory.
    objectTable = &objectStorage.table;
    materialTable = &materialStorage.table;
    lightTable = &lightStorage.table;
    cameraTable = &cameraStorage.table;
    drawTable = &drawStorage.table;
    lightSourceTable = &lightSourceStorage.table;
    objectTable->Initialize(&kObjectDescription);
    materialTable->Initialize(&kMaterialDescription);
    lightTable->Initialize(&kLightDescription);
    cameraTable->Initialize(&kCameraDescription);
    drawTable->Initialize(&kDrawDescription);
    drawTable->activity = &drawActivity;
    lightSourceTable->Initialize(&kLightSourceDescription);

    S_SHADER_CONSTANT_BUFFERS& b = buffers;
    // Binding ties an entry to a buffer but does not watch it: code that later writes the buffer
    // must also mark the entry dirty, or the change is not uploaded.
    objectTable->BindArrayKind2(kObjectL2W, b.mL2W, BytesOf(b.mL2W));
    objectTable->BindArrayKind2(kObjectW2P, &b.mW2P, BytesOf(b.mW2P));
    objectTable->BindArrayKind2(kObjectW2S, b.mW2S, BytesOf(b.mW2S));
    objectTable->BindArrayKind4(kObjectP2S, b.mP2S, BytesOf(b.mP2S));
    drawTable->BindArrayKind4(kDrawL2P, &b.mL2P, BytesOf(b.mL2P));
    drawTable->BindArrayKind4(kDrawL2WT, &b.mL2WT, BytesOf(b.mL2WT));
    drawTable->BindArrayKind4(kDrawWorldView, &b.mWV, BytesOf(b.mWV));
    drawTable->BindArrayKind2(kDrawTexIndex, b.texIdx, BytesOf(b.texIdx));
    drawTable->BindArrayKind2(kDrawTexBlend, b.texBlend, BytesOf(b.texBlend));
    drawTable->BindArrayKind2(kDrawScattering, b.scat, BytesOf(b.scat));
    drawTable->BindArrayKind2(kDrawWeightMask, b.wmask, BytesOf(b.wmask));
    // Covers entries 3 to 8, whose values come from light packing and not from a constant buffer
    // bound here.
    for (std::int32_t i = kLightDirections; i <= kLightCones; ++i)
        lightTable->Entry(i).source = kShaderSourcePacked;
    constantBuffers = &buffers;
    // Ones leave a multiplied material colour unchanged.
    for (S_VECTOR4& factor : b.materialColorFactors) factor = {1, 1, 1, 1};

    drawTable->BindArrayKind4(kDrawControl, nullptr, 0);
    // By position in kMaterialParameters: diffuse and ambient rows start white, the next two black
    // with alpha 1. Row 5 gets no default here.
    SetDefault(materialTable, 0, {1, 1, 1, 1});
    SetDefault(materialTable, 1, {1, 1, 1, 1});
    SetDefault(materialTable, 2, {0, 0, 0, 1});
    SetDefault(materialTable, 3, {0, 0, 0, 1});
    SetDefault(materialTable, 4, {0, 0, 1, 1});
    SetDefaultWords(materialTable, 6, 0, 0, 0);
    // A loop count of 0 and cleared skin flags agree with the zeroed weight mask, so a first
    // SetSkinWeightCount(0) finds nothing to do.
    SetDefaultWords(drawTable, kDrawBoneLoop, 0, 0, 0);
    SetDefaultWords(drawTable, kDrawSkin, 0, 0, 0);
    SetDefaultWords(drawTable, kDrawShadowMap, 0, 0, 0);
    SetDefault(drawTable, kDrawJitter, {1, 1, 1, 1});
    SetDefault(drawTable, kDrawTimer, {0, 0, 3600.0f, 0});
    b.mL2WT = kIdentity;
    b.mL2P = kIdentity;
    b.mW2P = kIdentity;
    for (S_MATRIX44& m : b.mW2S) m = kIdentity;
    for (S_MATRIX44& m : b.mP2S) m = kIdentity;
    b.mWV = kIdentity;
}

// Gives back the references on the program set, device and register table, then ends the object's
// life. Nothing may touch the manager afterwards.
void CShaderStateManager::Destroy() {
    if (programSet != nullptr) --programSet->refCount;
    device->Release();
    if (registerTable != nullptr) registerTable->Release();
    if (g_stateManager == this) g_stateManager = nullptr;
    // Copied to a local because the member is gone once the destructor has run, and the block is
    // freed after that.
    IMemoryAllocator* owner = allocator;
    this->~CShaderStateManager();
    owner->Free(this);
}

// Needs a view block with a non-null camera, since both are read without a test.
void CShaderStateManager::ApplyViewConstants() {
    const S_SHADER_VIEW* view = viewBlock;
    BindDirectionalLights(view->lightCounts[kLightDirectional]);
    BindPointLights(view->lightCounts[kLightPoint]);
    BindSpotLights(view->lightCounts[kLightSpot]);
    BindHemisphereLights(view->lightCounts[kLightHemisphere]);
    SetShaderParamFloat4(lightTable, kLightAmbient, &view->ambient);
    const S_CAMERA* camera = view->camera;
    SetShaderParamFloat4(cameraTable, kCameraEye, &camera->eye);
    const float range = camera->farClip - camera->nearClip;
    // The first two values map view depth to 0..1 as depth * x + y. Near 1 and far 101 give (0.01,
    // -0.01, 100, 1), and depth 51 becomes 0.5. The two clip distances must differ, as their
    // difference is the divisor.
    const S_VECTOR4 depth = {1.0f / range, -camera->nearClip / range, range, camera->nearClip};
    SetShaderParamFloat4(cameraTable, kCameraDepth, &depth);
    // An unchanged camera leaves the bit clear. That saves an upload and also keeps
    // UpdateObjectMatrices from recomputing mL2P, which it does when this bit or the mL2W bit is
    // set.
    if (!CompareMatrix44(&buffers.mW2P, &camera->viewProjection)) {
        buffers.mW2P = camera->viewProjection;
        objectTable->dirty |= ShaderParamBit(kObjectW2P);
    }
    SetViewMatrixConstant(&camera->view);
    SetFog(&view->fog);
}

void CShaderStateManager::BindShader(CShader* shader) {
    if (shader == currentShader) return;
    if (shader != nullptr) {
        for (int i = 0; i < 5; ++i) {
            // A table that stays in the same slot keeps its dirty state, so switching between
            // shaders that share it does not resend its constants.
            if (shader->parameterTables[i] == shaderTables[i]) continue;
            shaderTables[i] = shader->parameterTables[i];
            // The registers may still hold another table's values, so the incoming table has to be
            // sent in full.
            if (shaderTables[i] != nullptr) shaderTables[i]->MarkAllDirty();
        }
        drawTable->SetActiveMask(shader->GetDrawParameterMask());
        if (const std::uint32_t* capacities = shader->GetLightCounts()) {
            std::uint8_t counts[kLightKindCount];
            ClampLightCounts(counts, capacities);
            // Compares with the counts last packed. With five point lights, a shader with room for
            // 4 packs 4 and one with room for 8 needs 5, so switching between them forces a
            // repack. Marking the whole first entry is enough to signal that, whichever kind
            // differs.
            if (std::memcmp(counts, packedLightCounts, sizeof(counts)) != 0) {
                lightSourceTable->dirty |= ShaderParamBit(kLightDirectional);
                S_SHADER_PARAMETER_ENTRY& lights = lightSourceTable->Entry(kLightDirectional);
                lights.dirtyFirst = 0;
                lights.dirtyLength = lights.elementCount;
            }
        }
    } else {
        // With no shader bound, the draw table must not claim slots or active entries, so its
        // mask, active count and slot counts go to zero along with the table pointers.
        for (CShaderParameterTable*& table : shaderTables) table = nullptr;
        drawActivity.lastMask = 0;
        drawActivity.activeCount = 0;
        drawTable->vertexSlots = 0;
        drawTable->pixelSlots = 0;
    }
    currentShader = shader;
}

// Both flags set uploads to the two stages together; a single flag restricts the upload to that
// stage. A dirty bit reaches the device only if it is enabled too.
void CShaderStateManager::CommitTables(bool vertex, bool pixel) {
    CShaderParameterTable* plain[] = {objectTable, materialTable, lightTable, cameraTable};
    // The active flag selects the upload variants that work on the current shader's active
    // entries; the draw table is the one that uses them.
    auto upload = [&](CShaderParameterTable* table, bool active) {
        const std::uint64_t mask = table->dirty & table->enabled;
        if (mask != 0) {
            if (vertex && pixel) {
                if (active) {
                    table->UploadActive(device, mask);
                } else {
                    table->Upload(device, mask);
                }
            } else if (vertex) {
                if (active) {
                    table->UploadVertexOnlyActive(device, mask);
                } else {
                    table->UploadVertexOnly(device, mask);
                }
            } else if (active) {
                table->UploadPixelOnlyActive(device, mask);
            } else {
                table->UploadPixelOnly(device, mask);
            }
        }
        // Bits of entries that no bound program uses are dropped with the rest.
        table->dirty = 0;
    };
    for (CShaderParameterTable* table : plain) upload(table, false);
    upload(drawTable, true);
    for (CShaderParameterTable* table : shaderTables) {
        if (table != nullptr) upload(table, false);
    }
}

void CShaderStateManager::CommitConstants() {
    // Bits of mL2W, mW2P and mW2S. The 0x3 tested on the draw table below stands for mL2P and
    // mL2WT, so the update is skipped when the shader uses neither.
    constexpr std::uint64_t kObjectMatrices = 0x7;
    // Must come before CommitTables: the update reads the object table's dirty bits, which the
    // commit clears, and sets draw table bits that the commit sends.
    if ((drawTable->enabled & 0x3) != 0 && (objectTable->dirty & kObjectMatrices) != 0)
        UpdateObjectMatrices();
    // The stale flag stays set while another formula is active, so the constants are refreshed at
    // the first commit after formula 4 returns.
    if (scatteringStale != 0 && fogFormula == 4) {
        UpdateScatteringConstants();
        scatteringStale = 0;
    }
    CommitTables(true, true);
}

void CShaderStateManager::FlushVertexConstants() {
    // mL2P and mL2WT are vertex-stage parameters, so this flush has to bring them up to date,
    // while the pixel flush does not.
    if ((drawTable->enabled & 0x3) != 0 && (objectTable->dirty & 0x7) != 0) UpdateObjectMatrices();
    CommitTables(true, false);
}

void CShaderStateManager::FlushPixelConstants() {
    CommitTables(false, true);
}

// Recomputes the draw table's two derived matrices from bone 0 and the view-projection matrix,
// each only if the shader enables it and its inputs are dirty. A change to mW2S alone alters
// neither.
void CShaderStateManager::UpdateObjectMatrices() {
    // mL2W holds the first bone transposed, one column per float4.
    const S_VECTOR4* columns = buffers.mL2W;
    // Undoes the transposition. A translation (5, 6, 7) sits in the w of the three float4 and
    // returns to row 3 as (5, 6, 7, 1); the fourth column is rebuilt as (0, 0, 0, 1).
    S_MATRIX44 m;
    for (int i = 0; i < 4; ++i) {
        const float* c0 = &columns[0].x;
        const float* c1 = &columns[1].x;
        const float* c2 = &columns[2].x;
        m.m[i][0] = c0[i];
        m.m[i][1] = c1[i];
        m.m[i][2] = c2[i];
        m.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    const std::uint64_t objectDirty = objectTable->dirty;
    if ((drawTable->enabled & ShaderParamBit(kDrawL2P)) != 0 && (objectDirty & 0x3) != 0) {
        d3d9::D3DXMatrixMultiply(AsD3D(&buffers.mL2P), AsD3D(&m), AsD3D(&buffers.mW2P));
        const std::uint16_t source = drawTable->Entry(kDrawL2P).source;
        // Marked only while the entry still reads from a bound buffer; with another source, this
        // new product is not what would be uploaded.
        if (source == kShaderSourceBuffer2 || source == kShaderSourceBuffer4) {
            drawTable->dirty |= ShaderParamBit(kDrawL2P);
        }
    }
    // Depends on the object transform alone, so a camera change does not trigger the inversion. A
    // zero determinant leaves the previous inverse in the buffer.
    if ((drawTable->enabled & ShaderParamBit(kDrawL2WT)) != 0 && (objectDirty & 0x1) != 0) {
        InvertMatrix3x3(&buffers.mL2WT, &m);
        MarkShaderConstantRangeDirty(drawTable, kDrawL2WT, 0, 3);
    }
}

void CShaderStateManager::SetSkinWeightCount(std::int32_t n) {
    if (n < 0 || n > 7) return;
    const S_SHADER_PARAMETER_ENTRY& loop = drawTable->Entry(kDrawBoneLoop);
    // The stored loop count stands for all three parameters, so they must be changed together
    // through this method. With n = 5 the loop count is 5, the flags (0, 1, 1) and the mask five
    // ones.
    if (loop.source == kShaderSourceInline && loop.value.ints[0] == n) return;
    SetShaderParamInt(drawTable, kDrawBoneLoop, n);
    drawTable->SetBoolValues(kDrawSkin, 3, kSkinFlags[n]);
    std::memcpy(buffers.wmask, kWeightMasks[n], sizeof(buffers.wmask));
    MarkShaderConstantRangeDirty(drawTable, kDrawWeightMask, 0, 2);
}

void CShaderStateManager::SetShaderMatrix3x4(std::int32_t index, const S_MATRIX44* matrix) {
    if (index < 0 || index >= kMaxBoneCount) return;
    // Bone 2 occupies float4 6 to 8.
    S_VECTOR4* rows = &buffers.mL2W[3 * index];
    for (int r = 0; r < 3; ++r) {
        // Each float4 gathers one column of the matrix, so the translation in row 3 lands in the w
        // components.
        rows[r] = {matrix->m[0][r], matrix->m[1][r], matrix->m[2][r], matrix->m[3][r]};
    }
}

void CShaderStateManager::SetBoneCount(std::uint32_t n) {
    constexpr auto kMaxBones = static_cast<std::uint32_t>(kMaxBoneCount);
    // Counted in float4: 40 bones give 120, and anything above 128 bones gives 384.
    const auto count = static_cast<std::uint16_t>(3 * std::min(n, kMaxBones));
    S_SHADER_PARAMETER_ENTRY& bones = objectTable->Entry(kObjectL2W);
    bones.elementCount = count;
    // A pending dirty range must not reach past the new end. With 60 float4 left, a range starting
    // at 90 is dropped along with its dirty bit, and one covering 30 to 89 is cut to 30 entries. A
    // count of 0 drops any range.
    if (bones.dirtyFirst >= count) {
        bones.dirtyFirst = 0;
        bones.dirtyLength = 0;
        objectTable->dirty &= ~ShaderParamBit(kObjectL2W);
    } else {
        bones.dirtyLength = std::min<std::uint16_t>(bones.dirtyLength, count - bones.dirtyFirst);
    }
}

// Turns the stored mode into the bSM flags and, when bit 2 of the mode is set, into a loop count
// and jitter scale as well.
void CShaderStateManager::ApplyShadowFilterMode() {
    const std::uint32_t mode = shadowFilterMode;
    std::int32_t flags[3] = {0, 0, 0};
    if ((mode & 4) != 0) {
        // Mode 4 gives 4 loops and a jitter z of 1/16; mode 5 gives 12 and 1/32. Jitter x, y and w
        // are read back from the entry and kept.
        SetShaderParamInt(drawTable, kDrawShadowLoop, static_cast<std::int32_t>(8 * mode) - 28);
        const float* jitter = drawTable->Entry(kDrawJitter).value.floats;
        const S_VECTOR4 value = {jitter[0], jitter[1], 1.0f / static_cast<float>(16 * mode - 48), jitter[3]};
        SetShaderParamFloat4(drawTable, kDrawJitter, &value);
        flags[0] = flags[1] = flags[2] = 1;
    } else if (mode != 0) {
        // Modes 4 to 7 were taken by the branch above, so 1, 2 and 3 give flags (1, 0, 0), (1, 1,
        // 0) and (1, 0, 1). Larger modes without bit 2, such as 8, give all ones.
        const std::uint32_t b = mode <= 7 ? mode - 1 : 3;
        flags[0] = 1;
        flags[1] = static_cast<std::int32_t>(b & 1);
        flags[2] = static_cast<std::int32_t>((b >> 1) & 1);
    }
    drawTable->SetBoolValues(kDrawShadowMap, 3, flags);
}

void CShaderStateManager::SetShadowFilter(std::uint32_t mode, std::uint32_t size) {
    if (mode == shadowFilterMode && size == shadowFilterSize) return;
    shadowFilterMode = mode;
    shadowFilterSize = size;
    // Written before the mode is applied because modes with bit 2 set replace it: mode 4 with size
    // 32 ends with 4, mode 1 with size 32 keeps 32.
    SetShaderParamInt(drawTable, kDrawShadowLoop, static_cast<std::int32_t>(size));
    ApplyShadowFilterMode();
}

void CShaderStateManager::SetShadowMatrices(const S_MATRIX44* matrices, std::int32_t count) {
    count = std::clamp(count, 0, 4);
    // Stays the identity when no camera is bound, in which case mP2S equals mW2S.
    S_MATRIX44 viewInverse = kIdentity;
    const S_CAMERA* camera = viewBlock != nullptr ? viewBlock->camera : nullptr;
    if (camera != nullptr) d3d9::D3DXMatrixInverse(AsD3D(&viewInverse), nullptr, AsD3D(&camera->view));
    for (std::int32_t i = 0; i < count; ++i) {
        buffers.mW2S[i] = matrices[i];
        // Rows are vectors, so a view-space point goes back to world space first and then into
        // shadow texture space.
        d3d9::D3DXMatrixMultiply(AsD3D(&buffers.mP2S[i]), AsD3D(&viewInverse), AsD3D(&buffers.mW2S[i]));
    }
    // Nothing was written, so no empty range is marked.
    if (count == 0) return;
    MarkShaderConstantRangeDirty(objectTable, kObjectW2S, 0, static_cast<std::uint32_t>(count));
    MarkShaderConstantRangeDirty(objectTable, kObjectP2S, 0, static_cast<std::uint32_t>(count));
}

// Builds a plane whose dot product with a shadow-space position gives the shadow's depth fade. It
// reads mW2P and mW2S[0], so both must be current before the call.
void CShaderStateManager::UpdateShadowProjectionConstants() {
    S_VECTOR4 v = {0, 0, 0, 1};
    if (shadowNear < shadowFar) {
        const S_MATRIX44& w = buffers.mW2P;
        // Column 3 of mW2P yields clip w, the view depth under a perspective projection. The plane
        // evaluates to (far - depth) / (far - near): with 10 and 110, depth 60 gives 0.5. An empty
        // or reversed range keeps (0, 0, 0, 1), a constant 1 for points with w = 1.
        const float k = -1.0f / (shadowFar - shadowNear);
        v = {w.m[0][3] * k, w.m[1][3] * k, w.m[2][3] * k, (w.m[3][3] - shadowFar) * k};
    }
    // A singular shadow matrix leaves the identity in place.
    S_MATRIX44 inverse = kIdentity;
    d3d9::D3DXMatrixInverse(AsD3D(&inverse), nullptr, AsD3D(&buffers.mW2S[0]));
    // Multiplying by the inverse moves the plane from world space to shadow space, so a position
    // already transformed by mW2S[0] gives the same value as the world position did.
    float plane[4];
    for (int r = 0; r < 4; ++r) {
        plane[r] =
            inverse.m[r][0] * v.x + inverse.m[r][1] * v.y + inverse.m[r][2] * v.z + inverse.m[r][3] * v.w;
    }
    const S_VECTOR4 value = {plane[0], plane[1], plane[2], plane[3]};
    SetShaderParamFloat4(drawTable, kDrawShadowPlane, &value);
}

void CShaderStateManager::BindVertexProgram(const CShaderProgramEntry* binding) {
    // A usable register table has already given the tables their registers in SetRegisterTable, so
    // the slot walk is skipped. The force flag is then left pending.
    if (registerTable == nullptr || !registerTable->IsVertexUsable()) {
        const CDX9ShaderConstTable* last = vertexBinding != nullptr ? vertexBinding->program : nullptr;
        // A device shader other than the last one bound here means something else changed it, so
        // the remembered bindings cannot be relied on.
        const bool force = forceVertexRebind != 0 || device->GetVertexShader() != last;
        forceVertexRebind = 0;
        if (force || binding != vertexBinding) {
            // Each table starts where the one before it ended: with 4 object and 7 material slots,
            // the light table starts at 11. The order must stay the same as in SetRegisterTable.
            std::uint32_t base = 0;
            for (CShaderParameterTable* table : {objectTable, materialTable, lightTable, cameraTable}) {
                table->BindVertexConstants(binding, base, force);
                base += table->vertexSlots;
            }
            drawTable->BindVertexConstantsActive(binding, base, force);
            base += drawTable->vertexSlots;
            for (CShaderParameterTable* table : shaderTables) {
                if (table == nullptr) continue;
                table->BindVertexConstants(binding, base, force);
                base += table->vertexSlots;
            }
        }
    }
    vertexBinding = binding;
    device->SetVertexShader(binding != nullptr ? static_cast<CDX9HLVertexShader*>(binding->program)
                                               : nullptr);
}

// Works like BindVertexProgram but with the pixel stage's own force flag, last binding and slot
// counts, so either stage can be rebound without the other.
void CShaderStateManager::BindPixelProgram(const CShaderProgramEntry* binding) {
    if (registerTable == nullptr || !registerTable->IsPixelUsable()) {
        const CDX9ShaderConstTable* last = pixelBinding != nullptr ? pixelBinding->program : nullptr;
        const bool force = forcePixelRebind != 0 || device->GetPixelShader() != last;
        forcePixelRebind = 0;
        if (force || binding != pixelBinding) {
            std::uint32_t base = 0;
            for (CShaderParameterTable* table : {objectTable, materialTable, lightTable, cameraTable}) {
                table->BindPixelConstants(binding, base, force);
                base += table->pixelSlots;
            }
            drawTable->BindPixelConstantsActive(binding, base, force);
            base += drawTable->pixelSlots;
            for (CShaderParameterTable* table : shaderTables) {
                if (table == nullptr) continue;
                table->BindPixelConstants(binding, base, force);
                base += table->pixelSlots;
            }
        }
    }
    pixelBinding = binding;
    device->SetPixelShader(binding != nullptr ? static_cast<CDX9HLPixelShader*>(binding->program) : nullptr);
}

bool CShaderStateManager::SetRegisterTable(CShaderRegisterTable* table) {
    if (table == registerTable) return true;
    if (table != nullptr) {
        // The draw table's slots follow the shader's parameter mask, so records made for another
        // mask would fall on the wrong entries.
        if (currentShader == nullptr || table->drawMask != currentShader->GetDrawParameterMask())
            return false;
        S_REGISTER_CONTEXT totals;
        CShaderRegisterTable::PrepareContext(&totals, currentShader);
        // Only a stage the table can serve is checked. Its record count must equal the shader's
        // total, because the walk below gives each table a consecutive run of records.
        if ((table->IsVertexUsable() && table->VertexRecordCount() != totals.vertexTotal) ||
            (table->IsPixelUsable() && table->PixelRecordCount() != totals.pixelTotal)) {
            return false;
        }
        table->AddRef();
    }
    // The old table is released only after the new one has passed its checks, so a rejected table
    // leaves the current one in force.
    if (registerTable != nullptr) registerTable->Release();
    registerTable = table;
    if (table == nullptr) return true;

    const CDX9ShaderConstTable* lastVertex = vertexBinding != nullptr ? vertexBinding->program : nullptr;
    const CDX9ShaderConstTable* lastPixel = pixelBinding != nullptr ? pixelBinding->program : nullptr;
    // The force flags are read but not cleared, so a later bind without a usable register table
    // still does a full rebind.
    const bool forceVertex = forceVertexRebind != 0 || device->GetVertexShader() != lastVertex;
    const bool forcePixel = forcePixelRebind != 0 || device->GetPixelShader() != lastPixel;
    // Vertex and pixel positions advance separately, since a table may take a different number of
    // slots in each stage.
    std::uint32_t vertexBase = 0;
    std::uint32_t pixelBase = 0;
    for (CShaderParameterTable* t : {objectTable, materialTable, lightTable, cameraTable}) {
        t->ApplyRegisterTable(table, vertexBase, pixelBase, forceVertex, forcePixel);
        vertexBase += t->vertexSlots;
        pixelBase += t->pixelSlots;
    }
    drawTable->ApplyRegisterTableActive(table, vertexBase, pixelBase, forceVertex, forcePixel);
    vertexBase += drawTable->vertexSlots;
    pixelBase += drawTable->pixelSlots;
    for (CShaderParameterTable* t : shaderTables) {
        if (t == nullptr) continue;
        t->ApplyRegisterTable(table, vertexBase, pixelBase, forceVertex, forcePixel);
        vertexBase += t->vertexSlots;
        pixelBase += t->pixelSlots;
    }
    return true;
}

// After the transposition, each of the first three rows gives one view-space coordinate as a dot
// product with the position. Those three are all that the mWV parameter declares.
void CShaderStateManager::SetViewMatrixConstant(const S_MATRIX44* view) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) buffers.mWV.m[r][c] = view->m[c][r];
    }
    MarkShaderConstantRangeDirty(drawTable, kDrawWorldView, 0, 3);
}

// Divides the transposed cofactors by the determinant. For a diagonal of (2, 4, 5) the determinant
// is 40 and the result's diagonal is (0.5, 0.25, 0.2).
void InvertMatrix3x3(S_MATRIX44* out, const S_MATRIX44* m) {
    const float(&a)[4][4] = m->m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float d = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // An exact comparison: a tiny non-zero determinant is still divided by and gives very large
    // values.
    if (d == 0.0f) return;
    // Built in a local and copied at the end, so out may be the same matrix as m.
    S_MATRIX44 r = kIdentity;
    r.m[0][0] = c00 / d;
    r.m[1][0] = c01 / d;
    r.m[2][0] = c02 / d;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / d;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / d;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / d;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / d;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / d;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / d;
    *out = r;
}

// Maps view z = -nearClip to depth 0 and -farClip to 1. Near 1 and far 101 give z = -1.01: at view
// z = -101, clip z is 102.01 - 1.01 = 101 and w is 101. Aspect and zoom must be non-zero, and the
// clip distances must differ.
void MakePerspectiveProjection(S_MATRIX44* out, float fovy, float aspect, float nearClip, float farClip,
                               float zoom) {
    // A larger zoom shrinks the scale: a 90-degree angle gives 1 at zoom 1 and 0.5 at zoom 2.
    const float y = 1.0f / (std::tan(fovy / 2.0f) * zoom);
    const float x = y / aspect;
    const float z = farClip / (nearClip - farClip);
    *out = {{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, -1}, {0, 0, z * nearClip, 0}}};
}

}  // namespace zuno
