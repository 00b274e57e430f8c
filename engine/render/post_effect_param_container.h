// One set of values for a loaded post effect: a node per exposed parameter of its shader pack and per
// external texture, in one block from the caller's allocator. The game pushes values in by name, the
// functors read them by name or semantic, and each pass copies the dirty ones into the pack.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CPostEffectPack;
class CDX9Texture;
class IMemoryAllocator;
struct S_TEXTURE_RECORD;

// Type codes: four groups of 21 (float at 0 and 21, integer at 42, boolean at 63); in a group, offset 0
// is a scalar, 1..4 a vector of 1..4 columns, 5..20 a matrix of 1..4 rows by 1..4 columns. Codes from 84
// carry no constant data; 85 is a texture.
inline constexpr std::uint32_t kPostEffectTypeFloat = 21;
inline constexpr std::uint32_t kPostEffectTypeFloat4 = 25;
inline constexpr std::uint32_t kPostEffectTypeFloat4x4 = 41;
inline constexpr std::uint32_t kPostEffectTypeInt = 42;
inline constexpr std::uint32_t kPostEffectTypeNone = 0x7FFFFFFF;  // what a missed lookup reports

enum class EPostEffectValueKind { Float, Int, Bool, None };

struct SPostEffectTypeShape {
    std::uint32_t rows;
    std::uint32_t columns;
    EPostEffectValueKind kind;
};

// Rows 0, columns 0 and kind None for codes without data.
SPostEffectTypeShape GetPostEffectTypeShape(std::uint32_t type);
// rows x columns x 4 x (count, or 1 for 0); 0 for codes without data.
std::uint32_t GetPostEffectValueSize(std::uint32_t type, std::uint32_t count);

struct SPostEffectParamNode {
    std::uint32_t nameHash;
    std::uint32_t semanticHash;
    std::uint32_t index;  // parameter index, or texture index for a texture node
    std::uint32_t type;
    std::uint32_t count;
    std::uint32_t valueSize;
    std::uint8_t dirty;
    SPostEffectParamNode* next;

    // The value bytes directly behind the node; a texture node holds a texture record pointer.
    std::uint8_t* GetValue() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* GetValue() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    const S_TEXTURE_RECORD* GetTextureRecord() const;
};

class CPostEffectParamContainer : public CResource {
public:
    // The node-area size the pack's exposed parameters and external textures need, in this build's
    // node sizes (a node holds a pointer, so it is larger than the 28 bytes the 32-bit layout had).
    static std::uint32_t GetContainerSize(const CPostEffectPack& pack);
    // Builds the nodes from the pack's exposed parameters (with their default values) and external
    // textures; null when the block cannot be had or the nodes do not fit. No allocator: the engine's.
    static CPostEffectParamContainer* CreateParamContainer(IMemoryAllocator* allocator,
                                                           const CPostEffectPack* pack, std::uint32_t size);

    void Destroy() override;

    // Appends a node with a zeroed value; null when it does not fit.
    SPostEffectParamNode* AddNode(std::uint32_t valueSize, const char* name, const char* semantic,
                                  std::uint32_t index, std::uint32_t type, std::uint32_t count);
    // Refused (node unchanged) when the pack describes no parameter at the node's index or the size
    // differs from the described one; else copies and marks the node dirty.
    bool SetValue(SPostEffectParamNode* node, const void* data, std::uint32_t size);
    // Binds the texture to the texture node of that name; refused for a missing or non-texture node.
    bool SetTextureByName(const char* name, const CDX9Texture* texture);
    // The value of the node of that name; null with size 0, type kPostEffectTypeNone and count 0 when
    // absent.
    const std::uint8_t* GetValueByName(const char* name, std::uint32_t* size, std::uint32_t* type,
                                       std::uint32_t* count) const;
    SPostEffectParamNode* FindByName(const char* name) const;
    SPostEffectParamNode* FindBySemantic(const char* semantic) const;

    SPostEffectParamNode* GetFirstNode() const { return first; }
    std::uint32_t GetNodeCount() const { return nodeCount; }
    const CPostEffectPack* GetPack() const { return pack; }

private:
    CPostEffectParamContainer() = default;
    ~CPostEffectParamContainer() override = default;

    IMemoryAllocator* allocator = nullptr;
    const CPostEffectPack* pack = nullptr;
    std::uint8_t* area = nullptr;  // directly behind the object
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;
    std::uint32_t nodeCount = 0;
    SPostEffectParamNode* first = nullptr;
    SPostEffectParamNode* last = nullptr;
};

}  // namespace zuno
