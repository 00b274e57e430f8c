// The per-light-type steps of the shadow mapper: the reset of the bounds, the focus that turns the camera
// frustum and the receiver boxes into a light view and a receiver region, the caster and receiver tests
// the scene traversal runs, and the projection fitted to what they found.
#include <algorithm>
#include <cmath>

#include "math/matrix_math.h"
#include "engine/render/shadow_mapper.h"

namespace zuno {

namespace {

// Measures x, y and z only, so a point or a direction can be passed whatever its w holds.
float Length3(const S_VECTOR4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

constexpr float kLargestFloat = 3.402823466e38f;
// Floor for the near depth of point and spot lights. ProjectPerspective divides by the near depth,
// so a receiver that touches the light must not bring it to 0.
constexpr float kNearestAllowed = 1e-5f;

// The folds only widen a range, so the tangents start at 0 and the depth ends start at the empty
// bounds.
void EmptyRanges(S_FRUSTUM_DESC* desc) {
    *desc = {0.0f, 0.0f, kEmptyBoundMin, kEmptyBoundMax};
}

// Union of two ranges. A tangent is a symmetric half-width, so the larger one covers both, while
// depth needs the smaller near and the larger far.
void Fold(S_FRUSTUM_DESC* into, const S_FRUSTUM_DESC& from) {
    into->tanX = std::max(into->tanX, from.tanX);
    into->tanY = std::max(into->tanY, from.tanY);
    into->nearZ = std::min(into->nearZ, from.nearZ);
    into->farZ = std::max(into->farZ, from.farZ);
}

// Collapses an inverted axis to zero size at its minimum: min 5 and max 3 become 5 and 5. Extents
// computed afterwards are then 0 instead of negative.
void RaiseMaxima(S_AABB* box) {
    box->max.x = std::max(box->max.x, box->min.x);
    box->max.y = std::max(box->max.y, box->min.y);
    box->max.z = std::max(box->max.z, box->min.z);
}

// ---- directional ----

S_AABB LightSpaceBounds(const CShadowMapper* mapper, const S_MATRIX44* box) {
    S_AABB bounds;
    ComputeLightSpaceBoxBounds(&bounds, *box, mapper->lightView, mapper->directional.inverseLightView);
    return bounds;
}

// Needs the light view, its inverse and the receiver region from FocusDirectional. Only accepted
// casters widen the caster box, so objects that miss the receiver region do not stretch the
// projection.
std::int32_t DirectionalCasterTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    const S_AABB bounds = LightSpaceBounds(mapper, box);
    S_DIRECTIONAL_FOCUS& focus = mapper->directional;
    if (!InShadowRegion(bounds, focus.receivers)) return 0;
    GrowAabbByAabb(&focus.casters, bounds);
    mapper->nearestCasterDepth = bounds.min.z;
    focus.castersFound = 1;
    return 1;
}

std::int32_t DirectionalReceiverTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    return InShadowRegion(LightSpaceBounds(mapper, box), mapper->directional.receivers) ? 1 : 0;
}

// ---- point and spot ----

void BoxCornersInLight(const CShadowMapper* mapper, const S_MATRIX44* box, S_VECTOR4* corners) {
    S_MATRIX44 inLight;
    // The box matrix comes first because points are row vectors here: box space to world, then
    // world to light.
    MultiplyMatrix44(&inLight, *box, mapper->lightView);
    ComputeBoxCorners(inLight, corners);
}

// Shared by point and spot lights. A box lying wholly beyond the farthest receiver cannot shadow
// anything, so one corner at or before that depth is enough to accept it. With a far depth of 20,
// corners from 18 to 25 pass and corners from 21 to 25 fail. Accepted corners widen the caster
// tangents and depths that ProjectPerspective reads.
std::int32_t PerspectiveCaster(CShadowMapper* mapper, S_PERSPECTIVE_FOCUS* focus, const S_MATRIX44* box) {
    S_VECTOR4 corners[8];
    BoxCornersInLight(mapper, box, corners);
    bool anyNear = false;
    float nearest = focus->receivers.farZ;
    for (const S_VECTOR4& corner : corners) {
        anyNear = anyNear || corner.z <= focus->receivers.farZ;
        nearest = std::min(nearest, corner.z);
    }
    if (!anyNear) return 0;
    mapper->nearestCasterDepth = nearest;
    FoldPointTangents(&focus->casters, corners, 8);
    focus->castersFound = 1;
    return 1;
}

std::int32_t PointCasterTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    return PerspectiveCaster(mapper, &mapper->point, box);
}

