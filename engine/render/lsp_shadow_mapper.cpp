/*
 * Fits a light's shadow projection to the receivers in view and the casters that can shade them,
 * with either a plain orthographic box or a perspective warp that follows the view direction. A
 * frame runs ResetBounds, ComputeFocusRegion, the caster test on the objects, then
 * ComputeProjection. The focus step picks the mode from the angle between light and view and sets
 * the light view and receiver bounds; the caster tests gather bounds and points into the shared
 * warp state, from which the projection is made. Matrices act on row vectors, so products read
 * left to right.
 */
#include "engine/render/lsp_shadow_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "math/matrix_math.h"
#include "engine/render/shader_param_setters.h"

namespace zuno {

namespace {

constexpr float kLargestFloat = 3.402823466e38f;

// The mapper's own parameter block: depth bias and alpha reference of the shadow-map shader.
constexpr S_SHADER_PARAMETER_DESC kBiasParameter[] = {{"vSMParam", 3, kShaderParamFloat4, 0}};
constexpr S_SHADER_PARAMETER_DESC_NODE kBiasDescription = {nullptr, 0, 1, kBiasParameter};

float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

CLSPShadowMapper* Lsp(CShadowMapper* mapper) {
    return static_cast<CLSPShadowMapper*>(mapper);
}

// The points of the object's box (in light-view space) within the focus volume, and their box in the
// space of W; false when the object is not in front of and over the receivers.
bool WarpedCandidate(CLSPShadowMapper* mapper, const S_MATRIX44* box, S_POINT_SET* points, S_AABB* warped) {
    S_CONVEX_VOLUME volume;
    // The box goes through the light view because warp.focus is kept in light-view space too:
    // FitWarpSpaceBox builds it by taking the receiver box back through the inverse projection.
    BuildBoxVolume(&volume, ProductMatrix44(*box, mapper->warp.lightView));
    IntersectVolumes(volume, mapper->warp.focus, points);
    if (points->count == 0) return false;
    MakeEmptyAabb(warped);
    GrowAabbProjected(warped, points->points, points->count, mapper->warp.warpProjection);
    return InShadowRegion(*warped, mapper->warp.receiversWarp);
}

std::int32_t WarpedCaster(CShadowMapper* base, const S_MATRIX44* box, bool weighted) {
    CLSPShadowMapper* mapper = Lsp(base);
    S_LSP_WARP_STATE& warp = mapper->warp;
    S_POINT_SET points;
    S_AABB warped;
    if (!WarpedCandidate(mapper, box, &points, &warped)) return 0;
    // A traversal may test more objects than it counted: points beyond the buffer are dropped.
    const std::int32_t room = std::max(0, warp.pointCapacity - warp.pointCount);
    // Only the buffer is cut short: with room for 3 of 8 points, 3 are stored, while the sums and
    // the box below still take all 8.
    const std::int32_t kept = std::min(points.count, room);
    for (std::int32_t i = 0; i < kept; ++i) warp.points[warp.pointCount++] = points.points[i];
    if (weighted) {
        for (std::int32_t i = 0; i < points.count; ++i) {
            const S_VECTOR4& p = points.points[i];
            // The weight is 1 / z squared, so a point at depth 2 counts 0.25 and one at depth 4
            // counts 0.0625. Points close to depth zero are skipped because the division would
            // blow up.
            if (std::fabs(p.z) <= kShadowEpsilon) continue;
            const float w = 1.0f / (p.z * p.z);
            warp.sumX += p.x * w;
            warp.sumY += p.y * w;
            warp.sumWeights[0] += w;
            warp.sumWeights[1] += w;
        }
    }
    GrowAabbByAabb(&warp.castersWarp, warped);
    mapper->nearestCasterDepth = warped.min.z;
    warp.castersFound = 1;
    return 1;
}

std::int32_t WarpedWeightedCasterTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    return WarpedCaster(mapper, box, true);
}

std::int32_t WarpedBoxCasterTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    return WarpedCaster(mapper, box, false);
}

std::int32_t WarpedReceiverTest(CShadowMapper* base, const S_MATRIX44* box) {
    S_POINT_SET points;
    S_AABB warped;
    return WarpedCandidate(Lsp(base), box, &points, &warped) ? 1 : 0;
}

