// Drawing a built effect frame: the states around it, the walk over its primitives by kind, and the draw
// procedures the shaders choose from.
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/effect/effect_mesh_container.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/effect/render/zuno_effect_shader.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

// Engine compare and stencil-operation indices.
constexpr std::uint32_t kCompareNever = 0;
constexpr std::uint32_t kCompareEqual = 2;
constexpr std::uint32_t kCompareNotEqual = 5;
constexpr std::uint32_t kCompareGreaterEqual = 6;
constexpr std::uint32_t kStencilKeep = 0;
constexpr std::uint32_t kStencilZero = 1;
constexpr std::uint32_t kStencilReplace = 2;
// Kinds from 44 up are instanced meshes. DrawPrimitives changes the stream setup whenever the walk
// crosses this boundary.
constexpr std::uint32_t kFirstMeshKind = 44;
constexpr std::uint32_t kEffectVertexStride = sizeof(S_EFFECT_VERTEX);

// Entry index of a texture list, or the white texture when the list does not have it.
const S_TEXTURE_RECORD* TextureAt(const S_EFFECT_DRAW_CONTEXT* context, const S_EFFECT_TEXTURE_LIST* list,
                                  std::uint32_t index) {
    // A null list, an index past the end and an empty entry all fall through to white: with a
    // count of 3, index 3 already does.
    if (list != nullptr && index < list->count && list->textures[index] != nullptr)
        return list->textures[index];
    return context->whiteTexture != nullptr ? context->whiteTexture->GetRecord() : nullptr;
}

const S_TEXTURE_RECORD* PrimitiveTexture(const S_EFFECT_DRAW_CONTEXT* context,
                                         const S_EFFECT_PRIMITIVE& primitive, std::uint32_t k) {
    // k counts on from the primitive's own texture index, so the textures of one primitive are
    // neighbours in its list.
    return TextureAt(context, primitive.textureList, EffectPrimitiveTexture(primitive) + k);
}

void BindMoreTextures(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                      const S_EFFECT_TEXTURE_LIST* list, std::uint32_t index, int textures) {
    // The count includes the first texture, which the caller has bound. With index 5 and a count
    // of 3, entry 6 goes to the second texture stage and entry 7 to the stage after the first free
    // one; entries the list lacks become white.
    if (textures > 1)
        context->device->SetTexture(shader->secondTextureStage, TextureAt(context, list, index + 1));
    if (textures > 2)
        context->device->SetTexture(shader->firstFreeStage + 1, TextureAt(context, list, index + 2));
}

void DrawWithTextures(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                      const S_EFFECT_PRIMITIVE& primitive, const std::uint32_t* table, int textures) {
    CDX9GraphicsDevice* device = context->device;
    device->SetTexture(shader->textureStage, PrimitiveTexture(context, primitive, 0));
    BindMoreTextures(shader, context, primitive.textureList, EffectPrimitiveTexture(primitive), textures);
    // The remainder keeps the index at 0 to 5 whatever the primitive holds; mode 7 would read
    // entry 1. The table itself must not be null here, unlike in DrawMesh.
    device->SetBlendState(table[EffectPrimitiveBlend(primitive) % 6]);
    device->SetAlphaTest(kCompareGreaterEqual, primitive.alphaReference);
    // With a reference of 0 every alpha would pass, so the test is switched off.
    device->SetAlphaTestEnable(primitive.alphaReference != 0 ? 1 : 0);
    device->DrawPrimitives(EffectPrimitiveType(primitive), primitive.word1,
                           EffectPrimitiveVertexCount(primitive));
}

