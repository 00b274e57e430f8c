/*
 * Draws terrain patches whose surface is blended from tiled texture layers, choosing for each
 * batch the archive's parameter block and the textures it samples. The terrain first hands over
 * its packs and layer table; between Begin and End it sets a pass mode, then patch constants, then
 * batch materials, and CommitChanges turns the collected slots into sampler stages and constants.
 * Begin records the device states that the passes alter and End puts them back, together with the
 * world-space camera, lights and view-projection. The physically based variant adds ambient
 * parameters and environment maps on top of the same path.
 */
#include "engine/scene/blend_map_terrain_shader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "math/byte_reader.h"
#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_system.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_register_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/terrain_format.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Pass mode and patch level until the terrain sets them.
constexpr std::int32_t kNoMode = 0x7FFFFFFF;
// Bits 3 to 8 of the light table, six arrays in all. CommitChanges marks them whenever the space
// the lights are expressed in changes.
constexpr std::uint64_t kLightArrays = 0x1F8;  // litDir to litCos in the light table
constexpr std::uint64_t kLightSources = 0xF;   // the four light kinds
// The blended pass adds: source and destination each with factor one.
constexpr std::uint32_t kBlendedPassBlendState = 0x111100;
constexpr std::uint32_t kAlphaTestCompare = 4;  // greater: fully transparent texels are dropped
// Block key bits of the two second-texture features; bits 12 to 14 hold the extra-texture kind.
constexpr std::uint32_t kKeySecondTextures = 0x110;

// The sampler roles, as the archive's binding descriptions name them.
constexpr const char* kSamplerRoles[8] = {"sLayerDetail0", "sLayer0",       "sLayer1",        "sLayerExtra",
                                          "sBlendMap",     "sLayerDetail1", "sRenderTarget2", "sSetMap"};
// Indices into textures. The three layer slots must stay 0 to 2, because SetBatchMaterial indexes
// them directly with the layer number, and the whole order must match kSlotRoles and the wanted
// list in BindSlots. The third layer and the first render target share the role "sLayerExtra";
// they never compete, since one needs kind 1 and the other kind 2 or 3.
enum ESlot : std::int32_t {
    kSlotLayer0 = 0,
    kSlotLayer1,
    kSlotLayer2,
    kSlotSecond0,
    kSlotSecond1,
    kSlotPack2,
    kSlotTarget1,
    kSlotTarget2,
    kSlotPack3,
    kSlotPack4,
};
// The role of each texture slot; slot 9 reaches the shader as an effect parameter instead.
constexpr std::int32_t kSlotRoles[ITerrainRenderer::kTextureSlots] = {1, 2, 3, 0, 5, 4, 3, 6, 7, -1};

// Key 0x2110 gives kind 2. The all-ones key that CommitChanges uses when there is no block gives
// 7, which matches none of the kinds tested here.
constexpr std::uint32_t ExtraTextureKind(std::uint32_t key) {
    return (key >> 12) & 7u;
}

// Set 0 takes the blocks of every kind but the third layer, set 1 those of the third layer; the terrain's
// reserved keys go into both.
constexpr bool BlockSuitsSet(std::uint32_t key, std::int32_t set) {
    // The reserved keys lie above the sixteen bits that ordinary keys use, so they must be let
    // through before the kind bits are looked at.
    if (key > 0xFFFF) return true;
    return (ExtraTextureKind(key) == 1) == (set == 1);
}

// Archives built for content "1000" and later scale the heights in their programs.
bool ScalesHeightsInPrograms(const CShaderFile* archive) {
    // The four version bytes are compared as text from the first character on, so "0999" falls
    // below and "1000" or "1100" passes. Without an archive the bytes stay zero and the answer is
    // false, which leaves the height scaling to SetPatchConstants.
    static constexpr std::uint8_t kFirst[4] = {'1', '0', '0', '0'};
    std::uint8_t version[4] = {};
    if (archive != nullptr) std::memcpy(version, &archive->Header().contentVersion, 4);
    return std::memcmp(version, kFirst, 4) >= 0;
}

// Record i of a variant axis through the shader's own setter.
void SetVariantOnAxis(CShader* shader, std::uint32_t axis, std::int32_t i) {
    // The case numbers follow the archive's axis order, the same order in which BuildRegisterTable
    // reads AxisCount. Anything past axis 4 lands on the level setter.
    switch (axis) {
        case 0:
            shader->SetLightVariant(i);
            break;
        case 1:
            shader->SetFeatureVariant(i);
            break;
        case 2:
            shader->SetSkinningVariant(i);
            break;
        case 3:
            shader->SetMaterialVariant(i);
            break;
        case 4:
            shader->SetTextureVariant(i);
            break;
        default:
            shader->SetLevelVariant(i);
            break;
    }
}

S_VECTOR4 LoadVector(const std::uint8_t* at) {
    return {LoadF32(at), LoadF32(at + 4), LoadF32(at + 8), LoadF32(at + 12)};
}

