// The game's shader parameter binder objects. For now a stand-in that records its calls.
#pragma once

// 0 on failure.
int CreateShaderParameterBinders();
// Nothing when they were not made.
void ReleaseShaderParameterBinders();
