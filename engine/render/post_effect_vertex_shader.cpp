/*
 * Builds the vertex shaders of post-effect passes and feeds them their constants. Create picks a
 * class by index, compiles nothing itself but has the device make the program, and looks up the
 * constant handles once. For a draw, SetQuad must have supplied the geometry; Bind then sets
 * program, declaration and stream, and Apply uploads the values stored by the setters. Apply reads
 * the device's current render target, so the target has to be set before it. Sampling classes
 * extend Apply with their array of tap offsets.
 */
#include "engine/render/post_effect_vertex_shader.h"

#include <cstring>
#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/memory_allocator.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kAllocInfo = {25, 0};

// Taps of the sampling classes by class index.
constexpr std::uint32_t kTaps[CPostEffectVertexShader::kSamplingClassCount] = {1, 4, 8, 16, 5, 7, 9, 11, 13};

template <class T>
CPostEffectVertexShader* Construct(IMemoryAllocator* allocator) {
    void* block = allocator->Allocate(sizeof(T), &kAllocInfo);
    return block != nullptr ? ::new (block) T() : nullptr;
}

CPostEffectVertexShader* ConstructClass(std::uint32_t classIndex, IMemoryAllocator* allocator) {
    // The cases must keep the order of kTaps, since TapCount and VectorCount answer from that
    // table: index 4 builds the 5-tap class and kTaps[4] is 5.
    switch (classIndex) {
        case 0: return Construct<CPostEffectVertexShaderSampling_1>(allocator);
        case 1: return Construct<CPostEffectVertexShaderSampling_4>(allocator);
        case 2: return Construct<CPostEffectVertexShaderSampling_8>(allocator);
        case 3: return Construct<CPostEffectVertexShaderSampling_16>(allocator);
        case 4: return Construct<CPostEffectVertexShaderSampling_5>(allocator);
        case 5: return Construct<CPostEffectVertexShaderSampling_7>(allocator);
        case 6: return Construct<CPostEffectVertexShaderSampling_9>(allocator);
        case 7: return Construct<CPostEffectVertexShaderSampling_11>(allocator);
        case 8: return Construct<CPostEffectVertexShaderSampling_13>(allocator);
        case CPostEffectVertexShader::kUserClass: return Construct<CPostEffectVertexShaderUser>(allocator);
        default: return nullptr;
    }
}

const d3d9::D3DXVECTOR4* AsVectors(const float (*values)[4]) {
    return reinterpret_cast<const d3d9::D3DXVECTOR4*>(values);
}

}  // namespace

bool CreatePostEffectScreenQuad(CDX9GraphicsDevice* device, CDX9VertexStream** stream,
                                CDX9VertexDeclaration** declaration) {
    static constexpr float kQuad[4][6] = {
        {0, 0, 0.5f, 1, 0, 0}, {0, 1, 0.5f, 1, 0, 1}, {1, 0, 0.5f, 1, 1, 0}, {1, 1, 0.5f, 1, 1, 1}};
    // Position: four floats at 0; texture coordinate 0: two floats at 16.
    static constexpr S_DX9_VERTEX_ELEMENT kElements[2] = {{0, 0, 3, 0, 0, 0}, {0, 16, 1, 0, 5, 0}};
    *stream = device->CreateVertexStream(kQuad, sizeof(kQuad), 0);
    *declaration = device->CreateVertexDeclaration(kElements, 2);
    // Both objects or neither: if one was made and the other failed, the one made is released and
    // both outputs become null.
    if (*stream != nullptr && *declaration != nullptr) return true;
    if (*stream != nullptr) (*stream)->Release();
    if (*declaration != nullptr) (*declaration)->Release();
    *stream = nullptr;
    *declaration = nullptr;
    return false;
}

std::uint32_t CPostEffectVertexShader::TapCount(std::uint32_t classIndex) {
    return classIndex < kSamplingClassCount ? kTaps[classIndex] : 0;
}

std::uint32_t CPostEffectVertexShader::VectorCount(std::uint32_t classIndex) {
    // Two taps share a vector, rounded up: index 4 has 5 taps and needs (5 + 1) / 2 = 3 vectors,
    // index 3 has 16 and needs 8. Index 0 is singled out because its one tap would otherwise give
    // 1, although its class has no offset array. An unknown index has 0 taps and gives 1 / 2 = 0.
    return classIndex == 0 ? 0 : (TapCount(classIndex) + 1) / 2;
}

CPostEffectVertexShader* CPostEffectVertexShader::Create(std::uint32_t classIndex, IMemoryAllocator* allocator,
                                                         CDX9GraphicsDevice* device, const void* code,
                                                         std::uint32_t size) {
    if (allocator == nullptr || device == nullptr) return nullptr;
    CPostEffectVertexShader* shader = ConstructClass(classIndex, allocator);
    if (shader == nullptr) return nullptr;
    // Destroy frees through this member, so it must be set before the failure path below can call
    // Release.
    shader->allocator = allocator;
    shader->classIndex = classIndex;
    shader->program = device->CreateVertexShader(code, size);
    // InitConstants reads the program's constant table, so it can run only after the program is
    // stored.
    if (shader->program == nullptr || !shader->InitConstants()) {
        shader->Release();
        return nullptr;
    }
    // A handle stays 0 when the program does not declare that constant, and Apply then skips it.
    if (d3d9::ID3DXConstantTable* constants = shader->Constants()) {
        shader->posOffsetHandle = constants->GetConstantByName(0, "g_vPosOffset");
        shader->texParamHandle = constants->GetConstantByName(0, "g_vTexParam");
    }
    return shader;
}

