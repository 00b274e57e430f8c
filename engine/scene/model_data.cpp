/*
 * Reads a binary model file into one zeroed memory block and manages the life of the result. A
 * first chunk of counts sets the block's size; each later chunk is then handed to a reader that
 * carves its tables from the block. The reader works within nested limits on the stream and keeps
 * its first failure, after which reads yield zeros and carving yields null, so many steps run
 * unchecked until a later test. A failed load destroys the partly filled model. Clones point into
 * the tables of the model they came from, hold their own references on its buffers and
 * declarations, and keep it alive through a parent reference.
 */
#include "engine/scene/model_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_data_local.h"
#include "engine/scene/model_format.h"

namespace zuno {

namespace mf = model_format;

namespace {

constexpr S_ALLOCATION_INFO kModelAllocInfo = {CModelData::kAllocationTag, 0};
// The stream takes 32-bit counts while the reader works with 64-bit ones, so longer reads and
// skips go in pieces of at most 1 GiB; 2.5 GiB takes three.
constexpr std::uint32_t kReadPiece = 1u << 30;

// Null when no system exists yet; callers must test the result.
IMemoryAllocator* DefaultAllocator() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetAllocator() : nullptr;
}

// The bone-palette table of empty model data.
constexpr TModelTable<TModelTable<S_BONE_PALETTE_ENTRY>*> kNoPalettes = {0, 0};

// The count is passed apart from the table's own so that a half-built copy can release just the
// layouts finished so far. Null layouts and declarations are passed over.
void ReleaseLayoutDeclarations(const TModelTable<S_VERTEX_LAYOUT*>& table, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        S_VERTEX_LAYOUT* layout = table[i];
        if (layout != nullptr && layout->declaration != nullptr) layout->declaration->Release();
    }
}

// Either table may be null, which lets a caller add references for one kind of buffer alone.
void AddBufferReferences(TModelTable<S_INDEX_BUFFER>* indexBuffers,
                         TModelTable<S_VERTEX_BUFFER>* vertexBuffers) {
    for (std::uint32_t i = 0; indexBuffers != nullptr && i < indexBuffers->count; ++i) {
        if ((*indexBuffers)[i].stream != nullptr) (*indexBuffers)[i].stream->AddRef();
    }
    for (std::uint32_t i = 0; vertexBuffers != nullptr && i < vertexBuffers->count; ++i) {
        if ((*vertexBuffers)[i].stream != nullptr) (*vertexBuffers)[i].stream->AddRef();
    }
}

// Drops one reference per buffer and leaves the table's memory alone. Entries without a stream are
// passed over, since a load that stopped early can leave zeroed entries behind.
void ReleaseIndexBuffers(TModelTable<S_INDEX_BUFFER>* table) {
    for (std::uint32_t i = 0; table != nullptr && i < table->count; ++i) {
        if ((*table)[i].stream != nullptr) (*table)[i].stream->Release();
    }
}

void ReleaseVertexBuffers(TModelTable<S_VERTEX_BUFFER>* table) {
    for (std::uint32_t i = 0; table != nullptr && i < table->count; ++i) {
        if ((*table)[i].stream != nullptr) (*table)[i].stream->Release();
    }
}

}  // namespace

// ---- the bounded stream and the reader --------------------------------------------------------------------

std::uint32_t CBoundedStream::Skip(std::uint32_t count) {
    // Clamped twice: the request to what is left before the limit, and the source's answer to the
    // request, so position cannot pass the limit whatever the source returns.
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, Remaining()));
    const std::uint32_t skipped = std::min(source->Skip(wanted), wanted);
    position += skipped;
    return skipped;
}

// At the limit this answers 0 as at the end of a stream, even if the source has more bytes. Any
// positive answer of the source becomes 1.
std::int32_t CBoundedStream::ReadByte(std::uint8_t* out) {
    if (position >= limit) return 0;
    const std::int32_t read = source->ReadByte(out);
    if (read > 0) ++position;
    return read > 0 ? 1 : 0;
}

