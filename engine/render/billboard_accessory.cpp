/*
 * Builds the shader parameters that turn a model towards the camera or a shadow map's light. The
 * creator reads the accessory entry's options and constructs one kind in a caller-supplied buffer,
 * so its parameter counts and sizes have to agree with the constructors here. Setup gives the
 * parameters starting values and, for the matrix kinds, binds the accessory's own matrices to the
 * table. For a draw, Apply collects camera, world and shadow matrices into one view and hands it
 * to the kind's Update, which recomputes only when the programs use one of its main parameters.
 * The matrix kinds share one Update and differ in how they fill the two matrices and what they add
 * afterwards.
 */
#include "engine/render/billboard_accessory.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "engine/core/camera.h"
#include "engine/render/shader_param_setters.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {
namespace {

// The order is the index order of the class's parameter enum, and the two switch parameters stand
// last. A kind registers only the first entries of its table, so leaving out the switch drops
// "BbDir" and "BbStep" without moving the others.
constexpr S_SHADER_PARAMETER_DESC kSpriteParameters[] = {
    DescribeAccessoryParameter("mBbL2W", 0x30401), DescribeAccessoryParameter("mBbL2P", 0x30401),
    DescribeAccessoryParameter("BbScl", 0x401),    DescribeAccessoryParameter("BbDir", 0x301),
    DescribeAccessoryParameter("BbStep", 0x401),
};
// Shared by the axis billboard and the matrix shadow kinds; the shadow kinds register only the two
// matrices.
constexpr S_SHADER_PARAMETER_DESC kAxisParameters[] = {
    DescribeAccessoryParameter("mBbL2W", 0x30401),
    DescribeAccessoryParameter("mBbL2P", 0x30401),
    DescribeAccessoryParameter("BbDir", 0x301),
    DescribeAccessoryParameter("BbStep", 0x401),
};
constexpr S_SHADER_PARAMETER_DESC kEyeParameters[] = {
    DescribeAccessoryParameter("BbPos", 0x301),    DescribeAccessoryParameter("BbAxisY", 0x301),
    DescribeAccessoryParameter("BbL2WScl", 0x301), DescribeAccessoryParameter("BbDir", 0x301),
    DescribeAccessoryParameter("BbStep", 0x401),
};

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Rows bound of each matrix: the programs take three registers.
constexpr std::uint32_t kBoundRows = 3;
// At or below this magnitude the homogeneous w is not divided by.
constexpr float kSmallW = 1.1920929e-05f;
// Serves both as the sine and cosine of 45 degrees and as a "BbStep" value that UpdateDirection
// compares exactly, so changing its digits changes which turn is chosen.
constexpr float kHalfSqrt2 = 0.70710677f;
// Cosine and, below it, sine of 22.5 degrees; with the signs used in UpdateDirection they give a
// turn of 157.5 degrees.
constexpr float kCos22 = 0.9238795f;
constexpr float kSin22 = 0.38268343f;
constexpr std::int32_t kStepSwitch = 4;

// Parameters the switch adds: "BbDir", and with switch 4 also "BbStep".
std::uint32_t SwitchParameters(std::int32_t switchValue) {
    // Any switch other than 0 and 4 adds one parameter, even a value for which UpdateDirection has
    // no turn.
    return switchValue == 0 ? 0 : switchValue == kStepSwitch ? 2 : 1;
}

S_MATRIX44* Multiply(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    // The casts rely on S_MATRIX44 having the layout of D3DXMATRIX, sixteen floats row by row. The
    // product is a times b, so with row vectors a is applied first.
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(out),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&a),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&b));
    return out;
}

S_MATRIX44 Transpose(const S_MATRIX44& m) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out.m[r][c] = m.m[c][r];
    }
    return out;
}

// The length of each of the world matrix's first three columns, over its first three rows.
S_VECTOR4 ModelScale(const S_MATRIX44& world) {
    S_VECTOR4 scale = {0.0f, 0.0f, 0.0f, 0.0f};
    // Indexing from x relies on the vector's components being consecutive floats. The fourth stays
    // 0, and a column of (0, 2, 0) gives a scale of 2.
    float* out = &scale.x;
    for (int c = 0; c < 3; ++c) {
        out[c] = std::sqrt(world.m[0][c] * world.m[0][c] + world.m[1][c] * world.m[1][c] +
                           world.m[2][c] * world.m[2][c]);
    }
    return scale;
}

