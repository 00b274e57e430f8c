/*
 * Adds one vertex and pixel constant to the ocean shader and fills it from the camera and the
 * water surface. The parameter description chains the constant behind the base class's list. The
 * view and texture steps each do their own part first and then end in the base class's version,
 * whose result they return.
 */
#include "game/stage/stage_ocean_shader.h"

#include "math/vector_math.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/scene/camera.h"
#include "game/stage/ocean_surface.h"

namespace {

constexpr zuno::S_SHADER_PARAMETER_DESC kStageParameters[] = {
    {"vStageWaterView", zuno::kShaderStageVertex | zuno::kShaderStagePixel, zuno::kShaderParamFloat4, 0},
};

}  // namespace

const zuno::S_SHADER_PARAMETER_DESC_NODE* CStageOceanShader::GetParameterDescription() {
    // Static, so the returned pointer stays valid after the call.
    static const zuno::S_SHADER_PARAMETER_DESC_NODE description = {
        zuno::COceanShader::GetParameterDescription(), kWaterView, 1, kStageParameters};
    return &description;
}

bool CStageOceanShader::SetViewParameters(zuno::COcean* ocean, const zuno::CCamera* view) {
    const auto* surface = static_cast<const COceanSurface*>(ocean);
    zuno::CShaderParameterTable* table = parameterTables[0];
    // With no table, or one too short to hold this slot, the constant is skipped and the base
    // class still runs.
    if (table != nullptr && table->entryCount > static_cast<std::uint32_t>(kWaterView)) {
        const zuno::S_VECTOR4& eye = view->camera.eye;
        const zuno::S_VECTOR4& target = view->camera.target;
        const zuno::S_VECTOR4 direction = {target.x - eye.x, 0.0f, target.z - eye.z, 0.0f};
        // A view straight up or down has no ground direction; it sends none.
        constexpr zuno::S_VECTOR4 kNone = {0.0f, 0.0f, 0.0f, 0.0f};
        zuno::S_VECTOR4 ground;
        // Height is left out: eye (0, 50, 0) and target (30, 20, 40) give (30, 40) on the ground,
        // normalized to (0.6, 0.8).
        NormalizeVectorXZ(&ground, &direction, &kNone);
        const zuno::S_VECTOR4 value = {ground.x, ground.z, 1.0f / surface->maxDistance, surface->waterHeight};
        zuno::SetShaderParamFloat4(table, kWaterView, &value);
    }
    return CStatisticalOceanShaderCommon::SetViewParameters(ocean, view);
}

bool CStageOceanShader::SetTextures(zuno::COcean* ocean) {
    if (extraSequence != nullptr) extraSequence->Release();
    // Cleared so that the released sequence is not used or released again.
    extraSequence = nullptr;
    return CStatisticalOceanShaderCommon::SetTextures(ocean);
}
