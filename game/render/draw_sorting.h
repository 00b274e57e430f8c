// The per-view ordering of the model instances, their parts' mask scale by distance and the shadow-caster
// test that the view passes ask before an instance is queued as a shadow caster.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CModelInstance;
class CModelInstancePool;

// An oriented box: three half axes and its centre.
struct SShadowBox {
    zuno::S_VECTOR4 halfAxes[3];
    zuno::S_VECTOR4 centre;
};

// A view's shadow culling volume, handed out when the view's scene pass begins. Its caster test says whether
// an object inside the box can cast into the view's shadow.
struct SShadowCullVolume {
    bool (*casterTest)(const SShadowCullVolume* volume, const SShadowBox& box) = nullptr;
    void* owner = nullptr;
};

// The parts' mask scale at a view distance: 20 at 100 units or nearer, rising linearly to 60 at 1,100.
float DistanceMaskScale(float distance);

// Orders the pool's active list by the drawn half's view distance in `view` less its sort bias, ascending;
// a stable insertion sort, cheap because the order barely changes between frames.
void SortInstancesByDistance(CModelInstancePool* pool, std::uint32_t view);

// Whether the instance's shadow box can cast into the volume's shadow; false without a caster test.
bool TestShadowCaster(const SShadowCullVolume* volume, CModelInstance* instance);
