/*
 * Draws a full-screen quad with the sky program and feeds it constants derived from the view
 * camera. InitializeParameters makes the vertex declaration and the quad, binds the ray matrix and
 * sets the constants that stay fixed. Draw then refreshes the ray matrix, the depth value and the
 * shell term before running the passes; without a camera it draws with the values already in the
 * table. Set-up and Destroy share ReleaseResources, so a repeated set-up drops the earlier objects
 * first.
 */
#include "game/stage/stage_sky_shader.h"

#include <cstddef>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "platform/d3d9/d3dx9_math.h"

namespace {

// The names the sky programs of the archives declare.
constexpr zuno::S_SHADER_PARAMETER_DESC kParameters[] = {
    {"mSkyRay", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamMatrix, 0},
    {"vSkyZero", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamFloat4, 0},
    {"vSkyDepth", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamFloat4, 0},
    {"vSkyShell", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamFloat4, 0},
    {"vSkyScale", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamFloat4, 0},
    {"vSkyOffset", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamFloat4, 0},
    {"vSkyFade", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamFloat2, 0},
};
// The entries of kParameters must stay in EParameter order, because the setters address parameters
// by index.
const zuno::S_SHADER_PARAMETER_DESC_NODE kDescription = {nullptr, 0, CStageSkyShader::kParameterCount,
                                                         kParameters};

// Stream 0, offset 0, two floats, position.
constexpr zuno::S_DX9_VERTEX_ELEMENT kQuadElements[] = {{0, 0, 1, 0, 0, 0}};
// Clip-space corners in strip order: top left, bottom left, top right, bottom right.
constexpr float kQuadVertices[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
constexpr std::uint32_t kTriangleStrip = 4;
constexpr std::uint32_t kQuadVertexCount = 4;  // two triangles

d3d9::D3DXMATRIX* AsD3D(zuno::S_MATRIX44* m) {
    return reinterpret_cast<d3d9::D3DXMATRIX*>(m);
}
const d3d9::D3DXMATRIX* AsD3D(const zuno::S_MATRIX44* m) {
    return reinterpret_cast<const d3d9::D3DXMATRIX*>(m);
}

}  // namespace

const zuno::S_SHADER_PARAMETER_DESC_NODE* CStageSkyShader::GetParameterDescription() {
    return &kDescription;
}

// The third term is (r + a)^2 - r^2, the gap between the squared distances of shell top and camera
// from the planet's centre. It is expanded because r^2 is about 4e13, where neighbouring floats
// lie millions apart, so subtracting the squares would lose the result. For a camera at 100 with
// the default radii, r = 6378100, a = 9900 and the term is about 1.26384e11.
zuno::S_VECTOR4 CStageSkyShader::ShellTerm(float radius, float height, float cameraHeight) {
    const float r = radius + cameraHeight;
    const float a = height - cameraHeight;
    return {-r, r * r, 2.0f * a * r + a * a, 0.0f};
}

void CStageSkyShader::BuildRayMatrix(const zuno::S_CAMERA& camera, zuno::S_MATRIX44* out) {
    zuno::S_MATRIX44 inverseProjection{};
    d3d9::D3DXMatrixInverse(AsD3D(&inverseProjection), nullptr, AsD3D(&camera.projection));
    zuno::S_MATRIX44 view = camera.view;
    // Only the translation row of the local copy changes; the rotation part stays as the camera
    // has it.
    view.m[3][0] = -camera.eye.x;
    view.m[3][1] = -camera.eye.y;
    view.m[3][2] = -camera.eye.z;
    d3d9::D3DXMatrixMultiply(AsD3D(out), AsD3D(&inverseProjection), AsD3D(&view));
}

void CStageSkyShader::ReleaseResources() {
    if (declaration != nullptr) declaration->Release();
    declaration = nullptr;
    if (quad != nullptr) quad->Release();
    quad = nullptr;
    // The reference is held on the owner, not on the record, so both pointers are cleared
    // together.
    if (firstTextureOwner != nullptr) firstTextureOwner->Release();
    firstTextureOwner = nullptr;
    firstTexture = nullptr;
    if (secondTextureOwner != nullptr) secondTextureOwner->Release();
    secondTextureOwner = nullptr;
    secondTexture = nullptr;
}

void CStageSkyShader::Destroy() {
    // The quad, declaration and textures go first, because the base call frees the shader that
    // holds their pointers.
    ReleaseResources();
    CShader::Destroy();
}

bool CStageSkyShader::InitializeParameters() {
    planetRadius = kPlanetRadius;
    atmosphereHeight = kAtmosphereHeight;
    ReleaseResources();
    declaration = device->CreateVertexDeclaration(kQuadElements, 1);
    if (declaration == nullptr) return false;
    quad = device->CreateVertexStream(kQuadVertices, kQuadBytes, 0);
    if (quad == nullptr) return false;
    zuno::CShaderParameterTable* table = parameterTables[0];
    if (table == nullptr) return false;
    // The table is bound to the member's own storage, so rayMatrix has to live as long as the
    // table uses it.
    table->BindArrayKind2(kRayMatrix, &rayMatrix, sizeof rayMatrix);
    const zuno::S_VECTOR4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const zuno::S_VECTOR4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    zuno::SetShaderParamFloat4(table, kZero, &zero);
    zuno::SetShaderParamFloat4(table, kColourScale, &one);
    zuno::SetShaderParamFloat4(table, kColourOffset, &zero);
    zuno::SetShaderParamFloat2(table, kFade, -0.2f, 1.0f);
    return true;
}

bool CStageSkyShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    for (std::size_t word = 0; word < 2; ++word) {
        std::uint32_t wordA = 0;
        std::uint32_t wordB = 0;
        std::memcpy(&wordA, a + word * sizeof wordA, sizeof wordA);
        std::memcpy(&wordB, b + word * sizeof wordB, sizeof wordB);
        // Only zero against non-zero counts: words 5 and 9 match, 5 and 0 do not. The words are
        // copied out with memcpy, so the blocks need no alignment.
        if ((wordA == 0) != (wordB == 0)) return false;
    }
    return true;
}