// Instanced mesh parts: the part's geometry on stream 0, the instance records on stream 1.
void DrawMesh(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context, const S_EFFECT_PRIMITIVE& primitive,
              const std::uint32_t* table, int textures, bool screen) {
    CDX9GraphicsDevice* device = context->device;
    const S_EFFECT_MESH_PART* part = primitive.meshPart;
    // The instance records are read from the drawn frame's stream, so a mesh can be drawn only
    // while DrawFrame runs.
    if (part == nullptr || part->geometry == nullptr || context->drawnFrame == nullptr) return;
    // For meshes word1 is not a first vertex: its two low bits choose the culling and the next
    // twelve hold the texture index. A word of 0x16 means texture 5 with culling case 2.
    const std::uint32_t textureIndex = (primitive.word1 >> 2) & 0xFFFu;
    device->SetTexture(shader->textureStage, TextureAt(context, primitive.textureList, textureIndex));
    BindMoreTextures(shader, context, primitive.textureList, textureIndex, textures);

    // The top bit of word0 says whether this mesh writes depth.
    device->SetDepthWriteEnable(static_cast<std::uint8_t>(primitive.word0 >> 31));
    const bool alphaTest = primitive.alphaReference != 0 && !screen;
    device->SetAlphaTestEnable(alphaTest ? 1 : 0);
    device->SetAlphaTest(kCompareGreaterEqual, alphaTest ? primitive.alphaReference : 0);
    const S_EFFECT_MESH_GEOMETRY* geometry = part->geometry;
    // Neighbouring primitives often share a geometry, so its bindings are made only when it
    // changes. The remembered pointer holds only as long as the declaration, the indices and
    // stream 0 stay as they were set here.
    if (geometry != shader->lastMeshGeometry) {
        device->SetVertexDeclaration(geometry->declaration);
        device->SetIndices(geometry->indexStream);
        device->SetStreamSource(0, geometry->vertexStream, geometry->stride, geometry->vertexOffset);
        shader->lastMeshGeometry = geometry;
    }
    // Bits 28 to 30 of word0 hold the blend mode. A null table leaves the blend state that is
    // already on the device.
    if (table != nullptr) device->SetBlendState(table[((primitive.word0 >> 28) & 7u) % 6]);

    const auto drawPart = [&] {
        // The low 22 bits of word2 count 32-byte units, and an instance record takes two of them,
        // hence the stride of 64. A value of 10 starts at byte 320. The stream is rebound for each
        // draw because the offset is what selects the instance.
        device->SetStreamSource(1, context->drawnFrame->stream, 64, (primitive.word2 & 0x3FFFFFu) * 32u);
        device->DrawIndexed(part->primitiveType, part->lowestVertex, part->vertexCount,
                            part->firstIndex + geometry->indexBase, part->indexCount);
    };
    switch (primitive.word1 & 3u) {
        case 2:
            // Both faces, back ones first.
            device->SetCullMode(d3d9::D3DCULL_CCW);
            drawPart();
            device->SetCullMode(d3d9::D3DCULL_CW);
            drawPart();
            return;
        case 1:
            device->SetCullMode(d3d9::D3DCULL_CW);
            break;
        // Cases 0 and 3 both draw without culling. Every case sets the mode, so nothing is
        // inherited from the mesh before.
        default:
            device->SetCullMode(d3d9::D3DCULL_NONE);
            break;
    }
    drawPart();
}

// Texture, blend word and alpha test of a quad, strip or line primitive.
void PrepareEffectPrimitive(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                            const S_EFFECT_PRIMITIVE& primitive) {
    CDX9GraphicsDevice* device = context->device;
    device->SetTexture(shader->textureStage, PrimitiveTexture(context, primitive, 0));
    // Reads the straight table, which is set only while DrawFrame runs.
    device->SetBlendState(context->colourBlendTable[EffectPrimitiveBlend(primitive) % 6]);
    device->SetAlphaTest(kCompareGreaterEqual, primitive.alphaReference);
    device->SetAlphaTestEnable(primitive.alphaReference != 0 ? 1 : 0);
}

// The range comes from the caller and not from the primitive, so the stencil fill can draw a strip
// piece by piece.
void Draw(CDX9GraphicsDevice* device, const S_EFFECT_PRIMITIVE& primitive, std::uint32_t first,
          std::uint32_t count) {
    device->DrawPrimitives(EffectPrimitiveType(primitive), first, count);
}