// A point (w = 1) as a row vector times the matrix.
S_VECTOR4 TransformPoint(const S_VECTOR4& p, const S_MATRIX44& m) {
    // The w of the input is ignored and row 3 is added as it is. With an identity matrix whose row
    // 3 is (0, 5, 0, 1), the point (1, 2, 3) becomes (1, 7, 3, 1). Writing through the pointer to
    // x relies on the four floats lying next to each other.
    S_VECTOR4 out;
    float* o = &out.x;
    for (int c = 0; c < 4; ++c) o[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return out;
}

// Valid only while both types are nothing but sixteen floats in the same row order; adding a
// member to S_MATRIX44 would break every D3DX call below.
d3d9::D3DXMATRIX* AsD3D(S_MATRIX44* m) {
    return reinterpret_cast<d3d9::D3DXMATRIX*>(m);
}
const d3d9::D3DXMATRIX* AsD3D(const S_MATRIX44* m) {
    return reinterpret_cast<const d3d9::D3DXMATRIX*>(m);
}

// Takes a reference on the incoming object and drops the one held.
template <class T>
void Hold(T** held, T* incoming) {
    // The new reference is taken before the old one is dropped, so passing the object already held
    // cannot bring its count to zero in between. A null incoming object just releases the old one,
    // which the destructors rely on.
    if (incoming != nullptr) incoming->AddRef();
    if (*held != nullptr) (*held)->Release();
    *held = incoming;
}

// An entry's position is its parameter index, so the order here must match the class's index
// constants such as kScale and kNormalL2V. Reordering one without the other would send values to
// the wrong constant.
const S_SHADER_PARAMETER_DESC kTerrainParameters[CBlendMapTerrainShader::kParameterCount] = {
    DescribeAccessoryParameter("scale", 0x401),      DescribeAccessoryParameter("gMrpRng", 0x401),
    DescribeAccessoryParameter("texsize0", 0x403),   DescribeAccessoryParameter("texsize1", 0x203),
    DescribeAccessoryParameter("bmsize", 0x403),     DescribeAccessoryParameter("clipToRTT", 0x401),
    DescribeAccessoryParameter("spec0", 0x403),      DescribeAccessoryParameter("spec1", 0x403),
    DescribeAccessoryParameter("texsizeFar", 0x403), DescribeAccessoryParameter("mNormalL2V", 0x30403),
};

const S_SHADER_PARAMETER_DESC_NODE kTerrainDescription = {nullptr, 0, CBlendMapTerrainShader::kParameterCount,
                                                          kTerrainParameters};

const S_SHADER_PARAMETER_DESC kPhysicallyBasedParameters[4] = {
    DescribeAccessoryParameter("vAmbParam", 0x402),
    DescribeAccessoryParameter("vAmbOccRat", 0x402),
    DescribeAccessoryParameter("vAmbSpcWgt", 0x20402),
    DescribeAccessoryParameter("nAmbSpcNum", 0x502),
};

// Chained to the terrain's node and numbered from kParameterCount, so the four ambient parameters
// follow the base ones and the base class's indices stay valid in the derived shader.
const S_SHADER_PARAMETER_DESC_NODE kPhysicallyBasedDescription = {
    &kTerrainDescription, CBlendMapTerrainShader::kParameterCount, 4, kPhysicallyBasedParameters};

// Always the decorator, whatever the archive lists; the programs are made when first drawn. The caller
// keeps its reference to the archive.
template <class TShader>
CShaderDecorator<TShader>* CreateDecoratedTerrainShader(CDX9GraphicsDevice* device, CShaderFile* archive,
                                                        IMemoryAllocator* allocator) {
    // Checked before the AddRef below, so a refused call leaves the archive's reference count
    // untouched.
    if (device == nullptr || archive == nullptr) return nullptr;
    S_SHADER_CREATION_OPTIONS options;
    options.ownParameters = TShader::GetParameterDescription();
    options.createPrograms = false;
    options.alwaysDecorated = true;
    archive->AddRef();
    // The downcast is valid only because alwaysDecorated is set above; without that option the
    // result might be a plain shader.
    return static_cast<CShaderDecorator<TShader>*>(
        CreateShaderWithOptions<TShader>(device, archive, allocator, options));
}

}  // namespace

CBlendMapTerrainShader::CBlendMapTerrainShader() = default;

// Handing in nulls releases the packs and render targets through Hold; the register sets were
// created by this shader and are released here one by one.
CBlendMapTerrainShader::~CBlendMapTerrainShader() {
    SetTerrainTextures(nullptr, nullptr, 0);
    SetPassTextures(nullptr, nullptr, nullptr, nullptr, nullptr);
    for (CShaderRegisterTable*& set : registerSets) {
        if (set != nullptr) set->Release();
        set = nullptr;
    }
}

const S_SHADER_PARAMETER_DESC_NODE* CBlendMapTerrainShader::GetParameterDescription() {
    return &kTerrainDescription;
}

// ---- the framework's slots ----

bool CBlendMapTerrainShader::InitializeParameters() {
    // Identity keeps the matrices usable until SetPatchConstants and SetDepthBias supply real
    // ones.
    inverseWorld = kIdentity;
    biasedViewProjection = kIdentity;
    unbiasedViewProjection = kIdentity;
    normalMatrix = kIdentity;
    if (CShaderParameterTable* table = parameterTables[0]) {
        // The parameter is tied to the member's own memory, three rows of 16 bytes. CommitChanges
        // therefore only writes normalMatrix and marks the range dirty, and the member must live
        // as long as the table uses it.
        table->BindArrayKind4(kNormalL2V, &normalMatrix, 3 * sizeof(S_VECTOR4));
    }
    // A set from an earlier initialization is released before it is replaced. The new one may be
    // null when the archive is absent or creation fails, and SetPassMode checks for that.
    for (std::int32_t set = 0; set < kRegisterSets; ++set) {
        if (registerSets[set] != nullptr) registerSets[set]->Release();
        registerSets[set] = BuildRegisterTable(set);
    }
    passMode = kNoMode;
    patchLevel = kNoMode;
    physicallyBasedTerrain = false;
    // Whether a second render target exists is read from the technique's name. This decides if
    // blend enables for target 1 are touched and if the second target's texture is used.
    twoRenderTargets = archive != nullptr && std::strstr(archive->TechniqueName(), "Rtt2") != nullptr;
    // A negative value means that each batch picks its own block in SetBatchMaterial.
    forcedBlock = -1;
    flags |= kFlagImmediateRefresh;
    return true;
}