S_AABB OrthoBounds(const CLSPShadowMapper* mapper, const S_MATRIX44* box) {
    S_AABB bounds;
    ComputeLightSpaceBoxBounds(&bounds, *box, mapper->warp.lightView, mapper->warp.inverseLightView);
    return bounds;
}

std::int32_t OrthoCasterTest(CShadowMapper* base, const S_MATRIX44* box) {
    CLSPShadowMapper* mapper = Lsp(base);
    S_LSP_WARP_STATE& warp = mapper->warp;
    const S_AABB bounds = OrthoBounds(mapper, box);
    if (!InShadowRegion(bounds, warp.receiversLight)) return 0;
    // In plain mode castersWarp holds light-view bounds, not warped ones, and ProjectPlain reads
    // it as such.
    GrowAabbByAabb(&warp.castersWarp, bounds);
    mapper->nearestCasterDepth = bounds.min.z;
    // This running minimum becomes ProjectPlain's near plane when the box is fitted to the camera
    // frustum alone.
    if (mapper->settings.viewFrustumOnly != 0)
        warp.nearestCasterDepth = std::min(warp.nearestCasterDepth, bounds.min.z);
    warp.castersFound = 1;
    return 1;
}

std::int32_t OrthoReceiverTest(CShadowMapper* base, const S_MATRIX44* box) {
    CLSPShadowMapper* mapper = Lsp(base);
    return InShadowRegion(OrthoBounds(mapper, box), mapper->warp.receiversLight) ? 1 : 0;
}

}  // namespace

float CLSPShadowMapper::MaxWarpTangentY() {
    return std::tan(0.031415928f);
}

// Points camera and settings at the mapper's own members, which ResetBounds requires to be
// non-null, and starts the bounds empty so that the first point grown into them sets both ends.
CLSPShadowMapper::CLSPShadowMapper(IMemoryAllocator* allocator) : CShadowMapper(allocator, nullptr) {
    ownBlock.table.Initialize(&kBiasDescription);
    parameterBlock = &ownBlock.table;
    SetShaderParamFloat4(parameterBlock, 0, &kDefaultBiasEntry);
    warp.lightView = IdentityMatrix44();
    warp.warpProjection = IdentityMatrix44();
    warp.inverseLightView = IdentityMatrix44();
    MakeEmptyAabb(&warp.receiversWarp);
    MakeEmptyAabb(&warp.receiversLight);
    MakeEmptyAabb(&warp.castersWarp);
    warp.focus.planeMask = kAllPlanes;
    warp.focus.edgeMask = kAllEdges;
    warp.focus.vertexMask = kAllVertices;
    warp.warpFrustum = {0.0f, 0.0f, kEmptyBoundMin, kEmptyBoundMax};
    warp.nearestCasterDepth = kLargestFloat;
    camera = &lightCamera;
    settingsPointer = &settings;
}

// Must run before the focus step: that step sets receiversFound but doesn't clear it, and the
// caster box, sums and points only accumulate, so leftovers would widen the next fit.
// receiversLight is not cleared here; the focus step empties it where it refills it.
bool CLSPShadowMapper::ResetBounds() {
    if (lightType != 1 || camera == nullptr || settingsPointer == nullptr) return false;
    MakeEmptyAabb(&warp.receiversWarp);
    MakeEmptyAabb(&warp.castersWarp);
    warp.receiversFound = 0;
    warp.castersFound = 0;
    warp.sumX = 0.0f;
    warp.sumY = 0.0f;
    warp.sumZero = 0.0f;
    warp.sumWeights[0] = 0.0f;
    warp.sumWeights[1] = 0.0f;
    warp.pointCount = 0;
    warp.nearestCasterDepth = kLargestFloat;
    return true;
}

bool CLSPShadowMapper::ComputeFocusRegion() {
    const bool found = ComputeLightSpace(receiverBoxes, receiverBoxes != nullptr ? receiverBoxCount : 0);
    receiverBoxes = nullptr;
    return found;
}

bool CLSPShadowMapper::HasValidState() const {
    return warp.receiversFound != 0 && (settings.warpActive == 0 || warp.points != nullptr);
}

