// What the device did in one frame: its clears and draws in order, each with the states that applied and
// the vertex and index bytes it read. The log is self-contained (it keeps the bound objects and the
// contents they had at the time), so that tests can examine a frame and a rasteriser can later replay it
// behind the same device.
//
// States are kept in blocks: a draw shares each block with the draws before it until something in the
// block changes, so a frame of many draws with few state changes stays small. Shader constants are kept
// as the banks at the start of the frame plus every write since.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace d3d9 {

struct SRenderStateBlock {
    DWORD values[kRenderStateLimit];
};

struct SStageStateBlock {
    DWORD sampler[kSamplerCount][kSamplerStateLimit];
    DWORD stage[kTextureStageCount][kStageStateLimit];
};

// The transforms the device keeps: view, projection, the four blend matrices and the stage transforms.
struct STransformBlock {
    D3DMATRIX view;
    D3DMATRIX projection;
    D3DMATRIX world[4];
    D3DMATRIX texture[kTextureStageCount];
};

struct SStreamBinding {
    IDirect3DVertexBuffer9* buffer;
    UINT offset;
    UINT stride;
    UINT frequency;  // 1, or one of the D3DSTREAMSOURCE_ flags with its count
};

inline constexpr UINT kMaxRenderTargets = 4;
inline constexpr UINT kClipPlaneCount = 6;

struct STextureBlock {
    IDirect3DBaseTexture9* textures[kSamplerCount];
};

struct SBindingBlock {
    SStreamBinding streams[kStreamCount];
    IDirect3DIndexBuffer9* indices;
    IDirect3DVertexDeclaration9* declaration;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    IDirect3DSurface9* renderTargets[kMaxRenderTargets];
    IDirect3DSurface9* depthStencil;
    D3DVIEWPORT9 viewport;
    win32::RECT scissorRect;
    float clipPlanes[kClipPlaneCount][4];
    BOOL softwareVertexProcessing;
};

struct SShaderConstants {
    float vertexFloat[kVertexShaderFloatRegisters][4];
    int vertexInt[kShaderIntRegisters][4];
    BOOL vertexBool[kShaderBoolRegisters];
    float pixelFloat[kPixelShaderFloatRegisters][4];
    int pixelInt[kShaderIntRegisters][4];
    BOOL pixelBool[kShaderBoolRegisters];
};

enum class EConstantBank : BYTE { VertexFloat, VertexInt, VertexBool, PixelFloat, PixelInt, PixelBool };

enum class EDrawKind : BYTE { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP };

struct SDrawRecord {
    EDrawKind kind;
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    INT baseVertexIndex;  // indexed draws
    UINT firstVertex;     // the start vertex, or the minimum vertex index of an indexed draw
    UINT vertexCount;     // vertices the draw covers from firstVertex
    UINT startIndex;      // indexed draws
    UINT indexCount;      // indexed draws
    UINT instanceCount;   // 1 without instancing
    UINT renderStates;    // block numbers, see CFrameLog
    UINT stageStates;
    UINT transforms;
    UINT textures;
    UINT bindings;
    UINT constantWrites;  // constant writes of the frame that precede the draw
    UINT userData;        // user-pointer draws: their copied data, else kNoUserData
    // The pixels of render target 0 the draw may write: its viewport (whose origin may lie outside the
    // target) within the target, cut by the scissor rectangle while the scissor test is on; all zeros
    // when nothing is left.
    win32::RECT area;
    // The colour-write mask each render target is drawn with: state 168 for target 0 and states 190 to
    // 192 for targets 1 to 3, or state 168 for every target on a device without independent masks.
    DWORD colorWriteMasks[kMaxRenderTargets];
};
inline constexpr UINT kNoUserData = ~0u;

struct SClearRecord {
    DWORD flags;
    D3DCOLOR color;
    float z;
    DWORD stencil;
    std::vector<D3DRECT> rects;
    UINT bindings;     // targets, viewport and scissor rectangle at the time
    UINT drawsBefore;  // orders the clear among the draws
    BOOL scissorTest;
};

// Bytes that start as zero pages the system hands out, so that nothing writes memory nobody has
// written (a screen-sized target costs no fill until it is drawn to). Throws std::bad_alloc when the
// memory cannot be had.
class CZeroedBytes {
public:
    explicit CZeroedBytes(std::size_t size);
    CZeroedBytes(const CZeroedBytes& other);
    CZeroedBytes& operator=(const CZeroedBytes&) = delete;
    ~CZeroedBytes();