// Collects the registers used by the programs of one set into a single table, so a pass can switch
// blocks without switching tables. It steps through each combination of variants and blocks,
// selects the suitable ones on this shader, creates their programs and resolves their registers.
// The caller owns the returned reference. This moves the shader's current selection, which is put
// back to variant 0 and block 0 at the end.
CShaderRegisterTable* CBlendMapTerrainShader::BuildRegisterTable(std::int32_t set) {
    if (archive == nullptr) return nullptr;
    CShaderRegisterTable* table = CShaderRegisterTable::Create(this, allocator);
    if (table == nullptr) return nullptr;
    S_REGISTER_CONTEXT context;
    CShaderRegisterTable::PrepareContext(&context, this);
    table->vertexRecordCount &= ~CShaderRegisterTable::kUnusable;
    table->pixelRecordCount &= ~CShaderRegisterTable::kUnusable;

    const S_SHADER_FILE_HEADER& h = archive->Header();
    // The extra last entry is the parameter block, counted along with the variant axes so that one
    // loop can step through both.
    std::uint32_t counts[kShaderAxisCount + 1];
    for (std::uint32_t axis = 0; axis < kShaderAxisCount; ++axis) counts[axis] = archive->AxisCount(axis);
    counts[kShaderAxisCount] = h.blockCount;
    std::uint32_t at[kShaderAxisCount + 1] = {};
    // An archive that states no passes is still treated as having one.
    const std::uint32_t passes = std::max<std::uint32_t>(h.passCount, 1);
    // Starts true so that the body runs once even if all counts are zero, as for an archive with
    // neither variants nor blocks.
    bool more = true;
    while (more) {
        const std::uint8_t* block = archive->Block(at[kShaderAxisCount]);
        // A missing block counts as suitable; otherwise an archive without blocks would contribute
        // no registers to either set.
        const bool suits = block == nullptr || BlockSuitsSet(LoadU32(block), set);
        if (suits) {
            for (std::uint32_t axis = 0; axis < kShaderAxisCount; ++axis) {
                if (counts[axis] != 0) SetVariantOnAxis(this, axis, static_cast<std::int32_t>(at[axis]));
            }
            if (block != nullptr) SelectParameterBlock(static_cast<std::int32_t>(at[kShaderAxisCount]));
            // A combination whose programs cannot be made is passed over, and the table is still
            // built from the others.
            if (CreateVariantPrograms() && passRecords != nullptr) {
                for (std::uint32_t n = 0; n < passes; ++n) {
                    const S_SHADER_PASS_RECORD& pass = passRecords[n];
                    // A negative index means the pass has no program of that type, and it must be
                    // ruled out before the array is read.
                    if (pass.vertexProgram >= 0 && vertexPrograms[pass.vertexProgram] != nullptr)
                        table->ResolveVertexRegisters(&context, vertexPrograms[pass.vertexProgram]);
                    if (pass.pixelProgram >= 0 && pixelPrograms[pass.pixelProgram] != nullptr)
                        table->ResolvePixelRegisters(&context, pixelPrograms[pass.pixelProgram]);
                }
            }
        }
        // The next combination, the last axis turning fastest; done once every axis wrapped.
        more = false;
        // Works like an odometer. With two records on axis 0, one on each other axis and three
        // blocks, blocks 0, 1 and 2 run with record 0, then again with record 1, six combinations
        // in all. An axis with count 0 wraps at once, because 1 is not below 0, so it never keeps
        // the loop going.
        for (std::int32_t axis = kShaderAxisCount; axis >= 0; --axis) {
            if (++at[axis] < counts[axis]) {
                more = true;
                break;
            }
            at[axis] = 0;
        }
    }
    // The loop leaves the last tried combination selected, so the first record of each axis is
    // selected again.
    for (std::uint32_t axis = 0; axis < kShaderAxisCount; ++axis) {
        if (counts[axis] != 0) SetVariantOnAxis(this, axis, 0);
    }
    if (h.blockCount != 0) SelectParameterBlock(0);
    return table;
}

// Nothing is saved or reset if the common Begin fails. The two ready flags are cleared so that the
// world inverse and the normal matrix are worked out again once for this Begin and End pair.
bool CBlendMapTerrainShader::Begin() {
    if (!CShader::Begin()) return false;
    passMode = kNoMode;
    patchLevel = kNoMode;
    inverseWorldReady = false;
    normalMatrixReady = false;
    biasedInForce = false;
    boundStages = 0;
    // Each state that SetPassMode or PrepareBlendBatch changes is read here first. End writes
    // these values back, so a new state change in a pass needs its own pair of lines in both
    // places.
    savedAlphaFunction = device->GetAlphaFunc();
    savedAlphaReference = device->GetAlphaReference();
    savedBlendState = device->GetBlendState();
    savedAlphaBlend[0] = device->GetAlphaBlendEnable(0);
    savedAlphaBlend[1] = device->GetAlphaBlendEnable(1);
    savedAlphaTest = device->GetAlphaTestEnable();
    savedDepthWrite = device->GetDepthWriteEnable();
    return true;
}

void CBlendMapTerrainShader::End() {
    // Only stages that BindSlots gave a texture are cleared: with boundStages 0x5, stages 0 and 2.
    // The device and the stageTextures record are emptied together so that they keep agreeing.
    for (std::int32_t stage = 0; stage < kSamplerStages; ++stage) {
        if ((boundStages >> stage & 1u) == 0) continue;
        device->SetTexture(stage, nullptr);
        stageTextures[stage] = nullptr;
    }
    boundStages = 0;
    // Slots keep their textures from batch to batch, so they are emptied here to stop a later draw
    // from binding records left over from this one.
    for (const S_TEXTURE_RECORD*& texture : textures) texture = nullptr;
    // CommitChanges may have left the eye position in terrain space; the camera's own world-space
    // value goes back for whatever draws next.
    if (stateManager != nullptr && stateManager->viewBlock != nullptr &&
        stateManager->viewBlock->camera != nullptr) {
        SetShaderParamFloat4(stateManager->cameraTable, kCameraEye, &stateManager->viewBlock->camera->eye);
    }
    // The next shader finds world-space lights again.
    if (lightsInTerrainSpace && stateManager != nullptr) {
        stateManager->lightTable->dirty |= kLightArrays;
        lightsInTerrainSpace = false;
    }
    device->SetAlphaTest(savedAlphaFunction, savedAlphaReference);
    device->SetBlendState(savedBlendState);
    device->SetAlphaBlendEnable(0, static_cast<std::uint8_t>(savedAlphaBlend[0]));
    device->SetAlphaBlendEnable(1, static_cast<std::uint8_t>(savedAlphaBlend[1]));
    device->SetAlphaTestEnable(static_cast<std::uint8_t>(savedAlphaTest));
    device->SetDepthWriteEnable(static_cast<std::uint8_t>(savedDepthWrite));
    // True when the last batch prepared was a first one, which leaves the biased matrix in the
    // shared constants.
    if (biasedInForce) {
        UploadViewProjection(unbiasedViewProjection);
        biasedInForce = false;
    }
    // The register set applied for the passes would steer the next shader's constants.
    if (stateManager != nullptr) stateManager->SetRegisterTable(nullptr);
    CShader::End();
}

