/*
 * Turns the stage file's collision entry into per-layer arrays of shape lists and looks lists up
 * by layer and shape id. Create reads the section table and hands each layer's section to
 * LoadLayer, which runs WalkLayer twice: once to check and count, once to fill a single
 * allocation. Boxes are copied, but list headers still point into the section data, so that data
 * must stay in memory while the lists are used. Freeing goes through the allocator stored in the
 * library.
 */
#include "game/stage/stage_shape_library.h"

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_object_lists_format.h"

namespace {

using L = SStageShapeLibraryLayout;

// AllocateZeroed takes a signed 32-bit size, so this is the largest byte count that survives the
// cast.
constexpr std::uint32_t kMaxBlockBytes = 0x7FFFFFFF;

// One list of a layer block as the file gives it: its header (null for the two shared ones) and its shapes.
struct SListSpan {
    const std::uint8_t* header;
    const std::uint8_t* shapes;
    std::uint32_t shapeCount;
};

// Walks a layer block's lists: calls visit(index, span) for each; false when a size, header or shape lies
// past the data.
template <class Visit>
bool WalkLayer(const std::uint8_t* block, std::uint32_t size, std::uint32_t* countOut, Visit visit) {
    zuno::CByteReader reader(block, size);
    const std::uint32_t count = reader.ReadU32();
    // The product is taken in 64 bits so that it cannot wrap. Once it passes, the size table read
    // in the loop lies wholly inside the block.
    if (reader.HasError() || count > L::kMaxLists || std::uint64_t{count} * 4 > reader.GetRemaining())
        return false;
    *countOut = count;
    // Kept in 64 bits so that at + listBytes cannot wrap round and slip under size.
    std::uint64_t at = L::ListsStart(count);
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t listBytes = reader.ReadU32();
        if (at + listBytes > size) return false;
        const std::uint8_t* list = block + at;
        SListSpan span{nullptr, nullptr, 0};
        // A list of exactly one shape's size has no header: its bytes are the shape itself. Size 0
        // keeps the empty span.
        if (listBytes == L::kShapeBytes) {
            span = {nullptr, list, 1};
        } else if (listBytes != 0) {
            // A list too short for a header takes 0xFFFF instead of reading list[0], and the size
            // test below then rejects it.
            const std::uint32_t shapes = listBytes >= L::kHeaderBytes ? list[0] : 0xFFFF;
            if (shapes > L::kMaxHeaderShapes || L::kHeaderBytes + shapes * L::kShapeBytes > listBytes)
                return false;
            for (std::uint32_t s = 1; s <= shapes; ++s)
                if (list[s] > L::kFlatTop) return false;
            span = {list, list + L::kHeaderBytes, shapes};
        }
        visit(j, span);
        at += listBytes;
    }
    return !reader.HasError();
}

