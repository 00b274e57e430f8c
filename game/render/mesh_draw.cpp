#include "game/render/mesh_draw.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/render/character_material_setup.h"
#include "game/render/mesh_shader_binder.h"
#include "game/render/model_draw_pass.h"
#include "game/render/pooled_model_object.h"

namespace {

constexpr std::uint32_t kCullNone = 1;
constexpr std::uint32_t kLastCullMode = 3;
// Double-sided drawing of a draw item, for range flag 0 and 1.
constexpr std::uint16_t kDoubleSidedFlags[2] = {0x20, 0x40};
// The second-flags bit that keeps a rim-flagged material on its own technique row.
constexpr std::uint8_t kSecondKeepsTechnique = 0x2;

// The material of an entry: that of its first submesh in the drawn part's model; null when the part or
// its model has none.
const zuno::S_MATERIAL_BLOCK* EntryMaterial(const SMeshRangeEntry& entry) {
    const CPooledModelObject* part = entry.item->modelObject;
    const zuno::CModelData* model = part != nullptr ? part->record.modelData : nullptr;
    if (model == nullptr || model->materials == nullptr || model->submeshes == nullptr ||
        entry.subDraw->submeshCount == 0)
        return nullptr;
    const std::uint32_t submesh = entry.subDraw->Submeshes()[0];
    if (submesh >= model->submeshes->count) return nullptr;
    const std::uint32_t material = (*model->submeshes)[submesh]->materialIndex;
    return material < model->materials->count ? &(*model->materials)[material] : nullptr;
}

// The scene's shader slot for an entry: the slot offset plus the pass selector times the item's variant
// offset and the sub-draw's base variant; -1 outside the table. In the normal pass a character material
// with technique flags takes the technique row of the status look it asks for instead.
std::int32_t ShaderIndex(const zuno::CScene& scene, const SMeshRangeEntry& entry) {
    std::int64_t index = std::int64_t{scene.slotOffset} +
                         std::int64_t{scene.pass} * (std::int64_t{entry.item->drawWord} + entry.subDraw->shaderSlot);
    const zuno::S_MATERIAL_BLOCK* material = scene.pass == 1 ? EntryMaterial(entry) : nullptr;
    if (material != nullptr && material->techniqueFlags != 0) {
        std::int32_t row = entry.subDraw->shaderSlot;
        const bool keepsOwn = (material->techniqueFlags & CCharacterMaterialSetup::kStatusRim) != 0 &&
                              (material->secondFlags & kSecondKeepsTechnique) != 0;
        if (!keepsOwn && row >= 0 && row < CCharacterMaterialSetup::kTechniqueCount)
            row = CCharacterMaterialSetup::RemapTechnique(material->techniqueFlags, row);
        index = std::int64_t{scene.slotOffset} + row;
    }
    return index >= 0 && index <= zuno::CScene::kOverrideSlot ? static_cast<std::int32_t>(index) : -1;
}

zuno::CShader* ShaderAt(const zuno::CScene& scene, std::int32_t index) {
    return index >= 0 ? scene.shaderSlots[index] : nullptr;
}

void DrawEntry(zuno::CScene* scene, const SMeshRangeEntry& entry, CMeshShaderBinder* context) {
    context->subDraw = entry.subDraw;
    context->previousItem = context->item;
    context->item = entry.item;
    switch (entry.subDraw->kind) {
        case kMeshKindPlain:
        case kMeshKindPlainSecond:
            context->DrawSubMeshes(scene);
            break;
        case kMeshKindMatrixList:
            context->DrawSubMeshesWithSecondSet(scene);
            break;
        default:
            break;
    }
}

}  // namespace

void SetMeshEntryState(zuno::CScene* scene, const SMeshRangeEntry& entry, const CMeshShaderBinder& context,
                       std::uint32_t defaultCullMode) {
    zuno::CDX9GraphicsDevice* device = scene->device;
    std::uint32_t cullMode = defaultCullMode;
    if ((entry.item->drawFlags & kDoubleSidedFlags[context.rangeFlag & 1]) != 0) {
        cullMode = kCullNone;
    } else if (entry.subDraw->a >= kCullNone && entry.subDraw->a <= kLastCullMode) {
        // The sub-draw's own cull mode; 0 (or a value the device does not know) keeps the default.
        cullMode = entry.subDraw->a;
    }
    if (device->GetCullMode() != cullMode) device->SetCullMode(cullMode);
    scene->cullMode = cullMode;
}

void DrawMeshRange(zuno::CScene* scene, std::uint32_t count, const SMeshRangeEntry* entries,
                   CMeshShaderBinder* context) {
    if (scene == nullptr || scene->device == nullptr || entries == nullptr) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    const std::uint32_t defaultCullMode = device->GetCullMode();
    std::uint32_t i = 0;
    while (i < count) {
        if (entries[i].item == nullptr || entries[i].subDraw == nullptr) {
            ++i;
            continue;
        }
        // The run: this entry and the following ones of the same shader (entries without an item inside).
        const std::int32_t index = ShaderIndex(*scene, entries[i]);
        std::uint32_t end = i + 1;
        while (end < count && (entries[end].item == nullptr || entries[end].subDraw == nullptr ||
                               ShaderIndex(*scene, entries[end]) == index)) {
            ++end;
        }
        context->ForgetShaderState();
        zuno::CShader* shader = ShaderAt(*scene, index);
        bool begun = true;
        if (shader != scene->currentShader) {
            if (scene->currentShader != nullptr) scene->currentShader->End();
            begun = shader != nullptr && shader->Begin();
            scene->currentShader = shader;
        }
        if (shader == nullptr || !begun) {
            i = end;
            continue;
        }
        const auto drawRun = [&]() {
            for (std::uint32_t k = i; k < end; ++k) {
                if (entries[k].item == nullptr || entries[k].subDraw == nullptr) continue;
                SetMeshEntryState(scene, entries[k], *context, defaultCullMode);
                DrawEntry(scene, entries[k], context);
            }
        };
        const std::int32_t passes = shader->GetPassCount();
        if (shader->perObjectPasses) {
            for (std::uint32_t k = i; k < end; ++k) {
                if (entries[k].item == nullptr || entries[k].subDraw == nullptr) continue;
                SetMeshEntryState(scene, entries[k], *context, defaultCullMode);
                for (std::int32_t p = 0; p < passes; ++p) {
                    if (!shader->BeginPass(p)) break;
                    context->item = nullptr;
                    DrawEntry(scene, entries[k], context);
                    shader->EndPass();
                }
            }
        } else if (passes > 0 && shader->BeginPass(0)) {
            context->item = nullptr;
            drawRun();
            shader->EndPass();
            for (std::int32_t p = 1; p < passes; ++p) {
                if (!shader->BeginPass(p)) break;
                context->item = nullptr;
                drawRun();
                shader->EndPass();
            }
        }
        shader->EndPasses();
        i = end;
    }
    if (device->GetCullMode() != defaultCullMode) device->SetCullMode(defaultCullMode);
    scene->cullMode = defaultCullMode;
}