// Compares depth only, along the view direction FocusPoint chose; how far the box lies to the side
// plays no part.
std::int32_t PointReceiverTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    S_VECTOR4 corners[8];
    BoxCornersInLight(mapper, box, corners);
    for (const S_VECTOR4& corner : corners) {
        if (corner.z <= mapper->point.receivers.farZ) return 1;
    }
    return 0;
}

// Whether the bounding sphere of a box (already in light space) meets the cone of the given tangent and
// range.
bool MeetsCone(const S_MATRIX44& inLight, float tangent, float range) {
    const S_VECTOR4 c = {inLight.m[3][0], inLight.m[3][1], inLight.m[3][2], 0.0f};
    const S_VECTOR4 axes = {inLight.m[0][0] + inLight.m[1][0] + inLight.m[2][0],
                            inLight.m[0][1] + inLight.m[1][1] + inLight.m[2][1],
                            inLight.m[0][2] + inLight.m[1][2] + inLight.m[2][2], 0.0f};
    // For perpendicular half-axes their sum reaches from the centre to a corner, so its length is
    // the radius of the bounding sphere.
    const float radius = Length3(axes);
    const float side = c.x * c.x + c.y * c.y;
    // The sphere contains the light itself, so it meets the cone at the tip whatever its
    // direction.
    if (radius * radius >= side + c.z * c.z) return true;
    if (c.z >= 0.0f && c.z <= range) {
        // The cone's half-width at the centre's depth plus the radius. With tangent 0.5, depth 10
        // and radius 2 the reach is 7: a centre 6 off the axis passes (36 <= 49), one 8 off fails
        // (64 > 49).
        const float reach = c.z * tangent + radius;
        if (side <= reach * reach) return true;
    }
    // The centre is past the end of the cone but the sphere may still reach back to it, so the
    // half-width is taken at the end depth and no longer grows.
    if (c.z >= range && c.z <= range + radius) {
        const float reach = range * tangent + radius;
        if (side <= reach * reach) return true;
    }
    return false;
}

// Uses the cone tangent and far depth as FocusSpot left them, which may be narrower than the
// light's own cone and range.
std::int32_t SpotReceiverTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    S_MATRIX44 inLight;
    MultiplyMatrix44(&inLight, *box, mapper->lightView);
    return MeetsCone(inLight, mapper->spot.coneTangent, mapper->spot.receivers.farZ) ? 1 : 0;
}

// The cone test goes first because PerspectiveCaster looks at depth alone and would accept boxes
// far off to the side.
std::int32_t SpotCasterTest(CShadowMapper* mapper, const S_MATRIX44* box) {
    if (SpotReceiverTest(mapper, box) == 0) return 0;
    return PerspectiveCaster(mapper, &mapper->spot, box);
}

}  // namespace

S_VECTOR4 CShadowMapper::UpHint(const S_VECTOR4& direction) {
    const float y = std::fabs(direction.y);
    // A view direction nearly parallel to (0, 1, 0) gives no stable sideways axis. For a unit
    // vector the lower limit is about 2.8 degrees from vertical; the upper one admits vectors
    // slightly longer than 1.
    return (y >= 0.9988079f && y <= 1.0011921f) ? S_VECTOR4{0, 0, 1, 0} : S_VECTOR4{0, 1, 0, 0};
}

void CShadowMapper::BuildCameraFrustum(S_CONVEX_VOLUME* volume) const {
    const S_VECTOR4 forward = NormalizeDirection3({lightCamera.target.x - lightCamera.eye.x,
                                                   lightCamera.target.y - lightCamera.eye.y,
                                                   lightCamera.target.z - lightCamera.eye.z, 0.0f});
    const S_VECTOR4 right = NormalizeDirection3(CrossDirection3(lightCamera.up, forward));
    // Recomputed from the other two axes, since the camera's up vector need not be perpendicular
    // to its view direction.
    const S_VECTOR4 up = CrossDirection3(forward, right);
    // The field of view is the full vertical angle, hence the half. At 90 degrees and aspect 1.5
    // the tangents are 1 vertically and 1.5 horizontally.
    const float tanY = std::tan(lightCamera.fieldOfView * 0.5f);
    BuildFrustumVolume(volume, lightCamera.eye, forward, up, right, lightCamera.nearClip, lightCamera.farClip,
                       lightCamera.aspect * tanY, tanY);
}

