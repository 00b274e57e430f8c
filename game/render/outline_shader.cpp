/*
 * Describes the outline shader's six parameters and keeps the camera-dependent one current. The
 * description is handed out through GetShaderClassParameters and GetParameterDescription;
 * InitializeParameters writes starting values, and each CommitChanges recomputes vViewInfo from
 * the state manager's view before the base class commits. All values go through parameter table 0.
 */
#include "game/render/outline_shader.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "game/render/shader_constant_setters.h"

namespace {

// The rows follow the order of EOutlineParameter, whose values are used as indices into the
// parameter table, so the two must change together.
constexpr zuno::S_SHADER_PARAMETER_DESC kOutlineParameters[COutlineShader::kParameterCount] = {
    {"vViewInfo", zuno::kShaderStageVertex, zuno::kShaderParamFloat4, 0},
    {"fIntensity", zuno::kShaderStageVertex, zuno::kShaderParamFloat, 0},
    {"vThicknessLimit", zuno::kShaderStageVertex, zuno::kShaderParamFloat2, 0},
    {"fZSensitivity", zuno::kShaderStageVertex, zuno::kShaderParamFloat, 0},
    {"fLightAccentMin", zuno::kShaderStageVertex, zuno::kShaderParamFloat, 0},
    {"bInvisible", zuno::kShaderStagePixel, zuno::kShaderParamBool, 0},
};
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kOutlineDescription = {
    nullptr, 0, COutlineShader::kParameterCount, kOutlineParameters};

}  // namespace

template <>
const zuno::S_SHADER_PARAMETER_DESC_NODE* zuno::GetShaderClassParameters<COutlineShader>() {
    return &kOutlineDescription;
}

const zuno::S_SHADER_PARAMETER_DESC_NODE* COutlineShader::GetParameterDescription() {
    return &kOutlineDescription;
}

bool COutlineShader::InitializeParameters() {
    viewInfo = {0.0f, 0.0f, 0.0f, 0.0f};
    zuno::CShaderParameterTable* table = parameterTables[0];
    // A missing or short table still counts as success; the defaults are just not written.
    if (table == nullptr || table->entryCount < kParameterCount) return true;
    zuno::SetShaderParamFloat4(table, kViewInfo, &viewInfo);
    SetShaderParamFloat(table, kIntensity, 0.0f);
    zuno::SetShaderParamFloat2(table, kThicknessLimit, 0.0f, 0.0f);
    SetShaderParamFloat(table, kZSensitivity, 0.0f);
    zuno::SetShaderParamInt(table, kInvisible, 0);
    return true;
}

bool COutlineShader::CommitChanges() {
    const zuno::S_SHADER_VIEW* view = stateManager != nullptr ? stateManager->viewBlock : nullptr;
    const zuno::S_CAMERA* camera = view != nullptr ? view->camera : nullptr;
    zuno::CShaderParameterTable* table = parameterTables[0];
    // Each link from state manager to camera may be null. Only entry 0 is needed here, so a table
    // too short for the defaults can still take the view info.
    if (camera != nullptr && table != nullptr && table->entryCount > kViewInfo) {
        const float t = std::tan(camera->fieldOfView * 0.5f);
        const float n = camera->nearClip;
        const float f = camera->farClip;
        // A 90 degree view gives t = 1; with aspect 1.5, near 2 and far 102 the result is (3, -2,
        // 1.02, 2.04). The field of view is in radians, and near and far must differ.
        viewInfo = {2.0f * t * camera->aspect, -2.0f * t, f / (f - n), n * f / (f - n)};
        zuno::SetShaderParamFloat4(table, kViewInfo, &viewInfo);
    }
    return zuno::CShader::CommitChanges();
}

// Matches the extern template declaration in the header, which stops other files from
// instantiating this function themselves.
template COutlineShader* zuno::CreateShaderWithOptions<COutlineShader>(
    zuno::CDX9GraphicsDevice*, zuno::CShaderFile*, zuno::IMemoryAllocator*,
    const zuno::S_SHADER_CREATION_OPTIONS&);
