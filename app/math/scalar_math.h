// Float square root and power, each computed in double precision and rounded to float.
#pragma once

float SqrtF(float value);
float PowF(float base, float exponent);
