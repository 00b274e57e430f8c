/*
 * Runs the passes of a loaded post effect on the device. Creation reads the pack and prepares an
 * empty run list per pass; the programs are attached afterwards, and their constants are then
 * looked up by name. Setters and the container's dirty nodes write into the pack's live values and
 * the texture table, from which the current pass uploads. A pass is bracketed by BeginPass and
 * EndPass, with viewport setup, offset scaling, upload and draw between them, all relying on
 * currentPass. The shader counts its device, programs, targets and the running functor, while the
 * texture table holds bare record pointers.
 */
#include "engine/render/post_effect_shader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/post_effect_functor.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_param_hash.h"
#include "engine/render/post_effect_texture_list.h"
#include "engine/render/post_effect_vertex_shader.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kAllocInfo = {25, 0};
// Four 32-bit floats, the size of one sampling offset vector.
constexpr std::uint32_t kVectorBytes = 16;
constexpr std::uint32_t kTriangleStrip = 4;
constexpr std::uint32_t kAlphaBlendTargets = 4;

// The new object gains its reference before the old one loses its own, so storing the object a
// slot already holds cannot drop its last reference. A null object empties the slot.
template <class T>
void Hold(T** slot, T* object) {
    if (object != nullptr) object->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = object;
}

// Folds a missing program and a missing table into one null, so callers test a single pointer.
d3d9::ID3DXConstantTable* TableOf(const CDX9ShaderConstTable* program) {
    return program != nullptr ? program->GetConstantTable() : nullptr;
}

}  // namespace

// Returns scale and offset of the texture coordinates across the quad. An input 100 wide with a
// rectangle from -10 to 110 gives a range of -0.1 to 1.1, so scale 1.2 and offset -0.1. Without a
// usable input the range is 0 to 1; the zero-size tests keep the divisions defined.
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
    // The output margin narrows the range again. Continuing the example, an output 200 wide with a
    // rectangle from -20 to 220 moves both ends by 0.1, back to 0 and 1: equal relative margins on
    // both sides cancel out.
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

// Turns offsets in pixels into texture coordinates. An element count of 12 over 128 value bytes
// gives min(12, 8, 16) = 8 vectors. Width and height are divisors and must not be zero.
std::uint32_t ScalePostEffectSamplingOffsets(const std::uint8_t* value, std::uint32_t valueSize,
                                             std::uint32_t elementCount, float width, float height,
                                             float (*out)[4]) {
    // The scaled copy holds 16 vectors; a longer or over-counted parameter is cut there.
    const std::uint32_t count =
        std::min({elementCount, valueSize / kVectorBytes, kPostEffectMaxSamplingOffsets});
    // A vector holds two x, y pairs, so its third and fourth floats are scaled like the first two.
    // At 256 by 128 the pair 8, 8 becomes 0.03125, 0.0625.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = value + i * kVectorBytes;
        out[i][0] = LoadF32(at) / width;
        out[i][1] = LoadF32(at + 4) / height;
        out[i][2] = LoadF32(at + 8) / width;
        out[i][3] = LoadF32(at + 12) / height;
    }
    return count;
}

// The result cannot draw with its own programs yet: AttachPassPrograms has to supply them and
// BindPassConstants has to run after that.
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
    // Allocator and device are already set, so Destroy can clean up after a failed read.
    if (!shader->pack.Read(*stream)) {
        shader->Destroy();
        return nullptr;
    }
    // Sized once to the pack's texture count, which lets a texture index address the table
    // directly. Null means nothing is bound.
    shader->textureTable.assign(shader->pack.GetTextures().size(), nullptr);
    const std::vector<SPostEffectPassUse>& uses = shader->pack.GetPassUses();
    shader->runPasses.resize(uses.size());
    for (std::size_t i = 0; i < uses.size(); ++i) {
        // Handles and element counts stay zero until BindPassConstants. UploadPassConstants skips
        // zero handles, so an unbound pass uploads no parameters.
        for (const std::uint16_t param : uses[i].params) {
            shader->runPasses[i].params.push_back({param, 0, shader->pack.GetParams()[param].typeCode, 0, 0});
        }
        for (const std::uint16_t sampler : uses[i].samplers) {
            shader->runPasses[i].samplers.push_back({sampler, 0, 0});
        }
    }
    return shader;
}

