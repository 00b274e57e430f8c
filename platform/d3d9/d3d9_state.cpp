// States, bindings and shader constants: each setter checks its arguments as the runtime does, stores the
// value, and marks the block it belongs to so that the next draw records a new one.
#include "platform/d3d9/d3d9_device_local.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace d3d9 {

namespace {

// Render states are stored as DWORDs, so a float state keeps its bit pattern: 1.0f becomes
// 0x3F800000. A numeric cast would store 1 instead. Being constexpr, it can be used in the table
// below.
constexpr DWORD FloatBits(float value) {
    return std::bit_cast<DWORD>(value);
}

// One row of the default list. MakeStateTable spreads the rows over arrays indexed by state id, so
// row order does not matter, though of two rows for the same state the later would win.
struct SStateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Every render state with its documented default; ZENABLE follows the automatic depth stencil.
constexpr SStateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_LASTPIXEL, 1},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, 0},
    {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_FOGENABLE, 0},
    {D3DRS_SPECULARENABLE, 0},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, 0},
    {D3DRS_FOGSTART, FloatBits(0.0f)},
    {D3DRS_FOGEND, FloatBits(1.0f)},
    {D3DRS_FOGDENSITY, FloatBits(1.0f)},
    {D3DRS_RANGEFOGENABLE, 0},
    {D3DRS_STENCILENABLE, 0},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRS_CLIPPING, 1},
    {D3DRS_LIGHTING, 1},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, 0},
    {D3DRS_COLORVERTEX, 1},
    {D3DRS_LOCALVIEWER, 1},
    {D3DRS_NORMALIZENORMALS, 0},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, FloatBits(1.0f)},
    {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
    {D3DRS_POINTSPRITEENABLE, 0},
    {D3DRS_POINTSCALEENABLE, 0},
    {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
    {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
    {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, 1},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, FloatBits(0.0f)},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
    {D3DRS_SCISSORTESTENABLE, 0},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, 0},
    {D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_X, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Y, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_W, FloatBits(0.0f)},
    {D3DRS_ENABLEADAPTIVETESSELLATION, 0},
    {D3DRS_TWOSIDEDSTENCILMODE, 0},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, 0},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Lookup form of the defaults, indexed directly by state id. Ids that MakeStateTable does not
// touch keep valid == false, which is how SetRenderState and GetRenderState refuse the gaps in the
// numbering.
struct SStateTable {
    bool valid[kRenderStateLimit] = {};
    DWORD defaults[kRenderStateLimit] = {};
};

// Runs at compile time through kStates, so a row whose state id is not below kRenderStateLimit
// breaks the build instead of writing past the arrays.
constexpr SStateTable MakeStateTable() {
    SStateTable table;
    for (const SStateDefault& entry : kRenderStateDefaults) {
        table.valid[entry.state] = true;
        table.defaults[entry.state] = entry.value;
    }
    // The sixteen wrap states have no rows in the list. They are only marked valid here and keep
    // the default 0 from the array initializer. Two loops are needed because the ids of WRAP0 to
    // WRAP7 and WRAP8 to WRAP15 do not adjoin.
    for (UINT wrap = D3DRS_WRAP0; wrap <= D3DRS_WRAP7; ++wrap) {
        table.valid[wrap] = true;
    }
    for (UINT wrap = D3DRS_WRAP8; wrap <= D3DRS_WRAP15; ++wrap) {
        table.valid[wrap] = true;
    }
    return table;
}

// The one table behind both the argument checks of the render state calls and the values
// SetDefaultState copies, so a state cannot be accepted without having a default.
constexpr SStateTable kStates = MakeStateTable();

// Stage state ids have gaps, so one upper limit is not enough: id 25, between
// D3DTSS_TEXTURETRANSFORMFLAGS (24) and D3DTSS_COLORARG0 (26), is refused. The result is also the
// only bounds check before type indexes the stage array in the set and get calls.
constexpr bool MakeStageStateValid(UINT type) {
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) ||
           (type >= D3DTSS_BUMPENVLSCALE && type <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG) || type == D3DTSS_CONSTANT;
}