// Has to run before the focus step of each frame: the focus and test functions only ever set the
// found flags, so a flag left from the last frame would pass for a new result.
bool CShadowMapper::ResetBounds() {
    switch (lightType) {
        case 1:
            MakeEmptyAabb(&directional.receivers);
            MakeEmptyAabb(&directional.casters);
            directional.receiversFound = 0;
            directional.castersFound = 0;
            directional.nearestDepth = kLargestFloat;
            return true;
        case 2:
        case 3: {
            S_PERSPECTIVE_FOCUS& focus = lightType == 2 ? point : spot;
            EmptyRanges(&focus.receivers);
            EmptyRanges(&focus.casters);
            focus.receiversFound = 0;
            focus.castersFound = 0;
            if (lightType == 2) focus.lightPosition = {0, 0, 0, 0};
            return true;
        }
        default:
            return false;
    }
}

bool CShadowMapper::ComputeFocusRegion() {
    bool found = false;
    switch (lightType) {
        case 1:
            found = FocusDirectional();
            break;
        case 2:
            found = FocusPoint();
            break;
        case 3:
            found = FocusSpot();
            break;
        default:
            break;
    }
    // The boxes serve one focus step only. The count is left alone, which is harmless because the
    // focus functions treat a null pointer as no boxes.
    receiverBoxes = nullptr;
    return found;
}

// Builds the light view first, then bounds in it the parts of the receiver boxes that the camera
// can see.
bool CShadowMapper::FocusDirectional() {
    S_DIRECTIONAL_FOCUS& focus = directional;
    MakeEmptyAabb(&focus.receivers);
    const bool boxes = receiverBoxes != nullptr && receiverBoxCount > 0;
    if (!boxes && focus.cameraFrustumMode == 0) return false;
    // A directional light has no position, so the camera's eye serves as the view origin. Depths
    // may therefore be negative; ProjectDirectional takes its near plane from the extent.
    BuildLookAlongView(&lightView, lightVector1, UpHint(lightVector1), lightCamera.eye);
    // The box tests take the view and its inverse together, so both must be refreshed at the same
    // time.
    InvertRigidMatrix(&focus.inverseLightView, &lightView);
    S_CONVEX_VOLUME frustum;
    BuildCameraFrustum(&frustum);
    for (std::int32_t i = 0; boxes && i < receiverBoxCount; ++i) {
        S_POINT_SET points;
        // Only the part inside the camera frustum can show a shadow, so clipping keeps a large
        // receiver from spreading the map over unseen ground. No points means the box is out of
        // view.
        ClipBoxAgainst(receiverBoxes[i], frustum, &points);
        if (points.count == 0) continue;
        GrowAabb(&focus.receivers, points.points, points.count, lightView);
        focus.receiversFound = 1;
    }
    RaiseMaxima(&focus.receivers);
    return focus.receiversFound != 0;
}

// Goes over the boxes twice: the first pass finds a centre to aim the view at, and the second
// measures tangents and depths, which exist only once that view is known.
bool CShadowMapper::FocusPoint() {
    S_PERSPECTIVE_FOCUS& focus = point;
    S_CONVEX_VOLUME frustum;
    BuildCameraFrustum(&frustum);
    const std::int32_t count = receiverBoxes != nullptr ? receiverBoxCount : 0;
    S_VECTOR4 centre = {0, 0, 0, 1};
    float radius = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        S_POINT_SET points;
        ClipBoxAgainst(receiverBoxes[i], frustum, &points);
        GrowBoundingSphere(&centre, &radius, points.points, points.count);
    }
    const S_VECTOR4 direction = NormalizeDirection3(
        {centre.x - lightVector1.x, centre.y - lightVector1.y, centre.z - lightVector1.z, 0.0f});
    BuildLookAlongView(&lightView, direction, UpHint(direction), lightVector1);
    const float range = std::sqrt(pointRangeSquared);
    focus.lightPosition = {lightVector1.x, lightVector1.y, lightVector1.z, 0.0f};
    EmptyRanges(&focus.receivers);
    for (std::int32_t i = 0; i < count; ++i) {
        S_POINT_SET points;
        ClipBoxAgainst(receiverBoxes[i], frustum, &points);
        for (std::int32_t p = 0; p < points.count; ++p)
            points.points[p] = TransformPoint4(points.points[p], lightView);
        S_FRUSTUM_DESC found;
        EmptyRanges(&found);
        FoldPointTangents(&found, points.points, points.count);
        // A receiver that starts at or beyond the light's range gets no light. With range 10,
        // depths 8 to 14 are folded in and the far end is later cut to 10, while depths 12 to 14
        // are skipped.
        if (points.count > 0 && found.nearZ < range) {
            Fold(&focus.receivers, found);
            focus.receiversFound = 1;
        }
    }
    focus.receivers.nearZ = std::max(kNearestAllowed, focus.receivers.nearZ);
    focus.receivers.farZ = std::min(range, focus.receivers.farZ);
    return focus.receiversFound != 0;
}

