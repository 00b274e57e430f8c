/*
 * Draws fur as optional direction and base passes followed by a stack of blended shells.
 * InitializeParameters sets the defaults and the pass layout; for a draw, BeginPass selects the
 * pass and may redirect rendering to a ring target, CommitChanges computes the shell constants and
 * binds the direction texture, and EndPass undoes the redirection. EndPasses restores alpha
 * blending and drops the ring. The layer count is sampled at pass 0, so passes must start there.
 */
#include "engine/render/fur_util_shader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/fur_accessory.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {

namespace {

constexpr S_SHADER_PARAMETER_DESC kNode1[] = {
    DescribeAccessoryParameter("vTF", 0x301),
    DescribeAccessoryParameter("vOmega", 0x401),
    DescribeAccessoryParameter("vASp", 0x203),
    DescribeAccessoryParameter("FurUV", 0x102),
};
constexpr S_SHADER_PARAMETER_DESC kNode2[] = {
    DescribeAccessoryParameter("EndDif", 0x400), DescribeAccessoryParameter("EndAmb", 0x400),
    DescribeAccessoryParameter("lLen", 0x100),   DescribeAccessoryParameter("nLayer", 0x500),
    DescribeAccessoryParameter("RoC", 0x200),    DescribeAccessoryParameter("Offset", 0x400),
    DescribeAccessoryParameter("vOfSc", 0x403),  DescribeAccessoryParameter("curDif", 0x403),
    DescribeAccessoryParameter("curSpc", 0x403), DescribeAccessoryParameter("curAmb", 0x403),
};
constexpr S_SHADER_PARAMETER_DESC kNode3[] = {
    DescribeAccessoryParameter("vAmbParam", 0x402),
    DescribeAccessoryParameter("vAmbOccRat", 0x402),
    DescribeAccessoryParameter("vAmbSpcWgt", 0x20402),
    DescribeAccessoryParameter("nAmbSpcNum", 0x502),
};
// Each node names its predecessor, its first index and its own count: 0 + 4 = 4, then 4 + 10 = 14,
// then 14 + 4 = 18. Adding a parameter to an earlier node shifts the first index of those after
// it.
constexpr S_SHADER_PARAMETER_DESC_NODE kFurNode1 = {nullptr, 0, 4, kNode1};
constexpr S_SHADER_PARAMETER_DESC_NODE kFurNode2 = {&kFurNode1, 4, 10, kNode2};
constexpr S_SHADER_PARAMETER_DESC_NODE kFurNode3 = {&kFurNode2, 14, 4, kNode3};

S_VECTOR4 Value(const CShaderParameterTable* table, std::int32_t index) {
    const float* f = table->Entry(index).value.floats;
    return {f[0], f[1], f[2], f[3]};
}

void SetFloats(CShaderParameterTable* table, std::int32_t index, std::initializer_list<float> values) {
    SetShaderParamFloats(table, index, values.begin(), static_cast<std::int32_t>(values.size()));
}

}  // namespace

CFurUtilShader::CFurUtilShader() {
    flags |= 0x01;
}

CFurUtilShader::~CFurUtilShader() {
    SetDirectionRing(nullptr);
}

void CFurUtilShader::Destroy() {
    SetDirectionRing(nullptr);
    CShader::Destroy();
}

// Returns the last node of the chain: 14 parameters for the ordinary kind, or 18 with the ambient
// and specular ones added.
const S_SHADER_PARAMETER_DESC_NODE* CFurUtilShader::GetParameterDescription(bool physicallyBased) {
    return physicallyBased ? &kFurNode3 : &kFurNode2;
}

void CFurUtilShader::SetDirectionRing(CFurDirectionRing* ring) {
    // The new ring is referenced before the old one is released, so setting the same ring again
    // cannot drop its last reference. Null simply lets go of the current ring, which is why both
    // Destroy and the destructor may call this.
    if (ring != nullptr) ring->AddRef();
    if (directionRing != nullptr) directionRing->Release();
    directionRing = ring;
}

// Gives 0 when the table is missing or too short to hold the layer count, which leaves no shell
// passes.
std::int32_t CFurUtilShader::LayerCount() const {
    const CShaderParameterTable* table = parameterTables[0];
    return table != nullptr && table->entryCount > kFurLayers ? table->Entry(kFurLayers).value.ints[0] : 0;
}

