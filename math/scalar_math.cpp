/*
 * Float front ends to the run time's double functions; a negative square root, for example, gives
 * NaN.
 */
#include "math/scalar_math.h"

#include <cmath>

float SqrtF(float value) {
    return static_cast<float>(std::sqrt(static_cast<double>(value)));
}

float PowF(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// ModF(-5.5, 2) is -1.5, not 0.5; b = 0 gives NaN.
float ModF(float a, float b) {
    return static_cast<float>(std::fmod(static_cast<double>(a), static_cast<double>(b)));
}

float CosF(float angle) {
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}
