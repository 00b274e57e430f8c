// One set of values for a loaded post effect: a node per exposed parameter of its shader pack and per
// external texture, and the textures private to this set, in one block from the caller's allocator. The
// game pushes values in by name, the functors read them by name or semantic, and each pass copies the
// dirty ones into the pack. The container keeps its post effect alive.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class CPostEffect;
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

// A texture of kind 4: made for one container, entered into its post effect's texture list at each render.
struct SPostEffectPrivateTexture {
    std::uint32_t index;   // the pack's texture index
    CDX9Texture* texture;  // one reference
    const char* name;      // in the pack's name area
    const char* semantic;
};

class CPostEffectParamContainer : public CCountedResource {
public:
    // The bytes the effect's exposed parameters, external textures and private textures need, in this
    // build's sizes (nodes and records hold pointers, so they are larger than the 32-bit layout's).
    static std::uint32_t GetContainerSize(const CPostEffect* effect);
    // Builds the nodes from the pack's exposed parameters (with their default values) and external
    // textures, then makes the private textures through the post-effect system; takes a reference on the
    // effect. Null, with everything released, when the block cannot be had, the nodes or records do not
    // fit or a private texture cannot be made. No allocator: the engine's.
    static CPostEffectParamContainer* CreateParamContainer(IMemoryAllocator* allocator, CPostEffect* effect,
                                                           std::uint32_t size);

    // Releases the private textures and the post effect (not the textures bound to external nodes).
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

    // Exchanges the texture indexes of the private record holding first and the one holding second, so
    // that each texture enters the texture list under the other's index from the next render on; false
    // (nothing changed) unless both exist.
    bool SwapPrivateTextureIndexes(std::uint32_t first, std::uint32_t second);

    SPostEffectParamNode* GetFirstNode() const { return first; }
    std::uint32_t GetNodeCount() const { return nodeCount; }
    std::uint32_t GetPrivateTextureCount() const { return privateCount; }
    const SPostEffectPrivateTexture& GetPrivateTexture(std::uint32_t i) const { return privates[i]; }
    CPostEffect* GetPostEffect() const { return effect; }
    const CPostEffectPack* GetPack() const { return pack; }

private:
    CPostEffectParamContainer() = default;
    ~CPostEffectParamContainer() override;

    IMemoryAllocator* allocator = nullptr;
    CPostEffect* effect = nullptr;  // counted
    const CPostEffectPack* pack = nullptr;  // the effect's
    std::uint8_t* area = nullptr;  // the node area, behind the private records
    std::uint32_t capacity = 0;
    SPostEffectPrivateTexture* privates = nullptr;  // directly behind the object
    std::uint32_t privateCount = 0;
    std::uint32_t used = 0;
    std::uint32_t nodeCount = 0;
    SPostEffectParamNode* first = nullptr;
    SPostEffectParamNode* last = nullptr;
};

}  // namespace zuno