// Narrows the region in two steps: first from the corners of the boxes that meet the cone, then
// from the intersection of the resulting frustum with the bounds of those boxes.
bool CShadowMapper::FocusSpot() {
    S_PERSPECTIVE_FOCUS& focus = spot;
    BuildLookAlongView(&lightView, lightVector2, UpHint(lightVector2), lightVector1);
    const float range = std::sqrt(spotRangeSquared);
    focus.coneTangent = std::tan(spotConeAngle);
    EmptyRanges(&focus.receivers);
    S_AABB local;
    MakeEmptyAabb(&local);
    S_MATRIX44 inverse;
    InvertRigidMatrix(&inverse, &lightView);
    const std::int32_t count = receiverBoxes != nullptr ? receiverBoxCount : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        S_MATRIX44 inLight;
        MultiplyMatrix44(&inLight, receiverBoxes[i], lightView);
        if (!MeetsCone(inLight, focus.coneTangent, range)) continue;
        S_VECTOR4 corners[8];
        ComputeBoxCorners(inLight, corners);
        FoldPointTangents(&focus.receivers, corners, 8);
        S_VECTOR4 bounds[2];
        for (std::int32_t k = 0; k < 3; ++k) {
            // The absolute half-axis components add up to the box's half-size on this light axis.
            // Components 1, -2 and 0.5 give 3.5, so a centre at 10 spans 6.5 to 13.5.
            const float half =
                std::fabs(inLight.m[0][k]) + std::fabs(inLight.m[1][k]) + std::fabs(inLight.m[2][k]);
            (&bounds[0].x)[k] = inLight.m[3][k] - half;
            (&bounds[1].x)[k] = inLight.m[3][k] + half;
        }
        bounds[0].w = bounds[1].w = 1.0f;
        // The two bounds are already in light space, hence the identity matrix.
        GrowAabb(&local, bounds, 2, IdentityMatrix44());
    }
    float nearZ = std::max(kNearestAllowed, focus.receivers.nearZ);
    float farZ = std::min(focus.receivers.farZ, range);
    float tanX = std::min(focus.receivers.tanX, focus.coneTangent);
    float tanY = std::min(focus.receivers.tanY, focus.coneTangent);
    // Keeps the near plane from passing the far plane before the frustum is built from them.
    nearZ = std::min(nearZ, farZ);
    S_CONVEX_VOLUME cone;
    // Built in light space, so the apex is the origin and the axes are the unit vectors.
    BuildFrustumVolume(&cone, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, nearZ, farZ, tanX,
                       tanY);
    S_CONVEX_VOLUME box;
    BuildAabbVolume(&box, local);
    S_POINT_SET points;
    IntersectVolumes(cone, box, &points);
    S_FRUSTUM_DESC found;
    EmptyRanges(&found);
    FoldPointTangents(&found, points.points, points.count);
    tanX = std::min(tanX, found.tanX);
    tanY = std::min(tanY, found.tanY);
    nearZ = std::max(nearZ, found.nearZ);
    farZ = std::min(farZ, found.farZ);
    focus.receivers = {tanX, tanY, nearZ, farZ};
    // Boxes that met the cone are not enough: the fitted region must have depth and width too, or
    // no caster test is handed out.
    if (nearZ < farZ && tanX > 0.0f && tanY > 0.0f) focus.receiversFound = 1;
    // Narrows the cone for the object tests to twice the fitted vertical half-angle when that is
    // smaller. With a cone angle of 0.5 and tanY 0.2 the doubled angle is about 0.395, giving
    // tangent 0.417; with tanY 0.4 it is about 0.761, so 0.5 stays.
    focus.coneTangent = std::tan(std::min(spotConeAngle, 2.0f * std::atan(focus.receivers.tanY)));
    return focus.receiversFound != 0;
}