// An open pass is ended first, because EndPass still needs the device and the run list. The device
// reference goes last for the same reason.
CPostEffectShader::~CPostEffectShader() {
    if (currentPass >= 0) EndPass();
    ReleaseTargets();
    for (SPostEffectRunPass& pass : runPasses) {
        Hold<CDX9HLPixelShader>(&pass.pixelShader, nullptr);
        Hold<CPostEffectVertexShader>(&pass.vertexShader, nullptr);
    }
    if (device != nullptr) device->Release();
}

void CPostEffectShader::Destroy() {
    // Read out before the destructor ends the member's life; the block is then returned to the
    // allocator it came from.
    IMemoryAllocator* from = allocator;
    this->~CPostEffectShader();
    from->Free(this);
}

bool CPostEffectShader::GetParameterDescription(std::uint32_t index, SPostEffectParamDescription* out) const {
    if (index >= pack.GetParams().size()) return false;
    const S_POST_EFFECT_PARAM& p = pack.GetParams()[index];
    // Parameters that are not exposed are reported like missing ones, and out is left untouched.
    // On success the strings point into the pack and last as long as the shader.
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

// Describes textures of every kind, with no filter like the exposed test for parameters.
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
        // The first texture with this hash decides. If it has no target description the result is
        // false, and later textures are not tried.
        if (textures[i].nameHash == hash) return GetTargetDescription(i, out);
    }
    return false;
}

// Turns a pass number within a technique into the pack-wide index used by passes, blends, pass
// uses and run passes. With firstPass 5 and passCount 3, pass 2 gives 7 and pass 3 gives -1.
std::int32_t CPostEffectShader::PassIndex(std::uint32_t technique, std::uint32_t pass) const {
    if (technique >= pack.GetTechniques().size()) return -1;
    const S_POST_EFFECT_TECHNIQUE& t = pack.GetTechniques()[technique];
    if (pass >= t.passCount) return -1;
    return static_cast<std::int32_t>(t.firstPass + pass);
}

// A result of -1 covers both a pass that does not exist and one without a description.
std::int32_t CPostEffectShader::GetPassOutputTargetId(std::uint32_t technique, std::uint32_t pass) const {
    const std::int32_t index = PassIndex(technique, pass);
    if (index < 0) return -1;
    const std::uint16_t desc = pack.GetPasses()[index].passDesc;
    if (desc == kPostEffectNoIndex) return -1;
    return pack.GetPassDescs()[desc].outputTarget;
}

// Sampler lists are ascending, so this is the texture of the lowest sampler index the pass uses.
std::int32_t CPostEffectShader::GetPassInputTexture(std::uint32_t technique, std::uint32_t pass) const {
    const std::int32_t index = PassIndex(technique, pass);
    if (index < 0 || pack.GetPassUses()[index].samplers.empty()) return -1;
    return static_cast<std::int32_t>(pack.GetSamplerStates()[pack.GetPassUses()[index].samplers[0]].texture);
}

// Shorter data is accepted and leaves the tail of the old value in place. The write goes straight
// to the live store, so a dirty container node for the same parameter replaces it at the next
// apply.
bool CPostEffectShader::SetParameterValue(std::uint32_t index, const void* data, std::uint32_t size) {
    if (index >= pack.GetParams().size() || size > pack.GetParams()[index].valueSize) return false;
    std::memcpy(pack.GetValue(index), data, size);
    return true;
}

// Writes to all parameters with this name hash and not just the first, passing over those too
// small for the data. True means at least one took the value.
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

// Matches by semantic, not by name, so the parameter may have any name. The size test asks for
// room for one float; anything behind the first four bytes stays as it was.
bool CPostEffectShader::SetHexDofRenderWeight(float value) {
    const std::uint32_t hash = HashPostEffectParamName("HEX_DOF_PARAM_RENDER_WEIGHT");
    const auto& params = pack.GetParams();
    bool any = false;
    for (std::uint32_t i = 0; i < params.size(); ++i) {
        if (params[i].semanticHash == hash && params[i].valueSize > 3) {
            std::memcpy(pack.GetValue(i), &value, sizeof(value));
            any = true;
        }
    }
    return any;
}