std::uint32_t CBoundedStream::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, Remaining()));
    const std::uint32_t read = std::min(source->Read(destination, offset, wanted), wanted);
    position += read;
    return read;
}

// Keeps the first reason and position, as later failures are mostly consequences of it. The
// constant false lets callers write "return Fail(...)".
bool CModelReader::Fail(const char* reason) {
    if (Ok()) failure = {reason, stream.Position()};
    return false;
}

// Fills the whole output on success and returns false otherwise. Bytes that did not arrive are
// zeroed, so a count read after a failure is 0 and the loops it bounds do not run.
bool CModelReader::Read(void* out, std::uint64_t bytes) {
    auto* at = static_cast<std::uint8_t*>(out);
    // After a failure the output is zeroed too: callers bound every size they pass, failed or not.
    if (!Ok()) {
        std::memset(at, 0, bytes);
        return false;
    }
    // Tested before any byte is taken, so an oversized read leaves the position where the read
    // began and the failure names that offset.
    if (bytes > stream.Remaining()) {
        std::memset(at, 0, bytes);
        return Fail("a read past the end of its part");
    }
    while (bytes > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, kReadPiece));
        const std::uint32_t read = stream.Read(at, 0, piece);
        if (read != piece) {
            // Bytes that arrived before the stream ended stay in place; just the rest is cleared.
            std::memset(at + read, 0, bytes - read);
            return Fail("the stream ended");
        }
        at += piece;
        bytes -= piece;
    }
    return true;
}

// Gives 0 on failure, which is also a valid value, so callers test Ok() before judging what they
// read.
std::uint32_t CModelReader::ReadU32() {
    std::uint8_t bytes[4];
    Read(bytes, sizeof(bytes));
    return LoadU32(bytes);
}

std::uint16_t CModelReader::ReadU16() {
    std::uint8_t bytes[2];
    Read(bytes, sizeof(bytes));
    return LoadU16(bytes);
}

bool CModelReader::Skip(std::uint64_t bytes) {
    if (!Ok()) return false;
    if (bytes > stream.Remaining()) return Fail("a skip past the end of its part");
    while (bytes > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, kReadPiece));
        if (stream.Skip(piece) != piece) return Fail("the stream ended");
        bytes -= piece;
    }
    return true;
}

// Moves forward only: a target behind the position is a failure, and a target equal to it skips
// nothing.
bool CModelReader::SkipTo(std::uint64_t end) {
    if (end < stream.Position()) return Fail("a record overlaps what was read before it");
    return Skip(end - stream.Position());
}

// Narrows the stream to the next part and hands back the old limit, which the caller must pass to
// Leave. At position 100, entering 40 bytes sets the limit to 140. When it returns false the limit
// is unchanged and no Leave is needed.
bool CModelReader::Enter(std::uint64_t bytes, std::uint64_t* outer) {
    *outer = stream.Limit();
    if (!Ok()) return false;
    if (bytes > stream.Remaining()) return Fail("a part reaches past its container");
    stream.SetLimit(stream.Position() + bytes);
    return true;
}

bool CModelReader::Leave(std::uint64_t outer) {
    // Skips what the part's reader left unread, and must do so before the outer limit returns,
    // because the target is the part's own limit. In a part ending at 140, a reader that stopped
    // at 120 leaves 20 bytes to skip.
    const bool skipped = Ok() && SkipTo(stream.Limit());
    // Restored after a failure too, so nested parts unwind properly.
    stream.SetLimit(outer);
    return skipped;
}

// Sets the two ends that carving moves towards each other. The model object sits at the block's
// start, so its size is carved first to keep tables from being laid over it.
void CModelReader::SetBlock(CModelData* owner, std::uint8_t* begin, std::uint8_t* end) {
    model = owner;
    blockBegin = begin;
    low = begin;
    high = end;
    CarveLow(sizeof(CModelData));
}