// Row-major identity, copied into every transform slot by SetDefaultState.
constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The stored matrix of a transform id, or null for an id the device does not keep.
D3DMATRIX* TransformSlot(STransformBlock& block, D3DTRANSFORMSTATETYPE state) {
    if (state == D3DTS_VIEW) {
        return &block.view;
    }
    if (state == D3DTS_PROJECTION) {
        return &block.projection;
    }
    // The ids in this range are consecutive, so the difference is the array index: D3DTS_TEXTURE3
    // gives texture[3].
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        return &block.texture[state - D3DTS_TEXTURE0];
    }
    // Only four world matrices are kept. The id after D3DTS_WORLD3 falls through to null, which
    // SetTransform and GetTransform turn into D3DERR_INVALIDCALL.
    if (state >= D3DTS_WORLD && state <= D3DTS_WORLD3) {
        return &block.world[state - D3DTS_WORLD];
    }
    return nullptr;
}

// An unchecked downcast: it relies on every surface passed in being a CSurface of this
// implementation. Null stays null, so empty slots may be passed.
CSurface* SurfaceOf(IDirect3DSurface9* surface) {
    return static_cast<CSurface*>(surface);
}

// A bank is one array of the device's constants; its length is the register count the calls check against.
template <class TBank>
HRESULT SetConstants(CDevice& device, TBank SShaderConstants::*member, EConstantBank logBank, UINT start,
                     const void* data, UINT count) {
    using TRegister = std::remove_extent_t<TBank>;
    // The sum is made in 64 bits because it could wrap in 32: start 0xFFFFFFFF with count 2 would
    // come out as 1 and pass. Null data is accepted only with count 0, and start is still checked
    // then, so it may be at most the bank's length.
    const bool valid =
        (data != nullptr || count == 0) && std::uint64_t{start} + count <= std::extent_v<TBank>;
    // Logged before the refusal below so that bad calls show up too. A refused call passes null
    // instead of data, because its pointer and count do not describe a usable range. The last
    // argument is the number of DWORDs in one register.
    if (device.ConstantCallLogOn()) [[unlikely]] {
        device.LogConstantCall(logBank, start, count, valid ? data : nullptr,
                               sizeof(TRegister) / sizeof(DWORD));
    }
    if (!valid) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    // The member pointer selects the bank, which decays to a pointer to its first register; bank +
    // start therefore steps in whole registers, not in floats or bytes.
    TRegister* bank = (*device.constants).*member;
    // The count test comes first so that memcmp is not handed the null data allowed with count 0.
    // Constants that already hold these bytes are not recorded again. The comparison is bytewise:
    // 0.0f and -0.0f differ, while a NaN with the same bits counts as equal.
    if (count == 0 || std::memcmp(bank + start, data, sizeof(TRegister) * count) == 0) {
        return D3D_OK;
    }
    // Recording comes before the copy so that a failed allocation leaves the stored constants as
    // they were. In the other order a retry with the same data would match the bank in the memcmp
    // above and return D3D_OK without ever being recorded.
    try {
        device.RecordConstantWrite(logBank, start, count, data);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(bank + start, data, sizeof(TRegister) * count);
    return D3D_OK;
}

// Applies the same range rule as SetConstants, again in 64 bits, but reads the device's stored
// copy and records nothing. What comes back is therefore the last accepted value, whether or not a
// draw has used it.
template <class TBank>
HRESULT GetConstants(CDevice& device, TBank SShaderConstants::*member, UINT start, void* data, UINT count) {
    using TRegister = std::remove_extent_t<TBank>;
    if ((data == nullptr && count != 0) || std::uint64_t{start} + count > std::extent_v<TBank>) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    // With count 0 data may be null, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (count != 0) {
        std::memcpy(data, (*device.constants).*member + start, sizeof(TRegister) * count);
    }
    return D3D_OK;
}

}  // namespace

// Bindings take the internal reference, while getters such as GetRenderTarget hand out a public
// one through AddRef. Null is allowed so that callers can pass an empty slot without testing it.
// Each Hold must be matched by one Drop.
void CDevice::Hold(CDeviceChild* child) {
    if (child != nullptr) {
        child->AddRefInternal();
    }
}

// Gives back a reference taken by Hold. The object may go away here, so a slot that still points
// at it must be overwritten or cleared before anything reads it again.
void CDevice::Drop(CDeviceChild* child) {
    if (child != nullptr) {
        child->ReleaseInternal();
    }
}

// Finds the counted base object of a resource interface. The null test is needed because *resource
// may not be formed from a null pointer; the null result can go straight to Hold and Drop.
CDeviceChild* CDevice::ChildOf(IDirect3DResource9* resource) {
    return resource != nullptr ? &CDeviceChild::Of(*resource) : nullptr;
}