// Moves changed values from the container into the pack and the texture table, clearing each dirty
// flag it consumes. A clean node writes nothing, so whatever the shader already holds at that
// index stays in use.
void CPostEffectShader::ApplyContainerValues(CPostEffectParamContainer* container) {
    const std::uint32_t paramCount = static_cast<std::uint32_t>(pack.GetParams().size());
    // Only the first node of each index counts, as a walk per index would find it.
    seenIndices.assign(paramCount + textureTable.size(), false);
    // One flag array serves both index spaces: parameters first, textures from paramCount on. With
    // 10 parameters, texture 2 uses flag 12.
    const auto seenParam = seenIndices.begin();
    const auto seenTexture = seenParam + paramCount;
    for (SPostEffectParamNode* node = container->GetFirstNode(); node != nullptr; node = node->next) {
        if (node->type != kPostEffectTypeTexture) {
            if (node->index >= paramCount || seenParam[node->index]) continue;
            // Marked before the dirty test, so a clean first node still shuts out a later dirty
            // node with the same index.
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
            // Copies the bare record pointer, which may be null and then empties the entry. The
            // texture has to stay alive as long as the entry is used.
            textureTable[node->index] = node->GetTextureRecord();
            node->dirty = 0;
        }
    }
}

// ---- loading ----

bool CPostEffectShader::AttachPassPrograms(std::uint32_t pass, CDX9HLPixelShader* pixel,
                                           CPostEffectVertexShader* vertex) {
    if (pass >= runPasses.size()) return false;
    // The pass takes its own references and drops those of earlier programs. Handles found in
    // earlier programs stay in the run list, so BindPassConstants must run again after a change.
    Hold(&runPasses[pass].pixelShader, pixel);
    Hold(&runPasses[pass].vertexShader, vertex);
    return true;
}

// Resolves the used parameters and samplers by name once, so drawing works with handles alone. A
// handle of 0 means that the program does not have the constant.
void CPostEffectShader::BindPassConstants() {
    for (SPostEffectRunPass& pass : runPasses) {
        d3d9::ID3DXConstantTable* vertex =
            pass.vertexShader != nullptr ? TableOf(pass.vertexShader->program) : nullptr;
        d3d9::ID3DXConstantTable* pixel = TableOf(pass.pixelShader);
        for (SPostEffectUsedParam& used : pass.params) {
            const char* name = pack.GetName(pack.GetParams()[used.index].nameOffset);
            used.vertexHandle = vertex != nullptr && name != nullptr ? vertex->GetConstantByName(0, name) : 0;
            used.pixelHandle = pixel != nullptr && name != nullptr ? pixel->GetConstantByName(0, name) : 0;
            used.typeCode = pack.GetParams()[used.index].typeCode;
            // Starts zeroed, so a parameter found in neither program gets element count 0. When
            // both programs have it, the vertex program's count is the one kept.
            d3d9::D3DXCONSTANT_DESC desc{};
            if (used.vertexHandle != 0) {
                vertex->GetConstantDesc(used.vertexHandle, &desc, nullptr);
            } else if (used.pixelHandle != 0) {
                pixel->GetConstantDesc(used.pixelHandle, &desc, nullptr);
            }
            used.elementCount = static_cast<std::uint16_t>(desc.Elements);
        }
        // Samplers are looked up in the pixel program alone. The separate found flag is needed
        // because 0 is also a valid sampler register.
        for (SPostEffectUsedSampler& used : pass.samplers) {
            const char* name = pack.GetName(pack.GetSamplerNames()[used.index].nameOffset);
            const d3d9::D3DXHANDLE handle =
                pixel != nullptr && name != nullptr ? pixel->GetConstantByName(0, name) : 0;
            used.found = handle != 0 ? 1 : 0;
            used.samplerRegister = handle != 0 ? pixel->GetSamplerIndex(handle) : 0;
        }
    }
}

// ---- settings ----

void CPostEffectShader::SetBlendOverride(bool enable, std::uint8_t alphaBlend, std::uint32_t blendWord) {
    // BeginPass reads these values and EndPass switches the override off again, so it has to be
    // set before the pass begins and lasts for that one pass.
    blendOverride = enable;
    overrideAlphaBlend = alphaBlend;
    overrideBlendWord = blendWord;
}