// Ask only after ComputeFocusRegion, since the answer depends on this frame's receivers-found
// flag. The arena and the count are not used here.
ShadowObjectTest CShadowMapper::GetCasterTest(std::int32_t type, IMemoryAllocator*, std::uint32_t) {
    switch (type) {
        case 1:
            return directional.receiversFound != 0 ? DirectionalCasterTest : nullptr;
        case 2:
            return point.receiversFound != 0 ? PointCasterTest : nullptr;
        case 3:
            return spot.receiversFound != 0 ? SpotCasterTest : nullptr;
        default:
            return nullptr;
    }
}

// Unlike the caster test, this is handed out whether or not receivers were found.
ShadowObjectTest CShadowMapper::GetReceiverTest(std::int32_t type) {
    switch (type) {
        case 1:
            return DirectionalReceiverTest;
        case 2:
            return PointReceiverTest;
        case 3:
            return SpotReceiverTest;
        default:
            return nullptr;
    }
}

bool CShadowMapper::ComputeProjection() {
    bool found = false;
    switch (lightType) {
        case 1:
            found = ProjectDirectional();
            break;
        case 2:
            found = ProjectPerspective(point);
            break;
        case 3:
            found = ProjectPerspective(spot);
            break;
        default:
            return false;
    }
    // Only bit 0 can be set here. An unknown light type has returned already and leaves the mask
    // as it was.
    drawnMask = found ? 1u : 0u;
    return found;
}

