// The vertex programs of post-effect passes: each wraps a program of the post-effect file with the screen
// quad's stream and declaration and feeds it the half-pixel position offset ("g_vPosOffset"), the pass's
// texture-coordinate scale and offset ("g_vTexParam") and, for the sampling classes, the per-tap texture
// coordinate offsets ("g_vUVOffsetSampling", two taps a vector). Render thread only.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9HLVertexShader;
class CDX9VertexDeclaration;
class CDX9VertexStream;
class IMemoryAllocator;

class CPostEffectVertexShader : public CResource {
public:
    static constexpr std::uint32_t kUserClass = 256;
    static constexpr std::uint32_t kSamplingClassCount = 9;
    static constexpr std::uint32_t kQuadVertexStride = 24;

    // The shader of a class index (0..8 sampling, 256 user) over the program's code, one reference; null
    // for another index or when the program or its constants cannot be made.
    static CPostEffectVertexShader* Create(std::uint32_t classIndex, IMemoryAllocator* allocator,
                                           CDX9GraphicsDevice* device, const void* code, std::uint32_t size);
    // Taps and offset vectors of a sampling class index; 0 for any other index.
    static std::uint32_t TapCount(std::uint32_t classIndex);
    static std::uint32_t VectorCount(std::uint32_t classIndex);

    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    void Destroy() override;

    // Takes a reference on the quad's stream and declaration, dropping those held.
    void SetQuad(CDX9VertexStream* stream, CDX9VertexDeclaration* declaration);
    // The program, the quad's declaration and the quad on stream 0.
    virtual void Bind(CDX9GraphicsDevice* device);
    // Copies count vectors of 4 floats; refused (false, nothing copied) past the class's vector count.
    virtual bool SetSamplingOffsets(const float (*vectors)[4], std::uint32_t count);
    // Uploads the position offset for the device's first current target, the texture parameter and the
    // class's own constants to the bound program.
    virtual void Apply(CDX9GraphicsDevice* device);

    void SetTexParam(float scaleU, float scaleV, float offsetU, float offsetV);
    void SetPixelOffset(float x, float y) {
        pixelOffset[0] = x;
        pixelOffset[1] = y;
    }

    std::int32_t refCount = 1;
    IMemoryAllocator* allocator = nullptr;
    CDX9HLVertexShader* program = nullptr;  // one reference
    CDX9VertexStream* quadStream = nullptr;  // one reference
    CDX9VertexDeclaration* quadDeclaration = nullptr;  // one reference
    float texParam[4] = {1, 1, 0, 0};
    float pixelOffset[2] = {0, 0};
    std::uint32_t classIndex = 0;
    std::uint32_t vertexCount = 4;
    d3d9::D3DXHANDLE posOffsetHandle = 0;
    d3d9::D3DXHANDLE texParamHandle = 0;

protected:
    CPostEffectVertexShader() = default;
    ~CPostEffectVertexShader() override;
    // The class's own constant handles; the base has none.
    virtual bool InitConstants() { return true; }
    d3d9::ID3DXConstantTable* Constants() const;
};

// A sampling class of N taps: ceil(N / 2) offset vectors, zero at creation.
template <std::uint32_t N>
class CPostEffectVertexShaderSampling : public CPostEffectVertexShader {
public:
    static constexpr std::uint32_t kVectors = (N + 1) / 2;

    bool SetSamplingOffsets(const float (*vectors)[4], std::uint32_t count) override;
    void Apply(CDX9GraphicsDevice* device) override;

    d3d9::D3DXHANDLE offsetHandle = 0;
    float offsets[kVectors][4] = {};

protected:
    bool InitConstants() override;
};

// The screen quad every pass draws: four 24-byte vertices (x, y, z, w, u, v) of a triangle strip over
// (0, 0)-(1, 1) at depth 0.5, and its declaration; one reference each. False, with nothing made, when the
// device cannot make them.
bool CreatePostEffectScreenQuad(CDX9GraphicsDevice* device, CDX9VertexStream** stream,
                                CDX9VertexDeclaration** declaration);

// One tap and the user class carry no tap offsets.
class CPostEffectVertexShaderSampling_1 : public CPostEffectVertexShader {};
class CPostEffectVertexShaderUser : public CPostEffectVertexShader {};
using CPostEffectVertexShaderSampling_4 = CPostEffectVertexShaderSampling<4>;
using CPostEffectVertexShaderSampling_5 = CPostEffectVertexShaderSampling<5>;
using CPostEffectVertexShaderSampling_7 = CPostEffectVertexShaderSampling<7>;
using CPostEffectVertexShaderSampling_8 = CPostEffectVertexShaderSampling<8>;
using CPostEffectVertexShaderSampling_9 = CPostEffectVertexShaderSampling<9>;
using CPostEffectVertexShaderSampling_11 = CPostEffectVertexShaderSampling<11>;
using CPostEffectVertexShaderSampling_13 = CPostEffectVertexShaderSampling<13>;
using CPostEffectVertexShaderSampling_16 = CPostEffectVertexShaderSampling<16>;

}  // namespace zuno
