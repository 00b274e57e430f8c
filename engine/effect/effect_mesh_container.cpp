/*
 * Loads an effect mesh file into one reference-counted container. The head gives the two record
 * counts, which size a single block; the geometry records follow, each with its vertex and index
 * bytes, and then the draw parts. Parts point into the container's geometry array, so the
 * geometries have to be complete before the first part is read. A reader tracks the file position
 * and record number and reports why a load stopped. On a failure the container is released, and
 * with it the streams and declarations stored so far.
 */
#include "engine/effect/effect_mesh_container.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_mesh_format.h"
#include "math/byte_reader.h"
#include "platform/d3d9/d3d9.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kMeshAllocInfo = {9, 0};

// Rounds up to a multiple of 16: 40 gives 55 & ~15 = 48, and 48 stays 48. Holds for n of zero or
// more.
constexpr std::int32_t RoundUp16(std::int32_t n) {
    return (n + 15) & ~15;
}

namespace mf = effect_mesh_format;

// The per-instance elements every mesh declaration starts with, on stream 1: the instance record's three
// matrix columns, its packed colour and its texture rectangle.
constexpr S_DX9_VERTEX_ELEMENT kInstanceElements[] = {
    {1, 0, d3d9::D3DDECLTYPE_FLOAT4, 0, d3d9::D3DDECLUSAGE_BLENDWEIGHT, 0},
    {1, 16, d3d9::D3DDECLTYPE_FLOAT4, 0, d3d9::D3DDECLUSAGE_BLENDINDICES, 0},
    {1, 32, d3d9::D3DDECLTYPE_FLOAT4, 0, d3d9::D3DDECLUSAGE_BINORMAL, 0},
    {1, 48, d3d9::D3DDECLTYPE_SHORT4, 0, d3d9::D3DDECLUSAGE_COLOR, 1},
    {1, 56, d3d9::D3DDECLTYPE_SHORT4, 0, d3d9::D3DDECLUSAGE_TEXCOORD, 3},
};
constexpr std::uint32_t kInstanceElementCount = sizeof(kInstanceElements) / sizeof(kInstanceElements[0]);

// Reads a buffer's bytes straight from the file into the locked stream. The size is checked against what
// the file still holds before anything is created, so a stated count cannot size a huge buffer.
bool FitsStream(std::uint64_t bytes, const IInputStream* stream) {
    // An empty buffer is refused too, so a geometry with no vertices or no indices fails the load.
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return false;
    const std::uint64_t remaining = stream->GetRemaining();
    // A stream that cannot tell its remaining length passes here; the short read in FillFromStream
    // then catches a count that is too large.
    return remaining == IInputStream::kUnknownRemaining || bytes <= remaining;
}

// The built-in stream maker: every stream is created empty, locked whole and filled from the file.
// Fills a stream just made with the file's next size bytes: locked, read, unlocked. False, with the stream
// released, when it cannot be locked or the file runs short.
template <class TStream>
bool FillFromStream(TStream* made, std::uint32_t lockFlags, IInputStream* stream, std::uint32_t size) {
    void* data = nullptr;
    made->Lock(&data, lockFlags);
    if (data == nullptr) {
        made->Release();
        return false;
    }
    // The stream is unlocked before the result is looked at, so a short read also releases it
    // unlocked.
    const std::uint32_t read = stream->Read(data, 0, size);
    made->GetBuffer()->Unlock();
    if (read != size) {
        made->Release();
        return false;
    }
    return true;
}