    BYTE* data() { return bytes; }
    const BYTE* data() const { return bytes; }
    std::size_t size() const { return count; }
    const BYTE* begin() const { return bytes; }
    const BYTE* end() const { return bytes + count; }

private:
    BYTE* bytes = nullptr;
    std::size_t count = 0;
};

// The bytes of a resource as one moment saw them; resources share them until one writes again.
struct SContents {
    explicit SContents(std::size_t size) : bytes(size) {}
    CZeroedBytes bytes;
};

class CFrameLog {
public:
    CFrameLog() = default;
    ~CFrameLog();
    CFrameLog(const CFrameLog&) = delete;
    CFrameLog& operator=(const CFrameLog&) = delete;

    // Counts presented frames: the log of the first frame is 0.
    std::uint64_t FrameIndex() const { return frameIndex; }
    const std::vector<SDrawRecord>& Draws() const { return draws; }
    const std::vector<SClearRecord>& Clears() const { return clears; }

    const SRenderStateBlock& RenderStates(const SDrawRecord& draw) const {
        return renderStates[draw.renderStates];
    }
    DWORD RenderState(const SDrawRecord& draw, D3DRENDERSTATETYPE state) const;
    const SStageStateBlock& StageStates(const SDrawRecord& draw) const {
        return stageStates[draw.stageStates];
    }
    const STransformBlock& Transforms(const SDrawRecord& draw) const { return transforms[draw.transforms]; }
    const STextureBlock& Textures(const SDrawRecord& draw) const { return textures[draw.textures].block; }
    const SBindingBlock& Bindings(const SDrawRecord& draw) const { return bindings[draw.bindings].block; }
    const SBindingBlock& Bindings(const SClearRecord& clear) const { return bindings[clear.bindings].block; }

    // The bytes stream `stream` read, from its offset to the end of its buffer (or of the user data);
    // empty when the stream was not bound.
    std::span<const BYTE> StreamBytes(const SDrawRecord& draw, UINT stream) const;
    UINT StreamStride(const SDrawRecord& draw, UINT stream) const;
    // The index buffer (or user indices) as the draw read them, from the first byte; empty when none.
    std::span<const BYTE> IndexBytes(const SDrawRecord& draw) const;
    D3DFORMAT IndexFormat(const SDrawRecord& draw) const;
    // The texture bound at the sampler as the draw read it: its whole contents, levels and faces laid out
    // as their views show them; empty when none was bound.
    std::span<const BYTE> TextureBytes(const SDrawRecord& draw, UINT sampler) const;
    // The shader constants in effect for the draw.
    void GetConstants(const SDrawRecord& draw, SShaderConstants* constants) const;

private:
    friend class CDevice;

    static constexpr UINT kNoContents = ~0u;

    // Blocks name contents by their place in the frame's contents table, so that a block copies no more
    // than indices; the table and the list of held objects keep each version and object once per frame.
    struct STextureEntry {
        STextureBlock block;
        UINT contents[kSamplerCount];
    };

    struct SBindingEntry {
        SBindingBlock block;
        UINT streamContents[kStreamCount];
        UINT indexContents;
        D3DFORMAT indexFormat;
    };

    struct SUserData {
        std::vector<BYTE> vertices;
        std::vector<BYTE> indices;
        UINT stride;
        D3DFORMAT indexFormat;
    };

    struct SConstantWrite {
        EConstantBank bank;
        UINT start;
        UINT count;       // registers
        UINT dataOffset;  // into constantData, in 32-bit words
    };

    // Empties the log for the next frame, keeping its storage; drops what it held.
    void Restart(std::uint64_t frame, std::uint64_t logSerial, const SShaderConstants& constants);
    void ReleaseHeld();
    std::span<const BYTE> ContentsBytes(UINT index) const;

    std::uint64_t frameIndex = 0;
    std::uint64_t serial = 0;
    std::vector<SDrawRecord> draws;
    std::vector<SClearRecord> clears;
    std::vector<SRenderStateBlock> renderStates;
    std::vector<SStageStateBlock> stageStates;
    std::vector<STransformBlock> transforms;
    std::vector<STextureEntry> textures;
    std::vector<SBindingEntry> bindings;
    std::vector<std::shared_ptr<const SContents>> contents;
    std::vector<CDeviceChild*> held;
    std::vector<CDeviceChild*> releasing;
    std::vector<SUserData> userData;
    std::unique_ptr<SShaderConstants> startConstants;
    std::vector<SConstantWrite> constantWrites;
    std::vector<DWORD> constantData;
};

}  // namespace d3d9