// Returns the function to run on each possible caster, or null when there is nothing to test. In
// warped mode it also readies the point buffer, reusing the block while the arena is the same and
// the caster count still fits it. Without a buffer HasValidState fails and the result is null.
ShadowObjectTest CLSPShadowMapper::GetCasterTest(std::int32_t type, IMemoryAllocator* frameArena,
                                                 std::uint32_t casterCount) {
    if (type != 1 || casterCount == 0) return nullptr;
    if (warp.receiversFound == 0) {
        // Without receivers no caster test is handed out, so the projection is settled now; with
        // castersFound still 0 it gets the fallback matrix.
        ComputeProjection();
        return nullptr;
    }
    if (settings.warpActive == 0) return HasValidState() ? OrthoCasterTest : nullptr;
    warp.points = nullptr;
    warp.pointCount = 0;
    warp.pointCapacity = 0;
    if (frameArena != pointArena || casterCount > pointBlockCasters) {
        ReleaseCasterPoints();
        // One header word, then room to align the buffer to 16 bytes.
        const std::uint64_t bytes =
            (static_cast<std::uint64_t>(casterCount) * kPointsPerCaster * 16 + 19 + 3) & ~3ull;
        static constexpr S_ALLOCATION_INFO kInfo = {6, 0};
        // The 19 is the 4-byte header plus up to 15 bytes of alignment, and the 3 with the mask
        // rounds up to a multiple of 4: 160 bytes of points give 182, cut to 180. The size is
        // worked out in 64 bits so that a huge count fails the limit instead of wrapping.
        pointBlock = frameArena != nullptr && bytes < INT32_MAX
                         ? frameArena->Allocate(static_cast<std::int32_t>(bytes), &kInfo)
                         : nullptr;
        if (pointBlock != nullptr) {
            pointArena = frameArena;
            pointBlockCasters = casterCount;
        }
    }
    if (pointBlock != nullptr) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(pointBlock) + 4;
        warp.points = reinterpret_cast<S_VECTOR4*>((start + 15) & ~static_cast<std::uintptr_t>(15));
        warp.pointCapacity = static_cast<std::int32_t>(casterCount) * kPointsPerCaster;
    }
    if (!HasValidState()) return nullptr;
    // Modes below 2 add up the centring weights during the traversal; from mode 2 on,
    // ProjectWarped works them out from the stored points.
    return settings.mode < 2 ? WarpedWeightedCasterTest : WarpedBoxCasterTest;
}

void CLSPShadowMapper::ReleaseCasterPoints() {
    if (pointBlock != nullptr && pointArena != nullptr) pointArena->Free(pointBlock);
    pointBlock = nullptr;
    pointArena = nullptr;
    pointBlockCasters = 0;
    warp.points = nullptr;
    warp.pointCount = 0;
    warp.pointCapacity = 0;
}

ShadowObjectTest CLSPShadowMapper::GetReceiverTest(std::int32_t type) {
    if (type != 1) return nullptr;
    return settings.warpActive != 0 ? WarpedReceiverTest : OrthoReceiverTest;
}

void CLSPShadowMapper::BuildPlainLightView(const S_VECTOR4& light) {
    BuildLookAlongView(&warp.lightView, light, UpHint(light), camera->eye);
    InvertRigidMatrix(&warp.inverseLightView, &warp.lightView);
}

void CLSPShadowMapper::BuildWarpedLightView(const S_VECTOR4& v, const S_VECTOR4& light, float cosGamma) {
    // Taking away the part of v along the light leaves f at right angles to it, so y comes out as
    // the reversed light direction. With light (0, -1, 0) and v (0, -0.6, 0.8), cosGamma is 0.6, f
    // is (0, 0, 1), x is (1, 0, 0) and y is (0, 1, 0).
    const S_VECTOR4 f = NormalizeDirection3(
        {v.x - light.x * cosGamma, v.y - light.y * cosGamma, v.z - light.z * cosGamma, 0});
    const S_VECTOR4 x = NormalizeDirection3(CrossDirection3(f, light));
    const S_VECTOR4 y = NormalizeDirection3(CrossDirection3(f, x));
    const S_VECTOR4& eye = camera->eye;
    warp.lightView = {{{x.x, y.x, f.x, 0.0f},
                       {x.y, y.y, f.y, 0.0f},
                       {x.z, y.z, f.z, 0.0f},
                       {-Dot3(eye, x), -Dot3(eye, y), -Dot3(eye, f), 1.0f}}};
    InvertRigidMatrix(&warp.inverseLightView, &warp.lightView);
    warp.eyePlane = {f.x, f.y, f.z, -Dot3(eye, f)};
}