bool CFurUtilShader::InitializeParameters() {
    CShaderParameterTable* table = parameterTables[0];
    // A table without the full fur set is accepted but left as it is, and the pass layout and
    // blend colour flag are not set either.
    if (table == nullptr || table->entryCount < kFurParameterCount) return true;
    SetFloats(table, kFurTF, {0.0f, -0.4f, 0.0f});
    SetFloats(table, kFurOmega, {0.0f, 0.0f, 0.0f, 1.0f});
    SetupFurDirection();
    SetFloats(table, kFurEndDiffuse, {1.0f, 1.0f, 1.0f, 0.0f});
    SetFloats(table, kFurEndAmbient, {1.0f, 1.0f, 1.0f, 1.0f});
    SetFloats(table, kFurLength, {1.0f});
    SetShaderParamInt(table, kFurLayers, 12);
    SetFloats(table, kFurRoC, {0.44f, 0.0f});
    SetFloats(table, kFurOffset, {0.405105f, 0.868689f, 1.0f, 0.4f});
    hasBlendColor = FindAccessory("BlendColor") != nullptr ? 1 : 0;
    return true;
}

// Type 2 puts the direction pass at 0 and, with DrawBase, the base pass at 1, giving two passes
// before the shells. Other types have at most a base pass at 0. Without the accessory the shells
// start at pass 0.
void CFurUtilShader::SetupFurDirection() {
    directionPass = -1;
    basePass = -1;
    basePassCount = 0;
    const auto* direction = static_cast<const CFurDirectionMapAccessory*>(FindAccessory("Dir"));
    if (direction == nullptr) return;
    if (direction->type == 2) {
        // The direction pass is a base pass of its own.
        directionPass = 0;
        basePass = direction->drawBase > 0 ? 1 : -1;
        basePassCount = direction->drawBase > 0 ? 2 : 1;
    } else if (direction->drawBase > 0) {
        basePass = 0;
        basePassCount = 1;
    }
}

// The returned number is an upper bound rather than the real count; BeginPass ends the sequence by
// refusing a pass past the last shell.
std::int32_t CFurUtilShader::GetPassCount() {
    if (parameterTables[0] != nullptr) parameterTables[0]->dirty &= ~ShaderParamBit(kFurLayers);
    return 0xFFFF;
}

bool CFurUtilShader::BeginPass(std::int32_t pass) {
    // With two passes before the shells and 12 layers, 0 to 13 are accepted and 14 is refused.
    if (pass < 0 || pass >= basePassCount + LayerCount()) return false;
    // Every shell draws with the archive pass after the base passes.
    if (!CShader::BeginPass(std::min(pass, basePassCount))) return false;
    furPass = pass;
    pushedTarget = 0;
    if (pass == directionPass) {
        CFurDirectionRing* ring = directionRing;
        if (ring == nullptr || ring->count <= 0 || ring->targets == nullptr) return false;
        CDX9Surface* current =
            ring->targets[ring->current] != nullptr ? ring->targets[ring->current]->GetSurfaces() : nullptr;
        // When the ring's current target is already the main surface, it is drawn into as it
        // stands, with no step and no push.
        if (current == nullptr || device->GetMainSurface() != current) {
            // Steps backward with wrap-around: in a ring of 3, current 0 becomes 2, and 2 becomes
            // 1. The previous target is then found at current + 1.
            ring->current = (ring->current == 0 ? ring->count : ring->current) - 1;
            CDX9Texture* target = ring->targets[ring->current];
            if (target == nullptr || target->GetSurfaces() == nullptr || !device->IsInScene() ||
                device->IsIn2DMode()) {
                return false;
            }
            CDX9Surface* surface = target->GetSurfaces();
            if (!device->PushRenderTargets(&surface, 1, true)) return false;
            // Tells EndPass that there is a target to pop; without this flag it would pop one that
            // this pass never pushed.
            pushedTarget = 1;
        }
    }
    return true;
}

void CFurUtilShader::EndPass() {
    if (pushedTarget != 0) device->PopRenderTargets();
    pushedTarget = 0;
    furPass = -1;
    currentPass = -1;
}

void CFurUtilShader::EndPasses() {
    // The state is put back only if a shell saved it, so a draw that had no shells leaves blending
    // alone.
    if (layersForDraw > 0 && alphaBlendSaved != 0) device->SetAlphaBlendEnable(0, savedAlphaBlend);
    alphaBlendSaved = 0;
    // The ring lasts for one draw and has to be set again before the next one that needs it.
    SetDirectionRing(nullptr);
}

bool CFurUtilShader::CommitChanges() {
    // Keeping the count taken at pass 0 gives the shells of a draw the same divisor, even if the
    // parameter changes between passes.
    if (furPass == 0) layersForDraw = LayerCount();
    if (furPass >= basePassCount && basePassCount >= 0 && furPass >= 0) {
        // The first shell saves the caller's blend state before it is switched on; saving at a
        // later shell would record the enabled state instead.
        if (furPass == basePassCount) {
            savedAlphaBlend = device->GetAlphaBlendEnable(0);
            alphaBlendSaved = 1;
        }
        device->SetAlphaBlendEnable(0, 1);
        UpdateShellConstants();
    }
    if (directionRing != nullptr) {
        // Pending changes are dealt with before the binding below, which looks up its sampler
        // stage in the slot table.
        if ((flags & kFlagBlockChanged) != 0) ResolveParameterBlock();
        if ((flags & kFlagCombinationChanged) != 0) RefreshCombination();
        // In a ring of 3 whose current target is 2, the direction pass reads target 1 and the
        // shells read target 0, so neither samples the one drawn this time.
        if (furPass == directionPass) {
            BindDirectionTarget(2);
        } else if (furPass >= basePassCount) {
            BindDirectionTarget(1);
        }
    }
    return CShader::CommitChanges();
}