// Takes bytes from the bottom, or fails and returns null when they would cross the top end. The
// alignment must be a power of two; with 8, an offset of 20 moves up to 24. It is measured from
// the block's start, so it holds for addresses up to the block's own 16-byte alignment.
void* CModelReader::CarveLow(std::uint64_t bytes, std::uint64_t alignment) {
    if (!Ok()) return nullptr;
    const auto offset = static_cast<std::uint64_t>(low - blockBegin);
    std::uint8_t* aligned = blockBegin + ((offset + alignment - 1) & ~(alignment - 1));
    if (aligned > high || bytes > static_cast<std::uint64_t>(high - aligned)) {
        Fail("the model block is smaller than its tables");
        return nullptr;
    }
    low = aligned + bytes;
    return aligned;
}

// Takes bytes from the top, rounded up to 16: a request for 20 lowers the end by 32. The end
// starts on a 16-byte boundary and moves in multiples of 16, so each result is 16-byte aligned.
void* CModelReader::CarveHigh(std::uint64_t bytes) {
    if (!Ok()) return nullptr;
    const std::uint64_t room = static_cast<std::uint64_t>(high - low);
    // The plain size is compared first so that adding 15 cannot wrap for a huge request.
    if (bytes > room || ((bytes + 15) & ~std::uint64_t{15}) > room) {
        Fail("the model block is smaller than its tables");
        return nullptr;
    }
    high -= (bytes + 15) & ~std::uint64_t{15};
    return high;
}

// Carves room for an array and fills it from the stream. A count of 0 succeeds with a null
// pointer, so callers must go by the count and not by the pointer. The size is checked against the
// stream before carving, so a bad count is reported as a stream fault and takes no room.
bool CModelReader::ReadArray(void** out, std::uint64_t count, std::uint32_t itemBytes, bool highMemory) {
    *out = nullptr;
    const std::uint64_t bytes = count * itemBytes;
    if (!Ok()) return false;
    if (bytes > stream.Remaining()) return Fail("an array reaches past its sub-section");
    if (count == 0) return true;
    void* array = highMemory ? CarveHigh(bytes) : CarveLow(bytes);
    if (array == nullptr || !Read(array, bytes)) return false;
    *out = array;
    return true;
}

// ---- skeletons, matrices, collision shapes, extra bones
// ----------------------------------------------------

