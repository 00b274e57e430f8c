// The state with which display-list frames of effects are built and drawn: the device, the white texture
// that stands in for a missing one, the two effect vertex declarations and the fixed-function effect shader.
// One lives inside each effect system.
#pragma once

#include <cstdint>

#include "engine/effect/render/dx9_fixed_func_effect_shader.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_primitive.h"
#include "engine/effect/render/effect_vertex_writer.h"
#include "math/math_types.h"

namespace zuno {

class CDX9GraphicsDevice;
class CSceneContext;
class IEffectShader;
class CDX9Texture;
class CDX9VertexDeclaration;

struct S_EFFECT_DRAW_CONTEXT {
    // The initial state: nothing held, first-command and texture-frame blending on, the second switch off.
    void Init();
    // A device reference, the 1 x 1 white texture (every byte 255) and the two declarations; false when any
    // of them cannot be made (what was made stays held until ReleaseResources).
    bool CreateResources(CDX9GraphicsDevice* device);
    // Each declaration unbound from the device when current, then released; the device reference (under the
    // engine's global lock) and the white texture. Safe on a partly created context.
    void ReleaseResources();

    // Starts building into a frame: the frame's view basis, an empty vertex area of the given capacity and
    // no primitive under construction.
    void BindFrame(S_EFFECT_DISPLAY_FRAME* target, std::uint32_t capacity);
    // Builds one command with the handler of its opcode; false when it built nothing. Commands with an
    // opcode, row or blend mode out of range are refused and counted.
    bool BuildCommand(const S_EFFECT_DRAW_COMMAND& command, const S_EFFECT_TEXTURE_LIST* textureList);

    // For commands that build their own geometry: n vertices as one triangle strip (the caller may change the
    // type), written with PushVertex and closed with CloseRun. False when they do not fit (counted) or the
    // frame has no vertex area.
    bool ReserveRun(std::uint32_t n);
    // The same, keeping the stencil mode of the primitive under construction: for callbacks that pack
    // several primitives of their own (PackPrimitive) without closing a run. ReserveQuad reserves four.
    bool ReserveStrip(std::uint32_t n);
    bool ReserveQuad();
    // One vertex at the write cursor, its position through the draw matrix.
    void PushVertex(const S_EFFECT_VERTEX& vertex);
    void CloseRun();
    // Appends the primitive under construction to the frame; dropped and counted when the array is full.
    void PackPrimitive();

    // Packed vertices of the handlers: one quad per opcode 0 to 2, n for runs, two slots for a mesh instance.
    bool BuildBillboard(const S_EFFECT_DRAW_COMMAND& command);
    bool BuildRotatedBillboard(const S_EFFECT_DRAW_COMMAND& command);
    bool BuildOrientedQuad(const S_EFFECT_DRAW_COMMAND& command);
    bool BuildRun(const S_EFFECT_DRAW_COMMAND& command, std::uint32_t type, const S_MATRIX44* extra,
                  float alphaFactor);
    bool BuildMesh(const S_EFFECT_DRAW_COMMAND& command);
    bool BuildTransformed(const S_EFFECT_DRAW_COMMAND& command);

    // Draws a built frame (its vertices already in its stream) with the shader, or with the fixed-function
    // shader when it is null; every device state it changes is restored. False when nothing could be drawn.
    bool DrawFrame(S_EFFECT_DISPLAY_FRAME* target, IEffectShader* shader, CSceneContext* sceneContext,
                   const S_EFFECT_BLEND_TABLES* blendTables);
    // The primitives in order, telling the shader at every change of kind.
    void DrawPrimitives(S_EFFECT_DISPLAY_FRAME* target, IEffectShader* shader,
                        CDX9VertexDeclaration* declaration);

    S_EFFECT_VIEW_BASIS basis;
    CDX9GraphicsDevice* device;
    CDX9Texture* whiteTexture;
    CDX9VertexDeclaration* fixedFunctionDeclaration;
    CDX9VertexDeclaration* shaderDeclaration;
    const std::uint32_t* colourBlendTable;  // set only while a frame is drawn
    const std::uint32_t* alphaBlendTable;
    // The primitive under construction.
    std::uint8_t primitiveType;
    std::uint8_t blendMode;
    std::uint8_t stencilMode;
    std::uint16_t textureIndex;
    std::uint32_t vertexCount;
    std::uint32_t firstVertex;
    std::uint16_t kind;
    std::uint8_t alphaReference;
    const S_EFFECT_TEXTURE_LIST* textureList;

    S_EFFECT_DISPLAY_FRAME* frame;
    S_EFFECT_DISPLAY_FRAME* drawnFrame;  // set while DrawFrame runs
    std::uint32_t vertexCapacity;
    std::uint32_t verticesUsed;
    std::uint32_t refusedVertices;
    std::uint32_t refusedCommands;  // opcode, row or blend mode out of range
    S_MATRIX44 drawMatrix;          // for PushVertex, set by callback commands
    const S_EFFECT_TEXTURE_LIST* currentTextureList;
    const S_EFFECT_TEXTURE_LIST* firstTextureList;
    S_EFFECT_VERTEX* writeCursor;
    S_EFFECT_VERTEX* nextCursor;
    std::uint8_t firstCommand;
    std::uint8_t textureFrameBlending;  // copied from the display list
    std::uint8_t secondSwitch;          // copied from the display list, not read by the builders
    CDX9FixedFuncEffectShader fixedFunctionShader;
};

}  // namespace zuno