// Order matters here: the block is resolved first because its key decides which slots are bound
// and which space the lighting uses, and the common commit runs last, after the values set here.
bool CBlendMapTerrainShader::CommitChanges() {
    if ((flags & kFlagBlockChanged) != 0) ResolveParameterBlock();
    // With no block the key has every bit set. Both second-texture bits then read as present,
    // while kind 7 asks for no extra texture.
    const std::uint32_t key = currentBlock != nullptr ? LoadU32(currentBlock) : 0xFFFFFFFFu;
    BindSlots(key);

    CShaderParameterTable* table = parameterTables[0];
    if (table != nullptr) {
        // The second layer's pair is stored in reverse, V before U. Tilings of (4, 8) and (2, 3)
        // are packed as (4, 8, 3, 2).
        const S_VECTOR4 size0 = {tiling[0][0], tiling[0][1], tiling[1][1], tiling[1][0]};
        SetShaderParamFloat4(table, kTexSize0, &size0);
        SetShaderParamFloat2(table, kTexSize1, tiling[2][0], tiling[2][1]);
    }
    const S_CAMERA* camera = stateManager != nullptr && stateManager->viewBlock != nullptr
                                 ? stateManager->viewBlock->camera
                                 : nullptr;
    // Worked out at most once per Begin and only if the programs use it. It needs the inverse
    // world from SetPatchConstants, so that call has to come before the first commit.
    if (!normalMatrixReady && table != nullptr && (table->enabled & ShaderParamBit(kNormalL2V)) != 0 &&
        camera != nullptr) {
        S_MATRIX44 inverseView;
        // Inverse view times inverse world equals the inverse of world times view. If the view
        // cannot be inverted the previous matrix stays, and the ready flag is set all the same, so
        // there is no new attempt until the next Begin.
        if (d3d9::D3DXMatrixInverse(AsD3D(&inverseView), nullptr, AsD3D(&camera->view)) != nullptr) {
            d3d9::D3DXMatrixMultiply(AsD3D(&normalMatrix), AsD3D(&inverseView), AsD3D(&inverseWorld));
            MarkShaderConstantRangeDirty(table, kNormalL2V, 0, 3);
        }
        normalMatrixReady = true;
    }
    if (stateManager != nullptr && camera != nullptr) {
        const std::uint32_t kind = ExtraTextureKind(key);
        // These kinds are lit in terrain space: the eye is carried through the inverse world and
        // the lights are packed with the same matrix, and both must change together or the
        // highlights drift apart from the surface.
        if (kind == 2 || kind == 3 || kind == 4) {
            const S_VECTOR4 eye = TransformPoint(camera->eye, inverseWorld);
            SetShaderParamFloat4(stateManager->cameraTable, kCameraEye, &eye);
            // The arrays are marked before packing so that they are produced anew for this space.
            // Clearing the marks afterwards leaves them unmarked when the common commit runs
            // below.
            stateManager->lightTable->dirty |= kLightArrays;
            stateManager->PackLightConstantsInSpace(lightRecord.lightCounts, &inverseWorld);
            stateManager->lightTable->dirty &= ~kLightArrays;
            stateManager->lightSourceTable->dirty &= ~kLightSources;
            lightsInTerrainSpace = true;
        } else {
            SetShaderParamFloat4(stateManager->cameraTable, kCameraEye, &camera->eye);
            // World-space lights are requested again only if the preceding commit left them in
            // terrain space, which avoids repacking them for each draw.
            if (lightsInTerrainSpace) stateManager->lightTable->dirty |= kLightArrays;
            lightsInTerrainSpace = false;
        }
    }
    return CShader::CommitChanges();
}

// Two blocks count as compatible when their keys match; the data behind the first four bytes is
// not compared.
bool CBlendMapTerrainShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    return LoadU32(a) == LoadU32(b);
}

// ---- the terrain's draw passes ----