bool CModelReader::ReadSkeleton(std::uint64_t chunkStart) {
    if (skeletonCount == mf::kMaxSkeletons) return Fail("more than 8 skeletons");
    const std::uint32_t boneOffset = ReadU32();
    const std::uint32_t flags = ReadU32();
    const std::uint16_t boneCount = ReadU16();
    const std::uint16_t mapLength = ReadU16();
    const std::uint16_t layerLength = ReadU16();
    ReadU16();
    // The id map and the layer table are read as one run of 16-bit words behind the record. With 5
    // and 2 entries that is 14 bytes, and the skip below passes 2 more to reach a multiple of 4.
    const std::uint32_t tableBytes = 2 * (std::uint32_t{mapLength} + layerLength);
    auto* record = static_cast<S_MODEL_SKELETON*>(CarveHigh(sizeof(S_MODEL_SKELETON) + tableBytes));
    if (record == nullptr) return false;
    *record = {flags, boneCount, mapLength, layerLength, 0};
    Read(record + 1, tableBytes);
    Skip(((tableBytes + 3) & ~3u) - tableBytes);
    if (!Ok()) return false;
    // Needs the flags stored above; LayerSize needs the table just read, so neither can be used
    // earlier.
    const std::uint32_t layers = record->LayerCount();
    if (layers > layerLength) return Fail("more layers than layer entries");
    std::uint32_t poseBones = boneCount;
    // Entries after the layer sizes add 0xFFFF minus their value, so 0xFFFF adds nothing. With 10
    // bones, an entry of 0xFFFD would give 12 pose bones and fail the check against the bone
    // records.
    for (std::uint32_t e = layers; e < layerLength; ++e) poseBones += 0xFFFFu - record->LayerSize(e);
    record->poseBoneCount = static_cast<std::uint16_t>(poseBones);
    // The offset counts from the chunk's head, not from the current position.
    if (!SkipTo(chunkStart + boneOffset)) return false;
    auto* bones = static_cast<S_SKELETON_BONE*>(CarveHigh(std::uint64_t{boneCount} * mf::kBoneRecordBytes));
    if (bones == nullptr || !Read(bones, std::uint64_t{boneCount} * mf::kBoneRecordBytes)) return false;

    if (record->poseBoneCount > boneCount) return Fail("more pose bones than bone records");
    for (std::uint32_t k = 0; k < boneCount; ++k) {
        // Parents must come before their children, so one pass in index order meets each parent
        // first and no cycle can exist. Roots have a negative parent and pass.
        if (bones[k].parent >= static_cast<std::int32_t>(k)) return Fail("a parent after its child");
    }
    std::uint32_t root = 0;
    for (std::uint32_t layer = 0; layer < layers; ++layer) {
        // A layer is its root followed by LayerSize bones. Sizes 3 and 2 put the roots at 0 and 4
        // and the ends at 4 and 7.
        const std::uint32_t end = root + 1 + record->LayerSize(layer);
        if (end > record->poseBoneCount) return Fail("layers beyond the pose bones");
        for (std::uint32_t k = root + 1; k < end; ++k) {
            // Only the bones after a layer's root are required to have a parent; the root itself
            // is not tested.
            if (bones[k].parent < 0) return Fail("a layer bone without a parent");
        }
        root = end;
    }
    for (std::uint32_t id = 0; id < mapLength; ++id) {
        // The comparison is signed, so the -1 of an id the model lacks passes.
        if (record->MapBone(id) >= record->poseBoneCount)
            return Fail("an id map entry beyond the pose bones");
    }
    // Recorded only after the checks above, so a listed skeleton has its parents and id map within
    // range.
    skeletons[skeletonCount++] = {record, bones};
    return true;
}

bool CModelReader::ReadMatrixTable() {
    const std::uint64_t count = ReadU32();
    // The count is held in 64 bits so the product cannot wrap, and it is tested before the table
    // is carved.
    if (Ok() && count * mf::kMatrixBytes > stream.Remaining()) return Fail("matrices past their chunk");
    // The 16-byte head keeps the matrices behind it 16-byte aligned.
    auto* table = static_cast<S_MODEL_MATRIX_TABLE*>(CarveHigh(16 + count * mf::kMatrixBytes));
    if (table == nullptr) return false;
    table->count = static_cast<std::uint32_t>(count);
    model->matrices = table;
    return Read(table->Matrices(), count * mf::kMatrixBytes);
}

