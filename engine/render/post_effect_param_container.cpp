/*
 * Keeps one set of effect values in a single allocation: the object, then the private texture
 * records, then a node area filled from the front. GetContainerSize works out the bytes behind the
 * object and CreateParamContainer divides them up again, so both have to count the same things
 * with the same rounding. Nodes form a list in creation order, parameters before external
 * textures, and lookups walk it comparing hashes. Setters copy a value into a node and mark it
 * dirty; the shader clears the mark when it takes the value over. The effect reference taken at
 * creation covers the pack pointers held here.
 */
#include "engine/render/post_effect_param_container.h"

#include <cstring>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/post_effect_pack.h"
#include "engine/render/post_effect_param_hash.h"
#include "engine/render/post_effect_shader.h"
#include "engine/render/post_effect_system.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kAllocInfo = {25, 0};
constexpr std::uint32_t kTypeGroup = 21;
constexpr std::uint32_t kFirstTypeWithoutData = 84;
// Nodes and their values stay pointer-aligned in the node area.
constexpr std::uint32_t kAlign = alignof(SPostEffectParamNode);
// GetValue starts at this + 1, while AddNode reserves kNodeBytes. The two agree because sizeof is
// already a multiple of the alignment.
constexpr std::uint32_t kNodeBytes = (sizeof(SPostEffectParamNode) + kAlign - 1) / kAlign * kAlign;

// Rounds up to the node alignment: with 8-byte pointers 12 becomes 16, and 16 stays 16.
constexpr std::uint32_t Aligned(std::uint32_t bytes) {
    return (bytes + kAlign - 1) / kAlign * kAlign;
}

constexpr std::uint32_t kObjectBytes = Aligned(sizeof(CPostEffectParamContainer));
constexpr std::uint32_t kPrivateBytes = Aligned(sizeof(SPostEffectPrivateTexture));

// Sizing and creation share this count, which puts the start of the node area at the same place in
// both.
std::uint32_t CountPrivateTextures(const CPostEffectPack& pack) {
    std::uint32_t count = 0;
    for (const S_POST_EFFECT_TEXTURE& t : pack.GetTextures()) count += t.kind == kPostEffectTexturePrivate;
    return count;
}

}  // namespace

// Type 25 is group 1, offset 4: a float vector of 4 columns. Type 53 is group 2, offset 11: 1 + 6
// / 4 = 2 rows and 1 + 6 % 4 = 3 columns of integers. The last offset, 20, gives 4 by 4.
SPostEffectTypeShape GetPostEffectTypeShape(std::uint32_t type) {
    if (type >= kFirstTypeWithoutData) return {0, 0, EPostEffectValueKind::None};
    const std::uint32_t group = type / kTypeGroup;
    const std::uint32_t offset = type % kTypeGroup;
    const EPostEffectValueKind kind = group <= 1   ? EPostEffectValueKind::Float
                                      : group == 2 ? EPostEffectValueKind::Int
                                                   : EPostEffectValueKind::Bool;
    if (offset == 0) return {1, 1, kind};
    if (offset <= 4) return {1, offset, kind};
    return {1 + (offset - 5) / 4, 1 + (offset - 5) % 4, kind};
}

// A scalar takes four bytes, booleans included. Type 25 with count 3 gives 1 x 4 x 4 x 3 = 48.
std::uint32_t GetPostEffectValueSize(std::uint32_t type, std::uint32_t count) {
    const SPostEffectTypeShape shape = GetPostEffectTypeShape(type);
    return shape.rows * shape.columns * 4 * (count == 0 ? 1 : count);
}

// The value bytes are the pointer itself, not the record. The caller checks the node's type first,
// since in a parameter node the same bytes are numbers.
const S_TEXTURE_RECORD* SPostEffectParamNode::GetTextureRecord() const {
    const S_TEXTURE_RECORD* record;
    std::memcpy(&record, GetValue(), sizeof(record));
    return record;
}

// Leaves out the object itself, which CreateParamContainer adds. With 8-byte pointers a node takes
// 40 bytes and a private record 32, so one exposed 16-byte parameter, one external and one private
// texture need 56 + 48 + 32 = 136.
std::uint32_t CPostEffectParamContainer::GetContainerSize(const CPostEffect* effect) {
    if (effect == nullptr) return 0;
    const CPostEffectPack& pack = effect->GetShader()->GetPack();
    std::uint64_t size = std::uint64_t{kPrivateBytes} * CountPrivateTextures(pack);
    for (const S_POST_EFFECT_PARAM& p : pack.GetParams()) {
        if (p.exposed != 0) size += kNodeBytes + Aligned(p.valueSize);
    }
    for (const S_POST_EFFECT_TEXTURE& t : pack.GetTextures()) {
        if (t.kind == kPostEffectTextureExternal) size += kNodeBytes + Aligned(sizeof(S_TEXTURE_RECORD*));
    }
    // The sum runs in 64 bits and is capped here. The capped value lies above what
    // CreateParamContainer accepts, so an oversized pack ends in a refused creation and not in a
    // wrapped size.
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(size);
}