void CBlendMapTerrainShader::SetPassMode(CDX9GraphicsDevice* target, std::int32_t mode) {
    // The mode is recorded in every case because SetBatchMaterial reads it, but only modes 0 and 1
    // choose a register set and device states. For those two the mode is also the set's index: 0
    // for the base pass, 1 for the blended pass with the third layer.
    passMode = mode;
    if (mode != 0 && mode != 1) return;
    const std::int32_t block = FindBlockByKey(kBaseBlockKey);
    // Block and register set are switched together or not at all.
    if (block >= 0 && registerSets[mode] != nullptr) {
        if (block != selected[kShaderAxisCount]) SelectParameterBlock(block);
        stateManager->SetRegisterTable(registerSets[mode]);
    }
    if (mode == 0) {
        const S_RENDER_TARGET_SET* targets = target->GetCurrentTargetSet();
        const CDX9Surface* first =
            targets != nullptr && targets->count != 0 ? targets->GetColorSurface(0) : nullptr;
        if (first != nullptr && first->GetWidth() > 0 && first->GetHeight() > 0 &&
            parameterTables[0] != nullptr) {
            // Scale and offset pairs that take clip space to texture space, with Y flipped and
            // half a texel added, since Direct3D 9 pixel and texel centres are half a unit apart.
            // For a target 1280 wide the X offset is 0.500390625, so clip X of -1 maps to
            // 0.000390625, the centre of the first texel.
            const S_VECTOR4 clip = {0.5f, 0.5f + 0.5f / static_cast<float>(first->GetWidth()), -0.5f,
                                    0.5f + 0.5f / static_cast<float>(first->GetHeight())};
            SetShaderParamFloat4(parameterTables[0], kClipToRtt, &clip);
        }
        target->SetAlphaTestEnable(0);
        return;
    }
    target->SetAlphaBlendEnable(0, 1);
    if (twoRenderTargets) target->SetAlphaBlendEnable(1, 1);
    target->SetAlphaTestEnable(1);
    target->SetBlendState(kBlendedPassBlendState);
    target->SetAlphaTest(kAlphaTestCompare, 0);
}

// Prepares the two matrices that PrepareBlendBatch switches between, so it has to run before the
// first batch is prepared. Without a camera both keep their previous values.
void CBlendMapTerrainShader::SetDepthBias(float bias) {
    const S_CAMERA* camera = stateManager != nullptr && stateManager->viewBlock != nullptr
                                 ? stateManager->viewBlock->camera
                                 : nullptr;
    if (camera == nullptr) return;
    unbiasedViewProjection = camera->viewProjection;
    // With no bias, both matrices are the same and the switch has no visible effect.
    if (bias <= 0.0f) {
        biasedViewProjection = unbiasedViewProjection;
        return;
    }
    S_MATRIX44 projection = camera->projection;
    const float n = camera->nearClip;
    const float f = camera->farClip;
    // The amount is added to clip-space Z, so a perspective projection divides it by the view
    // distance. With bias 0.001, near 1 and far 101 it is 0.00202, which shifts depth by 0.00202
    // at distance 1 but only by 0.00002 at distance 101. Under reversed depth larger values are
    // nearer, so the sign turns to push the surface away from the viewer in both cases.
    const float delta = 2.0f * bias * f * n / (f - n);
    projection.m[3][2] += (camera->flags & kCameraReversedDepth) != 0 ? -delta : delta;
    d3d9::D3DXMatrixMultiply(AsD3D(&biasedViewProjection), AsD3D(&camera->view), AsD3D(&projection));
}

void CBlendMapTerrainShader::SetPatchLevel(std::int32_t level) {
    patchLevel = level;
}

void CBlendMapTerrainShader::SetMorphConstant(const S_VECTOR4& constant) {
    if (parameterTables[0] != nullptr) SetShaderParamFloat4(parameterTables[0], kMorphRange, &constant);
}

void CBlendMapTerrainShader::SetPatchConstants(float textureScale, const std::uint8_t* layerSet,
                                               const S_MATRIX44& world) {
    using Set = STerrainLayerSetLayout;
    // Taken from the first patch after Begin and kept until the next Begin, so patches drawn in
    // between are expected to share one world matrix as far as lighting goes. The height scale and
    // offset are not part of it. A matrix that cannot be inverted falls back to identity.
    if (!inverseWorldReady) {
        if (d3d9::D3DXMatrixInverse(AsD3D(&inverseWorld), nullptr, AsD3D(&world)) == nullptr)
            inverseWorld = kIdentity;
        inverseWorldReady = true;
    }
    const float heightScale = LoadF32(layerSet + Set::kHeightScale);
    const float heightOffset = LoadF32(layerSet + Set::kHeightOffset);
    S_MATRIX44 matrix = world;
    // Row 1 is the height axis for row vectors, so scaling it and then shifting the translation's
    // Y turns stored heights into world heights. With scale 2, offset 10 and an identity world, a
    // height of 5 ends up at 20. Newer programs do this themselves from kScale, and doing it here
    // as well would apply it twice.
    if (!ScalesHeightsInPrograms(archive)) {
        for (float& element : matrix.m[1]) element *= heightScale;
        matrix.m[3][1] += heightOffset;
    }
    if (stateManager != nullptr) {
        stateManager->SetShaderMatrix3x4(0, &matrix);
        MarkShaderConstantRangeDirty(stateManager->objectTable, kObjectL2W, 0, 3);
    }
    CShaderParameterTable* table = parameterTables[0];
    if (table == nullptr) return;
    // The texture scale applies to X and Z, the height scale to Y, and the height offset travels
    // in W.
    const S_VECTOR4 scale = {textureScale, heightScale, textureScale, heightOffset};
    SetShaderParamFloat4(table, kScale, &scale);
    const S_VECTOR4 blendMapSize = LoadVector(layerSet + Set::kBlendMapSize);
    const S_VECTOR4 texSizeFar = LoadVector(layerSet + Set::kTexSizeFar);
    SetShaderParamFloat4(table, kBlendMapSize, &blendMapSize);
    SetShaderParamFloat4(table, kTexSizeFar, &texSizeFar);
}

// Position 0 lays down the opaque base: no blending or alpha test, depth written, biased matrix in
// force. Later positions blend over it without writing depth and use the unbiased matrix, so the
// same surface lands slightly in front of the base.
bool CBlendMapTerrainShader::PrepareBlendBatch(CDX9GraphicsDevice* target, std::int32_t position) {
    const std::uint8_t first = position == 0 ? 1 : 0;
    target->SetAlphaTestEnable(first ^ 1);
    target->SetAlphaBlendEnable(0, first ^ 1);
    if (twoRenderTargets) target->SetAlphaBlendEnable(1, first ^ 1);
    target->SetDepthWriteEnable(first);
    // The flag remembers which matrix is in place, so a run of batches of the same type uploads
    // nothing. End reads it to know whether the unbiased one must return.
    if (first != 0 && !biasedInForce) {
        UploadViewProjection(biasedViewProjection);
        biasedInForce = true;
    } else if (first == 0 && biasedInForce) {
        UploadViewProjection(unbiasedViewProjection);
        biasedInForce = false;
    }
    return true;
}