void CStageSkyShader::Draw() {
    if (!Begin()) return;
    const std::int32_t passes = GetPassCount();
    zuno::CShaderParameterTable* table = parameterTables[0];
    const zuno::S_CAMERA* camera = stateManager != nullptr && stateManager->viewBlock != nullptr
                                       ? stateManager->viewBlock->camera
                                       : nullptr;
    if (camera != nullptr && table != nullptr) {
        zuno::S_MATRIX44 ray{};
        BuildRayMatrix(*camera, &ray);
        // Stored into the bound matrix, flagged when it changed.
        zuno::SetShaderParamMatrix(table, kRayMatrix, &ray);
        // The depth of the far plane: 1 normally, 0 when the camera's depth is reversed.
        const float depth = (camera->flags & zuno::kCameraReversedDepth) != 0 ? 0.0f : 1.0f;
        zuno::SetShaderParamFloats(table, kDepthMode, &depth, 1);
        const zuno::S_VECTOR4 shell = ShellTerm(planetRadius, atmosphereHeight, camera->eye.y);
        zuno::SetShaderParamFloat4(table, kShell, &shell);
    }
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, quad, kQuadStride, 0);
    // The order is crossed: the second texture goes to sampler 0 and the first to sampler 1.
    device->SetTexture(0, secondTexture);
    device->SetTexture(1, firstTexture);
    for (std::int32_t pass = 0; pass < passes; ++pass) {
        // A pass that did not begin is skipped whole, EndPass included. A missing declaration
        // skips only the draw, and the pass is still ended.
        if (!BeginPass(pass)) continue;
        CommitChanges();
        if (device->GetVertexDeclaration() != nullptr)
            device->DrawPrimitives(kTriangleStrip, 0, kQuadVertexCount);
        EndPass();
    }
    EndPasses();
    End();
}
