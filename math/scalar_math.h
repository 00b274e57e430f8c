// Float square root, power, remainder and cosine, each computed in double precision and rounded to float.
#pragma once

float SqrtF(float value);
float PowF(float base, float exponent);
// The remainder of a / b with the sign of a (the run time's remainder on doubles).
float ModF(float a, float b);
// The cosine of an angle in radians.
float CosF(float angle);
