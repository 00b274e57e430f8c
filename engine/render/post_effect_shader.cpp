#include "engine/render/post_effect_shader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_param_hash.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kAllocInfo = {25, 0};
constexpr std::uint32_t kVectorBytes = 16;

}  // namespace

SPostEffectTexCoordMapping MapPostEffectTexCoords(const SPostEffectRect* input, std::uint32_t inputWidth,
                                                  std::uint32_t inputHeight, const SPostEffectRect* output,
                                                  std::uint32_t outputWidth, std::uint32_t outputHeight) {
    float uMin = 0.0f, vMin = 0.0f, uMax = 1.0f, vMax = 1.0f;
    if (input != nullptr && inputWidth != 0 && inputHeight != 0) {
        const float w = static_cast<float>(inputWidth);
        const float h = static_cast<float>(inputHeight);
        uMin = static_cast<float>(input->left) / w;
        vMin = static_cast<float>(input->top) / h;
        uMax = 1.0f - (w - static_cast<float>(input->right)) / w;
        vMax = 1.0f - (h - static_cast<float>(input->bottom)) / h;
    }
    if (output != nullptr && outputWidth != 0 && outputHeight != 0) {
        const float w = static_cast<float>(outputWidth);
        const float h = static_cast<float>(outputHeight);
        uMin -= static_cast<float>(output->left) / w;
        vMin -= static_cast<float>(output->top) / h;
        uMax += (w - static_cast<float>(output->right)) / w;
        vMax += (h - static_cast<float>(output->bottom)) / h;
    }
    return {uMax - uMin, vMax - vMin, uMin, vMin};
}

std::uint32_t ScalePostEffectSamplingOffsets(const std::uint8_t* value, std::uint32_t valueSize,
                                             std::uint32_t elementCount, float width, float height,
                                             float (*out)[4]) {
    // The scaled copy holds 16 vectors; a longer or over-counted parameter is cut there.
    const std::uint32_t count =
        std::min({elementCount, valueSize / kVectorBytes, kPostEffectMaxSamplingOffsets});
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = value + i * kVectorBytes;
        out[i][0] = LoadF32(at) / width;
        out[i][1] = LoadF32(at + 4) / height;
        out[i][2] = LoadF32(at + 8) / width;
        out[i][3] = LoadF32(at + 12) / height;
    }
    return count;
}