bool CLSPShadowMapper::ComputeLightSpace(const S_MATRIX44* boxes, std::int32_t count) {
    const S_VECTOR4 v =
        NormalizeDirection3({camera->target.x - camera->eye.x, camera->target.y - camera->eye.y,
                             camera->target.z - camera->eye.z, 0.0f});
    const S_VECTOR4 light = NormalizeDirection3(lightVector1);
    const float cosGamma = Dot3(light, v);
    // The warp is used only when light and view are far enough from parallel, since f in
    // BuildWarpedLightView shrinks to nothing as they line up. With a threshold of 0.9, a light at
    // 60 degrees to the view (cosine 0.5) warps and one at 10 degrees (0.985) does not.
    settings.warpActive = settings.warpThreshold > std::fabs(cosGamma) ? 1 : 0;
    settings.nearFormulaActive = settings.nearThreshold > std::fabs(cosGamma) ? 1 : 0;
    if (settings.warpActive != 0) settings.sinGamma = std::sqrt(std::max(0.0f, 1.0f - cosGamma * cosGamma));
    S_MATRIX44 view;
    BuildBasisAndView(&settings.cameraBasis, &view, v, camera->up, camera->eye);
    // Stored before either focus path runs: WarpedFocus takes receiver points into camera space
    // with it, and ComputeProjection falls back to it when there are no casters.
    camera->view = view;
    if (settings.warpActive != 0) {
        BuildWarpedLightView(v, light, cosGamma);
        return WarpedFocus(boxes, count, v);
    }
    BuildPlainLightView(light);
    return PlainFocus(boxes, count);
}

bool CLSPShadowMapper::PlainFocus(const S_MATRIX44* boxes, std::int32_t count) {
    S_CONVEX_VOLUME frustum;
    BuildCameraFrustum(&frustum);
    MakeEmptyAabb(&warp.receiversLight);
    bool found = false;
    if (settings.viewFrustumOnly != 0) {
        GrowAabb(&warp.receiversLight, frustum.vertices, 8, warp.lightView);
        found = true;
    } else {
        for (std::int32_t i = 0; boxes != nullptr && i < count; ++i) {
            S_POINT_SET points;
            ClipBoxAgainst(boxes[i], frustum, &points);
            if (points.count == 0) continue;
            GrowAabb(&warp.receiversLight, points.points, points.count, warp.lightView);
            found = true;
        }
    }
    if (found) warp.receiversFound = 1;
    return found;
}

