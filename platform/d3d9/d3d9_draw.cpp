// Draws: each is checked against what is bound (declaration, streams with their strides and ranges,
// indices) and recorded in the frame log with the state blocks that apply.
#include "platform/d3d9/d3d9_device_local.h"

#include <cstring>
#include <new>

namespace d3d9 {

namespace {

// Clears the two flag bits of a stream frequency and leaves the number under them: the instance
// count of an indexed stream, or the divisor of an instance stream. D3DSTREAMSOURCE_INDEXEDDATA |
// 100 gives 100.
constexpr UINT kFrequencyCount = ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);

// Vertices (or indices) a primitive count reads.
std::uint64_t ElementCount(D3DPRIMITIVETYPE type, UINT primitiveCount) {
    // Widened before the arithmetic, so that a large count cannot wrap: 0x60000000 triangles of a
    // list give 0x120000000 here, where 32 bits would give 0x20000000.
    const std::uint64_t count = primitiveCount;
    switch (type) {
        case D3DPT_POINTLIST:
            return count;
        case D3DPT_LINELIST:
            return count * 2;
        case D3DPT_LINESTRIP:
            return count + 1;
        case D3DPT_TRIANGLELIST:
            return count * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            // Each triangle after the first shares two vertices with what came before, so 4
            // triangles read 6.
            return count + 2;
    }
    // An unknown primitive type reads nothing, and Draw refuses a count of 0.
    return 0;
}

// Every format but D3DFMT_INDEX32 counts as 2 bytes, so Draw checks the format of user indices
// before it copies them by this size.
UINT IndexSize(D3DFORMAT format) {
    return format == D3DFMT_INDEX32 ? 4 : 2;
}

}  // namespace

// Appends a snapshot of the block only when it changed since the last one and answers the place of
// the newest, so draws with equal states share an entry: three draws with a change before the
// third get 0, 0 and 1. The flag has to be set while the log has no entry yet, or size() - 1 would
// wrap.
UINT CDevice::RecordRenderStates() {
    if (renderStatesDirty) {
        currentLog->renderStates.push_back(renderStates);
        renderStatesDirty = false;
    }
    return static_cast<UINT>(currentLog->renderStates.size() - 1);
}

UINT CDevice::RecordStageStates() {
    if (stageStatesDirty) {
        currentLog->stageStates.push_back(stageStates);
        // Cleared only after the append: if that throws, the block is still dirty and the next
        // draw tries again.
        stageStatesDirty = false;
    }
    return static_cast<UINT>(currentLog->stageStates.size() - 1);
}

UINT CDevice::RecordTransforms() {
    if (transformsDirty) {
        currentLog->transforms.push_back(transforms);
        transformsDirty = false;
    }
    return static_cast<UINT>(currentLog->transforms.size() - 1);
}

// Answers where the log keeps the resource's current contents, adding them when this log does not
// have them yet. The log shares the storage and copies nothing; a later write to the resource is
// what makes a copy.
UINT CDevice::LogContents(CResource& resource) {
    CFrameLog& log = *currentLog;
    // The log keeps texels as the draw reads them, clears included.
    resource.WriteAllClears();
    // Writing the clears can replace the contents, so this comparison has to come after it.
    // Comparing addresses is enough: the log's own reference keeps the storage alive, so other
    // contents cannot turn up at the same address within one log.
    if (resource.contentsLog != log.serial || resource.loggedContents != resource.contents.get()) {
        // Bytes left over from reused storage must be zeroed before they are shared, or the log
        // would show what an earlier resource wrote.
        resource.DefineAll();
        log.contents.push_back(resource.contents);
        resource.contentsLog = log.serial;
        resource.loggedContents = resource.contents.get();
        resource.loggedIndex = static_cast<UINT>(log.contents.size() - 1);
    }
    return resource.loggedIndex;
}

// Keeps an object alive for the current log with one internal reference, however many draws use
// it. Null stands for an empty slot. A level surface is held through its texture, which carries
// the counts for it.
void CDevice::LogHold(CDeviceChild* child) {
    if (child == nullptr) {
        return;
    }
    CDeviceChild& owner = child->Owner();
    if (owner.heldByLog != currentLog->serial) {
        // The append comes first because it can throw: the reference is taken only once the list
        // has an entry for it.
        currentLog->held.push_back(&owner);
        owner.AddRefInternal();
        owner.heldByLog = currentLog->serial;
    }
}

