// Sine and cosine without the run time: a range reduction by whole turns and half turns, then two short
// polynomials, so that per-frame code (cameras, units, effects, menus) stays cheap. Angles are radians.
// An infinite or NaN angle gives NaN results.
#pragma once

#include <cstdint>

// The sine into *sine and the cosine into *cosine. 0 and -0 give (0, 1).
void SinCos(float angle, float* sine, float* cosine);
// SinCos of count angles into sines[i] and cosines[i], bit for bit, two angles at a time.
void SinCosArray(const float* angles, float* sines, float* cosines, std::int32_t count);
// The same bits as the sine and the cosine that SinCos gives for the angle.
float FastSin(float angle);
float FastCos(float angle);

// The angle of (s, c): acos of c / |(s, c)|, negative when s < 0; with s exactly 0 it is 0 for c >= 0 and
// pi for c < 0.
float Atan2ByAcos(float s, float c);