// Gives every geometry streams of its own, which is why the offset and index base it reports are
// 0. The outputs are written only on success; after a failure nothing is left for the caller to
// release from that call.
class CCreateEffectMeshContainerCallBack : public ICreateEffectMeshContainerCallBack {
public:
    bool CreateVertexStream(CDX9VertexStream** out, std::uint32_t* offset,
                            const S_EFFECT_MESH_BUFFER_INFO& info, IInputStream* stream,
                            CDX9GraphicsDevice* device) override {
        // Multiplied in 64 bits: 65,536 vertices of 65,536 bytes would wrap to 0 in 32 bits, while
        // here the product is 2^32 and FitsStream refuses it. The narrowing below is exact once
        // that test has passed.
        const std::uint64_t bytes = std::uint64_t{info.count} * info.word;
        if (!FitsStream(bytes, stream)) return false;
        const auto size = static_cast<std::uint32_t>(bytes);
        CDX9VertexStream* made = device->CreateVertexStream(nullptr, size, 0);
        if (made == nullptr || !FillFromStream(made, 1, stream, size)) return false;
        *out = made;
        *offset = 0;
        return true;
    }

    bool CreateIndexStream(CDX9IndexStream** out, std::uint32_t* indexBase,
                           const S_EFFECT_MESH_BUFFER_INFO& info, IInputStream* stream,
                           CDX9GraphicsDevice* device) override {
        // For indices the info's word is a format, not a size, so it goes through IndexBytes. An
        // unknown format gives 0 bytes and would be refused by FitsStream as empty.
        const std::uint64_t bytes = std::uint64_t{info.count} * mf::IndexBytes(info.word);
        if (!FitsStream(bytes, stream)) return false;
        const auto size = static_cast<std::uint32_t>(bytes);
        CDX9IndexStream* made = device->CreateIndexStream(nullptr, size, info.word, 0, 0);
        if (made == nullptr || !FillFromStream(made, 0, stream, size)) return false;
        *out = made;
        *indexBase = 0;
        return true;
    }
};

// Reads the records in order and keeps the first failure with where it happened.
class CMeshReader {
public:
    CMeshReader(IInputStream* stream, S_EFFECT_MESH_LOAD_FAILURE* failure)
        : stream(stream), failure(failure) {}

    // Returns false so that a reading method can record the reason and leave in one statement. The
    // failure record is optional.
    bool Fail(const char* reason) {
        if (failure != nullptr) *failure = {reason, record, position};
        return false;
    }
    // Exactly `bytes` bytes, or false.
    bool Read(std::uint8_t* out, std::uint32_t bytes) {
        const std::uint32_t read = stream->Read(out, 0, bytes);
        // Advances by the bytes that really came, so after a short read the reported position is
        // where the file ended.
        position += read;
        return read == bytes;
    }

    bool ReadMeshGeometry(S_EFFECT_MESH_GEOMETRY* out, CDX9GraphicsDevice* device,
                          ICreateEffectMeshContainerCallBack* callback);
    bool ReadMeshPart(S_EFFECT_MESH_PART* out, const S_EFFECT_MESH_GEOMETRY* geometries,
                      std::uint32_t geometryCount);

    IInputStream* stream;
    S_EFFECT_MESH_LOAD_FAILURE* failure;
    // Bytes consumed from the start of the load. Reads that bypass Read, as the stream maker's do,
    // must be added by hand.
    std::uint64_t position = 0;
    // Stays -1 while the head is read. Numbering starts again at 0 for the parts, so only the
    // reason text tells part 2 from geometry 2.
    std::int32_t record = -1;
};

