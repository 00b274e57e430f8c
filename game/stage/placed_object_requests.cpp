/*
 * Turns a fixed list of placement requests into stage objects, matched by index throughout.
 * Requests are added first, BuildPlacedObjectEntries then writes request i into placement record i
 * of the stage's map object block, and CreatePlacedMapObject makes instance i from it. The object
 * keeps that index and reads its request again in Reset, so the list must stay filled and in order
 * while the objects are in use. Loading a saved state writes back into the request, which keeps
 * the two in agreement.
 */
#include "game/stage/placed_object_requests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "math/byte_reader.h"
#include "spine/game_system_manager.h"
#include "game/stage/map_object_creators.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"

namespace {

using Placement = SMapObjectPlacementLayout;
using Block = SMapObjectBlockLayout;

constexpr float kCellSize = 500.0f;
constexpr float kCellHalf = 250.0f;
// The near and far offsets mirror each other in the cell: 500 - 80 = 420, so an object stands 80
// units inside whichever side it is put on.
constexpr float kSideNear = 80.0f;
constexpr float kSideFar = 420.0f;
// The prop kind that most type ids make.
constexpr std::uint32_t kDefaultType = 0;
constexpr std::uint32_t kVisibleBits = CMapObject::kViewBits | CMapObject::kEnabled;

SPlacedObjectRequest g_requests[kMaxPlacedObjectRequests] = {};
std::uint32_t g_requestCount = 0;
// The objects made from the requests, by request index.
CPlacedMapObject* g_created[kMaxPlacedObjectRequests] = {};

// Writes the low byte first, one byte at a time, so the target needs no alignment: 0x12345678 is
// stored as 78 56 34 12.
void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutF32(std::uint8_t* at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(at, bits);
}

// Applied when a request is added, so the mode in force at that moment decides the variant, not
// the mode at build time.
std::uint8_t ModeVariant(std::uint8_t variant) {
    const CGameSystemManager* manager = GetGameSystemManager();
    return manager != nullptr && manager->modeValue == kPlacedObjectVariantMode ? kPlacedObjectModeVariant : variant;
}

}  // namespace

// Answers 0 and changes nothing when the list is full. The angle is in radians and becomes a
// quaternion about the y axis, hence the halves: a quarter turn gives (0, 0.7071, 0, 0.7071).
int AddPlacedObjectRequest(float x, float y, float z, float angle, std::int32_t direction, std::int32_t kindCode,
                           std::uint8_t state, std::uint8_t variant, std::uint8_t owner) {
    if (g_requestCount >= kMaxPlacedObjectRequests) return 0;
    SPlacedObjectRequest& request = g_requests[g_requestCount++];
    request.position[0] = x;
    request.position[1] = y;
    request.position[2] = z;
    request.rotation[0] = 0.0f;
    request.rotation[1] = std::sin(angle * 0.5f);
    request.rotation[2] = 0.0f;
    request.rotation[3] = std::cos(angle * 0.5f);
    request.direction = static_cast<std::int16_t>(direction);
    request.templateKind = kPlacedObjectTemplateKind;
    request.templateVariant = ModeVariant(variant);
    request.owner = owner;
    request.state = state;
    request.kindCode = kindCode;
    return 1;
}

// Forgets the objects without deleting them. While the list stays empty, one that lives on finds
// no request: Reset gives it the invalid owner and blasts are ignored.
void ClearPlacedObjectRequests() {
    g_requestCount = 0;
    std::fill(std::begin(g_created), std::end(g_created), nullptr);
}

std::uint32_t GetPlacedObjectRequestCount() {
    return g_requestCount;
}

bool IsPlacedObjectEnableHeld(std::uint32_t i) {
    // The entry keeps the 40-byte layout the set-up's checks were written against.
    static_assert(offsetof(SPlacedObjectRequest, kindCode) == 36 && sizeof(SPlacedObjectRequest) == 40);
    if (i >= g_requestCount) return true;
    // Bits 16 to 23 of the kind code are byte 38 of the entry in little-endian order, and its top
    // bit releases the hold: 0x00800000 gives -128 and false, 0x00010000 gives 1 and true. An
    // index past the list counts as held.
    const auto byte38 = static_cast<std::int8_t>(static_cast<std::uint32_t>(g_requests[i].kindCode) >> 16);
    return byte38 >= 0;
}

// Points into the list itself, so a write through it changes what the next Reset of that object
// reads.
SPlacedObjectRequest* GetPlacedObjectRequest(std::uint32_t i) {
    return i < g_requestCount ? &g_requests[i] : nullptr;
}