bool CLSPShadowMapper::WarpedFocus(const S_MATRIX44* boxes, std::int32_t count, const S_VECTOR4& v) {
    const S_VECTOR4 inLight = TransformPoint4({v.x, v.y, v.z, 0.0f}, warp.lightView);
    const S_VECTOR4 offset = {inLight.x * warp.viewOffsetScale, inLight.y * warp.viewOffsetScale,
                              inLight.z * warp.viewOffsetScale, 0.0f};
    S_CONVEX_VOLUME frustum;
    BuildCameraFrustum(&frustum);
    const float tanY = std::tan(camera->fieldOfView * 0.5f);
    S_FRUSTUM_DESC tight = {camera->aspect * tanY, tanY, camera->nearClip, camera->farClip};
    if (settings.mode == 1) {
        S_FRUSTUM_DESC found = {0.0f, 0.0f, kEmptyBoundMin, kEmptyBoundMax};
        for (std::int32_t i = 0; boxes != nullptr && i < count; ++i) {
            S_CONVEX_VOLUME box;
            BuildBoxVolume(&box, boxes[i]);
            S_POINT_SET points;
            IntersectVolumes(box, frustum, &points);
            for (std::int32_t p = 0; p < points.count; ++p)
                points.points[p] = TransformPoint4(points.points[p], camera->view);
            FoldPointTangents(&found, points.points, points.count);
            if (points.count > 0) warp.receiversFound = 1;
        }
        // If no receiver point was found, near is still beyond far, and the full camera frustum is
        // kept.
        if (found.nearZ <= found.farZ) tight = found;
    }
    ComputeWarpFrustum(offset, tight, false);
    // Capped before the projection is built. ProjectWarped rebuilds the projection from
    // warpFrustum, so changing it after this point would pull the two apart.
    warp.warpFrustum.tanY = std::min(warp.warpFrustum.tanY, MaxWarpTangentY());
    S_MATRIX44 p;
    MakePerspectiveProjection(&p, warp.warpFrustum, 1.0f);
    warp.warpProjection = ProductMatrix44(p, kAxisMatrix);
    const S_MATRIX44 toWarp = ProductMatrix44(warp.lightView, p);
    MakeEmptyAabb(&warp.receiversWarp);
    if (settings.mode >= 2) MakeEmptyAabb(&warp.receiversLight);
    for (std::int32_t i = 0; boxes != nullptr && i < count; ++i) {
        S_POINT_SET points;
        ClipBoxAgainst(boxes[i], frustum, &points);
        if (points.count == 0) continue;
        GrowAabbProjected(&warp.receiversWarp, points.points, points.count, toWarp);
        if (settings.mode >= 2) GrowAabb(&warp.receiversLight, points.points, points.count, warp.lightView);
        warp.receiversFound = 1;
    }
    FitWarpSpaceBox(p);
    return warp.receiversFound != 0;
}

// Shifts the light view in depth so that the nearest point sits at the chosen near distance, then
// measures the frustum that holds the camera frustum's corners from there. The shift is multiplied
// onto lightView, so a second call without a fresh BuildWarpedLightView would apply it twice.
void CLSPShadowMapper::ComputeWarpFrustum(const S_VECTOR4& offset, const S_FRUSTUM_DESC& cameraFrustum,
                                          bool clamp) {
    const S_MATRIX44 cameraToLight = ProductMatrix44(settings.cameraBasis, warp.lightView);
    S_VECTOR4 corners[8];
    FrustumCorners(cameraFrustum, corners);
    S_AABB box;
    MakeEmptyAabb(&box);
    GrowAabb(&box, corners, 8, cameraToLight);
    float nearest = box.min.z;
    if (clamp) nearest = std::min(nearest, warp.castersWarp.min.z);
    // Without automatic near a distance set on the mapper holds. With none set, the distance is worked out
    // for this frame's camera but not kept: a warp from distance 0 would collapse every depth onto its far
    // plane, and one frame's camera says nothing of the next's.
    float nearDistance = warp.nearDistance;
    if (settings.automaticNear != 0 || nearDistance <= 0.0f) {
        const float sinGamma = settings.sinGamma > kShadowEpsilon ? settings.sinGamma : 1.0f;
        // For near 1, far 100 and sinGamma 0.5 the first form gives (10 + 1) / 0.5 = 22; with a
        // light-space depth of 80 the second gives 80 * 0.5 + 1 = 41.
        nearDistance = settings.nearFormulaActive != 0
                           ? (std::sqrt(cameraFrustum.nearZ * cameraFrustum.farZ) + cameraFrustum.nearZ) / sinGamma
                           : (box.max.z - nearest) * settings.sinGamma + cameraFrustum.nearZ;
        if (settings.automaticNear != 0) warp.nearDistance = nearDistance;
    }
    // With nearest at -5 and a near distance of 22, d is 27 and that point ends at depth 22;
    // minimumNear sets the floor.
    float d = std::max(warp.minimumNear, nearDistance) - nearest;
    warp.lightView = ProductMatrix44(warp.lightView, TranslationMatrix44(-offset.x, -offset.y, d));
    warp.offset = {-offset.x, -offset.y, d, 0.0f};
    const S_MATRIX44 moved = ProductMatrix44(settings.cameraBasis, warp.lightView);
    for (S_VECTOR4& corner : corners) corner = TransformPoint4(corner, moved);
    S_FRUSTUM_DESC fitted = {0.0f, 0.0f, kEmptyBoundMin, kEmptyBoundMax};
    FoldPointTangents(&fitted, corners, 8);
    if (clamp) {
        const float nearer = std::min(fitted.nearZ, warp.castersWarp.min.z + d);
        d += fitted.nearZ - nearer;
        fitted.nearZ = nearer;
    }
    warp.warpFrustum = fitted;
    warp.eyePlane.w -= d;
}

