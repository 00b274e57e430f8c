// The engine's abstract water: the shading parameters and textures the ocean shaders read, a clock and the
// still water height. A concrete ocean (the stage's sea) simulates, draws and answers the height queries.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"

namespace zuno {

class CCamera;
class CDX9GraphicsDevice;
class CDX9TexContext;
class CDX9Texture;
class COceanShader;
class IMemoryAllocator;

// Plain reference count, main thread only. Destroy belongs to the concrete ocean: it runs the destructor
// and frees the object through the allocator.
class COcean : public CCountedResource {
public:
    static constexpr std::uint32_t kAllocationTag = 27;
    // What the height query answers where there is no water.
    static constexpr float kNoWater = -3.4028235e38f;

    // Once per frame: the step in seconds.
    virtual void Update(float dt) = 0;
    // Draws the water of one view with the ocean shader.
    virtual void Draw(COceanShader* shader, CCamera* view) = 0;
    // The water height under the point's x and z, also written into its y; kNoWater leaves the point alone.
    virtual float WaterHeightAt(S_VECTOR4* point) = 0;
    // The still water height, written into the point's y, with the plane's normal; answers the height.
    virtual float SurfaceAt(S_VECTOR4* point, S_VECTOR4* normal) = 0;
    // How far the waves reach above or below the still water, from the last finished simulation step.
    virtual float GetWaveHeight() = 0;

    CDX9GraphicsDevice* device = nullptr;  // one reference, released by the concrete ocean
    IMemoryAllocator* allocator = nullptr;
    double clock = 0.0;  // seconds, advanced by the owner
    float waterHeight = 0.0f;
    S_VECTOR4 firstWaterColour = {0.0f, 0.0f, 0.0f, 1.0f};
    S_VECTOR4 secondWaterColour = {1.0f, 1.0f, 1.0f, 1.0f};
    S_VECTOR4 thirdColour = {0.1f, 0.1f, 0.1f, 1.0f};
    S_VECTOR4 materialVector = {0.0f, 0.0f, 0.0f, 0.0f};
    float frameSequenceRange = 1000.0f;
    float frameSequenceRate = 1.0f;  // frames per second of texture slot 0
    float textureAngle = 0.0f;       // degrees
    float reflectionTerm = 0.1f;
    float reflectionScale = 1.0f;
    float refractiveIndex = 1.33299f;
    float refractionDistance = 100.0f;
    // Byte 0 non-zero: the refraction camera is the view camera itself. Byte 1 non-zero: the concrete ocean
    // keeps the vertices it uploaded last.
    std::uint8_t cameraFlags[4] = {};
    float textureScaleU = 1.0f;
    float textureScaleV = 1.0f;
    float textureOffsetU = 0.0f;
    float textureOffsetV = 0.0f;
    S_VECTOR4 firstExtraColour = {0.2f, 0.2f, 0.5f, 1.0f};
    S_VECTOR4 secondExtraColour = {0.2f, 0.2f, 0.2f, 1.0f};
    float extraColourWeight = 0.1f;
    // Texture slots, each holding one reference: slot 0 and slot 6 are frame sequences, slots 1 to 5 single
    // textures (singleTextures[i] is slot i + 1).
    CDX9TexContext* frameSequence = nullptr;
    CDX9Texture* singleTextures[5] = {};
    CDX9TexContext* secondFrameSequence = nullptr;
    std::int32_t secondSequenceFrame = -1;  // frame of slot 6; -1 selects none

protected:
    COcean() = default;
    // Releases the seven texture slots.
    ~COcean() override;
};

}  // namespace zuno