// Stores the record without a reference, so the caller keeps the texture alive. A null texture
// empties the entry.
bool CPostEffectShader::SetTableTexture(std::uint32_t index, const CDX9Texture* texture) {
    if (index >= textureTable.size()) return false;
    textureTable[index] = texture != nullptr ? texture->GetRecord() : nullptr;
    return true;
}

void CPostEffectShader::BindContainerTargets(const CPostEffectTextureList* textures) {
    if (textures == nullptr) return;
    const auto& records = pack.GetTextures();
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        // External entries are filled from container nodes or by SetTableTexture and are not
        // touched here. An index the list does not have keeps its former entry.
        if (records[i].kind == kPostEffectTextureExternal) continue;
        if (const CDX9Texture* texture = textures->FindById(i)) textureTable[i] = texture->GetRecord();
    }
}

void CPostEffectShader::SetBaseSizeOverride(bool enable, std::uint32_t width, std::uint32_t height) {
    baseSizeOverride = enable;
    baseWidth = width;
    baseHeight = height;
}

// The display size is read on every call, so the result follows a change of display parameters as
// long as no override is set.
void CPostEffectShader::GetBaseSize(std::uint32_t* width, std::uint32_t* height) const {
    if (baseSizeOverride) {
        *width = baseWidth;
        *height = baseHeight;
        return;
    }
    const S_DX9_GD_DISPLAY_PARAM& display = device->GetDisplayParam();
    *width = static_cast<std::uint32_t>(display.width);
    *height = static_cast<std::uint32_t>(display.height);
}

// ---- drawing a pass ----

const S_POST_EFFECT_PASS_DESC* CPostEffectShader::CurrentDesc() const {
    // Null both outside a pass and for a pass without a description, so callers handle the two
    // alike.
    if (currentPass < 0) return nullptr;
    const std::uint16_t desc = pack.GetPasses()[currentPass].passDesc;
    return desc != kPostEffectNoIndex ? &pack.GetPassDescs()[desc] : nullptr;
}

// Only the first targetCount slots hold references.
void CPostEffectShader::ReleaseTargets() {
    for (std::uint32_t i = 0; i < targetCount; ++i) Hold<CDX9Texture>(&targets[i], nullptr);
    targetCount = 0;
}

