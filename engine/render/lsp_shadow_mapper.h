// The shadow mapper the stage creates for its directional light: light-space perspective shadow mapping.
// When the view direction is far enough from the light direction, the light view is warped by a
// perspective frustum whose axis is the view direction made perpendicular to the light, so that map
// texels are spent near the viewer; when the two are nearly parallel it falls back to an orthographic fit.
// Render thread only.
#pragma once

#include <cstdint>

#include "engine/render/shader_parameter_table.h"
#include "engine/render/shadow_mapper.h"

namespace zuno {

struct S_LSP_SETTINGS {
    float warpThreshold = 0.99f;  // warping is on while |cos gamma| is below it
    float nearThreshold = 0.99f;  // the closed-form near distance is used while |cos gamma| is below it
    // 0 or 1: caster points re-centre the warp (1 also tightens the camera frustum to the receivers);
    // 2 or 3: box-based fit (3 without the receivers' light-view box).
    std::uint8_t mode = 0;
    std::uint8_t automaticNear = 0;  // the warp's near distance is computed each frame
    std::uint8_t warpActive = 0;
    std::uint8_t nearFormulaActive = 0;
    float sinGamma = 0.0f;
    S_MATRIX44 cameraBasis = IdentityMatrix44();  // rows right, up, forward, eye
    std::uint8_t viewFrustumOnly = 0;  // focus on the whole camera frustum instead of the receivers
    std::uint32_t resolution = 0;      // the map's resolution word, as its creator sets it
};

struct S_LSP_WARP_STATE {
    S_MATRIX44 lightView;         // V
    S_MATRIX44 warpProjection;    // W: the perspective warp followed by the axis matrix
    S_MATRIX44 inverseLightView;  // rigid inverse of V
    S_AABB receiversWarp;
    S_AABB receiversLight;
    S_AABB castersWarp;  // in light-view space while warping is off
    S_CONVEX_VOLUME focus;
    S_FRUSTUM_DESC warpFrustum;
    S_VECTOR4 eyePlane;
    S_VECTOR4* points;  // caster points in light-view space, from the frame arena
    std::int32_t pointCount;
    std::int32_t pointCapacity;
    float viewOffsetScale;
    S_VECTOR4 offset;  // the warp's move, as the last frustum step wrote it back
    float nearDistance;  // with automatic near the last computed; without it a set distance, 0: none
    float minimumNear;
    float sumX;  // x / z^2
    float sumY;  // y / z^2
    float sumZero;
    float sumWeights[2];  // 1 / z^2, twice
    std::int32_t receiversFound;
    std::int32_t castersFound;
    float nearestCasterDepth;
};

class CLSPShadowMapper : public CShadowMapper {
public:
    // The axis matrix K: warp x to -x, depth after the divide to y - 0.5 and warp y to 1 - y.
    static constexpr S_MATRIX44 kAxisMatrix = {
        {{-1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, -0.5f, 1, 1}}};
    // The widest warp tangent: tan(0.031415928).
    static float MaxWarpTangentY();
    // Caster points one test appends at most.
    static constexpr std::int32_t kPointsPerCaster = 24;

    explicit CLSPShadowMapper(IMemoryAllocator* allocator = nullptr);

    bool ResetBounds() override;
    bool ComputeFocusRegion() override;
    bool ComputeProjection() override;
    // Type 1 with casters only. Without receivers it runs the projection and answers null. While warping
    // it takes the caster point buffer (count x 24 points) from the frame arena and keeps it for the next
    // frames, which ask the same arena for no more casters; null when the arena has no room.
    ShadowObjectTest GetCasterTest(std::int32_t type, IMemoryAllocator* frameArena,
                                   std::uint32_t casterCount) override;
    // Gives the kept caster point buffer back to its arena; the arena's owner calls it before it empties or
    // releases the arena.
    void ReleaseCasterPoints();
    ShadowObjectTest GetReceiverTest(std::int32_t type) override;

    bool ComputeLightSpace(const S_MATRIX44* boxes, std::int32_t count);
    // Moves the light view so that the warp's centre lies before the nearest frustum point and fits the
    // warp frustum to the camera frustum (cameraFrustum) as seen from there.
    void ComputeWarpFrustum(const S_VECTOR4& offset, const S_FRUSTUM_DESC& cameraFrustum, bool clamp);
    // The focus volume (the receivers' warp box opened towards the light) and the receiver box in the
    // space of W.
    void FitWarpSpaceBox(const S_MATRIX44& p);
    // The size measure of a box in the space of W under the inverse warp projection q.
    static float WarpBoxSize(const S_AABB& box, const S_MATRIX44& q);

    S_LSP_WARP_STATE warp{};
    S_CAMERA* camera = nullptr;
    S_LSP_SETTINGS* settingsPointer = nullptr;
    S_LSP_SETTINGS settings{};
    TShaderParameterTableStorage<1> ownBlock{};
    // The kept caster point buffer: its block, the arena it came from and how many casters it holds.
    void* pointBlock = nullptr;
    IMemoryAllocator* pointArena = nullptr;
    std::uint32_t pointBlockCasters = 0;

private:
    void BuildPlainLightView(const S_VECTOR4& light);
    void BuildWarpedLightView(const S_VECTOR4& v, const S_VECTOR4& light, float cosGamma);
    bool PlainFocus(const S_MATRIX44* boxes, std::int32_t count);
    bool WarpedFocus(const S_MATRIX44* boxes, std::int32_t count, const S_VECTOR4& v);
    bool ProjectPlain();
    bool ProjectWarped();
    bool HasValidState() const;
};

}  // namespace zuno