void CFurUtilShader::BindDirectionTarget(std::int32_t step) {
    const CFurDirectionRing* ring = directionRing;
    if (ring->count <= 0 || ring->targets == nullptr) return;
    const std::uint8_t stage = slotTable.slots[0][ShaderBindingSlot(kDirectionBindingCode)].samplerStage;
    // A stage outside the sampler range means there is nowhere to bind the texture, so the
    // bindings stay untouched.
    if (stage >= kSamplerStages) return;
    const CDX9Texture* target = ring->targets[(ring->current + step) % ring->count];
    stageTextures[stage] = target != nullptr ? target->GetRecord() : nullptr;
    unknownStages &= ~(1u << stage);
}

void CFurUtilShader::UpdateShellConstants() {
    CShaderParameterTable* table = parameterTables[0];
    // The layer count must be above zero here because it divides the shell position below.
    if (table == nullptr || table->entryCount < kFurParameterCount || layersForDraw <= 0) return;
    const CShaderParameterTable* material = stateManager->materialTable;
    S_VECTOR4 a = Value(material, 0);
    S_VECTOR4 b = Value(material, 1);
    const S_VECTOR4 s = Value(material, 2);
    // The blend colour scales the material's first two colours, alpha included, but not the third,
    // which feeds the specular result.
    if (hasBlendColor != 0) {
        const S_VECTOR4& k = stateManager->blendColor;
        a = {a.x * k.x, a.y * k.y, a.z * k.z, a.w * k.w};
        b = {b.x * k.x, b.y * k.y, b.z * k.z, b.w * k.w};
    }
    const S_VECTOR4 e1 = Value(table, kFurEndDiffuse);
    const S_VECTOR4 e2 = Value(table, kFurEndAmbient);
    const S_VECTOR4 o = Value(table, kFurOffset);
    const float length = table->Entry(kFurLength).value.floats[0];
    const float* roc = table->Entry(kFurRoC).value.floats;
    // The shell position: with 12 layers and no base passes it runs from 1/12 to 1. It is never 0,
    // since the pass number is raised by one.
    const float t = static_cast<float>(furPass + 1) / static_cast<float>(layersForDraw);
    const float u = 1.0f - t;
    // Multiplying by the absolute value squares the setting but keeps its sign. Zero gives t
    // itself; the default 0.44 gives a power of about 2.9, so t = 0.5 yields about 0.13. A
    // negative setting gives a power below 1 and a faster early rise.
    const float exponent1 = std::pow(t, std::exp(5.5f * std::fabs(roc[0]) * roc[0]));
    const float exponent2 = std::pow(t, std::exp(5.5f * std::fabs(roc[1]) * roc[1]));
    // Colour moves linearly from the material to the end colour, while alpha follows the first
    // curve.
    const S_VECTOR4 diffuse = {u * a.x + t * e1.x, u * a.y + t * e1.y, u * a.z + t * e1.z,
                               (1.0f - exponent1) * a.w + exponent1 * e1.w};
    const S_VECTOR4 ambient = {u * b.x + t * e2.x, u * b.y + t * e2.y, u * b.z + t * e2.z, exponent2};
    // The second curve dims the specular colour on the inner shells; the fourth value passes
    // through unchanged.
    const S_VECTOR4 specular = {s.x * exponent2, s.y * exponent2, s.z * exponent2, s.w};
    // The shift grows with a square and a linear part. With the default offset, length 1 and t =
    // 0.5, k is -(0.25 + 0.2) = -0.45, which gives about -0.18 and -0.39 for the first two offset
    // values.
    const float k = -((o.z * t * t + o.w * t) * length);
    // The third value is the shell's height along the fur, and the lower bound keeps the fourth
    // above zero.
    const S_VECTOR4 offset = {o.x * k, o.y * k, length * t, std::max(t, 1e-5f)};
    SetShaderParamFloat4(table, kFurCurrentDiffuse, &diffuse);
    SetShaderParamFloat4(table, kFurCurrentAmbient, &ambient);
    SetShaderParamFloat4(table, kFurCurrentSpecular, &specular);
    SetShaderParamFloat4(table, kFurOffsetScale, &offset);
}

}  // namespace zuno