void CBlendMapTerrainShader::SetBatchMaterial(const std::uint8_t* batch, const std::uint8_t* layerSet) {
    using Batch = STerrainBatchLayout;
    using Set = STerrainLayerSetLayout;
    using LayerLayout = STerrainLayerLayout;
    // The batch's key field is used directly as a block index, unlike the keys FindBlockByKey
    // searches for. A forced block overrides it for all batches.
    const std::int32_t block = forcedBlock >= 0 ? forcedBlock : LoadU16(batch + Batch::kKey);
    if (archive != nullptr && archive->Block(static_cast<std::uint32_t>(block)) != nullptr &&
        block != selected[kShaderAxisCount]) {
        SelectParameterBlock(block);
    }
    // In these cases only the block matters, so texture slots, tilings and specular values stay as
    // they were.
    if (forcedBlock >= 0 || passMode == 2 || passMode == 4 || passMode == 5) return;

    // The count comes from the batch data and is capped so that neither the local array nor the
    // layer slots can be overrun. Slots past the count keep an earlier batch's textures; the
    // block's key decides in BindSlots whether they are used.
    const std::uint32_t count = std::min<std::uint32_t>(batch[Batch::kLayerCount], Batch::kMaxLayers);
    const std::uint8_t* batchLayers[Batch::kMaxLayers] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        batchLayers[i] = Layer(batch[Batch::kLayers + i]);
        if (batchLayers[i] == nullptr) continue;
        tiling[i][0] = LoadF32(batchLayers[i] + LayerLayout::kTilingU);
        tiling[i][1] = LoadF32(batchLayers[i] + LayerLayout::kTilingV);
        // The index is read as signed 16-bit, so a stored 0xFFFF becomes -1 and PackTexture
        // answers with null.
        textures[i] =
            PackTexture(pack1, static_cast<std::int16_t>(LoadU16(batchLayers[i] + LayerLayout::kTexture)));
    }
    const std::uint8_t batchFlags = batch[Batch::kFlags];
    const std::int32_t setIndex = static_cast<std::int16_t>(LoadU16(layerSet + Set::kPackIndex));
    if ((batchFlags & Batch::kFlagPack2) != 0) {
        // The layer set gives the base and the batch a small offset: base 12 with offset 3 selects
        // record 15.
        const std::int32_t base = static_cast<std::int16_t>(LoadU16(layerSet + Set::kPack2Base));
        textures[kSlotPack2] = PackTexture(pack2, base + batch[Batch::kPack2Offset]);
    }
    const auto second = [&](std::uint32_t i) -> const S_TEXTURE_RECORD* {
        return batchLayers[i] != nullptr
                   ? PackTexture(pack1, static_cast<std::int16_t>(
                                            LoadU16(batchLayers[i] + LayerLayout::kSecondTexture)))
                   : nullptr;
    };
    const auto flagged = [&](std::uint32_t i, std::uint8_t flag) {
        return batchLayers[i] != nullptr && (batchLayers[i][LayerLayout::kFlags] & flag) != 0;
    };
    if (passMode == 0 || passMode == 6 || passMode == 7 || passMode == 8) {
        if ((batchFlags & Batch::kFlagRenderTarget) != 0) {
            textures[kSlotTarget1] = renderTarget1 != nullptr ? renderTarget1->GetRecord() : nullptr;
            if (twoRenderTargets)
                textures[kSlotTarget2] = renderTarget2 != nullptr ? renderTarget2->GetRecord() : nullptr;
        }
        if ((batchFlags & Batch::kFlagPack3) != 0) textures[kSlotPack3] = PackTexture(pack3, setIndex);
        // Needs both the pack and a non-negative set index. The texture is offered as an effect
        // parameter because its slot has no sampler role in kSlotRoles.
        if (pack4 != nullptr && setIndex >= 0) {
            textures[kSlotPack4] = PackTexture(pack4, setIndex);
            SetEffectParameter(kEffectSetTexture, textures[kSlotPack4], pack4);
        }
        // Physically based terrain takes both second textures without looking at the flags.
        // Otherwise a lone one goes into the first slot whichever layer it belongs to, matching
        // BindSlots, which binds only that slot when just one of the two key bits is set.
        if (physicallyBasedTerrain) {
            textures[kSlotSecond0] = second(0);
            textures[kSlotSecond1] = second(1);
        } else if (flagged(0, LayerLayout::kFlagSecondTexture)) {
            textures[kSlotSecond0] = second(0);
            if (flagged(1, LayerLayout::kFlagSecondTexture)) textures[kSlotSecond1] = second(1);
        } else if (flagged(1, LayerLayout::kFlagSecondTexture)) {
            textures[kSlotSecond0] = second(1);
        }
        CShaderParameterTable* table = parameterTables[0];
        if (table != nullptr) {
            // Only the first two layers have specular constants. A layer without the flag leaves
            // the constant at its previous value.
            for (std::uint32_t i = 0; i < 2; ++i) {
                if (!flagged(i, LayerLayout::kFlagSpecular)) continue;
                const S_VECTOR4 specular = LoadVector(batchLayers[i] + LayerLayout::kSpecular);
                SetShaderParamFloat4(table, i == 0 ? kSpecular0 : kSpecular1, &specular);
            }
        }
    } else if (passMode == 1 && twoRenderTargets) {
        textures[kSlotSecond0] = second(0);
        textures[kSlotSecond1] = second(1);
    }
}

// ---- what the terrain hands over ----