void ScaleColumns(S_MATRIX44* m, const S_VECTOR4& scale) {
    const float* s = &scale.x;
    // The fourth row is scaled too, while the fourth column is left alone.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) m->m[r][c] *= s[c];
    }
}

S_VECTOR4 ModelUp(const S_MATRIX44& world) {
    return {world.m[0][1], world.m[1][1], world.m[2][1], 0.0f};
}

// The camera-facing rotation of a sprite, scaled like the model: the view's transpose.
S_MATRIX44 SpriteLocalToWorld(const S_BILLBOARD_VIEW& view) {
    // Transposing moves the view's fourth row into the fourth column, which ScaleColumns does not
    // touch.
    S_MATRIX44 out = Transpose(view.view);
    ScaleColumns(&out, ModelScale(view.world));
    return out;
}

// Turned about the model's up axis towards the eye, scaled like the model.
S_MATRIX44 AxisLocalToWorld(const S_BILLBOARD_VIEW& view) {
    const S_VECTOR4 up = ModelUp(view.world);
    S_VECTOR4 toEye;
    // The direction comes from the camera's eye and target, not from the model's position, so
    // models with the same up axis and scale get the same matrix in a frame.
    Vec4Subtract(&toEye, &view.eye, &view.target);
    S_VECTOR4 x;
    CrossVector3(&x, &up, &toEye);
    NormalizeVector3(&x);
    // The up axis is kept exactly and x is perpendicular to it, so z, the cross product of two
    // perpendicular unit vectors, needs no normalizing.
    S_VECTOR4 y = up;
    NormalizeVector3(&y);
    S_VECTOR4 z;
    CrossVector3(&z, &x, &y);
    S_MATRIX44 out = {
        {{x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {z.x, z.y, z.z, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    // Scaling comes last because the axes above are normalized and carry no model scale.
    ScaleColumns(&out, ModelScale(view.world));
    return out;
}

// Facing the shadow map's light: the look rotation of the direction the inverse shadow matrix gives.
S_MATRIX44 ShadowLocalToWorld(const S_BILLBOARD_VIEW& view, const S_VECTOR4& up) {
    S_MATRIX44 inverse = kIdentity;
    d3d9::D3DXMatrixInverse(reinterpret_cast<d3d9::D3DXMATRIX*>(&inverse), nullptr,
                            reinterpret_cast<const d3d9::D3DXMATRIX*>(&view.shadow));
    const float w = inverse.m[3][3];
    // When the inverse has no projective part, m[2][3] is 0, h is 0 and the direction is simply
    // the negated third row. An identity inverse, for example, gives (0, 0, -1).
    const float h = std::fabs(w) <= kSmallW ? inverse.m[2][3] : inverse.m[2][3] / w;
    const S_VECTOR4 direction = {-(inverse.m[2][0] + h * inverse.m[3][0]),
                                 -(inverse.m[2][1] + h * inverse.m[3][1]),
                                 -(inverse.m[2][2] + h * inverse.m[3][2]), 0.0f};
    S_MATRIX44 out;
    MakeLookRotation(&out, &direction, &up);
    ScaleColumns(&out, ModelScale(view.world));
    return out;
}

void SetFloat3(CShaderParameterTable* table, std::int32_t index, float x, float y, float z) {
    const float values[3] = {x, y, z};
    SetShaderParamFloats(table, index, values, 3);
}

}  // namespace

// The count passed in excludes the switch parameters; they are added here, so a derived class
// states only its fixed ones, such as 3 for the sprite, which becomes 5 with switch 4.
CBillboardAccessoryBase::CBillboardAccessoryBase(const S_SHADER_PARAMETER_DESC* descriptions,
                                                 std::uint32_t count, std::int32_t switchValue,
                                                 std::int32_t stereo)
    : CParameterShaderAccessory(descriptions, count + SwitchParameters(switchValue)),
      switchValue(switchValue),
      stereo(stereo) {}

// Without a table, a camera, a world matrix or a shadow matrix nothing is updated and the
// parameters keep their values. The shadow matrix is required even for kinds that never read it.
void CBillboardAccessoryBase::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    const S_CAMERA* camera = GetAccessoryCamera(shader);
    if (table == nullptr || camera == nullptr) return;
    S_BILLBOARD_VIEW view;
    view.eye = camera->eye;
    view.target = camera->target;
    view.view = camera->view;
    view.projection = camera->projection;
    view.viewProjection = camera->viewProjection;
    if (!GetAccessoryWorldMatrix(shader, &view.world) || !GetAccessoryShadowMatrix(shader, &view.shadow))
        return;
    Update(table, view);
}

void CBillboardAccessoryBase::SetupDirection(CShaderParameterTable* table, std::int32_t dirParameter) const {
    if (switchValue == 0) return;
    SetFloat3(table, Index(dirParameter), 0.0f, 0.0f, 0.0f);
    if (switchValue != kStepSwitch) return;
    // 3 matches none of the step values UpdateDirection looks for, so with switch 4 the direction
    // stays unturned until "BbStep" is given another value.
    const S_VECTOR4 three = {3.0f, 3.0f, 3.0f, 3.0f};
    SetShaderParamFloat4(table, Index(dirParameter + 1), &three);
}

void CBillboardAccessoryBase::UpdateDirection(CShaderParameterTable* table, std::int32_t dirParameter,
                                              float x, float z) const {
    if (switchValue == 0 || !IsUsed(table, Index(dirParameter))) return;
    // A zero vector is passed on undivided, which avoids a division by zero and yields a zero
    // direction.
    const float length = std::sqrt(x * x + z * z);
    const float u = length > 0.0f ? x / length : x;
    const float w = length > 0.0f ? z / length : z;
    // Switches 1 to 3 name the turn directly. Switch 4 takes it from the fourth component of
    // "BbStep" instead: 2 gives turn 1, 4 gives turn 2, the half square root of 2 gives turn 3,
    // and anything else no turn.
    std::int32_t turn = switchValue;
    if (turn == kStepSwitch) {
        turn = 0;
        if (IsUsed(table, Index(dirParameter + 1))) {
            const float step = table->Entry(Index(dirParameter + 1)).value.floats[3];
            turn = step == 2.0f ? 1 : step == 4.0f ? 2 : step == kHalfSqrt2 ? 3 : 0;
        }
    }
    // Turns 1, 2 and 3 rotate (u, w) by 90, 135 and 157.5 degrees, from x towards z. Starting from
    // (0, 1) they give (-1, 0), about (-0.707, -0.707) and about (-0.383, -0.924).
    float rx = u;
    float rz = w;
    if (turn == 1) {
        rx = -w;
        rz = u;
    } else if (turn == 2) {
        rx = -kHalfSqrt2 * u - kHalfSqrt2 * w;
        rz = kHalfSqrt2 * u - kHalfSqrt2 * w;
    } else if (turn == 3) {
        rx = -kCos22 * u - kSin22 * w;
        rz = kSin22 * u - kCos22 * w;
    }
    // The middle component is the negated x, not a height: turn 1 of (0, 1) is stored as (-1, 1,
    // 0).
    SetFloat3(table, Index(dirParameter), rx, -rx, rz);
}

bool CMatrixBillboardAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    localToWorld = kIdentity;
    localToProjection = kIdentity;
    // The table is given the addresses of the members, 48 bytes or three rows each. Update then
    // writes the members in place and only marks the rows dirty, so the accessory must not move
    // while it is bound.
    table->BindArrayKind2(Index(kL2W), &localToWorld, kBoundRows * sizeof(S_VECTOR4));
    table->BindArrayKind2(Index(kL2P), &localToProjection, kBoundRows * sizeof(S_VECTOR4));
    return true;
}

bool CMatrixBillboardAccessory::IsNeeded(const CShaderParameterTable* table) const {
    return IsUsed(table, Index(kL2W)) || IsUsed(table, Index(kL2P));
}

// The matrices are computed before UpdateExtra because the axis billboard derives its direction
// from localToWorld. Both ranges are marked dirty even if the programs use just one of them.
void CMatrixBillboardAccessory::Update(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) {
    if (!IsNeeded(table)) return;
    ComputeMatrices(view);
    MarkShaderConstantRangeDirty(table, Index(kL2W), 0, kBoundRows);
    MarkShaderConstantRangeDirty(table, Index(kL2P), 0, kBoundRows);
    UpdateExtra(table, view);
}

void CMatrixBillboardAccessory::UpdateExtra(CShaderParameterTable*, const S_BILLBOARD_VIEW&) {}

CSpriteAccessoryImplement::CSpriteAccessoryImplement(std::int32_t switchValue, std::int32_t stereo)
    : CMatrixBillboardAccessory(kSpriteParameters, 3, switchValue, stereo) {}

bool CSpriteAccessoryImplement::Setup(CShader* shader) {
    // The base goes first: it rejects a missing table, which is why the table fetched next is used
    // unchecked.
    if (!CMatrixBillboardAccessory::Setup(shader)) return false;
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    const S_VECTOR4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    SetShaderParamFloat4(table, Index(kScale), &one);
    SetupDirection(table, kDirection);
    return true;
}

bool CSpriteAccessoryImplement::IsNeeded(const CShaderParameterTable* table) const {
    // Programs that read only "BbScl" still need an update, as UpdateExtra writes it. "BbDir" on
    // its own does not trigger one.
    return CMatrixBillboardAccessory::IsNeeded(table) || IsUsed(table, Index(kScale));
}

void CSpriteAccessoryImplement::ComputeMatrices(const S_BILLBOARD_VIEW& view) {
    localToWorld = SpriteLocalToWorld(view);
    Multiply(&localToProjection, localToWorld, view.viewProjection);
}

void CSpriteAccessoryImplement::UpdateExtra(CShaderParameterTable* table, const S_BILLBOARD_VIEW& view) {
    const S_VECTOR4 scale = ModelScale(view.world);
    const S_MATRIX44& p = view.projection;
    // The model's scale is folded into the projection's diagonal: a scale of 2 with m[0][0] at 1.5
    // gives 3. The fourth component is the projection's m[2][3], unscaled.
    const S_VECTOR4 projected = {scale.x * p.m[0][0], scale.y * p.m[1][1], scale.z * p.m[2][2], p.m[2][3]};
    SetShaderParamFloat4(table, Index(kScale), &projected);

    const S_MATRIX44& v = view.view;
    float x = v.m[0][2];
    float z = v.m[2][2];
    // A camera looking straight up or down has no ground direction in its third axis, so the cross
    // product of the first and third axes replaces it. With (1, 0, 0) and (0, 1, 0) that is (0, 0,
    // 1), leaving x = 0 and z = 1.
    if (x == 0.0f && z == 0.0f) {
        const S_VECTOR4 first = {v.m[0][0], v.m[1][0], v.m[2][0], 0.0f};
        const S_VECTOR4 third = {v.m[0][2], v.m[1][2], v.m[2][2], 0.0f};
        S_VECTOR4 cross;
        CrossVector3(&cross, &first, &third);
        x = cross.x;
        z = cross.z;
    }
    UpdateDirection(table, kDirection, x, z);
}

CBillboardAccessoryImplement::CBillboardAccessoryImplement(std::int32_t switchValue, std::int32_t stereo)
    : CMatrixBillboardAccessory(kAxisParameters, 2, switchValue, stereo) {}

bool CBillboardAccessoryImplement::Setup(CShader* shader) {
    if (!CMatrixBillboardAccessory::Setup(shader)) return false;
    SetupDirection(GetAccessoryParameterTable(shader), kDirection);
    return true;
}

void CBillboardAccessoryImplement::ComputeMatrices(const S_BILLBOARD_VIEW& view) {
    localToWorld = AxisLocalToWorld(view);
    Multiply(&localToProjection, localToWorld, view.viewProjection);
}

void CBillboardAccessoryImplement::UpdateExtra(CShaderParameterTable* table, const S_BILLBOARD_VIEW&) {
    // Here the direction is the third row of the matrix ComputeMatrices has just stored, scale
    // included; UpdateDirection normalizes it. A vertical third row falls back to the cross
    // product of the first and third rows.
    const S_MATRIX44& m = localToWorld;
    float x = m.m[2][0];
    float z = m.m[2][2];
    if (x == 0.0f && z == 0.0f) {
        const S_VECTOR4 first = {m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
        const S_VECTOR4 third = {m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
        S_VECTOR4 cross;
        CrossVector3(&cross, &first, &third);
        x = cross.x;
        z = cross.z;
    }
    UpdateDirection(table, kDirection, x, z);
}

// The switch is fixed at 0, so neither "BbDir" nor "BbStep" is registered.
CSpriteShadowAccessoryImplement::CSpriteShadowAccessoryImplement(std::int32_t stereo)
    : CMatrixBillboardAccessory(kAxisParameters, 2, 0, stereo) {}

void CSpriteShadowAccessoryImplement::ComputeMatrices(const S_BILLBOARD_VIEW& view) {
    // Up is the fixed y axis, whatever the model's own orientation; the axis variant below passes
    // the model's up instead. Both project with the shadow matrix rather than the camera's.
    localToWorld = ShadowLocalToWorld(view, {0.0f, 1.0f, 0.0f, 0.0f});
    Multiply(&localToProjection, localToWorld, view.shadow);
}

CBillboardShadowAccessoryImplement::CBillboardShadowAccessoryImplement(std::int32_t stereo)
    : CMatrixBillboardAccessory(kAxisParameters, 2, 0, stereo) {}

void CBillboardShadowAccessoryImplement::ComputeMatrices(const S_BILLBOARD_VIEW& view) {
    localToWorld = ShadowLocalToWorld(view, ModelUp(view.world));
    Multiply(&localToProjection, localToWorld, view.shadow);
}

CSpriteShadowTypeCAccessoryImplement::CSpriteShadowTypeCAccessoryImplement(std::int32_t stereo)
    : CMatrixBillboardAccessory(kAxisParameters, 2, 0, stereo) {}

void CSpriteShadowTypeCAccessoryImplement::ComputeMatrices(const S_BILLBOARD_VIEW& view) {
    // This kind keeps facing the camera while it is drawn into the shadow map. Its projection
    // matrix is not built from localToWorld: the unscaled inverse of the view is multiplied by the
    // shadow matrix, and the scale is applied to the columns of that product.
    localToWorld = SpriteLocalToWorld(view);
    S_MATRIX44 cameraToWorld;
    InvertRigidMatrix(&cameraToWorld, &view.view);
    Multiply(&localToProjection, cameraToWorld, view.shadow);
    ScaleColumns(&localToProjection, ModelScale(view.world));
}

CBillboardShadowTypeCAccessoryImplement::CBillboardShadowTypeCAccessoryImplement(std::int32_t stereo)
    : CMatrixBillboardAccessory(kAxisParameters, 2, 0, stereo) {}

void CBillboardShadowTypeCAccessoryImplement::ComputeMatrices(const S_BILLBOARD_VIEW& view) {
    // The same rotation as the camera draw uses, so the shadow shows the model as the camera sees
    // it turned, only projected with the shadow matrix.
    localToWorld = AxisLocalToWorld(view);
    Multiply(&localToProjection, localToWorld, view.shadow);
}

CEyeOrientBillboardAccessoryImplement::CEyeOrientBillboardAccessoryImplement(std::int32_t switchValue,
                                                                             std::int32_t stereo)
    : CEyeOrientBillboardAccessoryImplement(3, switchValue, stereo) {}

// Takes the fixed parameter count explicitly, which lets the shadow variant reuse the class with
// its switch forced to 0.
CEyeOrientBillboardAccessoryImplement::CEyeOrientBillboardAccessoryImplement(std::uint32_t count,
                                                                             std::int32_t switchValue,
                                                                             std::int32_t stereo)
    : CBillboardAccessoryBase(kEyeParameters, count, switchValue, stereo) {}

bool CEyeOrientBillboardAccessoryImplement::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    // The starting values are an eye at the origin, an upright axis and a scale of 1.
    SetFloat3(table, Index(kPosition), 0.0f, 0.0f, 0.0f);
    SetFloat3(table, Index(kAxisY), 0.0f, 1.0f, 0.0f);
    SetFloat3(table, Index(kWorldScale), 1.0f, 1.0f, 1.0f);
    SetupDirection(table, kDirection);
    return true;
}

void CEyeOrientBillboardAccessoryImplement::Update(CShaderParameterTable* table,
                                                   const S_BILLBOARD_VIEW& view) {
    // "BbL2WScl" and "BbDir" alone do not cause an update; they are refreshed only along with the
    // position or the axis. No matrix is computed here, since the programs get the eye and the
    // axis themselves.
    if (!IsUsed(table, Index(kPosition)) && !IsUsed(table, Index(kAxisY))) return;
    SetFloat3(table, Index(kPosition), view.eye.x, view.eye.y, view.eye.z);
    S_VECTOR4 axis = ModelUp(view.world);
    NormalizeVector3(&axis);
    SetFloat3(table, Index(kAxisY), axis.x, axis.y, axis.z);
    if (IsUsed(table, Index(kWorldScale))) {
        const S_VECTOR4 scale = ModelScale(view.world);
        SetFloat3(table, Index(kWorldScale), scale.x, scale.y, scale.z);
    }
    // The input is the constant (0, 1), so "BbDir" holds just the switch's turn, independent of
    // camera and model; switch 1 gives (-1, 1, 0).
    UpdateDirection(table, kDirection, 0.0f, 1.0f);
}

CEyeOrientBillboardShadowTypeCAccessoryImplement::CEyeOrientBillboardShadowTypeCAccessoryImplement(
    std::int32_t stereo)
    : CEyeOrientBillboardAccessoryImplement(3, 0, stereo) {}

// Registers no parameters at all, which is why Update has nothing to do.
CNoRotationBillboardAccessoryImplement::CNoRotationBillboardAccessoryImplement(std::int32_t stereo)
    : CBillboardAccessoryBase(nullptr, 0, 0, stereo) {}

void CNoRotationBillboardAccessoryImplement::Update(CShaderParameterTable*, const S_BILLBOARD_VIEW&) {}

namespace {

constexpr std::int32_t kMaxType = kBillboardNoRotation;

// The "Switch" of the kinds that read it.
std::int32_t SwitchOf(const S_SHADER_ACCESSORY_HEAD& entry, std::int32_t type) {
    // Types above 2, the shadow and unrotated kinds, ignore the option and count as switch 0.
    return type <= kBillboardEyeOrient ? GetAccessoryOption(entry, "Switch", 0) : 0;
}

}  // namespace

std::int32_t CBillboardAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t type = 0;
    // An entry without "Type" counts 2 parameters, although Create makes nothing for it.
    if (!FindAccessoryOption(entry, "Type", &type)) return 2;
    const std::int32_t extra = static_cast<std::int32_t>(SwitchParameters(SwitchOf(entry, type)));
    // These counts must match what the constructors register. Type 0 with switch 4 gives 3 + 2 =
    // 5, type 1 with switch 1 gives 2 + 1 = 3, and the shadow types 3 to 7 fall to the default's
    // 2.
    switch (type) {
        case kBillboardSprite:
        case kBillboardEyeOrient:
            return 3 + extra;
        case kBillboardAxis:
            return 2 + extra;
        case kBillboardEyeOrientShadowTypeC:
            return 3;
        case kBillboardNoRotation:
            return 0;
        default:
            return type >= 0 && type <= kMaxType ? 2 : 0;
    }
}

std::int32_t CBillboardAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const {
    // Preset for an entry without "Type", which is then sized like a matrix kind.
    std::int32_t type = kBillboardAxis;
    FindAccessoryOption(entry, "Type", &type);
    switch (type) {
        case kBillboardEyeOrient:
        case kBillboardEyeOrientShadowTypeC:
            return sizeof(CEyeOrientBillboardAccessoryImplement);
        case kBillboardNoRotation:
            return sizeof(CNoRotationBillboardAccessoryImplement);
        default:
            // One size stands for every matrix kind because none of them adds data to
            // CMatrixBillboardAccessory. A field added to one of them would need its own case
            // here, or Create would write past the buffer.
            return type >= 0 && type <= kMaxType
                       ? static_cast<std::int32_t>(sizeof(CSpriteAccessoryImplement))
                       : 0;
    }
}

CShaderAccessory* CBillboardAccessoryCreator::Create(void* buffer,
                                                     const S_SHADER_ACCESSORY_HEAD& entry) const {
    // The object is constructed in place, so the buffer must hold at least GetSize bytes for the
    // same entry. Both options have to be present, even though "S3D" is only stored by the kinds
    // here.
    std::int32_t type = 0;
    std::int32_t stereo = 0;
    if (!FindAccessoryOption(entry, "Type", &type) || !FindAccessoryOption(entry, "S3D", &stereo))
        return nullptr;
    const std::int32_t switchValue = SwitchOf(entry, type);
    switch (type) {
        case kBillboardSprite:
            return new (buffer) CSpriteAccessoryImplement(switchValue, stereo);
        case kBillboardAxis:
            return new (buffer) CBillboardAccessoryImplement(switchValue, stereo);
        case kBillboardEyeOrient:
            return new (buffer) CEyeOrientBillboardAccessoryImplement(switchValue, stereo);
        case kBillboardSpriteShadow:
            return new (buffer) CSpriteShadowAccessoryImplement(stereo);
        // Types 4 and 5 produce the same accessory.
        case kBillboardAxisShadow:
        case kBillboardAxisShadow + 1:
            return new (buffer) CBillboardShadowAccessoryImplement(stereo);
        case kBillboardSpriteShadowTypeC:
            return new (buffer) CSpriteShadowTypeCAccessoryImplement(stereo);
        case kBillboardAxisShadowTypeC:
            return new (buffer) CBillboardShadowTypeCAccessoryImplement(stereo);
        case kBillboardEyeOrientShadowTypeC:
            return new (buffer) CEyeOrientBillboardShadowTypeCAccessoryImplement(stereo);
        case kBillboardNoRotation:
            return new (buffer) CNoRotationBillboardAccessoryImplement(stereo);
        default:
            return nullptr;
    }
}

}  // namespace zuno
