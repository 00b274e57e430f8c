// An ocean shader whose draw protocol costs nothing and whose four water set-up steps answer as told, for
// the tests and benchmarks of the water surface: what they record is the surface's own work.
#pragma once

#include <cstdint>

#include "engine/scene/ocean_shader.h"

namespace zuno_test {

class CPlainOceanShader final : public zuno::COceanShader {
public:
    CPlainOceanShader() { refCount = 1000; }
    bool Begin() override { return true; }
    void End() override {}
    std::int32_t GetPassCount() override { return 1; }
    bool BeginPass(std::int32_t) override { return true; }
    void EndPass() override {}
    bool CommitChanges() override { return true; }
    bool SetTextures(zuno::COcean*) override { return true; }
    bool SetupReflectionCameras(zuno::COcean*, const zuno::CCamera*) override { return reflectionAnswer; }
    bool SetViewParameters(zuno::COcean*, const zuno::CCamera*) override {
        ++viewParameterCalls;
        return true;
    }
    bool BindWaterMaterial(zuno::COcean*) override { return true; }

    bool reflectionAnswer = true;
    std::int32_t viewParameterCalls = 0;
};

}  // namespace zuno_test
