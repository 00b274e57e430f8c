// Least form: no binder objects are made; creating and releasing them only marks them made.
// The game's shader parameter binder objects.
#pragma once

// 0 on failure.
int CreateShaderParameterBinders();
// Nothing when they were not made.
void ReleaseShaderParameterBinders();