// Opens one pass, and refuses while another is open. currentPass and the owner are set at the very
// end, so after a false return the methods that work on the current pass still see none.
bool CPostEffectShader::BeginPass(CPostEffectFunctor* functor, std::uint32_t technique, std::uint32_t pass,
                                  CDX9Texture* const* outputs, std::uint32_t outputCount, bool allowClear) {
    if (functor == nullptr || currentPass >= 0) return false;
    const std::int32_t index = PassIndex(technique, pass);
    if (index < 0) return false;
    CDX9Surface* surfaces[kMaxPassTargets] = {};
    const bool pushes = outputs != nullptr && outputCount != 0;
    if (pushes) {
        // The new outputs are referenced before the old targets are released, since the same
        // texture may be in both. The references then move into targets without being counted
        // again. Outputs beyond kMaxPassTargets are ignored.
        CDX9Texture* kept[kMaxPassTargets] = {};
        const std::uint32_t count = std::min(outputCount, kMaxPassTargets);
        for (std::uint32_t i = 0; i < count; ++i) Hold(&kept[i], outputs[i]);
        ReleaseTargets();
        for (std::uint32_t i = 0; i < count; ++i) {
            targets[i] = kept[i];
            surfaces[i] = kept[i] != nullptr ? kept[i]->GetSurfaces() : nullptr;
        }
        targetCount = count;
    }
    const std::uint16_t descIndex = pack.GetPasses()[index].passDesc;
    bool clear = false;
    std::uint32_t clearColor = 0;
    // With allowClear false the loaded clear byte is left as it is, so a clear-once pass keeps its
    // clear for a later call that allows it.
    if (descIndex != kPostEffectNoIndex && allowClear && pack.GetPassDescs()[descIndex].clear != 0) {
        clear = true;
        clearColor = pack.GetPassDescs()[descIndex].clearColor;
        if (pack.GetPassDescs()[descIndex].clearOnce != 0) pack.ClearPassDescClear(descIndex);
    }
    if (device->IsDeviceLost() || !device->IsInScene()) return false;
    if (pushes && !device->PushRenderTargets(surfaces, static_cast<std::int32_t>(targetCount), true)) {
        return false;
    }
    // Comes after the push, so that the clear reaches the pass's own outputs and not the targets
    // bound before.
    if (clear) device->ClearView(kClearAll, clearColor, 0.0f);

    // The blend table is indexed by pack-wide pass and may be shorter than the pass list. Without
    // a record and without an override, the device's blend state stays as it is.
    const auto& blends = pack.GetBlends();
    const S_POST_EFFECT_BLEND* blend =
        static_cast<std::size_t>(index) < blends.size() ? &blends[index] : nullptr;
    if (blendOverride || blend != nullptr) {
        // The override replaces the alpha blend flag and the blend word only; the alpha test below
        // still comes from the pass's own record.
        const std::uint8_t alphaBlend = blendOverride ? overrideAlphaBlend : blend->alphaBlend;
        for (std::uint32_t t = 0; t < kAlphaBlendTargets; ++t) {
            device->SetAlphaBlendEnable(static_cast<std::int32_t>(t), alphaBlend);
        }
        device->SetBlendState(blendOverride ? overrideBlendWord : blend->blendWord);
    }
    if (blend != nullptr) {
        device->SetAlphaTestEnable(blend->alphaTest);
        device->SetAlphaTest(blend->alphaFunc, blend->alphaRef);
    }
    const SPostEffectRunPass& run = runPasses[index];
    device->SetPixelShader(run.pixelShader);
    if (run.vertexShader != nullptr) run.vertexShader->Bind(device);

    currentPass = index;
    targetsPushed = pushes;
    // The functor is held until EndPass because SetupPassViewport reads its texture list through
    // owner.
    functor->AddRef();
    owner = functor;
    return true;
}

// Derives the texture mapping from the margins of the pass description and enlarges the viewport
// where the output has a margin. A pass without a description keeps the viewport and the mapping
// it finds.
void CPostEffectShader::SetupPassViewport() {
    const S_POST_EFFECT_PASS_DESC* desc = CurrentDesc();
    if (desc == nullptr) return;
    SPostEffectRect input{};
    SPostEffectRect output{};
    std::uint32_t inputWidth = 0, inputHeight = 0, outputWidth = 0, outputHeight = 0;
    const CDX9Texture* source = desc->inputTarget != kPostEffectNoIndex && owner->textureList != nullptr
                                    ? owner->textureList->FindById(desc->inputTarget)
                                    : nullptr;
    if (source != nullptr) {
        inputWidth = source->GetRecord()->width;
        inputHeight = source->GetRecord()->height;
        // The rectangle reaches past the texture by the margin on all sides: width 100 with margin
        // 10 runs from -10 to 110.
        input = {-desc->inputMarginX, -desc->inputMarginY,
                 static_cast<std::int32_t>(inputWidth) + desc->inputMarginX,
                 static_cast<std::int32_t>(inputHeight) + desc->inputMarginY};
    }
    if (targetCount != 0 && targets[0] != nullptr) {
        outputWidth = targets[0]->GetRecord()->width;
        outputHeight = targets[0]->GetRecord()->height;
        const std::int32_t ox = desc->outputMarginX;
        const std::int32_t oy = desc->outputMarginY;
        output = {-ox, -oy, static_cast<std::int32_t>(outputWidth) + ox,
                  static_cast<std::int32_t>(outputHeight) + oy};
        // A 200 by 100 output with margins 20 and 10 gets a 240 by 120 viewport at -20, -10.
        // scissorOn tells EndPass to switch the scissor test off again; with zero margins neither
        // is touched.
        if (ox != 0 || oy != 0) {
            scissorOn = true;
            device->SetScissorTestEnable(1);
            device->SetViewport(static_cast<std::int32_t>(outputWidth) + 2 * ox,
                                static_cast<std::int32_t>(outputHeight) + 2 * oy, -ox, -oy, 0.0f, 1.0f);
        }
    }
    // A missing source or output is passed as null, which leaves its part out of the mapping.
    const SPostEffectTexCoordMapping mapping =
        MapPostEffectTexCoords(source != nullptr ? &input : nullptr, inputWidth, inputHeight,
                               outputWidth != 0 ? &output : nullptr, outputWidth, outputHeight);
    CPostEffectVertexShader* vertex = runPasses[currentPass].vertexShader;
    if (vertex != nullptr) vertex->SetTexParam(mapping.scaleU, mapping.scaleV, mapping.offsetU, mapping.offsetV);
}

