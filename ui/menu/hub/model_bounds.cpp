/*
 * Copies both box corners, w included; min and max each need room for four floats, and model must
 * not be null.
 */
#include "ui/menu/hub/model_bounds.h"

#include "engine/scene/model_data.h"

void GetBoundsMinMax(const zuno::CModelData* model, float* min, float* max) {
    const zuno::S_VECTOR4& low = model->boundsMin;
    const zuno::S_VECTOR4& high = model->boundsMax;
    min[0] = low.x;
    min[1] = low.y;
    min[2] = low.z;
    min[3] = low.w;
    max[0] = high.x;
    max[1] = high.y;
    max[2] = high.z;
    max[3] = high.w;
}
