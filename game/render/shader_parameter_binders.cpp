/*
 * Keeps one flag, so that a release is logged only after a create and a second release does
 * nothing.
 */
#include "game/render/shader_parameter_binders.h"

#include "game/seams/seam_log.h"

namespace {
bool g_created = false;
}

int CreateShaderParameterBinders() {
    RecordSeamCall("CreateShaderParameterBinders");
    g_created = true;
    return 1;
}

void ReleaseShaderParameterBinders() {
    if (!g_created) return;
    RecordSeamCall("ReleaseShaderParameterBinders");
    g_created = false;
}