void CLSPShadowMapper::FitWarpSpaceBox(const S_MATRIX44& p) {
    S_MATRIX44 inverse;
    InvertPerspectiveProjection(&inverse, p);
    // Built first, while receiversWarp is still in the space of p; the box is replaced at the end.
    BuildTransformedBoxVolume(&warp.focus, warp.receiversWarp, inverse, TransposeMatrix44(p));
    OpenVolume(&warp.focus);
    const S_AABB& r = warp.receiversWarp;
    const S_VECTOR4 c = {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f, (r.min.z + r.max.z) * 0.5f,
                         1};
    const S_VECTOR4 h = {(r.max.x - r.min.x) * 0.5f, (r.max.y - r.min.y) * 0.5f, (r.max.z - r.min.z) * 0.5f,
                         0};
    S_AABB k;
    // Turns the box onto the axes of warpProjection, in which caster boxes are compared: x is
    // negated, y is the old z minus 0.5, and z is 1 minus the old y. An old z of 0.2 to 0.8
    // becomes y -0.3 to 0.3, and an old y of -0.5 to 0.5 becomes z 0.5 to 1.5. Only x and y are
    // clamped.
    k.min = {std::clamp(-c.x - h.x, -1.0f, 1.0f), std::clamp(c.z - 0.5f - h.z, -0.5f, 0.5f), 1.0f - c.y - h.y,
             1};
    k.max = {std::clamp(-c.x + h.x, -1.0f, 1.0f), std::clamp(c.z - 0.5f + h.z, -0.5f, 0.5f), 1.0f - c.y + h.y,
             1};
    warp.receiversWarp = k;
}

// Measures a warped box by scaling its extents back through the inverse projection at its largest
// y and adding their squares. A vanishing denominator gives the largest float, so such a candidate
// can't replace the current box.
float CLSPShadowMapper::WarpBoxSize(const S_AABB& box, const S_MATRIX44& q) {
    const float denominator = (box.max.y + 0.5f) * q.m[2][3] + q.m[3][3];
    if (std::fabs(denominator) <= kShadowEpsilon) return kLargestFloat;
    const float a = (box.max.z - box.min.z) * q.m[1][1] / denominator;
    const float b = (box.min.x - box.max.x) * q.m[0][0] / denominator;
    return a * a + b * b;
}

bool CLSPShadowMapper::ComputeProjection() {
    if (warp.castersFound == 0) {
        // With no casters the camera view stands in. Its m[3][3] becomes the w of a point, so with
        // farClip 1000 a point at depth 1000 is divided by 2000 and lands at 0.5.
        lightViewProjection = camera->view;
        lightViewProjection.m[3][3] = 2.0f * camera->farClip;
    } else if (settings.warpActive == 0) {
        ProjectPlain();
    } else {
        ProjectWarped();
    }
    drawnMask = warp.castersFound != 0 ? 1u : 0u;
    receiverBoxes = nullptr;
    lightBasisDirty = 1;
    return warp.castersFound != 0;
}

bool CLSPShadowMapper::ProjectPlain() {
    const S_AABB& r = warp.receiversLight;
    const S_AABB& c = warp.castersWarp;
    S_AABB e;
    if (settings.viewFrustumOnly != 0) {
        e = r;
        e.min.z = warp.nearestCasterDepth;
    } else {
        // Only the overlap matters sideways: receivers at x -10 to 10 and casters at -4 to 15
        // leave -4 to 10, a half width of 7 centred on 3. Near comes from the casters alone, since
        // one in front of the receivers can still shade them.
        e.min = {std::max(r.min.x, c.min.x), std::max(r.min.y, c.min.y), c.min.z, 1};
        e.max = {std::min(r.max.x, c.max.x), std::min(r.max.y, c.max.y), std::min(r.max.z, c.max.z), 1};
    }
    // Boxes that don't overlap collapse to zero size here instead of a negative one, and the check
    // below then returns with lightViewProjection unchanged.
    e.max = {std::max(e.max.x, e.min.x), std::max(e.max.y, e.min.y), std::max(e.max.z, e.min.z), 1};
    const S_MATRIX44 view = ProductMatrix44(
        warp.lightView, TranslationMatrix44(-(e.min.x + e.max.x) * 0.5f, -(e.min.y + e.max.y) * 0.5f, 0.0f));
    const float halfWidth = (e.max.x - e.min.x) * 0.5f;
    const float halfHeight = (e.max.y - e.min.y) * 0.5f;
    const float nearZ = e.min.z;
    const float farZ = e.max.z;
    warp.nearestCasterDepth = kLargestFloat;
    if (!(halfWidth > 0.0f && halfHeight > 0.0f && nearZ < farZ)) return false;
    S_MATRIX44 ortho = IdentityMatrix44();
    MakeOrthoProjection(&ortho, halfWidth, halfHeight, nearZ, farZ);
    lightViewProjection = ProductMatrix44(view, ortho);
    return true;
}