void BindInstancing(CDX9GraphicsDevice* device, S_EFFECT_DISPLAY_FRAME* frame) {
    // The stride and offset given here only put the stream in place; DrawMesh binds it again with
    // the instance's own.
    device->SetStreamSource(1, frame->stream, kEffectVertexStride, 0);
    // Stream 1 advances once per instance, and stream 0 repeats its indexed geometry for one
    // instance per draw call.
    device->SetStreamSourceFrequency(1, d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    device->SetStreamSourceFrequency(0, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | 1u);
}

// Without this, later draws that are not instanced would still run with the instancing
// frequencies.
void ResetFrequencies(CDX9GraphicsDevice* device) {
    device->SetStreamSourceFrequency(0, 1);
    device->SetStreamSourceFrequency(1, 1);
}

struct SavedStream {
    CDX9VertexStream* stream;  // one reference held
    std::uint32_t stride;
    std::uint32_t offset;
};

// Takes a reference of its own, because binding another stream may drop the one that keeps this
// stream alive. Each save needs exactly one RestoreStream to give it back.
SavedStream SaveStream(CDX9GraphicsDevice* device, std::int32_t index) {
    SavedStream saved{device->GetStreamSource(index), device->GetStreamStride(index),
                      device->GetStreamOffset(index)};
    if (saved.stream != nullptr) saved.stream->AddRef();
    return saved;
}

void RestoreStream(CDX9GraphicsDevice* device, std::int32_t index, const SavedStream& saved) {
    // Bound first and released after, so the stream cannot die in between. A slot that was empty
    // is set back to null.
    device->SetStreamSource(index, saved.stream, saved.stride, saved.offset);
    if (saved.stream != nullptr) saved.stream->Release();
}

// A kind the shader cannot draw leaves its primitives to a procedure that skips them.
void BeginKind(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context, std::uint32_t kind) {
    // Either failure installs DrawNothing, so DrawPrimitives can call the procedure without
    // testing it. EndPrimitive is still called for such a kind.
    if (!shader->BeginPrimitive(context, kind) || shader->drawProcedure == nullptr) {
        shader->drawProcedure = &DrawNothing;
    }
}

}  // namespace

void DrawNothing(IEffectShader*, S_EFFECT_DRAW_CONTEXT*, const S_EFFECT_PRIMITIVE&) {}

void DrawEffectPrimitive(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                         const S_EFFECT_PRIMITIVE& primitive) {
    // The state must be on the device before the draw; the whole vertex range then goes out in one
    // call.
    PrepareEffectPrimitive(shader, context, primitive);
    Draw(context->device, primitive, primitive.word1, EffectPrimitiveVertexCount(primitive));
}

void DrawEffectPrimitive2Tex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                             const S_EFFECT_PRIMITIVE& primitive) {
    DrawWithTextures(shader, context, primitive, context->colourBlendTable, 2);
}

void DrawEffectPrimitive2TexPremultiplied(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                          const S_EFFECT_PRIMITIVE& primitive) {
    // The same path as the straight version; only the blend table differs.
    DrawWithTextures(shader, context, primitive, context->alphaBlendTable, 2);
}

void DrawEffectPrimitive3Tex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                             const S_EFFECT_PRIMITIVE& primitive) {
    DrawWithTextures(shader, context, primitive, context->colourBlendTable, 3);
}

void DrawEffectPrimitiveSingleTex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                  const S_EFFECT_PRIMITIVE& primitive) {
    // Only the texture is set: the blend state and alpha test stay as the device has them, and the
    // primitive's own blend mode and alpha reference are not used.
    context->device->SetTexture(shader->textureStage, PrimitiveTexture(context, primitive, 0));
    Draw(context->device, primitive, primitive.word1, EffectPrimitiveVertexCount(primitive));
}