bool CModelReader::ReadCollision() {
    // A first word of 0 means there are no groups: the model's table is left as it is and the rest
    // of the chunk is skipped by Leave.
    if (ReadU32() == 0) return Ok();
    Skip(mf::kCollisionSkipBytes);
    const std::uint64_t count = ReadU32();
    // Each group takes at least its two 4-byte words, so 8 bytes a group is a lower bound that
    // rejects an absurd count before carving.
    if (Ok() && count * 8 > stream.Remaining()) return Fail("collision groups past their chunk");
    // The groups hold pointers and go to the low end; their shapes go to the 16-byte-aligned high
    // end.
    auto* table = static_cast<TModelTable<S_COLLISION_GROUP>*>(
        CarveLow(sizeof(TModelTable<S_COLLISION_GROUP>) + count * sizeof(S_COLLISION_GROUP)));
    if (table == nullptr) return false;
    table->count = static_cast<std::uint32_t>(count);
    for (std::uint32_t g = 0; g < count && Ok(); ++g) {
        S_COLLISION_GROUP& group = (*table)[g];
        group.firstWord = ReadU32();
        group.shapeCount = ReadU32();
        void* shapes = nullptr;
        if (!ReadArray(&shapes, group.shapeCount, mf::kCollisionShapeBytes, true)) return false;
        group.shapes = static_cast<S_COLLISION_SHAPE*>(shapes);
        for (std::uint32_t s = 0; s < group.shapeCount; ++s) {
            S_COLLISION_SHAPE& shape = group.shapes[s];
            for (int r = 0; r < 3; ++r) {
                float* row = shape.local.m[r];
                const double length =
                    std::sqrt(double{row[0]} * row[0] + double{row[1]} * row[1] + double{row[2]} * row[2]);
                // A zero row has no direction to normalise; leaving it alone avoids a division by
                // zero.
                if (length == 0.0) continue;
                // The length comes from the first three elements but all four are scaled. A row
                // (0, 3, 4, 10) with extent 2 has length 5 and becomes (0, 1.2, 1.6, 4).
                for (int c = 0; c < 4; ++c) row[c] = static_cast<float>(row[c] / length) * shape.extents[r];
            }
        }
    }
    model->collisionGroups = table;
    return Ok();
}

bool CModelReader::ReadExtraBones() {
    // First and last kind are the same, so a single kind of sub-section is asked for. The callback
    // returns nothing; its failures stay in the reader.
    return ReadSubSections(
        mf::kSubSectionFirst, mf::kSubSectionFirst, [this](std::uint16_t, std::uint32_t count) {
            // Cleared on each call, so a later sub-section replaces the table of an earlier one,
            // even with an empty one.
            model->extraBones = nullptr;
            if (count == 0) return;
            auto* table = static_cast<S_EXTRA_BONE_TABLE*>(CarveLow(sizeof(S_EXTRA_BONE_TABLE)));
            void* records = nullptr;
            if (table == nullptr || !ReadArray(&records, count, mf::kExtraRecordBytes, true)) return;
            *table = {count, 0, static_cast<S_EXTRA_BONE_RECORD*>(records)};
            for (std::uint32_t i = 0; i < count; ++i) {
                const S_EXTRA_BONE_RECORD& record = table->records[i];
                // Joining the two ids tests the linked-set bit of both at once; one such record
                // marks the whole table.
                if (((record.boneA | record.boneB) & mf::kLinkedBone) != 0) table->linked = 1;
            }
            model->extraBones = table;
        });
}

// ---- the model data --------------------------------------------------------------------------------------