// Reads one geometry: an element count, the elements, the two buffer infos, then the vertex bytes
// and the index bytes. Everything that can be checked from the record is checked before a device
// object is made. From then on each failure releases what was made earlier, and out is written
// only at the end.
bool CMeshReader::ReadMeshGeometry(S_EFFECT_MESH_GEOMETRY* out, CDX9GraphicsDevice* device,
                                   ICreateEffectMeshContainerCallBack* callback) {
    std::uint8_t countBytes[4];
    if (!Read(countBytes, 4)) return Fail("a geometry record cut short");
    const std::uint32_t elementCount = LoadU32(countBytes);
    // This bound must come before the next read, since the count sizes the read into a fixed
    // array.
    if (elementCount > mf::kMaxElements) return Fail("more than 11 vertex elements");
    std::uint8_t bytes[mf::kMaxElements * mf::kElementSize + 2 * mf::kInfoSize];
    // The elements and both buffer infos are fetched in one read; the byte reader then walks them
    // in file order.
    const std::uint32_t size = elementCount * mf::kElementSize + 2 * mf::kInfoSize;
    if (!Read(bytes, size)) return Fail("a geometry record cut short");

    S_DX9_VERTEX_ELEMENT elements[kInstanceElementCount + mf::kMaxElements];
    std::copy(std::begin(kInstanceElements), std::end(kInstanceElements), elements);
    CByteReader reader(bytes, size);
    for (std::uint32_t i = 0; i < elementCount; ++i) {
        S_DX9_VERTEX_ELEMENT& e = elements[kInstanceElementCount + i];
        // The value is dropped, but the read is needed to move on to the offset.
        reader.ReadU16();  // the mesh's own elements always come from stream 0
        e.stream = 0;
        e.offset = reader.ReadU16();
        e.type = static_cast<std::int8_t>(reader.ReadU8());
        e.unused = reader.ReadU8();
        e.usage = static_cast<std::int8_t>(reader.ReadU8());
        e.usageIndex = reader.ReadU8();
        // Refused here because a size of 0 would weaken the range test below: an unknown type at
        // the very end of the vertex would pass it.
        if (mf::ElementBytes(e.type) == 0) return Fail("an unknown vertex element type");
    }
    // Braced initialisers are evaluated left to right, so the words are taken in file order.
    // Passing the same reads as function arguments would not promise that.
    const S_EFFECT_MESH_BUFFER_INFO vertexInfo = {reader.ReadU32(), reader.ReadU32()};
    const S_EFFECT_MESH_BUFFER_INFO indexInfo = {reader.ReadU32(), reader.ReadU32()};
    // An element past the vertex size would read the next vertex, or past the stream's end for the last.
    for (std::uint32_t i = 0; i < elementCount; ++i) {
        const S_DX9_VERTEX_ELEMENT& e = elements[kInstanceElementCount + i];
        // For example, a 12-byte element at offset 24 needs a vertex size of at least 36; ending
        // exactly at the vertex size is allowed.
        if (std::uint32_t{e.offset} + mf::ElementBytes(e.type) > vertexInfo.word)
            return Fail("a vertex element beyond the vertex size");
    }
    if (mf::IndexBytes(indexInfo.word) == 0) return Fail("an index format other than 1 or 2");

    S_EFFECT_MESH_GEOMETRY made{};
    // A null device counts as a refused declaration, so the stream maker below is never called
    // without a device.
    made.declaration = device != nullptr
                           ? device->CreateVertexDeclaration(
                                 elements, static_cast<std::int32_t>(kInstanceElementCount + elementCount))
                           : nullptr;
    if (made.declaration == nullptr) return Fail("the vertex declaration was refused");
    const std::uint64_t vertexAt = position;
    if (!callback->CreateVertexStream(&made.vertexStream, &made.vertexOffset, vertexInfo, stream, device)) {
        made.declaration->Release();
        return Fail("vertex data shorter than count x size, or no vertex stream");
    }
    // The stream maker reads from the file directly, so the position is moved on by the stated
    // size: 100 vertices of 32 bytes add 3,200. If it fails, the position reported is the start of
    // the vertex data.
    position = vertexAt + std::uint64_t{vertexInfo.count} * vertexInfo.word;
    const std::uint64_t indexAt = position;
    if (!callback->CreateIndexStream(&made.indexStream, &made.indexBase, indexInfo, stream, device)) {
        made.vertexStream->Release();
        made.declaration->Release();
        return Fail("index data shorter than count x size, or no index stream");
    }
    position = indexAt + std::uint64_t{indexInfo.count} * mf::IndexBytes(indexInfo.word);
    made.stride = vertexInfo.word;
    made.vertexCount = vertexInfo.count;
    made.indexCount = indexInfo.count;
    *out = made;
    return true;
}