void DrawEffectPrimitiveTwoPass(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                const S_EFFECT_PRIMITIVE& primitive) {
    // Chosen only by the engine effect shader and the shaders derived from it.
    auto* effect = static_cast<CZUNOEffectShaderBase*>(shader);
    constexpr std::int32_t kPasses[2] = {23, 24};
    // Blended by alpha, then added by alpha.
    constexpr std::uint32_t kBlendWords[2] = {0x554400, 0x114400};
    for (int i = 0; i < 2; ++i) {
        // A pass must already be open on entry, since each round closes the current one first.
        // After the second round pass 24 is left open for the shader to end.
        effect->EndPass();
        // When a pass cannot begin, the remaining ones are dropped too.
        if (!effect->BeginPass(kPasses[i])) return;
        effect->CommitChanges();
        // Texture and blend word are set after the pass has begun, so states applied by the pass
        // cannot replace them. The primitive's own blend mode is not used.
        context->device->SetTexture(shader->textureStage, PrimitiveTexture(context, primitive, 0));
        context->device->SetBlendState(kBlendWords[i]);
        Draw(context->device, primitive, primitive.word1, EffectPrimitiveVertexCount(primitive));
    }
}

void DrawEffectMesh(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                    const S_EFFECT_PRIMITIVE& primitive) {
    DrawMesh(shader, context, primitive, context->colourBlendTable, 1, false);
}

void DrawEffectMeshPremultiplied(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                 const S_EFFECT_PRIMITIVE& primitive) {
    DrawMesh(shader, context, primitive, context->alphaBlendTable, 1, false);
}

void DrawEffectMesh2TexPremultiplied(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                     const S_EFFECT_PRIMITIVE& primitive) {
    DrawMesh(shader, context, primitive, context->alphaBlendTable, 2, false);
}

void DrawEffectMeshScreen(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                          const S_EFFECT_PRIMITIVE& primitive) {
    // No blend table, so the device's current blend state stays in force, and the last argument
    // turns the alpha test off whatever the primitive's reference.
    DrawMesh(shader, context, primitive, nullptr, 1, true);
}

void DrawEffectMesh3Tex(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                        const S_EFFECT_PRIMITIVE& primitive) {
    DrawMesh(shader, context, primitive, context->colourBlendTable, 3, false);
}

void DrawEffectPrimitiveStencil(IEffectShader* shader, S_EFFECT_DRAW_CONTEXT* context,
                                const S_EFFECT_PRIMITIVE& primitive) {
    PrepareEffectPrimitive(shader, context, primitive);
    // The returned reference is stored for the next primitive. Losing it would let two overlapping
    // primitives share a mark, and the second would be missing where the first had drawn.
    shader->stencilReference =
        DrawPrimitiveWithStencil(primitive, context, shader->stencilReference, shader->stencilMask);
}

std::uint32_t DrawPrimitiveWithStencil(const S_EFFECT_PRIMITIVE& primitive, S_EFFECT_DRAW_CONTEXT* context,
                                       std::uint32_t reference, std::uint32_t mask) {
    CDX9GraphicsDevice* device = context->device;
    const std::uint32_t first = primitive.word1;
    const std::uint32_t count = EffectPrimitiveVertexCount(primitive);
    switch (EffectPrimitiveStencil(primitive)) {
        case 0:
            // The stencil is switched off explicitly, because the primitive before may have left
            // it on.
            device->SetStencilEnable(0);
            Draw(device, primitive, first, count);
            return reference;
        case 1:
            // Each pixel once: the reference marks what this primitive drew; the next one takes another.
            device->SetStencilEnable(1);
            // A pixel passes only while it does not yet hold the reference, and passing writes it,
            // so overlapping triangles of one primitive blend once.
            device->SetStencilFunc(kCompareNotEqual, reference, mask);
            device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilReplace);
            Draw(device, primitive, first, count);
            // Steps to the next value within the mask's bits and skips 0 on wrapping. With a mask
            // of 0xF0, 0x10 becomes 0x20, and 0xF0 goes back to 0x10.
            return ((reference == mask ? 0 : reference) - mask) & mask;
        default: {
            // Even-odd fill, segment by segment: mark the covered pixels, then draw where marked and clear.
            device->SetStencilEnable(1);
            // The same comparison serves both draws of a segment; only the operations and the
            // depth test change.
            device->SetStencilFunc(kCompareEqual, reference, mask);
            const std::uint32_t depthFunc = device->GetDepthFunc();
            // Segments share an edge, so the start moves by two while four vertices are drawn. Six
            // vertices from 100 give the quads 100 to 103 and 102 to 105.
            for (std::uint32_t i = first; i + 2 < first + count; i += 2) {
                // With depth never passing, this draw writes no colour and only toggles the
                // stencil: a pixel without the reference fails the stencil test and receives it,
                // and one that has it fails on depth and goes to 0. A pixel covered twice
                // therefore ends unmarked.
                device->SetDepthFunc(kCompareNever);
                device->SetStencilOps(kStencilReplace, kStencilZero, kStencilZero);
                Draw(device, primitive, i, 4);
                device->SetDepthFunc(depthFunc);
                // Every outcome writes 0, so a marked pixel is drawn at most once and no mark is
                // left for the next segment.
                device->SetStencilOps(kStencilZero, kStencilZero, kStencilZero);
                Draw(device, primitive, i, 4);
            }
            // The marks are cleared again, so the same reference can serve the next primitive.
            return reference;
        }
    }
}

