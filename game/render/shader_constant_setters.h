// The game rendering's shader constant setters: single inline floats and float3s of a parameter table,
// the forwards of the bound programs' SetMatrix, SetFloat and SetValue, and textures given to a shader
// from a texture set.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class CDX9GraphicsDevice;
class CDX9TexContext;
class CShader;
class CShaderParameterTable;
}  // namespace zuno

// Stored inline unless entry index already holds exactly that value inline (a float compare: a NaN always
// counts as changed); then source 1 and the entry's dirty bit. The dirty span is not changed.
void SetShaderParamFloat(zuno::CShaderParameterTable* table, std::int32_t index, float x);
void SetShaderParamFloat3(zuno::CShaderParameterTable* table, std::int32_t index, float x, float y, float z);

// The constant-table call of the program bound to the stage, with the program's Direct3D device and the
// handle and data unchanged; nothing while no program is bound.
void SetVertexShaderMatrix(zuno::CDX9GraphicsDevice* device, std::uint32_t handle,
                           const zuno::S_MATRIX44* matrix);
void SetPixelShaderFloat(zuno::CDX9GraphicsDevice* device, std::uint32_t handle, float value);
void SetPixelShaderValue(zuno::CDX9GraphicsDevice* device, std::uint32_t handle, const void* data,
                         std::uint32_t bytes);

// The shader's SetEffectParameter with the set's first texture and the set; (kind, null, set) for an empty
// set and (kind, null, null) without one.
void SetShaderTextureFromSet(zuno::CShader* shader, std::int32_t kind, zuno::CDX9TexContext* set);