CModelData* CModelData::CreateModelData(IInputStream* source, CDX9GraphicsDevice* device,
                                        IMemoryAllocator* allocator, ICreateModelDataCallBack*,
                                        S_MODEL_LOAD_FAILURE* failure) {
    CModelReader reader(source, device != nullptr ? device : CDX9GraphicsDevice::GetDevice());
    CModelData* model = nullptr;
    if (allocator == nullptr) allocator = DefaultAllocator();
    // With a failure recorded here the reads below yield zeros and touch no stream, so no early
    // return is needed.
    if (source == nullptr || allocator == nullptr) reader.Fail("no stream or no allocator");

    const std::uint32_t magic = reader.ReadU32();
    const std::uint32_t version = reader.ReadU32();
    reader.Skip(4);
    const std::uint32_t firstChunk = reader.ReadU32();
    reader.Skip(4);
    const std::uint32_t chunkCount = reader.ReadU32();
    if (reader.Ok() && magic != mf::kMagic) reader.Fail("not a model file");
    if (reader.Ok() && (version < mf::kFirstVersion || version > mf::kLastVersion)) {
        reader.Fail("a model version outside 3300 to 6300");
    }
    reader.SkipTo(firstChunk);

    std::uint32_t counts[mf::kSizingCounts] = {};
    const std::uint32_t sizingMagic = reader.ReadU32();
    const std::uint32_t sizingVersion = reader.ReadU32();
    const std::uint32_t sizingSize = reader.ReadU32();
    if (reader.Ok() && sizingMagic != mf::kSizing) reader.Fail("the first chunk is not G1MF");
    if (reader.Ok() && sizingSize < mf::kChunkHeadBytes) reader.Fail("a chunk shorter than its head");
    std::uint64_t outer = 0;
    // A size below the head would wrap this subtraction, but the failure recorded above makes
    // Enter refuse it.
    if (reader.Enter(sizingSize - mf::kChunkHeadBytes, &outer)) {
        // Zeroed first, so counts that this version of the chunk does not store read as 0.
        std::uint8_t payload[4 * mf::kSizingCounts] = {};
        reader.Read(payload, mf::SizingPayloadBytes(sizingVersion));
        for (std::uint32_t k = 0; k < mf::kSizingCounts; ++k) counts[k] = LoadU32(payload + 4 * k);
        reader.Leave(outer);
    }

    // The counts size the tables of a 32-bit layout; ours hold 8-byte pointers, which at most doubles them.
    const std::uint64_t blockBytes = (2 * std::uint64_t{mf::BlockSize(counts)} + 15) & ~std::uint64_t{15};
    // The allocator takes a signed 32-bit size.
    if (reader.Ok() && blockBytes > INT32_MAX) reader.Fail("a model block larger than 2 GiB");
    // Counts that wrap the sizing sums can leave a block too small even for the model object it starts with.
    if (reader.Ok() && blockBytes < sizeof(CModelData)) reader.Fail("a model block smaller than the model");
    if (reader.Ok()) {
        // Zeroed memory matters for cleanup: entries not yet filled when a load stops hold null
        // pointers, which the release loops pass over.
        void* block =
            allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(blockBytes), 16, &kModelAllocInfo);
        if (block == nullptr) {
            reader.Fail("no memory for the model block");
        } else {
            model = ::new (block) CModelData(allocator);
            reader.SetBlock(model, static_cast<std::uint8_t*>(block),
                            static_cast<std::uint8_t*>(block) + blockBytes);
            reader.valueBytes = counts[mf::kParameterValueCount];
        }
    }

    std::uint32_t geometryVersion = 0;
    // Starts at 1 because the sizing chunk read above counts as chunk 0. The readers' results are
    // ignored: a failure stays in the reader and ends the loop.
    for (std::uint32_t chunk = 1; chunk < chunkCount && reader.Ok(); ++chunk) {
        const std::uint64_t start = reader.stream.Position();
        const std::uint32_t chunkMagic = reader.ReadU32();
        const std::uint32_t chunkVersion = reader.ReadU32();
        const std::uint32_t size = reader.ReadU32();
        if (reader.Ok() && size < mf::kChunkHeadBytes) reader.Fail("a chunk shorter than its head");
        if (!reader.Enter(size - mf::kChunkHeadBytes, &outer)) break;
        switch (chunkMagic) {
            case mf::kSkeleton:
                reader.ReadSkeleton(start);
                break;
            case mf::kMatrices:
                reader.ReadMatrixTable();
                break;
            case mf::kGeometry:
                geometryVersion = chunkVersion;
                reader.ReadGeometry(chunkVersion);
                break;
            case mf::kCollision:
                reader.ReadCollision();
                break;
            case mf::kCloth:
                reader.ReadCloth(chunkVersion);
                break;
            case mf::kVerlet:
                reader.ReadVerlet();
                break;
            case mf::kSkinned:
                reader.ReadSkinned();
                break;
            case mf::kHair:
                reader.ReadHair(chunkVersion);
                break;
            case mf::kExtra:
                reader.ReadExtraBones();
                break;
            default:
                break;  // skipped by its size
        }
        // Moves to the next chunk by size, whatever the chunk's reader consumed.
        reader.Leave(outer);
    }
    if (model != nullptr && reader.Ok()) {
        model->geometryVersion = geometryVersion;
        // Runs once the loop has ended, because it takes the version of the last geometry chunk.
        reader.FinishMeshGroups(geometryVersion);
    }
    if (!reader.Ok()) {
        // The destructor releases the buffers and declarations made so far, and freeing the block
        // removes the tables with it.
        if (model != nullptr) model->Destroy();
        model = nullptr;
    }
    // Written on success as well, so the caller's earlier contents are lost either way.
    if (failure != nullptr) *failure = reader.failure;
    return model;
}