// Takes the new reference before giving up the old one, so that binding the same texture again
// cannot release its last reference in between. It checks nothing: the caller holds the guard and
// has made sure that stage is in range and the texture belongs to this device.
void CDevice::BindTexture(UINT stage, IDirect3DBaseTexture9* texture) {
    Hold(ChildOf(texture));
    Drop(ChildOf(textures.textures[stage]));
    textures.textures[stage] = texture;
    texturesDirty = true;
}

// Swaps the reference in the same order as BindTexture and leaves the viewport and scissor
// rectangle alone. SetRenderTarget and SetDefaultState set those themselves when target 0 changes.
void CDevice::BindRenderTarget(UINT index, CSurface* surface) {
    Hold(surface);
    Drop(SurfaceOf(bindings.renderTargets[index]));
    bindings.renderTargets[index] = surface;
    bindingsDirty = true;
}

// A null surface is valid and leaves no depth stencil bound, which SetDefaultState relies on for
// devices without an automatic one.
void CDevice::BindDepthStencil(CSurface* surface) {
    Hold(surface);
    Drop(SurfaceOf(bindings.depthStencil));
    bindings.depthStencil = surface;
    bindingsDirty = true;
}

// Drops the reference behind every bound object and then replaces both blocks, so that no slot
// keeps a pointer it no longer holds a reference for. A new kind of binding must be dropped here
// too, or its reference leaks.
void CDevice::ReleaseBindings() {
    for (IDirect3DBaseTexture9* texture : textures.textures) {
        Drop(ChildOf(texture));
    }
    textures = STextureBlock{};
    texturesDirty = true;
    for (const SStreamBinding& stream : bindings.streams) {
        Drop(ChildOf(stream.buffer));
    }
    Drop(ChildOf(bindings.indices));
    Drop(static_cast<CVertexDeclaration*>(bindings.declaration));
    Drop(static_cast<CVertexShader*>(bindings.vertexShader));
    Drop(static_cast<CPixelShader*>(bindings.pixelShader));
    for (IDirect3DSurface9* target : bindings.renderTargets) {
        Drop(SurfaceOf(target));
    }
    Drop(SurfaceOf(bindings.depthStencil));
    // This resets more than the pointers: the viewport, scissor rectangle, clip planes, stream
    // frequencies and software processing flag live in the same block. SetDefaultState has to fill
    // them in again afterwards.
    bindings = SBindingBlock{};
    bindingsDirty = true;
}

