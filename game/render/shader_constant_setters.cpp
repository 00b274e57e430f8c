/*
 * Passes constants and textures on to parameter tables, bound programs and shaders. The
 * device-level setters ask the device for its current program on each call, so a program must be
 * bound before its constants are set, and the handle must belong to that same program.
 */
#include "game/render/shader_constant_setters.h"

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param_setters.h"
#include "platform/d3d9/d3dx9_shader.h"

void SetShaderParamFloat(zuno::CShaderParameterTable* table, std::int32_t index, float x) {
    // The argument's own address serves as a one-element array.
    zuno::SetShaderParamFloats(table, index, &x, 1);
}

void SetShaderParamFloat3(zuno::CShaderParameterTable* table, std::int32_t index, float x, float y, float z) {
    const float values[3] = {x, y, z};
    zuno::SetShaderParamFloats(table, index, values, 3);
}

void SetVertexShaderMatrix(zuno::CDX9GraphicsDevice* device, std::uint32_t handle,
                           const zuno::S_MATRIX44* matrix) {
    zuno::CDX9HLVertexShader* program = device->GetVertexShader();
    // A bound program can still be without a constant table; the call is then dropped silently.
    if (program == nullptr || program->GetConstantTable() == nullptr) return;
    // The cast relies on both matrix types sharing one layout of sixteen floats; nothing is
    // transposed here.
    program->GetConstantTable()->SetMatrix(program->GetD3DDevice(), handle,
                                           reinterpret_cast<const d3d9::D3DXMATRIX*>(matrix));
}

void SetPixelShaderFloat(zuno::CDX9GraphicsDevice* device, std::uint32_t handle, float value) {
    zuno::CDX9HLPixelShader* program = device->GetPixelShader();
    if (program == nullptr || program->GetConstantTable() == nullptr) return;
    program->GetConstantTable()->SetFloat(program->GetD3DDevice(), handle, value);
}

void SetPixelShaderValue(zuno::CDX9GraphicsDevice* device, std::uint32_t handle, const void* data,
                         std::uint32_t bytes) {
    zuno::CDX9HLPixelShader* program = device->GetPixelShader();
    if (program == nullptr || program->GetConstantTable() == nullptr) return;
    program->GetConstantTable()->SetValue(program->GetD3DDevice(), handle, data, bytes);
}

void SetShaderTextureFromSet(zuno::CShader* shader, std::int32_t kind, zuno::CDX9TexContext* set) {
    // An absent set must be caught before GetRecord is called through it.
    const zuno::S_TEXTURE_RECORD* first = set != nullptr ? set->GetRecord(0) : nullptr;
    shader->SetEffectParameter(kind, first, set);
}