bool S_EFFECT_DRAW_CONTEXT::DrawFrame(S_EFFECT_DISPLAY_FRAME* target, IEffectShader* shader,
                                      CSceneContext* sceneContext, const S_EFFECT_BLEND_TABLES* blendTables) {
    // Checked before any state is read or changed, so this early return has nothing to restore.
    // The blend tables are not tested and must be given.
    if (device == nullptr || target == nullptr || target->stream == nullptr) return false;
    const std::uint32_t alphaFunc = device->GetAlphaFunc();
    const std::uint32_t alphaReference = device->GetAlphaReference();
    const std::uint8_t alphaBlend = device->GetAlphaBlendEnable(0);
    const std::uint8_t alphaTest = device->GetAlphaTestEnable();
    const std::uint8_t depthWrite = device->GetDepthWriteEnable();
    const std::uint32_t blendWord = device->GetBlendState();
    const std::uint32_t cullMode = device->GetCullMode();
    const std::uint32_t depthFunc = device->GetDepthFunc();
    const std::uint8_t stencilEnable = device->GetStencilEnable();
    const std::uint32_t stencilFunc = device->GetStencilFunc();
    const std::uint32_t stencilReference = device->GetStencilReference();
    const std::uint32_t stencilMask = device->GetStencilMask();
    const std::uint32_t stencilFail = device->GetStencilFail();
    const std::uint32_t stencilDepthFail = device->GetStencilDepthFail();
    const std::uint32_t stencilPass = device->GetStencilPass();
    // Held while the frame is drawn: the rebinding below would otherwise drop the last reference.
    CDX9VertexDeclaration* savedDeclaration = device->GetVertexDeclaration();
    if (savedDeclaration != nullptr) savedDeclaration->AddRef();
    SavedStream savedStreams[2];
    // Two streams are saved because meshes use both: geometry on 0 and instances on 1.
    for (std::int32_t i = 0; i < 2; ++i) savedStreams[i] = SaveStream(device, i);

    // The declaration has to match the shader that reads the vertices, so the two are replaced
    // together. It is also handed to DrawPrimitives, which binds it again after meshes.
    CDX9VertexDeclaration* declaration = shaderDeclaration;
    if (shader == nullptr) {
        declaration = fixedFunctionDeclaration;
        shader = &fixedFunctionShader;
    }
    device->SetVertexDeclaration(declaration);
    device->SetCullMode(d3d9::D3DCULL_NONE);
    device->SetStreamSource(0, target->stream, kEffectVertexStride, 0);
    // The frame and the tables must be in place before the walk, since the draw procedures read
    // them from the context.
    drawnFrame = target;
    colourBlendTable = blendTables->straight;
    alphaBlendTable = blendTables->premultiplied;

    // With the frame's switch off, the shader is given a mask of 0.
    const std::uint32_t mask = target->stencilSwitch != 0 ? target->stencilMask : 0;
    const bool began = shader->BeginDraw(this, &target->camera, &target->fog, sceneContext, 0, mask);
    // EndDraw pairs only with a successful BeginDraw, while the restoring below runs either way
    // because the states above have already changed.
    if (began) {
        DrawPrimitives(target, shader, declaration);
        shader->EndDraw(this);
    }

    // The tables belong to the caller, so the context does not keep pointers to them past this
    // call.
    colourBlendTable = nullptr;
    alphaBlendTable = nullptr;
    drawnFrame = nullptr;
    device->SetDepthWriteEnable(depthWrite);
    device->SetAlphaBlendEnable(0, alphaBlend);
    device->SetAlphaTestEnable(alphaTest);
    device->SetAlphaTest(alphaFunc, alphaReference);
    device->SetBlendState(blendWord);
    device->SetCullMode(cullMode);
    device->SetDepthFunc(depthFunc);
    device->SetStencilEnable(stencilEnable);
    device->SetStencilFunc(stencilFunc, stencilReference, stencilMask);
    device->SetStencilOps(stencilFail, stencilDepthFail, stencilPass);
    // Bound again before the saved reference is released, in the same order as the streams below.
    device->SetVertexDeclaration(savedDeclaration);
    if (savedDeclaration != nullptr) savedDeclaration->Release();
    for (std::int32_t i = 0; i < 2; ++i) RestoreStream(device, i, savedStreams[i]);
    // Tells whether the shader began, not whether anything was drawn: a frame without primitives
    // still gives true.
    return began;
}