CPostEffectParamContainer* CPostEffectParamContainer::CreateParamContainer(IMemoryAllocator* allocator,
                                                                           CPostEffect* effect,
                                                                           std::uint32_t size) {
    // The limit keeps kObjectBytes + size within the signed 32-bit argument of the allocation
    // below.
    if (effect == nullptr || size > 0x7FFFFFFF - kObjectBytes) return nullptr;
    const CPostEffectPack& pack = effect->GetShader()->GetPack();
    // The private records come first, so the node area is what is left of the size.
    const std::uint64_t privateBytes = std::uint64_t{kPrivateBytes} * CountPrivateTextures(pack);
    if (privateBytes > size) return nullptr;
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        if (system == nullptr) return nullptr;
        allocator = system->GetAllocator();
    }
    void* block = allocator->Allocate(static_cast<std::int32_t>(kObjectBytes + size), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* container = ::new (block) CPostEffectParamContainer();
    container->allocator = allocator;
    container->effect = effect;
    // From this reference on, a failure can go through Destroy, which gives back the effect, the
    // private textures counted so far and the block.
    effect->AddRef();
    container->pack = &pack;
    container->privates = reinterpret_cast<SPostEffectPrivateTexture*>(static_cast<std::uint8_t*>(block) + kObjectBytes);
    container->area = static_cast<std::uint8_t*>(block) + kObjectBytes + privateBytes;
    container->capacity = size - static_cast<std::uint32_t>(privateBytes);

    const auto& params = pack.GetParams();
    for (std::uint32_t i = 0; i < params.size(); ++i) {
        const S_POST_EFFECT_PARAM& p = params[i];
        if (p.exposed == 0) continue;
        const char* semantic = p.semanticHash != 0 ? pack.GetName(p.semanticOffset) : nullptr;
        SPostEffectParamNode* node = container->AddNode(p.valueSize, pack.GetName(p.nameOffset), semantic, i,
                                                        p.typeCode, p.elementCount);
        // The pack holds live values, so the node gets what the parameter holds at this moment.
        // SetValue leaves it dirty, and the first ApplyContainerValues therefore writes it to the
        // pack again.
        if (node == nullptr || !container->SetValue(node, pack.GetValue(i), p.valueSize)) {
            container->Destroy();
            return nullptr;
        }
    }
    const auto& textures = pack.GetTextures();
    for (std::uint32_t i = 0; i < textures.size(); ++i) {
        const S_POST_EFFECT_TEXTURE& t = textures[i];
        if (t.kind != kPostEffectTextureExternal) continue;
        const char* semantic = t.semanticHash != 0 ? pack.GetName(t.semanticOffset) : nullptr;
        // A texture node starts clean with a null record, so the shader's table entry is left
        // alone until SetTextureByName marks the node.
        if (container->AddNode(sizeof(S_TEXTURE_RECORD*), pack.GetName(t.nameOffset), semantic, i,
                               kPostEffectTypeTexture, 1) == nullptr) {
            container->Destroy();
            return nullptr;
        }
    }
    const CPostEffectSystem* system = GetPostEffectSystem();
    for (std::uint32_t i = 0; i < textures.size(); ++i) {
        const S_POST_EFFECT_TEXTURE& t = textures[i];
        if (t.kind != kPostEffectTexturePrivate) continue;
        // A missing system matters only when the pack has a private texture to make.
        CDX9Texture* texture = system != nullptr ? system->CreateEffectTexture(effect, i) : nullptr;
        if (texture == nullptr) {
            container->Destroy();
            return nullptr;
        }
        // The count rises after the texture exists, so the destructor releases exactly those made
        // before a failure. The two strings point into the pack and are not copies.
        container->privates[container->privateCount++] = {
            i, texture, pack.GetName(t.nameOffset), t.semanticHash != 0 ? pack.GetName(t.semanticOffset) : nullptr};
    }
    return container;
}

CPostEffectParamContainer::~CPostEffectParamContainer() {
    for (std::uint32_t i = 0; i < privateCount; ++i) privates[i].texture->Release();
    if (effect != nullptr) effect->Release();
}