// Hands the pass's sampling offsets, scaled by the given size, to its vertex shader. Does nothing
// outside a pass, without a vertex shader or when the description names no sampling parameter.
void CPostEffectShader::ScaleSamplingOffsets(float width, float height) {
    const S_POST_EFFECT_PASS_DESC* desc = CurrentDesc();
    CPostEffectVertexShader* vertex = currentPass >= 0 ? runPasses[currentPass].vertexShader : nullptr;
    if (desc == nullptr || vertex == nullptr || desc->samplingParam == kPostEffectNoSamplingParam) return;
    const S_POST_EFFECT_PARAM& param = pack.GetParams()[desc->samplingParam];
    if (param.elementCount == 0) return;
    // The scaled values go into a local copy. The parameter in the pack stays in pixels, so
    // repeated calls do not scale it twice.
    float offsets[kPostEffectMaxSamplingOffsets][4];
    std::uint32_t count = ScalePostEffectSamplingOffsets(pack.GetValue(desc->samplingParam), param.valueSize,
                                                         param.elementCount, width, height, offsets);
    // Never more than the class of the pass's vertex shader holds.
    if (vertex->classIndex < CPostEffectVertexShader::kSamplingClassCount) {
        count = std::min(count, CPostEffectVertexShader::VectorCount(vertex->classIndex));
    }
    vertex->SetSamplingOffsets(offsets, count);
}

// Chooses the D3DX setter by the shape of the type. Types without constant data, such as textures,
// are skipped.
void CPostEffectShader::UploadParam(const SPostEffectUsedParam& used, d3d9::ID3DXConstantTable* table,
                                    d3d9::D3DXHANDLE handle) const {
    const SPostEffectTypeShape shape = GetPostEffectTypeShape(used.typeCode);
    if (shape.kind == EPostEffectValueKind::None || shape.rows == 0 || shape.columns == 0) return;
    const S_POST_EFFECT_PARAM& param = pack.GetParams()[used.index];
    // The program's element count, but never more elements than the parameter's value holds.
    const std::uint32_t elementBytes = shape.rows * shape.columns * 4;
    // A count of 0 is treated as 1. A program array of 8 four-float vectors over a 64-byte value
    // gives min(8, 64 / 16) = 4. A value smaller than one element gives 0, and nothing is sent.
    const std::uint32_t n = std::min<std::uint32_t>(std::max<std::uint32_t>(used.elementCount, 1),
                                                    param.valueSize / elementBytes);
    if (n == 0) return;
    const std::uint8_t* value = pack.GetValue(used.index);
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Boolean and integer setters count single scalars, so 2 elements of 1 by 4 are passed as 8.
    const std::uint32_t scalars = n * shape.rows * shape.columns;
    switch (shape.kind) {
        case EPostEffectValueKind::Bool:
            table->SetBoolArray(d3d, handle, reinterpret_cast<const d3d9::BOOL*>(value), scalars);
            return;
        case EPostEffectValueKind::Int:
            table->SetIntArray(d3d, handle, reinterpret_cast<const d3d9::INT*>(value), scalars);
            return;
        default:
            break;
    }
    // Only code 41 goes out as matrices. Code 20, the 4 by 4 shape of the first float group, falls
    // through to the vector case with four vectors per element.
    if (used.typeCode == kPostEffectTypeFloat4x4) {
        table->SetMatrixArray(d3d, handle, reinterpret_cast<const d3d9::D3DXMATRIX*>(value), n);
    } else if (shape.columns == 1) {
        table->SetFloatArray(d3d, handle, reinterpret_cast<const float*>(value), n * shape.rows);
    } else if (shape.columns == 4) {
        table->SetVectorArray(d3d, handle, reinterpret_cast<const d3d9::D3DXVECTOR4*>(value), n * shape.rows);
    } else {
        // Shapes of two or three columns are sent as raw bytes: 2 elements of 1 by 3 make 24.
        table->SetValue(d3d, handle, value, n * shape.rows * shape.columns * 4);
    }
}