// Fits an orthographic box around the area where casters and receivers overlap. Without casters it
// can still build a matrix from the receivers, but the answer stays false.
bool CShadowMapper::ProjectDirectional() {
    S_DIRECTIONAL_FOCUS& focus = directional;
    const bool casters = focus.castersFound != 0;
    if (!casters && focus.receiversFound == 0) {
        // A matrix that makes every caster vanish.
        lightViewProjection = lightCamera.view;
        lightViewProjection.m[3][3] = 2.0f * lightCamera.farClip;
        return false;
    }
    S_AABB extent = focus.receivers;
    if (casters) {
        // Sideways only the overlap matters: receivers over 0 to 10 and casters over 4 to 30 leave
        // 4 to 10.
        extent.min.x = std::max(focus.receivers.min.x, focus.casters.min.x);
        extent.max.x = std::min(focus.receivers.max.x, focus.casters.max.x);
        extent.min.y = std::max(focus.receivers.min.y, focus.casters.min.y);
        extent.max.y = std::min(focus.receivers.max.y, focus.casters.max.y);
        // The near end comes from the casters alone, because a caster between the light and the
        // receivers must stay in the map. Casters at depths 2 to 50 and receivers at 20 to 40 give
        // 2 to 40.
        extent.min.z = focus.casters.min.z;
        extent.max.z = std::min(focus.receivers.max.z, focus.casters.max.z);
        RaiseMaxima(&extent);
    }
    float width = extent.max.x - extent.min.x;
    float height = extent.max.y - extent.min.y;
    float depth = extent.max.z - extent.min.z;
    const bool quantised = casters && focus.cameraFrustumMode != 0;
    if (quantised) {
        S_CONVEX_VOLUME frustum;
        BuildCameraFrustum(&frustum);
        // Lengths between frustum corners do not change when the camera turns or moves, which
        // makes them a steady base for the map size.
        auto distance = [&frustum](int a, int b) {
            const S_VECTOR4& p = frustum.vertices[a];
            const S_VECTOR4& q = frustum.vertices[b];
            return Length3({p.x - q.x, p.y - q.y, p.z - q.z, 0.0f});
        };
        // The far-face diagonal and the two near-to-opposite-far diagonals.
        const float largest = std::max({distance(1, 7), distance(0, 7), distance(2, 5)});
        // Halving a fixed length lets the size change only in powers of two, so texels keep their
        // size while the extent varies a little. From 100 with an extent of 30 it goes to 50 and
        // stops, as 50 is not above 60. It never halves below the extent, and the epsilon ends the
        // loop for an extent of 0.
        width = largest;
        while (width > 2.0f * (extent.max.x - extent.min.x) && width > kShadowEpsilon) width *= 0.5f;
        height = largest;
        while (height > 2.0f * (extent.max.y - extent.min.y) && height > kShadowEpsilon) height *= 0.5f;
        S_AABB frustumInLight;
        MakeEmptyAabb(&frustumInLight);
        GrowAabb(&frustumInLight, frustum.vertices, 8, lightView);
        // The far end moves out to the camera frustum's farthest light depth; the inner maximum
        // keeps the depth from going negative.
        depth = std::max(frustumInLight.max.z, extent.min.z) - extent.min.z;
    }
    // Centres the extent on the light axis. Depth is not shifted, so the near and far values below
    // still apply.
    S_MATRIX44 view =
        ProductMatrix44(lightView, TranslationMatrix44(-(extent.min.x + extent.max.x) * 0.5f,
                                                       -(extent.min.y + extent.max.y) * 0.5f, 0.0f));
    if (quantised && focus.mapWidth > 0 && focus.mapHeight > 0) {
        // Drops the part of the offset smaller than a texel, so fixed world points move across the
        // map in whole texels and shadow edges do not shimmer. With width 50 and 1000 texels a
        // texel is 0.05, and an offset of 3.12 becomes 3.10.
        view.m[3][0] -= std::fmod(view.m[3][0], width / static_cast<float>(focus.mapWidth));
        view.m[3][1] -= std::fmod(view.m[3][1], height / static_cast<float>(focus.mapHeight));
    }
    const float nearZ = extent.min.z;
    const float farZ = nearZ + depth;
    if (width * 0.5f > 0.0f && height * 0.5f > 0.0f && nearZ < farZ) {
        S_MATRIX44 ortho = IdentityMatrix44();
        MakeOrthoProjection(&ortho, width * 0.5f, height * 0.5f, nearZ, farZ);
        MultiplyMatrix44(&lightViewProjection, view, ortho);
        focus.depthRange = farZ - nearZ;
        // For a map depth d from 0 to 1, d * z + w of this entry is the negated light depth. Near
        // 2 and far 40 give (-38, -2): -2 at d = 0 and -40 at d = 1. The second entry is the
        // divisor, constantly 1 here.
        depthConstants[0] = {0.0f, 0.0f, nearZ - farZ, -nearZ};
        depthConstants[1] = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    return casters;
}

bool CShadowMapper::ProjectPerspective(const S_PERSPECTIVE_FOCUS& focus) {
    if (focus.castersFound == 0) {
        // Every point to the origin.
        const S_VECTOR4 zero = {0, 0, 0, 0};
        MakeScaleMatrix(&lightViewProjection, &zero);
        return false;
    }
    const float a = std::max(kNearestAllowed, focus.receivers.nearZ);
    nearestCasterDepth = a;
    // Depth beyond either the last receiver or the last caster adds nothing, so the nearer far end
    // wins; the tangents are narrowed in the same way.
    const float g = std::min(focus.receivers.farZ, focus.casters.farZ);
    const float e = std::min(focus.receivers.tanY, focus.casters.tanY);
    const float l =
        std::fabs(e) > kShadowEpsilon ? std::min(focus.receivers.tanX, focus.casters.tanX) / e : 1.0f;
    S_MATRIX44 p{};
    // l * e is the horizontal tangent again; the minus sign mirrors the map in x.
    p.m[0][0] = -1.0f / (l * e);
    p.m[1][1] = 1.0f / e;
    // Together with the 1 that copies z into w, this sends depth a to 0 and g to 1. For a = 1 and
    // g = 5 the terms are 1.25 and -1.25: z = 5 gives (6.25 - 1.25) / 5 = 1.
    p.m[2][2] = g / (g - a);
    p.m[2][3] = 1.0f;
    p.m[3][2] = a * g / (a - g);
    MultiplyMatrix44(&lightViewProjection, lightView, p);
    // The parameter is const, so the result goes in through the member itself, the same one
    // ComputeProjection passed in.
    S_PERSPECTIVE_FOCUS& stored = lightType == 2 ? point : spot;
    stored.depthRange = g - a;
    depthConstants[0] = {0.0f, 0.0f, 0.0f, -1.0f};
    // Here the divisor varies with map depth d. For a = 1 and g = 5 it is 1 - 0.8 * d, so -1
    // divided by it gives -1 at d = 0 and -5 at d = 1: the negated light depth, as in the
    // directional case.
    depthConstants[1] = {0.0f, 0.0f, (a - g) / (a * g), 1.0f / a};
    return true;
}

}  // namespace zuno