// Floor, not truncation, keeps negative coordinates in their own cell. For x 1234, z -20 the
// corner is (1000, -500); direction 0 gives (1080, -250) and direction 1 gives (1250, -80). Any
// direction outside 0 to 3 gives the corner itself.
void SnapToCellSide(float* x, float* z, std::int32_t direction) {
    const float cornerX = std::floor(*x / kCellSize) * kCellSize;
    const float cornerZ = std::floor(*z / kCellSize) * kCellSize;
    float offsetX = kCellHalf;
    float offsetZ = kCellHalf;
    switch (direction) {
        case 0: offsetX = kSideNear; break;
        case 1: offsetZ = kSideFar; break;
        case 2: offsetX = kSideFar; break;
        case 3: offsetZ = kSideNear; break;
        default: offsetX = offsetZ = 0.0f; break;
    }
    *x = cornerX + offsetX;
    *z = cornerZ + offsetZ;
}

// Edits the loaded section in place and answers how many requests were written, or 0 when a table
// or one of the needed subsections cannot be read.
std::uint32_t BuildPlacedObjectEntries(std::uint8_t* section, std::uint32_t sectionSize, const CStageModelBlock& model,
                                       const CStageObjectLists& lists) {
    CStageImageSectionTable entries;
    std::uint32_t blockSize = 0;
    if (section == nullptr || !entries.Read(section, sectionSize)) return 0;
    auto* block = const_cast<std::uint8_t*>(entries.GetSection(SStageObjectListsLayout::kMapObjectEntry, &blockSize));
    CStageImageSectionTable parts;
    if (block == nullptr || !parts.Read(block, blockSize) || parts.GetCount() != Block::kSubSections) return 0;
    std::uint32_t headerSize = 0;
    std::uint32_t indexSize = 0;
    std::uint32_t placementSize = 0;
    const std::uint8_t* header = parts.GetSection(Block::kHeader, &headerSize);
    auto* nodeIndices = const_cast<std::uint8_t*>(parts.GetSection(Block::kNodeIndices, &indexSize));
    auto* placements = const_cast<std::uint8_t*>(parts.GetSection(Block::kPlacements, &placementSize));
    if (header == nullptr || headerSize < Block::kHeaderBytes || nodeIndices == nullptr || placements == nullptr)
        return 0;
    const std::uint32_t instanceCount = zuno::LoadU16(header);
    // The requests go only into the block's run-time slots, never over the stage's own placements.
    const std::uint32_t slots = std::min<std::uint32_t>(zuno::LoadU16(header + 2), instanceCount);
    // The tightest of the four limits wins and later requests are left out: 12 requests with 8
    // run-time slots write 8.
    const std::uint32_t count =
        std::min({g_requestCount, slots, indexSize / 2, placementSize / Placement::kBytes});
    for (std::uint32_t i = 0; i < count; ++i) {
        const SPlacedObjectRequest& request = g_requests[i];
        // Snapping works on copies, so the request keeps its original position and a second build
        // gives the same result.
        float x = request.position[0];
        float z = request.position[2];
        SnapToCellSide(&x, &z, request.direction);
        std::uint8_t* record = placements + std::size_t{i} * Placement::kBytes;
        const float words[7] = {x, request.position[1], z, request.rotation[0],
                                request.rotation[1], request.rotation[2], request.rotation[3]};
        for (std::uint32_t w = 0; w < 7; ++w) PutF32(record + Placement::kPosition + 4 * w, words[w]);
        PutU32(record + Placement::kLinkKey, 0xFFFFFFFFu);
        const std::uint32_t node = lists.FindNode(nullptr, model.types.entries, model.types.count,
                                                  request.templateKind, request.templateVariant);
        // The node number is stored as 16 bits, low byte first, at the same index as its
        // placement.
        nodeIndices[2 * i] = static_cast<std::uint8_t>(node);
        nodeIndices[2 * i + 1] = static_cast<std::uint8_t>(node >> 8);
    }
    return count;
}

CMapObject* CreatePlacedMapObject(const MapObjectCreateContext& context) {
    const std::uint32_t index = context.instanceIndex;
    // Instances past the run-time slots or past the list have no request and are made as the
    // default type.
    if (context.table == nullptr || index >= context.table->runtimeCount || index >= g_requestCount)
        return GetMapObjectCreator(kDefaultType, 0)(context);
    auto* placed = NewGameObjectOfSize<CPlacedMapObject>(context.allocator, CToppleMapObject::kSize,
                                                         CToppleMapObject::kFlags);
    if (placed == nullptr) return nullptr;
    // A result of 0 means the set-up failed; the object is freed here because nothing else holds
    // it yet.
    if (placed->InitTopple(context) == 0) {
        DeleteGameObject(placed, context.allocator);
        return nullptr;
    }
    placed->requestIndex = index;
    g_created[index] = placed;
    return placed;
}

void RefreshPlacedObjectsByOwner(std::uint8_t owner) {
    for (CPlacedMapObject* object : g_created)
        if (object != nullptr && object->GetTypeId() == kPlacedObjectTemplateKind && object->ownerCode == owner)
            object->RefreshVisibility();
}

