// Forwards to the constant table of the program bound to a stage of the graphics device: each calls that
// constant-table method with the program's own Direct3D device and the handle and data unchanged. Nothing
// happens while no program is bound to the stage. Render thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CDX9GraphicsDevice;

void SetVertexShaderVectorArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vectors,
                                std::uint32_t count);
void SetVertexShaderFloatArray(CDX9GraphicsDevice* device, std::uint32_t handle, const float* values,
                               std::uint32_t count);
void SetVertexShaderIntArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                             std::uint32_t count);
void SetVertexShaderBoolArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                              std::uint32_t count);
void SetVertexShaderMatrixArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_MATRIX44* matrices,
                                std::uint32_t count);
void SetVertexShaderVector(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vector);

// The pixel stage's float arrays go through CDX9GraphicsDevice::SetShaderFloatArray.
void SetPixelShaderVectorArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_VECTOR4* vectors,
                               std::uint32_t count);
void SetPixelShaderIntArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                            std::uint32_t count);
void SetPixelShaderBoolArray(CDX9GraphicsDevice* device, std::uint32_t handle, const std::int32_t* values,
                             std::uint32_t count);
void SetPixelShaderMatrixArray(CDX9GraphicsDevice* device, std::uint32_t handle, const S_MATRIX44* matrices,
                               std::uint32_t count);

}  // namespace zuno