// Reads one fixed-size part and checks it against the geometry it names. With no geometries every
// index is refused, so a file with parts needs at least one geometry.
bool CMeshReader::ReadMeshPart(S_EFFECT_MESH_PART* out, const S_EFFECT_MESH_GEOMETRY* geometries,
                               std::uint32_t geometryCount) {
    std::uint8_t bytes[mf::kPartSize];
    if (!Read(bytes, mf::kPartSize)) return Fail("a draw part cut short");
    const std::uint32_t geometryIndex = LoadU32(bytes + mf::kPartGeometry);
    const std::uint32_t type = LoadU32(bytes + mf::kPartPrimitiveType);
    const std::uint16_t lowestVertex = LoadU16(bytes + mf::kPartLowestVertex);
    const std::uint16_t vertexCount = LoadU16(bytes + mf::kPartVertexCount);
    const std::uint16_t firstIndex = LoadU16(bytes + mf::kPartFirstIndex);
    const std::uint16_t indexCount = LoadU16(bytes + mf::kPartIndexCount);
    if (geometryIndex >= geometryCount) return Fail("a part's geometry index beyond the geometries");
    if (type >= mf::kPrimitiveTypeCount) return Fail("a primitive type outside 0 to 5");
    // Drawn as they stand, the ranges would reach outside the streams.
    const S_EFFECT_MESH_GEOMETRY& geometry = geometries[geometryIndex];
    // Widened before adding: 65,000 + 1,000 is 66,000, which cut to 16 bits would be 464 and pass
    // for a small geometry. A range ending exactly at the last vertex is accepted.
    if (std::uint32_t{lowestVertex} + vertexCount > geometry.vertexCount)
        return Fail("a part's vertices beyond its geometry's");
    if (std::uint32_t{firstIndex} + indexCount > geometry.indexCount)
        return Fail("a part's indices beyond its geometry's");
    *out = {&geometry, type, lowestVertex, vertexCount, firstIndex, indexCount};
    // The part borrows the geometry's address without taking a reference. It stays valid because
    // the array is allocated at full size and never moves.
    return true;
}

}  // namespace

// Returns a container holding one reference for the caller, or null with the reason in failure
// when that is given. A null allocator falls back to the engine's. The stream is consumed as it is
// read and is not rewound after a failure.
CEffectMeshContainer* CEffectMeshContainer::CreateEffectMeshContainer(CDX9GraphicsDevice* device,
                                                                      IInputStream* stream,
                                                                      IMemoryAllocator* allocator,
                                                                      S_EFFECT_MESH_LOAD_FAILURE* failure) {
    CMeshReader reader(stream, failure);
    if (stream == nullptr) {
        reader.Fail("no stream");
        return nullptr;
    }
    std::uint8_t head[mf::kHeadSize];
    if (!reader.Read(head, mf::kHeadSize)) {
        reader.Fail("a head cut short");
        return nullptr;
    }
    if (LoadU32(head + mf::kHeadMagic) != mf::kMagic || LoadU32(head + mf::kHeadVersion) != mf::kVersion) {
        reader.Fail("not an effect mesh file of version 0");
        return nullptr;
    }
    const std::uint16_t geometryCount = LoadU16(head + mf::kHeadGeometryCount);
    const std::uint16_t partCount = LoadU16(head + mf::kHeadPartCount);
    // Counts that the rest of the file cannot hold size nothing.
    const std::uint64_t remaining = stream->GetRemaining();
    if (remaining != IInputStream::kUnknownRemaining &&
        std::uint64_t{geometryCount} * mf::kMinGeometrySize + std::uint64_t{partCount} * mf::kPartSize >
            remaining) {
        reader.Fail("more records than the file holds");
        return nullptr;
    }
    // The capacities are exactly the counts the loops below run to, so AddGeometry and AddPart
    // cannot return null there.
    CEffectMeshContainer* container = Create(allocator, geometryCount, partCount);
    if (container == nullptr) {
        reader.Fail("no allocator or no memory");
        return nullptr;
    }
    CCreateEffectMeshContainerCallBack callback;
    for (std::uint16_t i = 0; i < geometryCount; ++i) {
        reader.record = i;
        // Only carries the references across: the plain copy into the container's slot hands them
        // over, and the container's destructor releases them.
        S_EFFECT_MESH_GEOMETRY geometry;
        // A failed record has released what it made; the completed ones go with the container.
        if (!reader.ReadMeshGeometry(&geometry, device, &callback)) {
            container->Release();
            return nullptr;
        }
        *container->AddGeometry() = geometry;
    }
    for (std::uint16_t i = 0; i < partCount; ++i) {
        reader.record = i;
        S_EFFECT_MESH_PART part;
        if (!reader.ReadMeshPart(&part, container->geometries, container->geometryCount)) {
            container->Release();
            return nullptr;
        }
        *container->AddPart() = part;
    }
    return container;
}

