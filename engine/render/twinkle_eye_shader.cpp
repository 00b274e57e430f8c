/*
 * Keeps the twinkle eye shaders' parameters up to date: a view matrix, a range and the range
 * actually used, plus two scales in the translucent variant. InitializeParameters sets the
 * starting values, and CommitChanges derives the camera and range values before handing over to
 * the base shader's commit.
 */
#include "engine/render/twinkle_eye_shader.h"

#include "engine/core/camera.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {

namespace {

// The position is the parameter index, and both descriptions below share this array: the first
// takes three entries, the translucent one all five.
constexpr S_SHADER_PARAMETER_DESC kEyeParameters[] = {
    {"mTwinkleW2V", kShaderStageVertex | kShaderStagePixel, kShaderParamMatrix, 0},
    {"spMax", kShaderStageVertex | kShaderStagePixel, kShaderParamFloat, 0},
    {"prvSpMax", kShaderStageVertex | kShaderStagePixel, kShaderParamFloat, 0},
    {"mTwinkleRGBScale", kShaderStageVertex | kShaderStagePixel, kShaderParamFloat, 0},
    {"mTwinkleAlphaScale", kShaderStageVertex | kShaderStagePixel, kShaderParamFloat, 0},
};
constexpr S_SHADER_PARAMETER_DESC_NODE kEyeDescription = {nullptr, 0, 3, kEyeParameters};
constexpr S_SHADER_PARAMETER_DESC_NODE kTranslucentEyeDescription = {nullptr, 0, 5, kEyeParameters};

}  // namespace

const S_SHADER_PARAMETER_DESC_NODE* CTwinkleEyeShader::GetParameterDescription() {
    return &kEyeDescription;
}

const S_SHADER_PARAMETER_DESC_NODE* CTwinkleEyeTranslucenceShader::GetParameterDescription() {
    return &kTranslucentEyeDescription;
}

// A table too short for these parameters is left alone and still counts as success. The identity
// view stands until a commit finds a camera.
bool CTwinkleEyeShader::InitializeParameters() {
    CShaderParameterTable* table = parameterTables[0];
    if (table == nullptr || table->entryCount <= kParamRangeUsed) return true;
    const float zero = 0.0f;
    SetShaderParamFloats(table, kParamRange, &zero, 1);
    SetShaderParamFloats(table, kParamRangeUsed, &kUnlimited, 1);
    viewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    table->BindArrayKind2(kParamView, &viewMatrix, sizeof viewMatrix);
    return true;
}

bool CTwinkleEyeShader::CommitChanges() {
    CShaderParameterTable* table = parameterTables[0];
    if (table != nullptr && table->entryCount > kParamRangeUsed && stateManager != nullptr) {
        const S_SHADER_VIEW* view = stateManager->viewBlock;
        if ((table->enabled & ShaderParamBit(kParamView)) != 0 && view != nullptr && view->camera != nullptr)
            SetShaderParamMatrix(table, kParamView, &view->camera->view);
        // A range of 0 means no limit: 0 is passed on as kUnlimited, 2.5 as 2.5.
        if ((table->dirty & ShaderParamBit(kParamRange)) != 0) {
            const float range = table->Entry(kParamRange).value.floats[0];
            const float used = range == 0.0f ? kUnlimited : range;
            SetShaderParamFloats(table, kParamRangeUsed, &used, 1);
        }
    }
    // Runs last so that the values set above belong to this commit.
    return CShader::CommitChanges();
}

// Both scales start at 1, if the table has entries 3 and 4.
bool CTwinkleEyeTranslucenceShader::InitializeParameters() {
    CTwinkleEyeShader::InitializeParameters();
    CShaderParameterTable* table = parameterTables[0];
    if (table == nullptr || table->entryCount <= 4) return true;
    const float one = 1.0f;
    SetShaderParamFloats(table, 3, &one, 1);
    SetShaderParamFloats(table, 4, &one, 1);
    return true;
}

}  // namespace zuno