void CPostEffectParamContainer::Destroy() {
    // Saved first, because the member is gone once the destructor has run. No reference is held on
    // the allocator, so it has to outlive the container.
    IMemoryAllocator* from = allocator;
    this->~CPostEffectParamContainer();
    from->Free(this);
}

bool CPostEffectParamContainer::SwapPrivateTextureIndexes(std::uint32_t firstIndex, std::uint32_t secondIndex) {
    SPostEffectPrivateTexture* a = nullptr;
    SPostEffectPrivateTexture* b = nullptr;
    for (std::uint32_t i = 0; i < privateCount; ++i) {
        if (a == nullptr && privates[i].index == firstIndex) a = &privates[i];
        if (b == nullptr && privates[i].index == secondIndex) b = &privates[i];
    }
    // Both records are found before either changes. Texture, name and semantic stay with their
    // record and just the index moves; equal arguments find one record and change nothing.
    if (a == nullptr || b == nullptr) return false;
    a->index = secondIndex;
    b->index = firstIndex;
    return true;
}

SPostEffectParamNode* CPostEffectParamContainer::AddNode(std::uint32_t valueSize, const char* name,
                                                         const char* semantic, std::uint32_t index,
                                                         std::uint32_t type, std::uint32_t count) {
    // Added up in 64 bits so that a huge value size cannot wrap past the capacity test. With
    // 8-byte pointers a 12-byte value uses 40 + 16 = 56 bytes.
    const std::uint64_t bytes = std::uint64_t{kNodeBytes} + Aligned(valueSize);
    if (valueSize > 0x7FFFFFFF || used + bytes > capacity) return nullptr;
    auto* node = ::new (area + used) SPostEffectParamNode{};
    node->nameHash = HashPostEffectParamName(name);
    node->semanticHash = HashPostEffectParamName(semantic);
    node->index = index;
    node->type = type;
    node->count = count;
    node->valueSize = valueSize;
    std::memset(node->GetValue(), 0, valueSize);
    used += static_cast<std::uint32_t>(bytes);
    ++nodeCount;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    return node;
}

// The size must match the parameter's exactly, unlike the shader's own setters, which take shorter
// data.
bool CPostEffectParamContainer::SetValue(SPostEffectParamNode* node, const void* data, std::uint32_t size) {
    if (node == nullptr || node->index >= pack->GetParams().size()) return false;
    const S_POST_EFFECT_PARAM& p = pack->GetParams()[node->index];
    if (p.exposed == 0 || size != p.valueSize || size > node->valueSize) return false;
    std::memcpy(node->GetValue(), data, size);
    node->dirty = 1;
    return true;
}

bool CPostEffectParamContainer::SetTextureByName(const char* name, const CDX9Texture* texture) {
    SPostEffectParamNode* node = FindByName(name);
    if (node == nullptr || node->type != kPostEffectTypeTexture ||
        node->index >= pack->GetTextures().size()) {
        return false;
    }
    // The node stores the record's address and takes no reference, so the caller keeps the texture
    // alive while it is bound. A null texture stores a null record, which empties the shader's
    // entry at the next apply.
    const S_TEXTURE_RECORD* record = texture != nullptr ? texture->GetRecord() : nullptr;
    std::memcpy(node->GetValue(), &record, sizeof(record));
    node->dirty = 1;
    return true;
}

// The result points into the node, so a later SetValue changes what it shows. All three out
// pointers are written even on a miss and must not be null.
const std::uint8_t* CPostEffectParamContainer::GetValueByName(const char* name, std::uint32_t* size,
                                                              std::uint32_t* type,
                                                              std::uint32_t* count) const {
    const SPostEffectParamNode* node = FindByName(name);
    *size = node != nullptr ? node->valueSize : 0;
    *type = node != nullptr ? node->type : kPostEffectTypeNone;
    *count = node != nullptr ? node->count : 0;
    return node != nullptr ? node->GetValue() : nullptr;
}

// Nodes keep hashes and not the strings, so the first node with an equal hash is the answer.
SPostEffectParamNode* CPostEffectParamContainer::FindByName(const char* name) const {
    const std::uint32_t hash = HashPostEffectParamName(name);
    for (SPostEffectParamNode* node = first; node != nullptr; node = node->next) {
        if (node->nameHash == hash) return node;
    }
    return nullptr;
}

// Nodes without a semantic carry hash 0, so a null or empty argument finds the first of those.
SPostEffectParamNode* CPostEffectParamContainer::FindBySemantic(const char* semantic) const {
    const std::uint32_t hash = HashPostEffectParamName(semantic);
    for (SPostEffectParamNode* node = first; node != nullptr; node = node->next) {
        if (node->semanticHash == hash) return node;
    }
    return nullptr;
}

}  // namespace zuno