CPostEffectVertexShader::~CPostEffectVertexShader() {
    // The checks matter for a shader whose program failed in Create or that was never given a
    // quad.
    if (program != nullptr) program->Release();
    if (quadStream != nullptr) quadStream->Release();
    if (quadDeclaration != nullptr) quadDeclaration->Release();
}

std::int32_t CPostEffectVertexShader::Release() {
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

void CPostEffectVertexShader::Destroy() {
    // Copied out because the member cannot be read once the destructor has run.
    IMemoryAllocator* from = allocator;
    this->~CPostEffectVertexShader();
    from->Free(this);
}

d3d9::ID3DXConstantTable* CPostEffectVertexShader::Constants() const {
    return program != nullptr ? program->GetConstantTable() : nullptr;
}

void CPostEffectVertexShader::SetQuad(CDX9VertexStream* stream, CDX9VertexDeclaration* declaration) {
    // The new pair is counted before the old is released, so passing the quad already held is
    // harmless.
    if (stream != nullptr) stream->AddRef();
    if (declaration != nullptr) declaration->AddRef();
    if (quadStream != nullptr) quadStream->Release();
    if (quadDeclaration != nullptr) quadDeclaration->Release();
    quadStream = stream;
    quadDeclaration = declaration;
}

void CPostEffectVertexShader::Bind(CDX9GraphicsDevice* device) {
    device->SetVertexShader(program);
    device->SetVertexDeclaration(quadDeclaration);
    device->SetStreamSource(0, quadStream, kQuadVertexStride, 0);
}

// Classes without tap offsets accept and ignore them, so a caller need not know which class it
// has.
bool CPostEffectVertexShader::SetSamplingOffsets(const float (*)[4], std::uint32_t) { return true; }

void CPostEffectVertexShader::SetTexParam(float scaleU, float scaleV, float offsetU, float offsetV) {
    texParam[0] = scaleU;
    texParam[1] = scaleV;
    texParam[2] = offsetU;
    texParam[3] = offsetV;
}

void CPostEffectVertexShader::Apply(CDX9GraphicsDevice* device) {
    d3d9::ID3DXConstantTable* constants = Constants();
    if (constants == nullptr) return;
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    if (posOffsetHandle != 0) {
        // Without a usable first colour target there is no size to divide by, so the position
        // offset is not uploaded and the device keeps the value set earlier.
        const S_RENDER_TARGET_SET* set = device->GetCurrentTargetSet();
        const CDX9Surface* target = set != nullptr && set->count != 0 ? set->GetColorSurface(0) : nullptr;
        if (target != nullptr && target->GetWidth() > 0 && target->GetHeight() > 0) {
            // Turns pixels into fractions of the target, less half a pixel. With a pixel offset of
            // 0 on a 1280 by 720 target this gives -0.5 / 1280 = -0.00039 and -0.5 / 720 =
            // -0.00069. The size is read at each call, so the same shader can serve targets of
            // different sizes.
            const float offset[4] = {(pixelOffset[0] - 0.5f) / static_cast<float>(target->GetWidth()),
                                     (pixelOffset[1] - 0.5f) / static_cast<float>(target->GetHeight()), 0, 0};
            constants->SetVector(d3d, posOffsetHandle, reinterpret_cast<const d3d9::D3DXVECTOR4*>(offset));
        }
    }
    if (texParamHandle != 0) {
        constants->SetVector(d3d, texParamHandle, reinterpret_cast<const d3d9::D3DXVECTOR4*>(texParam));
    }
}

template <std::uint32_t N>
bool CPostEffectVertexShaderSampling<N>::InitConstants() {
    d3d9::ID3DXConstantTable* constants = Constants();
    // A program without the array is no failure: the handle is 0, creation succeeds and Apply
    // uploads no offsets.
    offsetHandle = constants != nullptr ? constants->GetConstantByName(0, "g_vUVOffsetSampling") : 0;
    return true;
}

template <std::uint32_t N>
bool CPostEffectVertexShaderSampling<N>::SetSamplingOffsets(const float (*vectors)[4], std::uint32_t count) {
    if (count > kVectors) return false;
    // A shorter set leaves the remaining vectors as they were: with 9 taps there are 5 vectors,
    // and a count of 3 keeps the last 2 from before.
    if (count != 0) std::memcpy(offsets, vectors, sizeof(offsets[0]) * count);
    return true;
}

template <std::uint32_t N>
void CPostEffectVertexShaderSampling<N>::Apply(CDX9GraphicsDevice* device) {
    CPostEffectVertexShader::Apply(device);
    d3d9::ID3DXConstantTable* constants = Constants();
    if (constants != nullptr && offsetHandle != 0) {
        // The whole array is sent, whatever count the last SetSamplingOffsets had.
        constants->SetVectorArray(device->GetD3DDevice(), offsetHandle, AsVectors(offsets), kVectors);
    }
}

// The member bodies live in this source file, so each tap count the header names is instantiated
// here for other files to link against. A new count also needs its kTaps entry and a case in
// ConstructClass.
template class CPostEffectVertexShaderSampling<4>;
template class CPostEffectVertexShaderSampling<5>;
template class CPostEffectVertexShaderSampling<7>;
template class CPostEffectVertexShaderSampling<8>;
template class CPostEffectVertexShaderSampling<9>;
template class CPostEffectVertexShaderSampling<11>;
template class CPostEffectVertexShaderSampling<13>;
template class CPostEffectVertexShaderSampling<16>;

}  // namespace zuno