void S_EFFECT_DRAW_CONTEXT::DrawPrimitives(S_EFFECT_DISPLAY_FRAME* target, IEffectShader* shader,
                                           CDX9VertexDeclaration* declaration) {
    const std::uint32_t count = target->primitiveCount;
    // An empty frame leaves before the first primitive is read.
    if (count == 0) return;
    const S_EFFECT_PRIMITIVE* primitives = target->primitives;
    // The first primitive is handled outside the loop, because there is no earlier kind to end.
    std::uint32_t kind = primitives[0].kind;
    if (kind >= kFirstMeshKind) BindInstancing(device, target);
    BeginKind(shader, this, kind);
    shader->drawProcedure(shader, this, primitives[0]);
    for (std::uint32_t i = 1; i < count; ++i) {
        const S_EFFECT_PRIMITIVE& primitive = primitives[i];
        // Shader setup is done once per run of equal kinds. For kinds 3, 3, 44, 45, 3 instancing
        // is bound at 44, kept at 45 and removed at the last 3, while the shader begins four
        // times.
        if (primitive.kind != kind) {
            shader->EndPrimitive(this);
            const bool wasMesh = kind >= kFirstMeshKind;
            const bool isMesh = primitive.kind >= kFirstMeshKind;
            if (wasMesh && !isMesh) {
                // The mesh procedures rebound stream 0, the declaration, culling and depth writes.
                ResetFrequencies(device);
                device->SetStreamSource(0, target->stream, kEffectVertexStride, 0);
                device->SetVertexDeclaration(declaration);
                device->SetCullMode(d3d9::D3DCULL_NONE);
                // Each mesh sets depth writes from its own bit, so the last one may have left them
                // on for the quads that follow.
                device->SetDepthWriteEnable(0);
            } else if (!wasMesh && isMesh) {
                BindInstancing(device, target);
            }
            kind = primitive.kind;
            BeginKind(shader, this, kind);
        }
        shader->drawProcedure(shader, this, primitive);
    }
    shader->EndPrimitive(this);
    // DrawFrame restores the streams but not their frequencies, so a frame ending in meshes has to
    // reset them here.
    if (kind >= kFirstMeshKind) ResetFrequencies(device);
}

}  // namespace zuno