CModelData* CModelData::CreateEmpty(IMemoryAllocator* allocator) {
    if (allocator == nullptr) allocator = DefaultAllocator();
    if (allocator == nullptr) return nullptr;
    void* block = allocator->AllocateAlignedZeroed(sizeof(CModelData), 16, &kModelAllocInfo);
    if (block == nullptr) return nullptr;
    CModelData* model = ::new (block) CModelData(allocator);
    // Points at a constant shared by empty models, so it must not be written through. The
    // destructor does not free palettes, which makes this possible.
    model->palettes = const_cast<TModelTable<TModelTable<S_BONE_PALETTE_ENTRY>*>*>(&kNoPalettes);
    return model;
}

// Copies table pointers, not tables. The clone's destructor releases buffers and declarations for
// itself, so each one needs a further reference here.
CModelData* CModelData::Clone() {
    CModelData* clone = CreateEmpty(allocator);
    if (clone == nullptr) return nullptr;
    clone->boundsMin = boundsMin;
    clone->boundsMax = boundsMax;
    clone->meshGroups = meshGroups;
    clone->indexBuffers = indexBuffers;
    clone->vertexBuffers = vertexBuffers;
    AddBufferReferences(indexBuffers, vertexBuffers);
    clone->vertexLayouts = vertexLayouts;
    for (std::uint32_t i = 0; vertexLayouts != nullptr && i < vertexLayouts->count; ++i) {
        if ((*vertexLayouts)[i]->declaration != nullptr) (*vertexLayouts)[i]->declaration->AddRef();
    }
    clone->matrices = matrices;
    clone->palettes = palettes;
    clone->sectionMatrices = sectionMatrices;
    clone->parameterSets = parameterSets;
    clone->materials = materials;
    clone->submeshes = submeshes;
    clone->collisionGroups = collisionGroups;
    clone->clothObjects = clothObjects;
    clone->ponytails = ponytails;
    clone->extraBones = extraBones;
    clone->verletCloths = verletCloths;
    clone->skinnedCloths = skinnedCloths;
    clone->geometryVersion = geometryVersion;
    // The shared tables lie in memory this model keeps alive, so the clone must hold it. A clone
    // of a clone holds its parent the same way, forming a chain.
    clone->parent = this;
    AddRef();
    return clone;
}

// Moves only buffer references: the old table's memory is not freed, and the new table must
// outlive its use here. Null leaves the model without index buffers.
void CModelData::SetIndexBufferTable(TModelTable<S_INDEX_BUFFER>* table) {
    ReleaseIndexBuffers(indexBuffers);
    indexBuffers = table;
    AddBufferReferences(table, nullptr);
}

void CModelData::SetVertexBufferTable(TModelTable<S_VERTEX_BUFFER>* table) {
    ReleaseVertexBuffers(vertexBuffers);
    vertexBuffers = table;
    AddBufferReferences(nullptr, table);
}

