#include "engine/render/shadow_mapper.h"

namespace zuno {

bool CShadowMapper::BeginShadowPass(CDX9GraphicsDevice*, std::int32_t) {
    return true;
}

void CShadowMapper::EndShadowPass(CDX9GraphicsDevice*) {}

void CShadowMapper::ApplyShadowConstants(CShader*) {}

}  // namespace zuno
