// The shader that draws shadow casters into a shadow map. It follows whichever mapper's pass is active:
// its program variant comes from that map's format class and from the device's alpha state, and while
// binding it uses the active mapper's parameter block (depth bias and alpha reference) in place of its own
// mapper's. Render thread only.
#pragma once

#include <cstdint>

#include "engine/render/shader.h"

namespace zuno {

class CShadowMapper;

class CShadowMapShader : public CShader {
public:
    CShadowMapShader();

    // Drops the owner mapper's reference (destroying it at 0), then as the base.
    void Destroy() override;
    // False, binding nothing, while no shadow pass is active.
    bool Begin() override;
    // Chooses the alpha variant from the device (alpha test or blending on, or the force flag) and
    // switches alpha blending off: casters are alpha-tested, never blended.
    std::int32_t GetPassCount() override;
    // The parameter block, the combination and the programs as they changed, then the constants; no
    // material, register or shadow-sampler steps.
    bool CommitChanges() override;
    bool InitializeParameters() override { return true; }
    // Blocks match when both are present or both absent and their second words (the alpha key) agree.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;

    // Holds one reference on the mapper and drops the one held before.
    void SetOwnerMapper(CShadowMapper* mapper);
    CShadowMapper* GetOwnerMapper() const { return ownerMapper; }

    // The two variant keys this shader drives: words 0 and 1 of the working parameter block.
    std::uint32_t GetFormatKey() const { return formatKey; }
    std::uint32_t GetAlphaKey() const { return alphaKey; }

    std::uint8_t forceAlpha = 0;

private:
    void SetKey(std::uint32_t* key, std::int32_t word, std::uint32_t value);

    CShadowMapper* ownerMapper = nullptr;
    std::uint32_t formatKey = 0;
    std::uint32_t alphaKey = 0;
};

}  // namespace zuno