void CBlendMapTerrainShader::SetTerrainTextures(CDX9TexContext* texturePack1, const std::uint8_t* layerTable,
                                                std::uint32_t layerTableCount) {
    // The pack is held by reference, but the layer table is only pointed to, so the caller must
    // keep it alive until it is replaced or cleared here. A null table forces the count to zero.
    Hold(&pack1, texturePack1);
    layers = layerTable;
    layerCount = layerTable != nullptr ? layerTableCount : 0;
}

void CBlendMapTerrainShader::SetPassTextures(CDX9TexContext* texturePack2, CDX9TexContext* texturePack3,
                                             CDX9Texture* renderTargetTexture1,
                                             CDX9Texture* renderTargetTexture2,
                                             CDX9TexContext* texturePack4) {
    Hold(&pack2, texturePack2);
    Hold(&pack3, texturePack3);
    Hold(&renderTarget1, renderTargetTexture1);
    Hold(&renderTarget2, renderTargetTexture2);
    Hold(&pack4, texturePack4);
}

// Returns the first block with the key, or -1 when there is no archive or no match. A block that
// cannot be read ends the search.
std::int32_t CBlendMapTerrainShader::FindBlockByKey(std::uint32_t key) const {
    if (archive == nullptr) return -1;
    for (std::uint32_t i = 0; i < archive->Header().blockCount; ++i) {
        const std::uint8_t* block = archive->Block(i);
        if (block == nullptr) break;
        if (LoadU32(block) == key) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::uint32_t CBlendMapTerrainShader::GetBlockKey(std::int32_t index) const {
    const std::uint8_t* block =
        archive != nullptr && index >= 0 ? archive->Block(static_cast<std::uint32_t>(index)) : nullptr;
    // Without a block the answer is 0xFFFF, so callers must not treat that value as proof that a
    // block exists.
    return block != nullptr ? LoadU32(block) : 0xFFFF;
}

// ---- helpers ----

const S_TEXTURE_RECORD* CBlendMapTerrainShader::PackTexture(const CDX9TexContext* pack, std::int32_t index) {
    if (pack == nullptr || index < 0) return nullptr;
    return pack->GetRecord(static_cast<std::uint32_t>(index));
}

const std::uint8_t* CBlendMapTerrainShader::Layer(std::uint32_t index) const {
    // The table is a run of fixed-size records. An index at or past the count yields null, which
    // SetBatchMaterial takes as an absent layer.
    return layers != nullptr && index < layerCount ? layers + index * STerrainLayerLayout::kBytes : nullptr;
}

// Changes the view-projection shared with other shaders and marks it dirty; it does not send it to
// the device itself. An identical matrix is left alone so that no needless update follows.
void CBlendMapTerrainShader::UploadViewProjection(const S_MATRIX44& matrix) {
    if (stateManager == nullptr || stateManager->constantBuffers == nullptr) return;
    S_MATRIX44& current = stateManager->constantBuffers->mW2P;
    if (std::memcmp(&current, &matrix, sizeof(matrix)) == 0) return;
    current = matrix;
    stateManager->objectTable->dirty |= ShaderParamBit(kObjectW2P);
}

// Matches the programs' sampler names as text, because different variants may place the same role
// on different stages. A result of kSamplerStages means that no sampler has the role.
std::int32_t CBlendMapTerrainShader::SamplerStageOfRole(std::int32_t role) const {
    for (std::int32_t stage = 0; stage < kSamplerStages; ++stage) {
        if (samplerNames[stage] != nullptr && std::strcmp(samplerNames[stage], kSamplerRoles[role]) == 0)
            return stage;
    }
    return kSamplerStages;
}

// Turns the block's key into the set of sampled slots and records their textures by stage. Key
// 0x3110 on ordinary terrain wants both layers, both second textures, the blend map, the first
// render target and the set map; the second render target joins only on physically based terrain.
void CBlendMapTerrainShader::BindSlots(std::uint32_t key) {
    const std::uint32_t kind = ExtraTextureKind(key);
    const bool pb = physicallyBasedTerrain;
    const bool targets = kind == 2 || kind == 3;
    // Per slot: whether the variant samples it, and the role whose sampler takes it.
    const bool wanted[kTextureSlots] = {true,
                                        true,
                                        kind == 1,
                                        (key & kKeySecondTextures) != 0 || pb,
                                        (key & kKeySecondTextures) == kKeySecondTextures || pb,
                                        true,
                                        targets,
                                        targets && pb,
                                        kind == 4 || kind == 3,
                                        false};
    // The last slot is never wanted, which also keeps its role of -1 from being used as an index
    // into kSamplerRoles.
    for (std::int32_t slot = 0; slot < kTextureSlots; ++slot) {
        if (!wanted[slot]) continue;
        const std::int32_t stage = SamplerStageOfRole(kSlotRoles[slot]);
        if (stage >= kSamplerStages) continue;
        // A null texture is recorded too, replacing what an earlier batch left on the stage, but
        // only real textures are noted in boundStages for End to clear.
        stageTextures[stage] = textures[slot];
        unknownStages &= ~(1u << stage);
        if (textures[slot] != nullptr) boundStages |= 1u << stage;
    }
}

// ---- the physically based variant ----

CPhysicallyBasedBlendMapTerrainShader::CPhysicallyBasedBlendMapTerrainShader() {
    physicallyBasedKind = true;
}

CPhysicallyBasedBlendMapTerrainShader::~CPhysicallyBasedBlendMapTerrainShader() {
    ReleaseMaps();
}

const S_SHADER_PARAMETER_DESC_NODE* CPhysicallyBasedBlendMapTerrainShader::GetParameterDescription() {
    return &kPhysicallyBasedDescription;
}

bool CPhysicallyBasedBlendMapTerrainShader::InitializeParameters() {
    // The base runs first, and its failure ends the initialization. The count and branch then
    // start at zero and stay so if the archive does not list the ambient map accessory.
    if (!CBlendMapTerrainShader::InitializeParameters()) return false;
    mapCount = 0;
    branch = 0;
    if (CShaderParameterTable* table = parameterTables[0]) {
        // Bound to the member's memory, so writing ambientSpecularWeights needs only a dirty mark,
        // which CommitChanges sets each time.
        table->BindArrayKind4(kAmbientSpecularWeights, ambientSpecularWeights,
                              sizeof(ambientSpecularWeights));
    }
    if (archive == nullptr) return true;
    const std::uint32_t countHash = HashAccessoryName("Count");
    const std::uint32_t branchHash = HashAccessoryName("Branch");
    for (std::uint32_t i = 0; i < archive->Header().accessoryCount; ++i) {
        const S_SHADER_ACCESSORY_HEAD* entry = archive->Accessory(i);
        if (entry == nullptr ||
            std::strcmp(CShaderFile::AccessoryName(entry), "MultiAmbientSpecularMap") != 0)
            continue;
        const S_SHADER_ACCESSORY_OPTION* options = CShaderFile::AccessoryOptions(entry);
        for (std::uint32_t k = 0; k < entry->parameterCount; ++k) {
            if (options[k].nameHash == countHash) {
                // Capped at the number of map entries this class holds, whatever the archive asks
                // for.
                mapCount = static_cast<std::uint16_t>(
                    std::min<std::uint32_t>(options[k].value, kAmbientSpecularMaps));
            }
            if (options[k].nameHash == branchHash) branch = options[k].value != 0 ? 1 : 0;
        }
        // Only the first accessory with this name is read.
        break;
    }
    return true;
}

bool CPhysicallyBasedBlendMapTerrainShader::CommitChanges() {
    if (CShaderParameterTable* table = parameterTables[0]) {
        // The first map's mip levels below the top one and its texel size let the programs pick a level
        // by roughness.
        const S_TEXTURE_RECORD* first = ambientSpecularMaps[0].texture;
        // A texture 256 wide with nine levels gives 8 and 0.00390625. With no first map both
        // values are zero, and the width is checked so that it never divides by zero.
        const float levels = first != nullptr ? static_cast<float>(first->GetLevelCount()) - 1.0f : 0.0f;
        const float texel =
            first != nullptr && first->width != 0 ? 1.0f / static_cast<float>(first->width) : 0.0f;
        const S_VECTOR4 ambient = {environmentFactor, scale, levels, texel};
        SetShaderParamFloat4(table, kAmbientParameters, &ambient);
        SetShaderParamFloat4(table, kOcclusionRatios, &occlusionRatios);
        MarkShaderConstantRangeDirty(table, kAmbientSpecularWeights, 0, 2);
        // The archive's count is used as it stands unless its programs branch. Then it is the
        // index of the last map present plus one, so with maps 0 and 2 set the count is 3, and the
        // gap at 1 is included.
        std::int32_t maps = mapCount;
        if (branch != 0) {
            maps = 0;
            for (std::int32_t i = 0; i < kAmbientSpecularMaps; ++i) {
                if (ambientSpecularMaps[i].texture != nullptr) maps = i + 1;
            }
        }
        SetShaderParamInt(table, kAmbientSpecularCount, maps);
    }
    // Runs after the ambient values are set, because the base method ends in the common commit.
    return CBlendMapTerrainShader::CommitChanges();
}

void CPhysicallyBasedBlendMapTerrainShader::SetEffectParameter(std::int32_t kind,
                                                               const S_TEXTURE_RECORD* texture,
                                                               CDX9TexContext* owner) {
    // The texture record belongs to its owner, so a reference on the owner is held as long as the
    // record is kept. A null texture drops the owner as well.
    const auto keep = [owner, texture](S_HELD_TEXTURE* held) {
        Hold(&held->owner, texture != nullptr ? owner : nullptr);
        held->texture = texture;
    };
    if (kind == kEffectEnvironment) {
        keep(&environmentTexture);
        // Serves as a switch in the ambient parameters: 0 when there is no environment texture, 1
        // when there is one.
        environmentFactor = texture != nullptr ? 1.0f : 0.0f;
    } else if (kind == kEffectAmbientSpecular || kind == kEffectAmbientSpecularFirst) {
        // Both kinds fill the first map entry, and its weight becomes 1 even when the texture is
        // null. Kinds not named here are ignored.
        keep(&ambientSpecularMaps[0]);
        ambientSpecularWeights[0] = 1.0f;
    }
}

// Can run more than once, as it does when Destroy is followed by the destructor: each owner is
// nulled as it is released, so the second run finds nothing to drop.
void CPhysicallyBasedBlendMapTerrainShader::ReleaseMaps() {
    Hold<CDX9TexContext>(&environmentTexture.owner, nullptr);
    environmentTexture.texture = nullptr;
    for (S_HELD_TEXTURE& map : ambientSpecularMaps) {
        Hold<CDX9TexContext>(&map.owner, nullptr);
        map.texture = nullptr;
    }
}

void CPhysicallyBasedBlendMapTerrainShader::Destroy() {
    ReleaseMaps();
    CBlendMapTerrainShader::Destroy();
}

// ---- creation ----

CShaderDecorator<CBlendMapTerrainShader>* CreateBlendMapTerrainShader(CDX9GraphicsDevice* device,
                                                                      CShaderFile* archive,
                                                                      IMemoryAllocator* allocator) {
    return CreateDecoratedTerrainShader<CBlendMapTerrainShader>(device, archive, allocator);
}

CShaderDecorator<CPhysicallyBasedBlendMapTerrainShader>* CreatePhysicallyBasedBlendMapTerrainShader(
    CDX9GraphicsDevice* device, CShaderFile* archive, IMemoryAllocator* allocator) {
    return CreateDecoratedTerrainShader<CPhysicallyBasedBlendMapTerrainShader>(device, archive, allocator);
}

}  // namespace zuno