std::int32_t CModelData::Release() {
    // Copied to a local because the member is gone once Destroy has run. The decrement is not
    // atomic.
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

CModelData::~CModelData() {
    ReleaseIndexBuffers(indexBuffers);
    ReleaseVertexBuffers(vertexBuffers);
    if (vertexLayouts != nullptr) ReleaseLayoutDeclarations(*vertexLayouts, vertexLayouts->count);
    // Freed with the model's own allocator, so whoever sets this table must have made it with that
    // same allocator.
    if (clonedLayouts != nullptr) {
        ReleaseLayoutDeclarations(*clonedLayouts, clonedLayouts->count);
        allocator->Free(clonedLayouts);
    }
    // Must come last: on a clone the tables walked above belong to the parent's side and may
    // vanish with this release.
    if (parent != nullptr) parent->Release();
}

void CModelData::Destroy() {
    // Saved first, as the member cannot be read after the destructor. The object starts its block,
    // so freeing it frees the tables carved behind it too.
    IMemoryAllocator* owner = allocator;
    this->~CModelData();
    owner->Free(this);
}

TModelTable<S_VERTEX_LAYOUT*>* CloneVertexLayoutTable(const TModelTable<S_VERTEX_LAYOUT*>* table,
                                                      IMemoryAllocator* allocator) {
    CDX9GraphicsDevice* device = CDX9GraphicsDevice::GetDevice();
    if (allocator == nullptr) allocator = DefaultAllocator();
    if (table == nullptr || device == nullptr || allocator == nullptr) return nullptr;
    std::uint64_t bytes = sizeof(TModelTable<S_VERTEX_LAYOUT*>) + std::uint64_t{table->count} * sizeof(void*);
    for (std::uint32_t i = 0; i < table->count; ++i) {
        // Each layout is rounded up to 8 bytes to keep the next one's pointer aligned: 3 buffers
        // take 16 + 12 = 28 bytes, rounded to 32. The copy loop must step by the same amounts.
        bytes +=
            (sizeof(S_VERTEX_LAYOUT) + 4 * std::uint64_t{(*table)[i]->bufferCount} + 7) & ~std::uint64_t{7};
    }
    if (bytes > INT32_MAX) return nullptr;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kModelAllocInfo));
    if (block == nullptr) return nullptr;
    auto* copy = reinterpret_cast<TModelTable<S_VERTEX_LAYOUT*>*>(block);
    std::uint8_t* next =
        block + sizeof(TModelTable<S_VERTEX_LAYOUT*>) + std::uint64_t{table->count} * sizeof(void*);
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const S_VERTEX_LAYOUT* from = (*table)[i];
        auto* layout = reinterpret_cast<S_VERTEX_LAYOUT*>(next);
        const std::uint64_t layoutBytes = sizeof(S_VERTEX_LAYOUT) + 4 * std::uint64_t{from->bufferCount};
        std::memcpy(layout, from, layoutBytes);
        // The copied bytes include the source's declaration pointer, on which this copy holds no
        // reference; it is cleared so that it cannot be released from here.
        layout->declaration = nullptr;
        next += (layoutBytes + 7) & ~std::uint64_t{7};
        (*copy)[i] = layout;
        S_DX9_VERTEX_ELEMENT elements[CDX9VertexDeclaration::kMaxElements];
        const std::int32_t count =
            from->declaration != nullptr ? from->declaration->GetElements(elements) : 0;
        // The count is tested first, so the device is not asked for a declaration with too many
        // elements.
        if (count > static_cast<std::int32_t>(mf::kMaxLayoutElements) ||
            (layout->declaration = device->CreateVertexDeclaration(elements, count)) == nullptr) {
            // Releases the i layouts before this one; the current layout's declaration is null at
            // this point.
            ReleaseLayoutDeclarations(*copy, i);
            allocator->Free(block);
            return nullptr;
        }
    }
    copy->count = table->count;
    return copy;
}

// The null device selects the current one. No failure record is passed, so a caller learns only
// that the result is null, not why.
CModelData* LoadModelDataFromMemory(const void* bytes, std::uint32_t size, IMemoryAllocator* allocator) {
    CByteArrayInputStream stream;
    stream.SetData(bytes, size);
    return CModelData::CreateModelData(&stream, nullptr, allocator, nullptr);
}

}  // namespace zuno
