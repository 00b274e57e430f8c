// The shell-fur shader: base passes followed by one pass per fur shell, each shell drawn blended with its
// colours and offset interpolated from the root to the tip; an optional direction pass draws into a ring
// of render targets that the shells then sample. Render thread only.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "engine/render/shader.h"
#include "engine/render/shader_parameter_table.h"

namespace zuno {

class CDX9Texture;

// The render targets the direction pass cycles through, handed in by the shader's owner; plain count.
class CFurDirectionRing : public CCountedResource {
public:
    CDX9Texture* const* targets = nullptr;
    std::int32_t count = 0;
    std::int32_t current = 0;
};

class CFurUtilShader : public CShader {
public:
    // Parameters of the shader's own table.
    enum EFurParameter : std::int32_t {
        kFurTF = 0,
        kFurOmega = 1,
        kFurASp = 2,
        kFurUV = 3,
        kFurEndDiffuse = 4,
        kFurEndAmbient = 5,
        kFurLength = 6,
        kFurLayers = 7,
        kFurRoC = 8,
        kFurOffset = 9,
        kFurOffsetScale = 10,
        kFurCurrentDiffuse = 11,
        kFurCurrentSpecular = 12,
        kFurCurrentAmbient = 13,
        kFurParameterCount = 14,
        kPhysicallyBasedFurParameterCount = 18,
    };
    // The sampler binding code the direction ring's target is bound to.
    static constexpr std::uint32_t kDirectionBindingCode = 129;

    CFurUtilShader();
    ~CFurUtilShader() override;

    // Releases the direction ring first.
    void Destroy() override;
    // Any number: BeginPass refuses the passes beyond the last shell.
    std::int32_t GetPassCount() override;
    void EndPasses() override;
    bool BeginPass(std::int32_t pass) override;
    void EndPass() override;
    bool CommitChanges() override;
    bool TestOptionC(std::int32_t, std::int32_t, std::int32_t) override { return true; }
    bool InitializeParameters() override;

    // The plain fur description (nodes 1 and 2) or, with the physically based parameters, nodes 1 to 3;
    // the last node is the description.
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription(bool physicallyBased);
    // Holds one reference on the ring and drops the one held before.
    void SetDirectionRing(CFurDirectionRing* ring);
    CFurDirectionRing* GetDirectionRing() const { return directionRing; }

    std::int32_t furPass = -1;
    std::int32_t directionPass = -1;
    std::int32_t basePass = -1;
    std::int32_t basePassCount = 0;
    std::int32_t layersForDraw = 0;  // "nLayer" as taken at pass 0
    std::uint8_t savedAlphaBlend = 0;
    std::uint8_t alphaBlendSaved = 0;
    std::uint8_t hasBlendColor = 0;

private:
    void SetupFurDirection();
    void UpdateShellConstants();
    void BindDirectionTarget(std::int32_t step);
    std::int32_t LayerCount() const;

    CFurDirectionRing* directionRing = nullptr;
    std::uint8_t pushedTarget = 0;
};

}  // namespace zuno
