/*
 * Walks a mesh's submesh list and issues its indexed draws, sending a material, material block or
 * index buffer again only when it differs from the one bound last. The four public entry points
 * share one loop: it checks a submesh's indices, lets the owner's hooks set up skinning, binds the
 * material state, commits the shader and then draws. The last-bound fields outlive a call, so
 * successive meshes benefit from them too. Bad table indices skip a submesh, while a missing morph
 * record drops the whole mesh.
 */
#include "engine/render/mesh_draw_context.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/render/shader.h"
#include "engine/scene/model_data.h"

namespace zuno {

namespace {

// The model file's material is the 200-byte texture description the shader keeps as its material block.

constexpr std::uint32_t kAlphaCompareGreaterEqual = 4;
// Subtracting one gives the 15-bit index mask, so code 0x8005 selects record 5 of the secondary
// set.
constexpr std::uint32_t kMorphSecondary = 0x8000;

// A null table counts as empty, so a bounds check of the form index >= count also covers the
// missing table.
template <class T>
std::uint32_t CountOf(const TModelTable<T>* table) {
    return table != nullptr ? table->count : 0;
}

// The material record of a submesh: the primary set's with flag bit 0, else the secondary set's.
const S_MESH_MATERIAL* MaterialOf(const S_SUBMESH& submesh, const S_MESH_SET& primary,
                                  const S_MESH_SET* secondary) {
    const S_MESH_SET* set = (submesh.flags & S_SUBMESH::kPrimaryMaterial) != 0 ? &primary : secondary;
    if (set == nullptr || set->materials == nullptr || submesh.materialRecordIndex >= set->materialCount) {
        return nullptr;
    }
    return &set->materials[submesh.materialRecordIndex];
}

// A submesh whose indexes all lie inside their tables; null otherwise. A model without bone palettes
// draws its submeshes unskinned, whatever palette they name.
const S_SUBMESH* CheckedSubmesh(const S_MESH_SET& set, std::uint32_t index) {
    // The model must not be null here; DrawMesh checks it before the loop.
    const CModelData* model = set.model;
    if (index >= CountOf(model->submeshes)) return nullptr;
    const S_SUBMESH* submesh = (*model->submeshes)[index];
    const std::uint32_t palettes = CountOf(model->palettes);
    if (submesh == nullptr || submesh->layoutIndex >= CountOf(model->vertexLayouts) ||
        submesh->indexBufferIndex >= CountOf(model->indexBuffers) ||
        submesh->materialIndex >= CountOf(model->materials) ||
        (palettes != 0 && submesh->paletteIndex >= palettes)) {
        return nullptr;
    }
    return submesh;
}

}  // namespace

CMeshDrawContext::~CMeshDrawContext() {
    if (boundIndices != nullptr) boundIndices->Release();
}

void CMeshDrawContext::DrawWithShader(CScene* scene, CShader* shader) { DrawMesh(scene, shader, false, false); }

void CMeshDrawContext::DrawWithShaderMorph(CScene* scene, CShader* shader) {
    DrawMesh(scene, shader, true, false);
}

void CMeshDrawContext::DrawWithShaderAlphaTest(CScene* scene, CShader* shader) {
    DrawMesh(scene, shader, false, true);
}

void CMeshDrawContext::DrawWithShaderMorphAlphaTest(CScene* scene, CShader* shader) {
    DrawMesh(scene, shader, true, true);
}

// Code 0xA713 has the top bit set and a low part of 10003, so it yields extended record 3 of the
// secondary set, at byte offset 348.
const void* CMeshDrawContext::FindMorph(std::uint32_t code) const {
    const S_MESH_SET* set = (code & kMorphSecondary) != 0 ? secondarySet : primarySet;
    if (set == nullptr) return nullptr;
    const std::uint32_t index = code & (kMorphSecondary - 1);
    if (index < kExtendedMorphBase) {
        if (set->morphs == nullptr || index >= set->morphCount) return nullptr;
        // The table pointer is in words, so the step is 15 words; the extended table below is
        // stepped in bytes. Widening to 64 bits first keeps the product from wrapping.
        return set->morphs + std::uint64_t{index} * S_MESH_SET::kMorphWords;
    }
    const std::uint32_t extended = index - kExtendedMorphBase;
    if (set->extendedMorphs == nullptr || extended >= set->extendedMorphCount) return nullptr;
    return set->extendedMorphs + std::uint64_t{extended} * S_MESH_SET::kExtendedMorphSize;
}

void CMeshDrawContext::DrawMesh(CScene* scene, CShader* shader, bool morph, bool alphaTest) {
    if (primarySet == nullptr || primarySet->model == nullptr || shader == nullptr) return;
    // With both counts zero the mesh is drawn without Prepare. Once either is set, a zero count
    // for the current pass kind means there is nothing to draw in this pass.
    if (instanceCounts[0] != 0 || instanceCounts[1] != 0) {
        if (instanceCounts[passKind & 1] == 0) return;
        Prepare(scene);
    }
    // The start offset is in bytes: a stride of 3 and a factor of 10 give 3 * 10 * 16 = 480. The
    // whole loop shares this one cursor and the skinning hooks advance it, so the order of the
    // submesh list matters.
    const std::uint8_t* cursor =
        boneMatrices != nullptr
            ? boneMatrices + std::uint64_t{matrixStride} * matrixStrideFactor * 16
            : nullptr;
    const void* morphRecord = nullptr;
    if (morph) {
        // Looked up once, since the code belongs to the whole list; without a record nothing is
        // drawn, not even the unmorphed mesh.
        morphRecord = FindMorph(morphCode);
        if (morphRecord == nullptr) return;
    }
    const CModelData& model = *primarySet->model;
    CDX9GraphicsDevice* device = shader->device;

    for (std::uint32_t i = 0; i < submeshCount; ++i) {
        const S_SUBMESH* submesh = CheckedSubmesh(*primarySet, submeshes[i]);
        if (submesh == nullptr) continue;
        const S_MESH_MATERIAL* material = MaterialOf(*submesh, *primarySet, secondarySet);
        if (material == nullptr) continue;

        if (morph) {
            SetupSkinningMorph(*submesh, shader, *primarySet, secondarySet, &cursor, morphRecord);
        } else {
            SetupSkinning(*submesh, shader, *primarySet, secondarySet, &cursor);
        }
        // The comparison is by address, so a record edited in place is not sent again. A change of
        // shader also forces the bind, because the material is handed to the shader itself.
        if (material != lastMaterial || shader != lastShader) {
            shader->BindMaterial(material->FeatureWord(), material->words);
            lastMaterial = material;
            if (alphaTest && passKind == 1 && device != nullptr) {
                device->SetAlphaTest(kAlphaCompareGreaterEqual, material->AlphaReference());
            }
        }
        const S_MATERIAL_BLOCK* block = &(*model.materials)[submesh->materialIndex];
        if (block != lastBlock || textureSet != lastTextureSet || textureOffset != lastTextureOffset) {
            shader->SetMaterialBlock(block, textureSet, textureOffset);
            lastBlock = block;
            lastTextureSet = textureSet;
            lastTextureOffset = textureOffset;
        }
        SetupObjectConstants(*submesh, shader, *primarySet);
        // Has to follow all the setters above and precede the draw, so that the draw sees this
        // submesh's state.
        shader->CommitChanges();
        // Without a device the shader state is still set and committed, but no draw is issued. A
        // false result is ignored and the loop goes on to the next submesh.
        if (device != nullptr) DrawSubmeshPrimitives(submesh, device, primarySet);
        lastShader = shader;
    }
}

bool CMeshDrawContext::DrawSubmeshPrimitives(const S_SUBMESH* submesh, CDX9GraphicsDevice* device,
                                             const S_MESH_SET* set) {
    // The checks are repeated here because this method is public and can be called without going
    // through DrawMesh.
    if (submesh == nullptr || device == nullptr || set == nullptr || set->model == nullptr) return false;
    const CModelData& model = *set->model;
    if (submesh->layoutIndex >= CountOf(model.vertexLayouts) ||
        submesh->indexBufferIndex >= CountOf(model.indexBuffers)) {
        return false;
    }
    const S_VERTEX_LAYOUT* layout = (*model.vertexLayouts)[submesh->layoutIndex];
    if (layout == nullptr) return false;
    const std::uint32_t bufferCount = CountOf(model.vertexBuffers);
    // Every stream's buffer index is checked before the first device call, so a failure leaves the
    // device and the cached index buffer untouched.
    for (std::uint32_t s = 0; s < layout->bufferCount; ++s) {
        if (layout->Buffers()[s] >= bufferCount) return false;
    }
    const S_INDEX_BUFFER& indices = (*model.indexBuffers)[submesh->indexBufferIndex];

    device->SetVertexDeclaration(layout->declaration);
    // The held reference keeps the cached buffer alive, so its address cannot be reused by a new
    // stream and match by mistake. The new stream gains its reference before the old one is
    // dropped.
    if (indices.stream != boundIndices) {
        if (indices.stream != nullptr) indices.stream->AddRef();
        if (boundIndices != nullptr) boundIndices->Release();
        boundIndices = indices.stream;
        device->SetIndices(indices.stream);
    }
    for (std::uint32_t s = 0; s < layout->bufferCount; ++s) {
        const S_VERTEX_BUFFER& buffer = (*model.vertexBuffers)[layout->Buffers()[s]];
        device->SetStreamSource(static_cast<std::int32_t>(s), buffer.stream, buffer.stride, buffer.offset);
    }
    const S_DRAW_RANGE* ranges = submesh->DrawRanges();
    for (std::uint32_t r = 0; r < submesh->drawRangeCount; ++r) {
        const S_DRAW_RANGE& range = ranges[r];
        // An instanced draw takes only the primitive type from the range; its vertex and index
        // bounds are not used.
        if (instanced) {
            device->DrawIndexedInstanced(range.primitiveType, instanceCounts[passKind & 1]);
        } else {
            // Range indices are relative to the buffer's base: first index 300 with base 1200
            // starts at 1500.
            device->DrawIndexed(range.primitiveType, range.firstVertex, range.vertexCount,
                                range.firstIndex + indices.baseIndex, range.indexCount);
        }
    }
    return true;
}

}  // namespace zuno
