// The billboard accessory ("Billboard"): turns a model to face the camera, as a screen-aligned sprite, as a
// billboard turning about the model's up axis, or oriented towards the eye, with the variants that draw
// those models into a shadow map; "Switch" adds a ground direction turned by a fixed angle.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/shader_accessory.h"

namespace zuno {

struct S_CAMERA;

// What a billboard is computed from: the scene camera, the model's world matrix and its shadow matrix.
struct S_BILLBOARD_VIEW {
    S_VECTOR4 eye;
    S_VECTOR4 target;
    S_MATRIX44 view;
    S_MATRIX44 projection;
    S_MATRIX44 viewProjection;
    S_MATRIX44 world;
    S_MATRIX44 shadow;
};

// Types of the "Type" option.
enum EBillboardType : std::int32_t {
    kBillboardSprite = 0,
    kBillboardAxis = 1,
    kBillboardEyeOrient = 2,
    kBillboardSpriteShadow = 3,
    kBillboardAxisShadow = 4,  // 5 too
    kBillboardSpriteShadowTypeC = 6,
    kBillboardAxisShadowTypeC = 7,
    kBillboardEyeOrientShadowTypeC = 8,
    kBillboardNoRotation = 9,
};

class CBillboardAccessoryBase : public CParameterShaderAccessory {
public:
    // Gathers the view from the shader's state manager and updates the parameters.
    void Apply(CShader* shader) override;
    // Updates the parameters of the draw in the shader's own table.
    virtual void Update(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) = 0;

    std::int32_t switchValue;
    std::int32_t stereo;  // "S3D"

protected:
    CBillboardAccessoryBase(const S_SHADER_PARAMETER_DESC* descriptions, std::uint32_t count,
                            std::int32_t switchValue, std::int32_t stereo);

    // "BbDir" := the ground direction (x, z) turned by the switch, when the switch is on and the parameter
    // used; "BbStep" is the parameter after it.
    void UpdateDirection(CShaderParameterTable* table, std::int32_t dirParameter, float x, float z) const;
    // Set-up of "BbDir" and "BbStep" at dirParameter and the one after it.
    void SetupDirection(CShaderParameterTable* table, std::int32_t dirParameter) const;
};

// The kinds that carry a local-to-world and a local-to-projection matrix ("mBbL2W", "mBbL2P").
class CMatrixBillboardAccessory : public CBillboardAccessoryBase {
public:
    enum EParameter : std::int32_t { kL2W = 0, kL2P = 1 };

    bool Setup(CShader* shader) override;
    void Update(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) override;

    S_MATRIX44 localToWorld{};
    S_MATRIX44 localToProjection{};

protected:
    using CBillboardAccessoryBase::CBillboardAccessoryBase;

    // Whether the programs use what this kind computes.
    virtual bool IsNeeded(const CShaderParameterTable* table) const;
    virtual void ComputeMatrices(const S_BILLBOARD_VIEW& view) = 0;
    // Called after the matrices are stored: the kind's own parameters.
    virtual void UpdateExtra(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view);
};

class CSpriteAccessoryImplement : public CMatrixBillboardAccessory {
public:
    enum EParameter : std::int32_t { kScale = 2, kDirection = 3 };

    CSpriteAccessoryImplement(std::int32_t switchValue, std::int32_t stereo);

    bool Setup(CShader* shader) override;

protected:
    bool IsNeeded(const CShaderParameterTable* table) const override;
    void ComputeMatrices(const S_BILLBOARD_VIEW& view) override;
    void UpdateExtra(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) override;
};

class CBillboardAccessoryImplement : public CMatrixBillboardAccessory {
public:
    enum EParameter : std::int32_t { kDirection = 2 };

    CBillboardAccessoryImplement(std::int32_t switchValue, std::int32_t stereo);

    bool Setup(CShader* shader) override;

protected:
    void ComputeMatrices(const S_BILLBOARD_VIEW& view) override;
    void UpdateExtra(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) override;
};

class CSpriteShadowAccessoryImplement : public CMatrixBillboardAccessory {
public:
    explicit CSpriteShadowAccessoryImplement(std::int32_t stereo);

protected:
    void ComputeMatrices(const S_BILLBOARD_VIEW& view) override;
};

class CBillboardShadowAccessoryImplement : public CMatrixBillboardAccessory {
public:
    explicit CBillboardShadowAccessoryImplement(std::int32_t stereo);

protected:
    void ComputeMatrices(const S_BILLBOARD_VIEW& view) override;
};

class CSpriteShadowTypeCAccessoryImplement : public CMatrixBillboardAccessory {
public:
    explicit CSpriteShadowTypeCAccessoryImplement(std::int32_t stereo);

protected:
    void ComputeMatrices(const S_BILLBOARD_VIEW& view) override;
};

class CBillboardShadowTypeCAccessoryImplement : public CMatrixBillboardAccessory {
public:
    explicit CBillboardShadowTypeCAccessoryImplement(std::int32_t stereo);

protected:
    void ComputeMatrices(const S_BILLBOARD_VIEW& view) override;
};

// "BbPos", "BbAxisY", "BbL2WScl", then "BbDir" and "BbStep" with the switch.
class CEyeOrientBillboardAccessoryImplement : public CBillboardAccessoryBase {
public:
    enum EParameter : std::int32_t { kPosition = 0, kAxisY = 1, kWorldScale = 2, kDirection = 3 };

    CEyeOrientBillboardAccessoryImplement(std::int32_t switchValue, std::int32_t stereo);

    bool Setup(CShader* shader) override;
    void Update(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) override;

protected:
    CEyeOrientBillboardAccessoryImplement(std::uint32_t count, std::int32_t switchValue, std::int32_t stereo);
};

class CEyeOrientBillboardShadowTypeCAccessoryImplement : public CEyeOrientBillboardAccessoryImplement {
public:
    explicit CEyeOrientBillboardShadowTypeCAccessoryImplement(std::int32_t stereo);
};

class CNoRotationBillboardAccessoryImplement : public CBillboardAccessoryBase {
public:
    explicit CNoRotationBillboardAccessoryImplement(std::int32_t stereo);

    void Update(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) override;
};

class CBillboardAccessoryCreator : public CShaderAccessoryCreator {
public:
    CBillboardAccessoryCreator() : CShaderAccessoryCreator("Billboard") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null without "Type" or "S3D", or for a "Type" above 9.
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

}  // namespace zuno