CPostEffectShader* CPostEffectShader::CreatePostEffectShader(IMemoryAllocator* allocator,
                                                             CDX9GraphicsDevice* device,
                                                             IInputStream* stream) {
    if (allocator == nullptr || device == nullptr || stream == nullptr) return nullptr;
    void* block = allocator->Allocate(sizeof(CPostEffectShader), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* shader = ::new (block) CPostEffectShader();
    shader->allocator = allocator;
    shader->device = device;
    device->AddRef();
    if (!shader->pack.Read(*stream)) {
        shader->Destroy();
        return nullptr;
    }
    shader->textureTable.assign(shader->pack.GetTextures().size(), nullptr);
    return shader;
}

CPostEffectShader::~CPostEffectShader() {
    if (device != nullptr) device->Release();
}

void CPostEffectShader::Destroy() {
    IMemoryAllocator* from = allocator;
    this->~CPostEffectShader();
    from->Free(this);
}

bool CPostEffectShader::GetParameterDescription(std::uint32_t index, SPostEffectParamDescription* out) const {
    if (index >= pack.GetParams().size()) return false;
    const S_POST_EFFECT_PARAM& p = pack.GetParams()[index];
    if (p.exposed == 0) return false;
    out->name = pack.GetName(p.nameOffset);
    out->semantic = p.semanticHash != 0 ? pack.GetName(p.semanticOffset) : nullptr;
    out->word16 = p.word16;
    out->typeCode = p.typeCode;
    out->bytes24[0] = p.byte24;
    out->bytes24[1] = p.byte25;
    out->bytes24[2] = p.elementCount;
    out->bytes24[3] = p.byte27;
    out->hasRegister = p.registerWord != kPostEffectNoIndex;
    out->valueSize = p.valueSize;
    return true;
}

bool CPostEffectShader::GetTextureDescription(std::uint32_t index, SPostEffectTextureDescription* out) const {
    if (index >= pack.GetTextures().size()) return false;
    const S_POST_EFFECT_TEXTURE& t = pack.GetTextures()[index];
    out->name = pack.GetName(t.nameOffset);
    out->semantic = t.semanticHash != 0 ? pack.GetName(t.semanticOffset) : nullptr;
    out->hasTargetDescription = t.targetDesc != kPostEffectNoIndex;
    return true;
}

bool CPostEffectShader::GetTargetDescription(std::uint32_t textureIndex,
                                             S_POST_EFFECT_TARGET_DESC* out) const {
    if (textureIndex >= pack.GetTextures().size()) return false;
    const std::uint16_t desc = pack.GetTextures()[textureIndex].targetDesc;
    if (desc == kPostEffectNoIndex) return false;  // other values were checked on load
    *out = pack.GetTargetDescs()[desc];
    return true;
}

bool CPostEffectShader::FindTargetDescriptionByName(const char* name, S_POST_EFFECT_TARGET_DESC* out) const {
    const std::uint32_t hash = HashPostEffectParamName(name);
    const auto& textures = pack.GetTextures();
    for (std::uint32_t i = 0; i < textures.size(); ++i) {
        if (textures[i].nameHash == hash) return GetTargetDescription(i, out);
    }
    return false;
}

std::int32_t CPostEffectShader::PassIndex(std::uint32_t technique, std::uint32_t pass) const {
    if (technique >= pack.GetTechniques().size()) return -1;
    const S_POST_EFFECT_TECHNIQUE& t = pack.GetTechniques()[technique];
    if (pass >= t.passCount) return -1;
    return static_cast<std::int32_t>(t.firstPass + pass);
}

std::int32_t CPostEffectShader::GetPassOutputTargetId(std::uint32_t technique, std::uint32_t pass) const {
    const std::int32_t index = PassIndex(technique, pass);
    if (index < 0) return -1;
    const std::uint16_t desc = pack.GetPasses()[index].passDesc;
    if (desc == kPostEffectNoIndex) return -1;
    return pack.GetPassDescs()[desc].outputTarget;
}

std::int32_t CPostEffectShader::GetPassInputTexture(std::uint32_t technique, std::uint32_t pass) const {
    const std::int32_t index = PassIndex(technique, pass);
    if (index < 0 || pack.GetPassUses()[index].samplers.empty()) return -1;
    return static_cast<std::int32_t>(pack.GetSamplerStates()[pack.GetPassUses()[index].samplers[0]].texture);
}

bool CPostEffectShader::SetParameterValue(std::uint32_t index, const void* data, std::uint32_t size) {
    if (index >= pack.GetParams().size() || size > pack.GetParams()[index].valueSize) return false;
    std::memcpy(pack.GetValue(index), data, size);
    return true;
}

bool CPostEffectShader::SetParameterByName(const char* name, const void* data, std::uint32_t size) {
    const std::uint32_t hash = HashPostEffectParamName(name);
    bool any = false;
    const auto& params = pack.GetParams();
    for (std::uint32_t i = 0; i < params.size(); ++i) {
        if (params[i].nameHash == hash && params[i].valueSize >= size) {
            std::memcpy(pack.GetValue(i), data, size);
            any = true;
        }
    }
    return any;
}

void CPostEffectShader::SetHexDofRenderWeight(float value) {
    const std::uint32_t hash = HashPostEffectParamName("HEX_DOF_PARAM_RENDER_WEIGHT");
    const auto& params = pack.GetParams();
    for (std::uint32_t i = 0; i < params.size(); ++i) {
        if (params[i].semanticHash == hash && params[i].valueSize > 3) {
            std::memcpy(pack.GetValue(i), &value, sizeof(value));
        }
    }
}

void CPostEffectShader::ApplyContainerValues(CPostEffectParamContainer* container) {
    const std::uint32_t paramCount = static_cast<std::uint32_t>(pack.GetParams().size());
    // Only the first node of each index counts, as a walk per index would find it.
    std::vector<bool> seenParam(paramCount), seenTexture(textureTable.size());
    for (SPostEffectParamNode* node = container->GetFirstNode(); node != nullptr; node = node->next) {
        if (node->type != kPostEffectTypeTexture) {
            if (node->index >= paramCount || seenParam[node->index]) continue;
            seenParam[node->index] = true;
            if (node->dirty == 0) continue;
            // Never more than the parameter or the node holds, whatever the node's type says.
            const std::uint32_t size = std::min({GetPostEffectValueSize(node->type, node->count),
                                                 pack.GetParams()[node->index].valueSize, node->valueSize});
            std::memcpy(pack.GetValue(node->index), node->GetValue(), size);
            node->dirty = 0;
        } else {
            if (node->index >= textureTable.size() || seenTexture[node->index]) continue;
            seenTexture[node->index] = true;
            if (node->dirty == 0) continue;
            textureTable[node->index] = node->GetTextureRecord();
            node->dirty = 0;
        }
    }
}

}  // namespace zuno
