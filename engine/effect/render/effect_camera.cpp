/*
 * Copies a camera record and derives from it a perspective projection divided by the far distance,
 * with its view product and its x and y scales.
 */
#include "engine/effect/render/effect_camera.h"

#include <cmath>

#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

void CEffectCamera::SetFromCamera(const S_CAMERA& record) {
    camera = record;
    Update(true, true);

    const float n = camera.nearClip;
    const float f = camera.farClip;
    const float s = std::tan(camera.fieldOfView * 0.5f) * f;
    farProjection = {};
    farProjection.m[0][0] = 1.0f / (camera.aspect * s);
    farProjection.m[1][1] = 1.0f / s;
    // The camera looks down negative z. At depth d, w is d / f, and z / w runs from -1 at the near
    // plane to 1 at the far plane.
    farProjection.m[2][2] = -(n + f) / ((f - n) * f);
    farProjection.m[2][3] = -1.0f / f;
    farProjection.m[3][2] = -2.0f * n / (f - n);
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(&farViewProjection),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&camera.view),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&farProjection));
    scaleX = farProjection.m[0][0];
    scaleY = farProjection.m[1][1];
}

}  // namespace zuno