// Logs the bound textures together with the place of each one's contents. Contents are looked up
// only while the flag is set, so a write to a texture has to set it as well as a new binding does;
// MarkContentsChanged is there for that.
UINT CDevice::RecordTextures() {
    if (texturesDirty) {
        CFrameLog::STextureEntry entry;
        entry.block = textures;
        for (UINT stage = 0; stage < kSamplerCount; ++stage) {
            CDeviceChild* texture = ChildOf(textures.textures[stage]);
            LogHold(texture);
            entry.contents[stage] =
                texture != nullptr ? LogContents(static_cast<CResource&>(*texture)) : CFrameLog::kNoContents;
        }
        currentLog->textures.push_back(entry);
        texturesDirty = false;
    }
    return static_cast<UINT>(currentLog->textures.size() - 1);
}

// Does for streams, indices, declaration, shaders and targets what RecordTextures does for
// textures. Only the buffers have their contents logged; the rest are just held.
UINT CDevice::RecordBindings() {
    if (bindingsDirty) {
        CFrameLog::SBindingEntry entry;
        entry.block = bindings;
        for (UINT stream = 0; stream < kStreamCount; ++stream) {
            CDeviceChild* buffer = ChildOf(bindings.streams[stream].buffer);
            LogHold(buffer);
            entry.streamContents[stream] =
                buffer != nullptr ? LogContents(static_cast<CResource&>(*buffer)) : CFrameLog::kNoContents;
        }
        auto* indices = static_cast<CIndexBuffer*>(bindings.indices);
        LogHold(indices);
        entry.indexContents = indices != nullptr ? LogContents(*indices) : CFrameLog::kNoContents;
        entry.indexFormat = indices != nullptr ? indices->format : D3DFMT_UNKNOWN;
        LogHold(static_cast<CVertexDeclaration*>(bindings.declaration));
        LogHold(static_cast<CVertexShader*>(bindings.vertexShader));
        LogHold(static_cast<CPixelShader*>(bindings.pixelShader));
        // Targets are held without logging their contents, because LogContents would force their
        // kept clears to be written out.
        for (IDirect3DSurface9* target : bindings.renderTargets) {
            LogHold(static_cast<CSurface*>(target));
        }
        LogHold(static_cast<CSurface*>(bindings.depthStencil));
        currentLog->bindings.push_back(entry);
        bindingsDirty = false;
    }
    return static_cast<UINT>(currentLog->bindings.size() - 1);
}

void CDevice::RecordConstantWrite(EConstantBank bank, UINT start, UINT count, const void* data) {
    // Float and integer registers are four DWORDs wide; the remaining banks take one DWORD per
    // register.
    const bool wide = bank == EConstantBank::VertexFloat || bank == EConstantBank::PixelFloat ||
                      bank == EConstantBank::VertexInt || bank == EConstantBank::PixelInt;
    const std::size_t words = std::size_t{count} * (wide ? 4 : 1);
    std::vector<DWORD>& pool = currentLog->constantData;
    // The write stores its offset into the shared pool, taken before the pool grows; a pointer
    // would not survive a resize. With 20 words in the pool, 3 float registers start at 20 and
    // leave it at 32.
    currentLog->constantWrites.push_back({bank, start, count, static_cast<UINT>(pool.size())});
    pool.resize(pool.size() + words);
    std::memcpy(pool.data() + pool.size() - words, data, words * sizeof(DWORD));
}

