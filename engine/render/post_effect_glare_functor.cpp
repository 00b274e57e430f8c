/*
 * Draws glare with two functors that add light into a pass's output texture. For the pyramid,
 * PrepareResources fills a table of steps, each an input and an output texture under the list ids
 * of its pass, and Execute walks that table, swapping a step's textures into the list around the
 * standard draw. The blurred levels and the flare's ghosts both go through one additive 2D set-up,
 * which clears the target first. PrepareResources has to run before Execute, because a level
 * without its last blur output is skipped.
 */
#include "engine/render/post_effect_glare_functor.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_star_functor.h"
#include "engine/render/post_effect_texture_list.h"

namespace zuno {
namespace {

constexpr std::uint32_t kCompositeBlend = 0x111100;  // add, every factor one
constexpr std::uint32_t kLensFlareBlend = 0x114400;  // add, source alpha and one
// Comes to 0x33, U in the low four bits and V in the next four, so it fills exactly the low byte
// of a sampler's address word.
constexpr std::uint16_t kBorderAddressing = 3 | 3 << 4;  // U and V
constexpr float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The flare blends by source alpha, so the top byte is a ghost's strength: 0xFF adds the tinted
// texture in full, 0x80 about half of it and 0x60 about three eighths.
constexpr SLensFlareGhost kGhosts[kLensFlareGhostCount] = {
    {0.7f, 0xFFFF6060u},    {0.4f, 0xFF60FF60u},    {0.325f, 0xFF6060FFu},  {0.25f, 0xFFFF6060u},
    {0.13f, 0xFF60FF60u},   {0.1f, 0xFF6060FFu},    {-0.7f, 0x80FF6060u},   {-0.4f, 0x8060FF60u},
    {-0.325f, 0x806060FFu}, {-0.25f, 0x80FF6060u},  {-0.13f, 0x8060FF60u},  {-0.1f, 0x806060FFu},
    {-6.0f, 0x60FFA4A4u},
};

// Takes the new reference before dropping the old one, so that storing a texture in the slot that
// already holds it cannot free it in between. A null texture just empties the slot.
void Hold(CDX9Texture** slot, CDX9Texture* texture) {
    if (texture != nullptr) texture->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = texture;
}

// The list's texture of an id a pass lookup answered (-1: none).
CDX9Texture* ListTexture(const CPostEffectTextureList* list, std::uint32_t id) {
    return list != nullptr ? list->FindById(id) : nullptr;
}

// Gives the list's entry its old texture back and drops the reference ReplaceTexture handed over.
void GiveBack(CPostEffectTextureList* list, std::uint32_t id, CDX9Texture* old) {
    if (CDX9Texture* put = list->ReplaceTexture(id, old)) put->Release();
    if (old != nullptr) old->Release();
}

// Makes the target the only render target, cleared to 0, and enters 2D mode with additive blending of
// the word, no alpha test and no pixel program. 0: the target could not be pushed; 1: pushed, but 2D
// mode did not begin; 2: ready to draw.
int BeginAdditive2D(CDX9GraphicsDevice* device, CDX9Texture* target, std::uint32_t blendWord) {
    CDX9Surface* surface = target != nullptr ? target->GetSurfaces() : nullptr;
    // The push is tested last, so 0 means that nothing was pushed. After 1 or 2 the caller has to
    // pop the targets, and after 2 it has to end 2D mode before that.
    if (surface == nullptr || device->IsDeviceLost() || !device->IsInScene() ||
        !device->PushRenderTargets(&surface, 1, true)) {
        return 0;
    }
    device->ClearView(kClearAll, 0, 0.0f);
    if (!device->Begin2D()) return 1;
    device->SetAlphaBlendEnable(0, 1);
    device->SetBlendState(blendWord);
    device->SetAlphaTestEnable(0);
    device->SetPixelShader(nullptr);
    return 2;
}

}  // namespace

// Each level is derived from the bordered size of the one before. From 256 x 128 the inner sizes
// are 127 x 63, 63 x 31, 31 x 15 and 15 x 7, each stored with 2 added for the border. A side below
// 4 gives an inner size of 0 and ends the pyramid; the test for 2 keeps the unsigned subtraction
// from wrapping.
int ComputeGlarePyramidSizes(std::uint32_t width, std::uint32_t height, SGlareLevelSize out[kGlareLevelCount - 1]) {
    int count = 0;
    for (; count < kGlareLevelCount - 1; ++count) {
        // Halve after taking off the one-pixel border on each side.
        const std::uint32_t w = width >= 2 ? (width - 2) / 2 : 0;
        const std::uint32_t h = height >= 2 ? (height - 2) / 2 : 0;
        if (w == 0 || h == 0) break;
        out[count] = {w + 2, h + 2, w, h};
        width = w + 2;
        height = h + 2;
    }
    return count;
}

// The row is not checked: it must lie in 0 to 12.
const SLensFlareGhost& GetLensFlareGhost(int row) {
    return kGhosts[row];
}

// On a 1280 x 720 target a scale of 0.25 gives 480, 270, 800, 450, and -0.25 gives 800, 450, 480,
// 270. The scale of -6 reaches far past the target's edges.
SLensFlareRect ComputeLensFlareGhostRect(const SLensFlareGhost& ghost, float targetWidth, float targetHeight) {
    const float cx = targetWidth * 0.5f;
    const float cy = targetHeight * 0.5f;
    return {cx - ghost.scale * cx, cy - ghost.scale * cy, cx + ghost.scale * cx, cy + ghost.scale * cy};
}

CPostEffectFunctorMGF::~CPostEffectFunctorMGF() {
    ReleaseLevels();
}

// Leaves every slot null, so that no level counts as built; the ids stay as they are.
void CPostEffectFunctorMGF::ReleaseLevels() {
    for (auto& level : levels) {
        for (SGlareStep& step : level) {
            Hold(&step.input, nullptr);
            Hold(&step.output, nullptr);
        }
    }
    Hold(&composite.input, nullptr);
    Hold(&composite.output, nullptr);
}

bool CPostEffectFunctorMGF::PrepareResources(CPostEffect*, CPostEffectShader* pack,
                                             IPostEffectTextureCreator* creator, CDX9GraphicsDevice*) {
    ReleaseLevels();
    // Step 0 is the functor's own pass and steps 1 to 3 its sub-passes, the order in which Execute
    // draws them; subPass[0] is not used.
    const std::uint32_t passes[kGlareStepCount] = {passIndex, subPass[1], subPass[2], subPass[3]};
    for (std::int32_t k = 0; k < kGlareStepCount; ++k) {
        const auto inputId = static_cast<std::uint32_t>(pack->GetPassInputTexture(techniqueIndex, passes[k]));
        const auto outputId = static_cast<std::uint32_t>(pack->GetPassOutputTargetId(techniqueIndex, passes[k]));
        for (auto& level : levels) {
            level[k].inputId = inputId;
            level[k].outputId = outputId;
        }
        Hold(&levels[0][k].input, ListTexture(textureList, inputId));
        // The last step's output in the list is the composite target. Level 0 therefore gets a
        // texture of its own for that step below, or its blur would be drawn straight into the
        // composite.
        if (k < kGlareStepCount - 1) Hold(&levels[0][k].output, ListTexture(textureList, outputId));
    }
    composite.outputId = levels[0][kGlareStepCount - 1].outputId;
    Hold(&composite.output, ListTexture(textureList, composite.outputId));

    // The pyramid stops at the first texture that cannot be made; levels without their textures are not
    // drawn.
    const CDX9Texture* lastBlur = levels[0][2].output;
    // Still a success: with no level built, Execute only clears the composite target.
    if (lastBlur == nullptr) return true;
    // The new texture's reference goes straight into the slot, which ReleaseLevels has emptied, so
    // no Hold is needed.
    levels[0][3].output = CreatePostEffectPooledTexture(creator, lastBlur->GetRecord()->width,
                                                        lastBlur->GetRecord()->height, lastBlur);
    const CDX9Texture* down = levels[0][0].output;
    if (!IsLevelBuilt(0) || down == nullptr) return true;
    SGlareLevelSize sizes[kGlareLevelCount - 1];
    const int count = ComputeGlarePyramidSizes(down->GetRecord()->width, down->GetRecord()->height, sizes);
    for (int l = 1; l <= count; ++l) {
        SGlareStep* level = levels[l];
        const SGlareStep* previous = levels[l - 1];
        const auto width = static_cast<std::int32_t>(sizes[l - 1].width);
        const auto height = static_cast<std::int32_t>(sizes[l - 1].height);
        CDX9Texture* d = CreatePostEffectPooledTexture(creator, width, height, previous[0].input);
        CDX9Texture* e = CreatePostEffectPooledTexture(creator, width, height, d);
        CDX9Texture* d2 = CreatePostEffectPooledTexture(creator, width, height, d);
        CDX9Texture* f = CreatePostEffectPooledTexture(creator, static_cast<std::int32_t>(sizes[l - 1].innerWidth),
                                                       static_cast<std::int32_t>(sizes[l - 1].innerHeight), d);
        const bool complete = d != nullptr && e != nullptr && d2 != nullptr && f != nullptr;
        // The chain is previous down-sample to d, d to e, e to d2, d2 to f. The blur writes d2 and
        // not d, so d stays intact as the next level's input.
        if (complete) {
            Hold(&level[0].input, previous[0].output);
            Hold(&level[0].output, d);
            Hold(&level[1].input, d);
            Hold(&level[1].output, e);
            Hold(&level[2].input, e);
            Hold(&level[2].output, d2);
            Hold(&level[3].input, d2);
            Hold(&level[3].output, f);
        }
        // The slots hold references of their own by now, so the creation references are dropped.
        // For an incomplete level this frees what was made and leaves its slots null.
        for (CDX9Texture* made : {d, e, d2, f}) {
            if (made != nullptr) made->Release();
        }
        if (!complete) break;
    }
    return true;
}

bool CPostEffectFunctorMGF::DrawStep(const SGlareStep& step, CPostEffectParamContainer* container,
                                     CDX9GraphicsDevice* device, CPostEffectShader* pack) {
    if (textureList == nullptr) return CPostEffectFunctorDefault::Render(container, device, pack);
    // If both ids are equal, the second call returns step.input rather than the list's own
    // texture; undoing the output first puts step.input back, and undoing the input then restores
    // the original.
    CDX9Texture* oldInput = textureList->ReplaceTexture(step.inputId, step.input);
    CDX9Texture* oldOutput = textureList->ReplaceTexture(step.outputId, step.output);
    const bool drawn = CPostEffectFunctorDefault::Render(container, device, pack);
    // In reverse, so that an input and output of one id end as they began.
    GiveBack(textureList, step.outputId, oldOutput);
    GiveBack(textureList, step.inputId, oldInput);
    return drawn;
}

bool CPostEffectFunctorMGF::Execute(CPostEffectParamContainer* container, CDX9GraphicsDevice* device,
                                    CPostEffectShader* pack) {
    // Every level is down-sampled before the first blur. Level 0 works on the list's textures,
    // where a blur pass may share its target with the down-sampling pass, and level 1 must read
    // that texture before it is overwritten.
    for (std::int32_t l = 0; l < kGlareLevelCount; ++l) {
        if (IsLevelBuilt(l) && !DrawStep(levels[l][0], container, device, pack)) return false;
    }
    // The standard draw goes by passIndex, so it is switched for each blur step and put back
    // before a failure can return.
    const std::uint32_t ownPass = passIndex;
    for (std::int32_t l = 0; l < kGlareLevelCount; ++l) {
        for (std::int32_t k = 1; k < kGlareStepCount && IsLevelBuilt(l); ++k) {
            passIndex = subPass[k];
            const bool drawn = DrawStep(levels[l][k], container, device, pack);
            passIndex = ownPass;
            if (!drawn) return false;
        }
    }
    return DrawComposite(device);
}

bool CPostEffectFunctorMGF::DrawComposite(CDX9GraphicsDevice* device) {
    CDX9Texture* target = composite.output;
    const int ready = BeginAdditive2D(device, target, kCompositeBlend);
    if (ready == 0) return false;
    if (ready == 2) {
        const std::int32_t whole[4] = {0, 0, target->GetRecord()->width, target->GetRecord()->height};
        for (std::int32_t l = 0; l < kGlareLevelCount; ++l) {
            if (!IsLevelBuilt(l)) continue;
            // Each level is stretched over the whole target, and as the target starts at 0 the
            // result is the plain sum of the built levels.
            device->SetTexture(0, levels[l][kGlareStepCount - 1].output->GetRecord());
            device->DrawRect(whole, kWholeTexture, 0xFFFFFFFFu, 0.0f);
        }
        device->End2D();
    }
    // Also reached when 2D mode did not begin, as the targets were pushed by then.
    device->PopRenderTargets();
    return ready == 2;
}

bool CPostEffectFunctorRenderLensFlare::Execute(CPostEffectParamContainer*, CDX9GraphicsDevice* device,
                                                CPostEffectShader* pack) {
    CDX9Texture* source = ListTexture(textureList, textureId);
    CDX9Texture* target = pack != nullptr ? FindPostEffectPassOutput(this, pack) : nullptr;
    if (source == nullptr || target == nullptr) return false;
    S_SAMPLER_RECORD sampler = source->GetRecord()->sampler;
    // Only the low byte changes, for example 0x1211 to 0x1233. The sampler is stored on the source
    // texture itself and is not put back after the draw.
    sampler.addressWord = static_cast<std::uint16_t>((sampler.addressWord & ~0xFFu) | kBorderAddressing);
    source->SetSampler(sampler);
    const int ready = BeginAdditive2D(device, target, kLensFlareBlend);
    if (ready == 0) return false;
    if (ready == 2) {
        device->SetTexture(0, source->GetRecord());
        const float width = target->GetRecord()->width;
        const float height = target->GetRecord()->height;
        for (int row = 0; row < kLensFlareGhostCount; ++row) {
            const SLensFlareGhost& ghost = GetLensFlareGhost(row);
            const SLensFlareRect rect = ComputeLensFlareGhostRect(ghost, width, height);
            const float edges[4] = {rect.left, rect.top, rect.right, rect.bottom};
            device->DrawRectF(edges, kWholeTexture, ghost.colour, 0.0f);
        }
        device->End2D();
    }
    device->PopRenderTargets();
    return ready == 2;
}

void CPostEffectFunctorRenderLensFlare::SetArguments(const float* args) {
    // Arguments arrive as floats, so the texture id is cut back to an integer; only the first one
    // is read.
    textureId = static_cast<std::uint32_t>(TruncatePostEffectArgument(args[0]));
}

}  // namespace zuno