// Sends the values as they stand in the pack now, so changes made earlier in the pass still count.
// A parameter used by both programs is uploaded to each through its own handle.
void CPostEffectShader::UploadPassConstants() {
    if (currentPass < 0) return;
    const SPostEffectRunPass& run = runPasses[currentPass];
    if (run.vertexShader != nullptr) run.vertexShader->Apply(device);
    d3d9::ID3DXConstantTable* vertex = run.vertexShader != nullptr ? TableOf(run.vertexShader->program) : nullptr;
    d3d9::ID3DXConstantTable* pixel = TableOf(run.pixelShader);
    for (const SPostEffectUsedParam& used : run.params) {
        if (used.vertexHandle != 0 && vertex != nullptr) UploadParam(used, vertex, used.vertexHandle);
        if (used.pixelHandle != 0 && pixel != nullptr) UploadParam(used, pixel, used.pixelHandle);
    }
    const auto& textures = pack.GetTextures();
    for (const SPostEffectUsedSampler& used : run.samplers) {
        if (used.found == 0) continue;
        const S_POST_EFFECT_SAMPLER_STATE& state = pack.GetSamplerStates()[used.index];
        // With no record in the table the device keeps whatever that sampler register held before.
        if (state.texture >= textureTable.size() || textureTable[state.texture] == nullptr) continue;
        const S_TEXTURE_RECORD* record = textureTable[state.texture];
        if (textures[state.texture].kind != kPostEffectTextureExternal) {
            // The effect's own textures are sampled as the pass says; external ones keep their settings.
            S_SAMPLER_RECORD& sampler = const_cast<S_TEXTURE_RECORD*>(record)->sampler;
            // Only the low byte is replaced, magnification in bits 0-3 and minification in bits
            // 4-7: 0xAB00 with magFilter 2 and minFilter 1 becomes 0xAB12. The address word is
            // packed the same way. This writes to the texture's own record, so the settings remain
            // after the pass.
            sampler.filterWord = static_cast<std::uint16_t>((sampler.filterWord & ~0xFFu) |
                                                            (state.magFilter & 0xF) |
                                                            (state.minFilter & 0xF) << 4);
            sampler.addressWord = static_cast<std::uint16_t>((sampler.addressWord & ~0xFFu) |
                                                             (state.addressU & 0xF) |
                                                             (state.addressV & 0xF) << 4);
        }
        device->SetTexture(static_cast<std::int32_t>(used.samplerRegister), record);
    }
}

void CPostEffectShader::DrawQuad() {
    if (currentPass < 0) return;
    const CPostEffectVertexShader* vertex = runPasses[currentPass].vertexShader;
    // The vertex count comes from the pass's vertex shader; without one, four vertices are drawn.
    device->DrawPrimitives(kTriangleStrip, 0, vertex != nullptr ? vertex->vertexCount : 4);
}

// Undoes what the pass set up. Each part tests its own state, so a call with no pass open changes
// nothing on the device.
void CPostEffectShader::EndPass() {
    if (scissorOn) {
        device->SetScissorTestEnable(0);
        scissorOn = false;
    }
    if (targetsPushed) {
        // The device gives up the targets before the references on their textures are dropped.
        device->PopRenderTargets();
        ReleaseTargets();
        targetsPushed = false;
    }
    if (owner != nullptr) {
        CPostEffectFunctor* functor = owner;
        // Cleared before the release, so the member does not point at a functor whose reference
        // has been given up.
        owner = nullptr;
        functor->Release();
    }
    if (currentPass >= 0) {
        // Unbinds the textures the pass sampled, so a later pass that renders into one of them
        // does not find it still bound. This needs currentPass, which is therefore reset
        // afterwards.
        for (const SPostEffectUsedSampler& used : runPasses[currentPass].samplers) {
            if (used.found != 0) device->SetTexture(static_cast<std::int32_t>(used.samplerRegister), nullptr);
        }
    }
    currentPass = -1;
    blendOverride = false;
}

}  // namespace zuno