// The state a new or reset device starts with: every documented default, the first back buffer as target 0
// and the automatic depth stencil, a viewport and scissor rectangle over the whole back buffer.
void CDevice::SetDefaultState() {
    // The byte count comes from the destination, so renderStates.values must not be longer than
    // kStates.defaults.
    std::memcpy(renderStates.values, kStates.defaults, sizeof(renderStates.values));
    // Replaces the D3DZB_FALSE just copied from the table, so it has to follow the memcpy.
    renderStates.values[D3DRS_ZENABLE] = autoDepthStencil != nullptr ? D3DZB_TRUE : D3DZB_FALSE;
    for (UINT sampler = 0; sampler < kSamplerCount; ++sampler) {
        DWORD* values = stageStates.sampler[sampler];
        // Clears the whole row first, so sampler states not assigned below start at 0 whatever an
        // earlier use of the device left there.
        std::memset(values, 0, sizeof(stageStates.sampler[sampler]));
        values[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        values[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        values[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        values[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        values[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        values[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        values[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (UINT stage = 0; stage < kTextureStageCount; ++stage) {
        DWORD* values = stageStates.stage[stage];
        std::memset(values, 0, sizeof(stageStates.stage[stage]));
        // Only stage 0 starts active, multiplying the texture colour with the current colour. The
        // other stages are disabled for colour here and for alpha below.
        values[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        values[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        values[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        values[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        values[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        values[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number, so stage 3 uses set
        // 3.
        values[D3DTSS_TEXCOORDINDEX] = stage;
        values[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        values[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        values[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    transforms.view = kIdentity;
    transforms.projection = kIdentity;
    for (D3DMATRIX& world : transforms.world) {
        world = kIdentity;
    }
    for (D3DMATRIX& texture : transforms.texture) {
        texture = kIdentity;
    }
    // Must come before everything below that writes to bindings, because it replaces the whole
    // block: a frequency, viewport or target set earlier would be lost. It also gives back the
    // references held from before a reset.
    ReleaseBindings();
    // A frequency of 1 is the plain setting without instancing. Zero is not a legal value, and
    // SetStreamSourceFreq refuses a count of 0.
    for (SStreamBinding& stream : bindings.streams) {
        stream.frequency = 1;
    }
    // Without a back buffer, target 0 stays empty, and SetViewport then refuses every viewport
    // until a target is bound.
    if (!backBuffers.empty()) {
        BindRenderTarget(0, backBuffers[0]);
        bindings.viewport = {0, 0, backBuffers[0]->Width(), backBuffers[0]->Height(), 0.0f, 1.0f};
        bindings.scissorRect = {0, 0, static_cast<LONG>(backBuffers[0]->Width()),
                                static_cast<LONG>(backBuffers[0]->Height())};
    }
    BindDepthStencil(autoDepthStencil);
    // Kept twice: the device member answers GetSoftwareVertexProcessing and the copy travels with
    // the binding block. The two must change together, as they do in SetSoftwareVertexProcessing.
    softwareVertexProcessing = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    bindings.softwareVertexProcessing = softwareVertexProcessing ? win32::TRUE : win32::FALSE;
    *constants = SShaderConstants{};
    // The values above were written directly, past the setters that compare and mark, so every
    // block is marked here regardless of whether it changed.
    renderStatesDirty = true;
    stageStatesDirty = true;
    transformsDirty = true;
    texturesDirty = true;
    bindingsDirty = true;
}

// The pattern most setters here follow: log the call, refuse bad arguments, then compare and store
// under the guard. Only the state id is checked; any DWORD is stored as its value.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetRenderState", {LogNumber(state), LogNumber(value)});
    }
    // The limit test has to come first, since it keeps valid[state] inside the array.
    if (state >= kRenderStateLimit || !kStates.valid[state]) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    DWORD& stored = device.renderStates.values[state];
    // Setting the value already stored leaves the block unmarked, so repeated calls do not make
    // the next draw record a new one.
    if (stored != value) {
        stored = value;
        device.renderStatesDirty = true;
    }
    return D3D_OK;
}

// Returns the stored DWORD, which for a float state is its bit pattern. A refused call leaves
// *value unwritten.
HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    CDevice& device = DeviceOf(*this);
    if (value == nullptr || state >= kRenderStateLimit || !kStates.valid[state]) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    *value = device.renderStates.values[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetSamplerState", {LogNumber(sampler), LogNumber(type), LogNumber(value)});
    }
    // Sampler state ids start at D3DSAMP_ADDRESSU, so 0 is refused by the lower bound. Together
    // the three tests keep both indexes inside the sampler array.
    if (sampler >= kSamplerCount || type < D3DSAMP_ADDRESSU || type >= kSamplerStateLimit) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    DWORD& stored = device.stageStates.sampler[sampler][type];
    if (stored != value) {
        stored = value;
        // Sampler states and texture stage states share one block and one flag, so a change to
        // either marks both.
        device.stageStatesDirty = true;
    }
    return D3D_OK;
}

// Uses the same bounds as SetSamplerState, since they also protect the array read below.
HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    CDevice& device = DeviceOf(*this);
    if (value == nullptr || sampler >= kSamplerCount || type < D3DSAMP_ADDRESSU ||
        type >= kSamplerStateLimit) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    *value = device.stageStates.sampler[sampler][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetTextureStageState", {LogNumber(stage), LogNumber(type), LogNumber(value)});
    }
    // The stage limit is kTextureStageCount, not the kSamplerCount used for samplers and
    // SetTexture, so a number valid there is not necessarily valid here.
    if (stage >= kTextureStageCount || !MakeStageStateValid(type)) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    DWORD& stored = device.stageStates.stage[stage][type];
    if (stored != value) {
        stored = value;
        device.stageStatesDirty = true;
    }
    return D3D_OK;
}

// Needs the same check as the setter: an id from one of the gaps has no meaning here and a large
// one would read past the row.
HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    CDevice& device = DeviceOf(*this);
    if (value == nullptr || stage >= kTextureStageCount || !MakeStageStateValid(type)) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    *value = device.stageStates.stage[stage][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        // Only the transform id is logged, not the matrix, and this happens before the arguments
        // are checked.
        device.LogCall("SetTransform", {LogNumber(state)});
    }
    auto guard = device.Guard();
    // The slot points into the device's own block, so it is looked up and used under the same
    // guard.
    D3DMATRIX* slot = TransformSlot(device.transforms, state);
    if (matrix == nullptr || slot == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // A bytewise comparison: a matrix that differs only in 0.0f against -0.0f counts as changed,
    // which costs no more than one extra mark.
    if (std::memcmp(slot, matrix, sizeof(D3DMATRIX)) != 0) {
        *slot = *matrix;
        device.transformsDirty = true;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    CDevice& device = DeviceOf(*this);
    auto guard = device.Guard();
    // Goes through the same lookup as SetTransform, so exactly the ids that can be set can be
    // read.
    const D3DMATRIX* slot = TransformSlot(device.transforms, state);
    if (matrix == nullptr || slot == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *matrix = *slot;
    return D3D_OK;
}

// The origin is read as signed: a viewport may start before render target 0's left and top edges and then
// reach past its right and bottom edges by as much (a pass drawing a margin around its target does so);
// any other viewport must lie inside the target. A refused viewport leaves the previous one. Draws and
// clears keep to the target whatever the viewport covers.
HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        if (viewport == nullptr) {
            device.LogCall("SetViewport", {LogObject(nullptr)});
        } else {
            // The origin is logged as signed to match how it is checked below: an X of 0xFFFFFFF8
            // appears as -8.
            device.LogCall("SetViewport",
                           {LogNumber(static_cast<std::int32_t>(viewport->X)),
                            LogNumber(static_cast<std::int32_t>(viewport->Y)), LogNumber(viewport->Width),
                            LogNumber(viewport->Height), LogFloat(viewport->MinZ), LogFloat(viewport->MaxZ)});
        }
    }
    if (viewport == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    const CSurface* target = SurfaceOf(device.bindings.renderTargets[0]);
    // First reinterpreted as signed 32 bits, then widened to 64, so that adding a width close to
    // the 32-bit limit cannot overflow in the test below.
    const std::int64_t x = static_cast<std::int32_t>(viewport->X);
    const std::int64_t y = static_cast<std::int32_t>(viewport->Y);
    // With a target 640 wide, X = -8 and Width = 656 end at 648, which equals 640 + 8 and passes;
    // Width = 657 is refused. With X = 8 the allowance is 0, so Width may be at most 632. The null
    // test comes first because target is read by the others.
    if (target == nullptr || x + viewport->Width > std::int64_t{target->Width()} + std::max<std::int64_t>(-x, 0) ||
        y + viewport->Height > std::int64_t{target->Height()} + std::max<std::int64_t>(-y, 0)) {
        return D3DERR_INVALIDCALL;
    }
    // Stored without a comparison, so even an identical viewport marks the bindings.
    device.bindings.viewport = *viewport;
    device.bindingsDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
    CDevice& device = DeviceOf(*this);
    if (viewport == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    *viewport = device.bindings.viewport;
    return D3D_OK;
}

// Only null is refused. The rectangle is stored as given, without being compared to the render
// target or checked for being empty or reversed, and the block is marked on every accepted call.
HRESULT IDirect3DDevice9::SetScissorRect(const win32::RECT* rect) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        if (rect == nullptr) {
            device.LogCall("SetScissorRect", {LogObject(nullptr)});
        } else {
            device.LogCall("SetScissorRect", {LogNumber(rect->left), LogNumber(rect->top),
                                              LogNumber(rect->right), LogNumber(rect->bottom)});
        }
    }
    if (rect == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    device.bindings.scissorRect = *rect;
    device.bindingsDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(win32::RECT* rect) {
    CDevice& device = DeviceOf(*this);
    if (rect == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    *rect = device.bindings.scissorRect;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetClipPlane(DWORD index, const float* plane) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetClipPlane", {LogNumber(index)});
    }
    // Two limits apply: kClipPlaneCount protects the array and MaxUserClipPlanes is what this
    // device reports. The smaller one decides.
    if (plane == nullptr || index >= kClipPlaneCount || index >= device.caps.MaxUserClipPlanes) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    // The size is that of the stored plane, so the caller's pointer must cover that many bytes.
    // Accepted calls mark the block without comparing.
    std::memcpy(device.bindings.clipPlanes[index], plane, sizeof(device.bindings.clipPlanes[index]));
    device.bindingsDirty = true;
    return D3D_OK;
}

// A plane that was never set reads as what the last reset of the binding block left there; that is
// not an error.
HRESULT IDirect3DDevice9::GetClipPlane(DWORD index, float* plane) {
    CDevice& device = DeviceOf(*this);
    if (plane == nullptr || index >= kClipPlaneCount || index >= device.caps.MaxUserClipPlanes) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    std::memcpy(plane, device.bindings.clipPlanes[index], sizeof(device.bindings.clipPlanes[index]));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetTexture", {LogNumber(stage), LogObject(texture)});
    }
    if (stage >= kSamplerCount) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    if (texture != nullptr) {
        // Here texture is not null, so ChildOf returns an object. The cast relies on every texture
        // being a CResource, which is where the pool is kept.
        const auto& resource = static_cast<const CResource&>(*CDevice::ChildOf(texture));
        // The devices are compared by address. Textures in the system memory and scratch pools are
        // refused because they cannot be bound for sampling. A refused call leaves the previous
        // texture bound.
        if (&resource.device != &device || resource.pool == D3DPOOL_SYSTEMMEM ||
            resource.pool == D3DPOOL_SCRATCH) {
            return D3DERR_INVALIDCALL;
        }
    }
    // Binding the same texture again touches neither the reference counts nor the dirty flag.
    if (device.textures.textures[stage] != texture) {
        device.BindTexture(stage, texture);
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(UINT index, IDirect3DSurface9* surface) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetRenderTarget", {LogNumber(index), LogObject(surface)});
    }
    auto guard = device.Guard();
    CSurface* target = SurfaceOf(surface);
    // Target 0 may be replaced but not removed, while null unbinds the others. This check is also
    // what allows the code below to use target without a null test when index is 0.
    if (index >= kMaxRenderTargets || index >= device.caps.NumSimultaneousRTs ||
        (index == 0 && target == nullptr) ||
        (target != nullptr &&
         (&target->device != &device || (target->Storage().usage & D3DUSAGE_RENDERTARGET) == 0))) {
        return D3DERR_INVALIDCALL;
    }
    if (device.bindings.renderTargets[index] != surface) {
        device.BindRenderTarget(index, target);
    }
    // Kept outside the test above on purpose: setting the same surface as target 0 again still
    // resets the viewport and scissor rectangle. A 256 by 128 target gives {0, 0, 256, 128, 0.0f,
    // 1.0f}. Callers that want another viewport must set it after the target.
    if (index == 0) {
        device.bindings.viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
        device.bindings.scissorRect = {0, 0, static_cast<LONG>(target->Width()),
                                       static_cast<LONG>(target->Height())};
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

// Checks only the array limit, not NumSimultaneousRTs. SetRenderTarget cannot fill a slot past
// that number, so asking for one gives D3DERR_NOTFOUND rather than D3DERR_INVALIDCALL.
HRESULT IDirect3DDevice9::GetRenderTarget(UINT index, IDirect3DSurface9** surface) {
    CDevice& device = DeviceOf(*this);
    if (surface == nullptr || index >= kMaxRenderTargets) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    *surface = device.bindings.renderTargets[index];
    // *surface has already been set to null at this point. On success the caller owns the public
    // reference added below and must release it.
    if (*surface == nullptr) {
        return D3DERR_NOTFOUND;
    }
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetDepthStencilSurface", {LogObject(surface)});
    }
    auto guard = device.Guard();
    CSurface* depth = SurfaceOf(surface);
    // Null skips both tests and unbinds the depth stencil. Any other surface must come from this
    // device and have been created with depth stencil usage.
    if (depth != nullptr &&
        (&depth->device != &device || (depth->Storage().usage & D3DUSAGE_DEPTHSTENCIL) == 0)) {
        return D3DERR_INVALIDCALL;
    }
    if (device.bindings.depthStencil != surface) {
        device.BindDepthStencil(depth);
    }
    return D3D_OK;
}

// An empty binding gives D3DERR_NOTFOUND with *surface set to null. On success the caller receives
// a reference of its own to release.
HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    CDevice& device = DeviceOf(*this);
    if (surface == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    *surface = device.bindings.depthStencil;
    if (*surface == nullptr) {
        return D3DERR_NOTFOUND;
    }
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetVertexDeclaration", {LogObject(declaration)});
    }
    auto guard = device.Guard();
    auto* object = static_cast<CVertexDeclaration*>(declaration);
    // Null is accepted and clears the declaration. An object of another device is refused, since
    // the binding would hold a reference across devices.
    if (object != nullptr && &object->device != &device) {
        return D3DERR_INVALIDCALL;
    }
    if (device.bindings.declaration != declaration) {
        // The new object is held before the old one is dropped, and the slot is overwritten under
        // the same guard, so no other guarded call sees a pointer whose reference is gone.
        CDevice::Hold(object);
        CDevice::Drop(static_cast<CVertexDeclaration*>(device.bindings.declaration));
        device.bindings.declaration = declaration;
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetVertexShader", {LogObject(shader)});
    }
    auto guard = device.Guard();
    auto* object = static_cast<CVertexShader*>(shader);
    if (object != nullptr && &object->device != &device) {
        return D3DERR_INVALIDCALL;
    }
    // The pointers are compared, not the code: two shader objects made from identical code still
    // count as a change.
    if (device.bindings.vertexShader != shader) {
        CDevice::Hold(object);
        CDevice::Drop(static_cast<CVertexShader*>(device.bindings.vertexShader));
        device.bindings.vertexShader = shader;
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetPixelShader", {LogObject(shader)});
    }
    auto guard = device.Guard();
    auto* object = static_cast<CPixelShader*>(shader);
    if (object != nullptr && &object->device != &device) {
        return D3DERR_INVALIDCALL;
    }
    // Vertex and pixel shaders are bound independently. This call neither looks at the vertex
    // shader nor checks that the two fit together.
    if (device.bindings.pixelShader != shader) {
        CDevice::Hold(object);
        CDevice::Drop(static_cast<CPixelShader*>(device.bindings.pixelShader));
        device.bindings.pixelShader = shader;
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes,
                                          UINT stride) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetStreamSource",
                       {LogNumber(stream), LogObject(buffer), LogNumber(offsetInBytes), LogNumber(stride)});
    }
    auto guard = device.Guard();
    CDeviceChild* child = CDevice::ChildOf(buffer);
    // The offset is not checked against the buffer's size here. The stride is checked even when
    // buffer is null.
    if (stream >= kStreamCount || stride > device.caps.MaxStreamStride ||
        (child != nullptr && &child->device != &device)) {
        return D3DERR_INVALIDCALL;
    }
    SStreamBinding& binding = device.bindings.streams[stream];
    if (binding.buffer != buffer || binding.offset != offsetInBytes || binding.stride != stride) {
        // The references move only when the buffer itself changes. A call that alters just the
        // offset or stride updates the fields and marks the block without touching the counts.
        if (binding.buffer != buffer) {
            CDevice::Hold(child);
            CDevice::Drop(CDevice::ChildOf(binding.buffer));
            binding.buffer = buffer;
        }
        binding.offset = offsetInBytes;
        binding.stride = stride;
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(UINT stream, UINT setting) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetStreamSourceFreq", {LogNumber(stream), LogHex(setting)});
    }
    // The setting packs two flag bits with a count. D3DSTREAMSOURCE_INDEXEDDATA | 100 gives kinds
    // = D3DSTREAMSOURCE_INDEXEDDATA and count = 100; a plain 1 gives no flags and count 1.
    const UINT kinds = setting & (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    const UINT count = setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    // Refuses a zero count, both flags at once, and instance data on stream 0. The last two are
    // tested on kinds alone, so the count does not affect them.
    if (stream >= kStreamCount || count == 0 ||
        kinds == (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA) ||
        (stream == 0 && kinds == D3DSTREAMSOURCE_INSTANCEDATA)) {
        return D3DERR_INVALIDCALL;
    }
    auto guard = device.Guard();
    if (device.bindings.streams[stream].frequency != setting) {
        // The whole setting is stored, flags included, so whoever reads frequency has to separate
        // the parts again.
        device.bindings.streams[stream].frequency = setting;
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indices) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetIndices", {LogObject(indices)});
    }
    auto guard = device.Guard();
    CDeviceChild* child = CDevice::ChildOf(indices);
    if (child != nullptr && &child->device != &device) {
        return D3DERR_INVALIDCALL;
    }
    // Same exchange as for the other bindings: hold, drop, store, mark. Null is accepted and
    // leaves no index buffer bound.
    if (device.bindings.indices != indices) {
        CDevice::Hold(child);
        CDevice::Drop(CDevice::ChildOf(device.bindings.indices));
        device.bindings.indices = indices;
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSoftwareVertexProcessing(BOOL software) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("SetSoftwareVertexProcessing", {LogNumber(software)});
    }
    auto guard = device.Guard();
    const bool wanted = software != 0;
    // Only a device created with mixed vertex processing can switch. On others the call succeeds
    // if it asks for the mode they already have and changes nothing: a hardware device accepts
    // FALSE and refuses TRUE.
    if ((device.behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) == 0) {
        const bool fixed = (device.behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
        return wanted == fixed ? D3D_OK : D3DERR_INVALIDCALL;
    }
    if (device.softwareVertexProcessing != wanted) {
        device.softwareVertexProcessing = wanted;
        // Stored as exactly TRUE or FALSE, so a call with 5 and one with 1 leave the same block
        // contents.
        device.bindings.softwareVertexProcessing = software != 0 ? win32::TRUE : win32::FALSE;
        device.bindingsDirty = true;
    }
    return D3D_OK;
}

// Reports the mode in force, which on a mixed device is the last one set and on others the one
// fixed at creation.
BOOL IDirect3DDevice9::GetSoftwareVertexProcessing() {
    CDevice& device = DeviceOf(*this);
    auto guard = device.Guard();
    return device.softwareVertexProcessing ? win32::TRUE : win32::FALSE;
}

using EBank = EConstantBank;

// The member pointer gives SetConstants both the array and its length, while the EBank value names
// the bank for the log and the recording. The two must agree, and the compiler does not check it.
// The count is in registers, not single floats.
HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT startRegister, const float* data,
                                                   UINT vector4fCount) {
    CDevice& device = DeviceOf(*this);
    return SetConstants(device, &SShaderConstants::vertexFloat, EBank::VertexFloat, startRegister, data,
                        vector4fCount);
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) {
    CDevice& device = DeviceOf(*this);
    return GetConstants(device, &SShaderConstants::vertexFloat, startRegister, data, vector4fCount);
}

// The data travels as untyped bytes, so nothing converts between banks: integers passed here land
// in vertexInt unchanged and do not affect the float registers.
HRESULT IDirect3DDevice9::SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) {
    CDevice& device = DeviceOf(*this);
    return SetConstants(device, &SShaderConstants::vertexInt, EBank::VertexInt, startRegister, data,
                        vector4iCount);
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) {
    CDevice& device = DeviceOf(*this);
    return GetConstants(device, &SShaderConstants::vertexInt, startRegister, data, vector4iCount);
}

// Values are kept byte for byte and not reduced to TRUE or FALSE. A stored 2 reads back as 2, and
// replacing 1 by 2 counts as a change.
HRESULT IDirect3DDevice9::SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) {
    CDevice& device = DeviceOf(*this);
    return SetConstants(device, &SShaderConstants::vertexBool, EBank::VertexBool, startRegister, data,
                        boolCount);
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) {
    CDevice& device = DeviceOf(*this);
    return GetConstants(device, &SShaderConstants::vertexBool, startRegister, data, boolCount);
}

// The pixel banks are separate arrays, so writing register 0 here leaves vertex register 0 alone.
// The range check uses the length of pixelFloat, which need not match the vertex bank.
HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) {
    CDevice& device = DeviceOf(*this);
    return SetConstants(device, &SShaderConstants::pixelFloat, EBank::PixelFloat, startRegister, data,
                        vector4fCount);
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) {
    CDevice& device = DeviceOf(*this);
    return GetConstants(device, &SShaderConstants::pixelFloat, startRegister, data, vector4fCount);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) {
    CDevice& device = DeviceOf(*this);
    return SetConstants(device, &SShaderConstants::pixelInt, EBank::PixelInt, startRegister, data,
                        vector4iCount);
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) {
    CDevice& device = DeviceOf(*this);
    return GetConstants(device, &SShaderConstants::pixelInt, startRegister, data, vector4iCount);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) {
    CDevice& device = DeviceOf(*this);
    return SetConstants(device, &SShaderConstants::pixelBool, EBank::PixelBool, startRegister, data,
                        boolCount);
}

// As in the other constant getters, a range reaching past the bank is refused as a whole; nothing
// is copied for the part that would fit.
HRESULT IDirect3DDevice9::GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) {
    CDevice& device = DeviceOf(*this);
    return GetConstants(device, &SShaderConstants::pixelBool, startRegister, data, boolCount);
}

}  // namespace d3d9