CPlacedMapObject::~CPlacedMapObject() {
    // Clears the entry so that a refresh by owner cannot reach a destroyed object. The comparison
    // protects a newer object registered under the same index.
    if (requestIndex < kMaxPlacedObjectRequests && g_created[requestIndex] == this) g_created[requestIndex] = nullptr;
}

void CPlacedMapObject::Reset(const CStageModelBlock* model, const std::uint8_t* placement) {
    CToppleMapObject::Reset(model, placement);
    const SPlacedObjectRequest* request = GetPlacedObjectRequest(requestIndex);
    if (request == nullptr) {
        kindCode = 0;
        stateByte = 0;
        ownerCode = kInvalidOwner;
        return;
    }
    kindCode = request->kindCode;
    stateByte = request->state;
    ownerCode = request->owner;
    templateVariant = request->templateVariant;
    // The view and enable bits are set or cleared together from one bit of the owner code, so an
    // object can start out hidden.
    if ((ownerCode & kPlacedObjectOwnerVisible) != 0)
        StateFlags() |= kVisibleBits;
    else
        StateFlags() &= ~kVisibleBits;
    if (templateVariant == kFlagVariant) {
        flagWords[0] = 1;
        flagWords[1] = 1;
        flagWords[2] = 0;
        StateFlags() |= kUpdateWanted;
    } else {
        std::fill(std::begin(flagWords), std::end(flagWords), 0u);
    }
}

std::uint32_t CPlacedMapObject::GetSaveSize() const {
    return CToppleMapObject::GetSaveSize() + 4 * kSaveWords;
}

// The four words follow the base record in the order LoadState reads them, and GetSaveSize has to
// count the same number.
std::uint8_t* CPlacedMapObject::SaveState(std::uint8_t* out) const {
    out = CToppleMapObject::SaveState(out);
    const std::uint32_t words[kSaveWords] = {requestIndex, static_cast<std::uint32_t>(kindCode), stateByte, ownerCode};
    for (const std::uint32_t word : words) {
        PutU32(out, word);
        out += 4;
    }
    return out;
}

const std::uint8_t* CPlacedMapObject::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    // A record cut short in the words answers null like one cut in the base record; the table then puts its
    // snapshot back.
    const std::uint8_t* words = CToppleMapObject::LoadState(in, end);
    // Checked before this class's own fields are touched, so a short record leaves them as they
    // were.
    if (words == nullptr || static_cast<std::uint64_t>(end - words) < 4 * kSaveWords) return nullptr;
    const std::uint32_t savedIndex = zuno::LoadU32(words);
    kindCode = static_cast<std::int32_t>(zuno::LoadU32(words + 4));
    stateByte = static_cast<std::uint8_t>(zuno::LoadU32(words + 8));
    ownerCode = static_cast<std::uint8_t>(zuno::LoadU32(words + 12));
    // The request is updated too, otherwise the next Reset would bring back the values from before
    // the load. With a different saved index only the object takes them, leaving the request
    // alone.
    if (savedIndex == requestIndex) {
        if (SPlacedObjectRequest* request = GetPlacedObjectRequest(savedIndex)) {
            request->kindCode = kindCode;
            request->state = stateByte;
            request->owner = ownerCode;
        }
    }
    return words + 4 * kSaveWords;
}

void CPlacedMapObject::OnBlast(std::int32_t part, CUnit* unit, const float* point, const float* direction) {
    if (GetPlacedObjectRequest(requestIndex) != nullptr) CToppleMapObject::OnBlast(part, unit, point, direction);
}

void CPlacedMapObject::RefreshVisibility() {
    if (PartsInState(0))
        StateFlags() |= kVisibleBits;
    else
        StateFlags() &= ~kVisibleBits;
}

// Only parts of break type 1 or 2 count; a mesh with type 0 takes the type of its node. Types 1,
// 3, 2 in states 0, 1, 0 answer true for state 0, since the middle part is passed over. With no
// counting part the answer is true for 0 and false for 1, so such an object stays visible.
bool CPlacedMapObject::PartsInState(std::uint32_t s) const {
    if (s >= 2) return false;
    bool any = false;
    for (std::uint32_t j = 0; j < GetPartCount(); ++j) {
        const std::uint8_t* mesh = partDefs != nullptr ? partDefs + std::size_t{j} * SStageMeshLayout::kBytes : nullptr;
        std::uint8_t kind = mesh != nullptr ? mesh[SStageMeshLayout::kBreakType] : 0;
        if (kind == 0 && node != nullptr) kind = node[SStageNodeLayout::kBreakType];
        if (kind != 1 && kind != 2) continue;
        if (GetPart(j)->partState != s) return false;
        any = true;
    }
    return any || s == 0;
}