// The layer's lists and their mirrored shapes in one block; false when the block is damaged or memory runs
// out. An empty layer block gives no lists.
bool LoadLayer(const std::uint8_t* block, std::uint32_t size, zuno::IMemoryAllocator* allocator,
               StageShapeList** listsOut, std::uint16_t* countOut) {
    // The outputs stay untouched here, so the library keeps its null pointer and zero count for
    // this layer.
    if (block == nullptr || size == 0) return true;
    std::uint32_t count = 0;
    std::uint64_t shapeTotal = 0;
    if (!WalkLayer(block, size, &count,
                   [&](std::uint32_t, const SListSpan& span) { shapeTotal += span.shapeCount; }))
        return false;
    if (count == 0) return true;
    // With 4-byte pointers, 3 lists holding 5 shapes in all take 3 * 8 + 5 * 32 = 184 bytes.
    const std::uint64_t bytes = count * sizeof(StageShapeList) + shapeTotal * sizeof(StageShape);
    if (bytes > kMaxBlockBytes) return false;
    auto* lists = static_cast<StageShapeList*>(
        allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
    if (lists == nullptr) return false;
    auto* next = reinterpret_cast<StageShape*>(lists + count);
    // The result can be ignored because the same bytes already passed the first walk. next runs on
    // from list to list, so the shapes lie in list order behind the array.
    WalkLayer(block, size, &count, [&](std::uint32_t j, const SListSpan& span) {
        lists[j].header = span.header != nullptr ? span.header
                          : span.shapeCount == 1 ? CStageShapeLibrary::kSingleHeader
                                                 : CStageShapeLibrary::kEmptyHeader;
        lists[j].shapes = span.shapeCount != 0 ? next : nullptr;
        zuno::CByteReader shapes(span.shapes, span.shapeCount * L::kShapeBytes);
        for (std::uint32_t s = 0; s < span.shapeCount; ++s, ++next) {
            // Negating an axis swaps its ends, so each new minimum comes from the old maximum: y
            // from 2 to 5 becomes -5 to -2.
            float v[8];
            for (float& f : v) f = shapes.ReadF32();
            // The file's boxes face the other way in y and z.
            *next = {v[0], -v[5], -v[6], v[3], v[4], -v[1], -v[2], v[7]};
        }
    });
    *listsOut = lists;
    *countOut = static_cast<std::uint16_t>(count);
    return true;
}

}  // namespace

const std::uint8_t CStageShapeLibrary::kEmptyHeader[16] = {0, L::kFlatTop};
const std::uint8_t CStageShapeLibrary::kSingleHeader[16] = {1, L::kFlatTop};

CStageShapeLibrary* CStageShapeLibrary::Create(const std::uint8_t* block, std::uint32_t size,
                                               zuno::IMemoryAllocator* allocator) {
    CStageShapeLibrary* library = NewGameObject<CStageShapeLibrary>(allocator);
    if (library == nullptr) return nullptr;
    library->allocator = allocator;
    if (block == nullptr || size == 0) return library;
    CStageImageSectionTable table;
    bool loaded = table.Read(block, size);
    for (std::uint32_t layer = 0; loaded && layer < kLayers; ++layer) {
        std::uint32_t layerSize = 0;
        const std::uint8_t* layerBlock = table.GetSection(layer, &layerSize);
        loaded = LoadLayer(layerBlock, layerSize, allocator, &library->lists[layer], &library->counts[layer]);
    }
    // The loop stops at the first bad layer. Release frees what earlier layers loaded; the others
    // are still null.
    if (!loaded) {
        library->Release();
        return nullptr;
    }
    return library;
}

void CStageShapeLibrary::Release() {
    FreeShapeLibrary(this);
    DeleteGameObject(this, allocator);
}

const StageShapeList* CStageShapeLibrary::GetList(std::uint32_t layer, std::uint16_t shapeId) const {
    if (shapeId == kNoList || layer >= kLayers || counts[layer] == 0) return nullptr;
    // With 5 lists, id 4 gives list 4 and id 5 gives list 0.
    return &lists[layer][shapeId < counts[layer] ? shapeId : 0];
}

void FreeShapeLibrary(CStageShapeLibrary* library) {
    if (library == nullptr) return;
    for (std::uint32_t layer = 0; layer < CStageShapeLibrary::kLayers; ++layer) {
        // The shapes share the block of their lists, so one Free per layer covers both. Clearing
        // the pointer keeps a later Release from freeing it again.
        if (library->lists[layer] != nullptr) library->allocator->Free(library->lists[layer]);
        library->lists[layer] = nullptr;
        library->counts[layer] = 0;
    }
}

StageShape* AllocateWorldShapePool(zuno::IMemoryAllocator* allocator, std::uint32_t shapeCount) {
    // Widened before multiplying: 134217728 shapes of 32 bytes would wrap to 0 in 32 bits, whereas
    // here they exceed the limit and give null.
    const std::uint64_t bytes = std::uint64_t{shapeCount} * sizeof(StageShape);
    if (allocator == nullptr || shapeCount == 0 || bytes > kMaxBlockBytes) return nullptr;
    return static_cast<StageShape*>(
        allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
}