bool CLSPShadowMapper::ProjectWarped() {
    S_MATRIX44 perspective;
    MakePerspectiveProjection(&perspective, warp.warpFrustum, 1.0f);
    S_MATRIX44 q;
    InvertPerspectiveProjection(&q, perspective);
    // Re-centre the warp on the weighted centre of the caster points when that shrinks the caster box.
    float sumX = warp.sumX;
    float sumY = warp.sumY;
    float sumW = warp.sumWeights[0];
    if (settings.mode >= 2) {
        sumX = sumY = sumW = 0.0f;
        for (std::int32_t i = 0; i < warp.pointCount; ++i) {
            const S_VECTOR4 p = {warp.points[i].x + warp.offset.x, warp.points[i].y + warp.offset.y,
                                 warp.points[i].z, 1};
            if (std::fabs(p.z) <= kShadowEpsilon) continue;
            const float w = 1.0f / (p.z * p.z);
            sumX += p.x * w;
            sumY += p.y * w;
            sumW += w;
        }
    }
    if (sumW > 0.0f && warp.pointCount > 0) {
        const float cx = sumX / sumW;
        const float cy = sumY / sumW;
        const S_MATRIX44 candidateView =
            ProductMatrix44(TranslationMatrix44(-cx, -cy, 0.0f), warp.warpProjection);
        S_AABB candidate;
        MakeEmptyAabb(&candidate);
        GrowAabbProjected(&candidate, warp.points, warp.pointCount, candidateView);
        if (settings.mode == 2) {
            const S_AABB& r = warp.receiversWarp;
            candidate.min.x = std::max(candidate.min.x, r.min.x);
            candidate.max.x = std::min(candidate.max.x, r.max.x);
            candidate.min.y = std::max(candidate.min.y, r.min.y);
            candidate.max.y = std::min(candidate.max.y, r.max.y);
        }
        // The new centre is taken only if its box is smaller. Box and view must change together,
        // because the final matrix is made from both.
        if (WarpBoxSize(warp.castersWarp, q) > WarpBoxSize(candidate, q)) {
            warp.castersWarp = candidate;
            warp.lightView = ProductMatrix44(warp.lightView, TranslationMatrix44(-cx, -cy, 0.0f));
        }
    }
    const S_AABB& c = warp.castersWarp;
    const float halfWidth = (c.max.x - c.min.x) * 0.5f;
    const float halfHeight = (c.max.y - c.min.y) * 0.5f;
    if (!(halfWidth > 0.0f && halfHeight > 0.0f && c.min.z < c.max.z)) return false;
    S_MATRIX44 ortho = IdentityMatrix44();
    MakeOrthoProjection(&ortho, halfWidth, halfHeight, c.min.z, c.max.z);
    // MakeOrthoProjection takes half sizes, so the box has to be centred first: x from -0.2 to 0.6
    // has a half width of 0.4 and needs a shift of -0.2.
    const S_MATRIX44 centre =
        TranslationMatrix44(-(c.min.x + c.max.x) * 0.5f, -(c.min.y + c.max.y) * 0.5f, 0.0f);
    lightViewProjection =
        ProductMatrix44(ProductMatrix44(ProductMatrix44(warp.lightView, warp.warpProjection), centre), ortho);
    return true;
}

}  // namespace zuno