// Makes an empty container in one zeroed block: the object, then the geometry array, then the part
// array. The first two sizes are rounded up to 16, so both arrays start at a multiple of 16 from
// the block's start. One Free therefore gives back everything.
CEffectMeshContainer* CEffectMeshContainer::Create(IMemoryAllocator* allocator,
                                                   std::uint16_t geometryCapacity,
                                                   std::uint16_t partCapacity) {
    if (allocator == nullptr) {
        CDX9System* engine = CDX9System::GetSystem();
        if (engine == nullptr) return nullptr;
        allocator = engine->GetAllocator();
    }
    if (allocator == nullptr) return nullptr;
    const std::int32_t head = RoundUp16(static_cast<std::int32_t>(sizeof(CEffectMeshContainer)));
    const std::int32_t geometryBytes =
        RoundUp16(static_cast<std::int32_t>(sizeof(S_EFFECT_MESH_GEOMETRY)) * geometryCapacity);
    const std::int32_t partBytes = static_cast<std::int32_t>(sizeof(S_EFFECT_MESH_PART)) * partCapacity;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateZeroed(head + geometryBytes + partBytes, &kMeshAllocInfo));
    if (block == nullptr) return nullptr;
    auto* container = new (block) CEffectMeshContainer();
    // This is the reference the caller receives; a failed load drops it again.
    container->AddRef();
    // Kept so that Destroy returns the block to the allocator it came from, also when that was the
    // engine's default.
    container->allocator = allocator;
    container->geometryCapacity = geometryCapacity;
    container->partCapacity = partCapacity;
    container->geometries = reinterpret_cast<S_EFFECT_MESH_GEOMETRY*>(block + head);
    container->parts = reinterpret_cast<S_EFFECT_MESH_PART*>(block + head + geometryBytes);
    return container;
}

CEffectMeshContainer::~CEffectMeshContainer() {
    // Goes by the geometries added, not the capacity, so a load that stopped halfway releases just
    // the finished records. Parts own nothing and need no release.
    for (std::uint32_t i = 0; i < geometryCount; ++i) {
        S_EFFECT_MESH_GEOMETRY& g = geometries[i];
        if (g.declaration != nullptr) g.declaration->Release();
        if (g.vertexStream != nullptr) g.vertexStream->Release();
        if (g.indexStream != nullptr) g.indexStream->Release();
    }
}

void CEffectMeshContainer::Destroy() {
    // Copied out first, because a member may not be read once the destructor has run. The object
    // sits at the start of its block, so freeing this frees both arrays as well.
    IMemoryAllocator* from = allocator;
    this->~CEffectMeshContainer();
    from->Free(this);
}

// Hands out the next slot and counts it at once, so the caller must fill it before the container
// can be destroyed. Null when the capacity is used up; the array does not grow.
S_EFFECT_MESH_GEOMETRY* CEffectMeshContainer::AddGeometry() {
    if (geometryCount >= geometryCapacity) return nullptr;
    return &geometries[geometryCount++];
}

S_EFFECT_MESH_PART* CEffectMeshContainer::AddPart() {
    // As with geometries, null when full; the slot is counted before it is filled.
    if (partCount >= partCapacity) return nullptr;
    return &parts[partCount++];
}

}  // namespace zuno