// Makes every check before it records anything, so a refused draw changes neither the log nor the
// bindings. Runs under the device lock, which GuardedDraw takes, and may throw std::bad_alloc
// while recording.
HRESULT CDevice::Draw(const SDrawCall& call) {
    // On a lost device that is not Ex, a draw succeeds without being checked or recorded.
    if (!ex && loss != ELoss::None) {
        return D3D_OK;
    }
    const std::uint64_t elements = ElementCount(call.type, call.primitiveCount);
    const auto* declaration = static_cast<const CVertexDeclaration*>(bindings.declaration);
    const bool indexed =
        call.kind == EDrawKind::IndexedPrimitive || call.kind == EDrawKind::IndexedPrimitiveUP;
    const bool user = call.kind == EDrawKind::PrimitiveUP || call.kind == EDrawKind::IndexedPrimitiveUP;
    if (!inScene || elements == 0 || call.primitiveCount > caps.MaxPrimitiveCount || declaration == nullptr) {
        return D3DERR_INVALIDCALL;
    }

    // The vertices the draw covers: from its start vertex, or the range an indexed draw declares.
    std::int64_t first = call.firstVertex;
    std::uint64_t count = elements;
    if (indexed) {
        // Signed and 64 bits wide because the base may be negative: base -10 with minimum index 4
        // gives -6 and is refused, while base -4 gives 0 and passes.
        first = std::int64_t{call.baseVertexIndex} + call.firstVertex;
        count = call.vertexCount;
        if (first < 0 || count == 0) {
            return D3DERR_INVALIDCALL;
        }
    }
    // User memory supplies stream 0 alone, so a mask above 1 means the declaration reads a stream
    // that has no data. The elements of stream 0 must also fit in the caller's stride.
    if (user && (call.userVertices == nullptr || call.userStride == 0 || declaration->streamMask > 1u ||
                 declaration->streamExtent[0] > call.userStride)) {
        return D3DERR_INVALIDCALL;
    }

    // Instancing needs indexed data: stream frequencies only count for indexed buffer draws.
    UINT instances = 1;
    if (call.kind == EDrawKind::IndexedPrimitive) {
        for (UINT stream = 0; stream < kStreamCount; ++stream) {
            const UINT frequency = bindings.streams[stream].frequency;
            if ((declaration->streamMask & (1u << stream)) != 0 &&
                (frequency & D3DSTREAMSOURCE_INDEXEDDATA) != 0) {
                // The first indexed stream that the declaration reads sets the instance count for
                // the whole draw.
                instances = frequency & kFrequencyCount;
                break;
            }
        }
    }

    for (UINT stream = 0; stream < kStreamCount && !user; ++stream) {
        if ((declaration->streamMask & (1u << stream)) == 0) {
            continue;
        }
        const SStreamBinding& binding = bindings.streams[stream];
        const auto* buffer = static_cast<const CVertexBuffer*>(binding.buffer);
        // A stride of 0 passes: every vertex then reads the same bytes, and the range check below
        // asks for just one vertex. The software-processing flag matters only on a mixed device
        // switched to software.
        if (buffer == nullptr || buffer->AnyLocked() ||
            (binding.stride != 0 && declaration->streamExtent[stream] > binding.stride) ||
            (softwareVertexProcessing && (behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0 &&
             (buffer->usage & D3DUSAGE_SOFTWAREPROCESSING) == 0)) {
            return D3DERR_INVALIDCALL;
        }
        // The count is at least 1 by now, so the subtraction cannot wrap.
        std::uint64_t last = static_cast<std::uint64_t>(first) + count - 1;
        if (instances > 1 && (binding.frequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0) {
            const UINT divisor = binding.frequency & kFrequencyCount;
            // An instance stream moves on once every `divisor` instances, rounded up: 10 instances
            // with divisor 4 read 3 elements, so the last is 2.
            last = (instances + divisor - 1) / divisor - 1;
        }
        // The last vertex needs only the bytes its elements reach, not a full stride: 4 vertices
        // of stride 32 and extent 24 fit in 3 * 32 + 24 = 120 bytes.
        if (binding.offset + last * binding.stride + declaration->streamExtent[stream] > buffer->Size()) {
            return D3DERR_INVALIDCALL;
        }
    }

    if (call.kind == EDrawKind::IndexedPrimitive) {
        const auto* indices = static_cast<const CIndexBuffer*>(bindings.indices);
        // The range is counted from the start index: 12 listed triangles from index 6 with 16-bit
        // indices need (6 + 36) * 2 = 84 bytes.
        if (indices == nullptr || indices->AnyLocked() ||
            (std::uint64_t{call.startIndex} + elements) * IndexSize(indices->format) > indices->Size()) {
            return D3DERR_INVALIDCALL;
        }
    }
    if (call.kind == EDrawKind::IndexedPrimitiveUP &&
        (call.userIndices == nullptr ||
         (call.userIndexFormat != D3DFMT_INDEX16 && call.userIndexFormat != D3DFMT_INDEX32))) {
        return D3DERR_INVALIDCALL;
    }
    for (IDirect3DBaseTexture9* texture : textures.textures) {
        if (texture != nullptr && static_cast<const CResource*>(ChildOf(texture))->AnyLocked()) {
            return D3DERR_INVALIDCALL;
        }
    }

    SDrawRecord record{};
    record.kind = call.kind;
    record.type = call.type;
    record.primitiveCount = call.primitiveCount;
    record.baseVertexIndex = indexed ? call.baseVertexIndex : 0;
    record.firstVertex = call.firstVertex;
    // For an indexed draw this is the declared range, otherwise the vertices the primitives read:
    // 12 listed triangles over 24 vertices record 24 here and 36 as the index count.
    record.vertexCount = static_cast<UINT>(count);
    record.startIndex = call.kind == EDrawKind::IndexedPrimitive ? call.startIndex : 0;
    record.indexCount = indexed ? static_cast<UINT>(elements) : 0;
    record.instanceCount = instances;
    record.renderStates = RecordRenderStates();
    record.stageStates = RecordStageStates();
    record.transforms = RecordTransforms();
    record.textures = RecordTextures();
    record.bindings = RecordBindings();
    // The number of constant writes made so far in this log: those before this place precede the
    // draw, later ones do not.
    record.constantWrites = static_cast<UINT>(currentLog->constantWrites.size());
    record.userData = kNoUserData;
    record.area = DrawArea();
    const bool independentMasks = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS) != 0;
    for (UINT target = 0; target < kMaxRenderTargets; ++target) {
        // Without independent masks every target follows the first mask. With them, target 2 reads
        // D3DRS_COLORWRITEENABLE1 + 1, which is D3DRS_COLORWRITEENABLE2.
        record.colorWriteMasks[target] =
            renderStates.values[independentMasks && target > 0 ? D3DRS_COLORWRITEENABLE1 + target - 1
                                                                : D3DRS_COLORWRITEENABLE];
    }
    if (user) {
        // The caller's memory is only valid during the call: the log keeps a copy.
        CFrameLog::SUserData data;
        // Copied from the caller's pointer and not from the first vertex, so that the user indices
        // keep their meaning: minimum index 4 with 20 vertices of 16 bytes copies 24 * 16 = 384
        // bytes.
        const std::size_t vertexBytes =
            static_cast<std::size_t>((static_cast<std::uint64_t>(first) + count) * call.userStride);
        const auto* vertices = static_cast<const BYTE*>(call.userVertices);
        data.vertices.assign(vertices, vertices + vertexBytes);
        data.stride = call.userStride;
        data.indexFormat = call.userIndexFormat;
        if (call.kind == EDrawKind::IndexedPrimitiveUP) {
            const auto* indices = static_cast<const BYTE*>(call.userIndices);
            data.indices.assign(indices, indices + elements * IndexSize(call.userIndexFormat));
        }
        record.userData = static_cast<UINT>(currentLog->userData.size());
        currentLog->userData.push_back(std::move(data));
    }
    // Appended last, so that running out of memory earlier leaves no draw that refers to entries
    // the log lacks.
    currentLog->draws.push_back(record);

    if (user) {
        // The user-pointer draws leave stream 0 (and the indices) unbound.
        SStreamBinding& stream0 = bindings.streams[0];
        // Gives back the device's internal reference before the pointer is lost. The log took its
        // own in RecordBindings, so a logged buffer outlives this.
        Drop(ChildOf(stream0.buffer));
        stream0.buffer = nullptr;
        stream0.offset = 0;
        stream0.stride = 0;
        if (call.kind == EDrawKind::IndexedPrimitiveUP) {
            Drop(ChildOf(bindings.indices));
            bindings.indices = nullptr;
        }
        // The next draw must log the emptied slots as a new entry and not share the one just
        // recorded.
        bindingsDirty = true;
    }
    return D3D_OK;
}

namespace {

// The one way from the interface into Draw: takes the lock for the whole draw and turns a failed
// allocation into a result, so that this exception does not reach the caller.
HRESULT GuardedDraw(IDirect3DDevice9& device, const SDrawCall& call) {
    CDevice& impl = DeviceOf(device);
    auto guard = impl.Guard();
    try {
        return impl.Draw(call);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    CDevice& device = DeviceOf(*this);
    // Logged before the draw is checked, so refused draws appear in the call log too.
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("DrawPrimitive", {LogNumber(type), LogNumber(startVertex), LogNumber(primitiveCount)});
    }
    // The vertex count is passed as 0 because Draw works it out from the primitive count when
    // there are no indices.
    return GuardedDraw(*this, {EDrawKind::Primitive, type, primitiveCount, 0, startVertex, 0, 0, nullptr, 0,
                               nullptr, D3DFMT_UNKNOWN});
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                               UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                               UINT primitiveCount) {
    CDevice& device = DeviceOf(*this);
    if (device.CallLogOn()) [[unlikely]] {
        device.LogCall("DrawIndexedPrimitive",
                       {LogNumber(type), LogNumber(baseVertexIndex), LogNumber(minVertexIndex),
                        LogNumber(numVertices), LogNumber(startIndex), LogNumber(primitiveCount)});
    }
    // The minimum index travels as the first vertex, and Draw adds the base to it for the range
    // check.
    return GuardedDraw(*this, {EDrawKind::IndexedPrimitive, type, primitiveCount, baseVertexIndex,
                               minVertexIndex, numVertices, startIndex, nullptr, 0, nullptr, D3DFMT_UNKNOWN});
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                          UINT vertexStride) {
    return GuardedDraw(*this, {EDrawKind::PrimitiveUP, type, primitiveCount, 0, 0, 0, 0, vertexData,
                               vertexStride, nullptr, D3DFMT_UNKNOWN});
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                                 UINT primitiveCount, const void* indexData,
                                                 D3DFORMAT indexFormat, const void* vertexData,
                                                 UINT vertexStride) {
    // This call has no base vertex or start index, so both are 0 and the indices count from the
    // start of the caller's vertices.
    return GuardedDraw(*this, {EDrawKind::IndexedPrimitiveUP, type, primitiveCount, 0, minVertexIndex,
                               numVertices, 0, vertexData, vertexStride, indexData, indexFormat});
}

}  // namespace d3d9
