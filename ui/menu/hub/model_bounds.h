// The bounding box of a model's data, as the hub's placement code reads it: four floats each.
#pragma once

namespace zuno {
class CModelData;
}

// Copies the box's minimum into min and its maximum into max.
void GetBoundsMinMax(const zuno::CModelData* model, float* min, float* max);
