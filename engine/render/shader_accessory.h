// Material add-ons of a shader. A shader archive lists the accessories it wants by name, each with named
// integer options; a creator registered under that name measures and builds the accessory in the shader's
// own block, behind the shader object, and the accessories then follow the shader's parameter set-up,
// Begin, End, per-draw commits, register binding and effect parameters. Render thread only, but for the
// creator list, which changes at start-up and exit only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/render/shader_file_format.h"
#include "engine/render/shader_parameter_table.h"

namespace zuno {

class CDX9TexContext;
class CShader;
class CShaderAccessory;
class CShaderParameterTable;
class IMemoryAllocator;
struct S_CAMERA;
struct S_SHADER_SLOT_TABLE;
struct S_MATRIX44;
struct S_TEXTURE_RECORD;

// Reading an archive's accessory entry (the archive's reader has checked that the options and the
// NUL-terminated name lie inside its resident part).
inline const S_SHADER_ACCESSORY_OPTION* GetAccessoryOptions(const S_SHADER_ACCESSORY_HEAD& entry) {
    return reinterpret_cast<const S_SHADER_ACCESSORY_OPTION*>(&entry + 1);
}
inline const char* GetAccessoryName(const S_SHADER_ACCESSORY_HEAD& entry) {
    return reinterpret_cast<const char*>(GetAccessoryOptions(entry) + entry.parameterCount);
}
inline bool IsAccessoryRequired(const S_SHADER_ACCESSORY_HEAD& entry) {
    return (entry.flags & kAccessoryRequired) != 0;
}
// The value of the option whose key hashes like `key`; false, *value untouched, when there is none.
bool FindAccessoryOption(const S_SHADER_ACCESSORY_HEAD& entry, const char* key, std::int32_t* value);
// The option's value, or `fallback` when the entry has none.
std::int32_t GetAccessoryOption(const S_SHADER_ACCESSORY_HEAD& entry, const char* key, std::int32_t fallback);

// A creator links itself into the one process-wide list, kept in ascending hash order, when it is
// constructed, and unlinks itself when destroyed. A creator is placed before every creator of its own hash,
// so of two creators under one name the later is found.
class CShaderAccessoryCreator {
public:
    explicit CShaderAccessoryCreator(const char* name);
    virtual ~CShaderAccessoryCreator();
    CShaderAccessoryCreator(const CShaderAccessoryCreator&) = delete;
    CShaderAccessoryCreator& operator=(const CShaderAccessoryCreator&) = delete;

    // Parameters the accessory adds to the shader's parameter description (base: none).
    virtual std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const;
    // Bytes of the accessory object; the shader rounds them up to 16.
    virtual std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const = 0;
    // Builds the accessory in `buffer` (16-byte aligned, GetSize bytes); null when the entry's options do
    // not allow one.
    virtual CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const = 0;

    // The creator for an archive entry: same hash and same name; null when none is registered.
    static const CShaderAccessoryCreator* Find(const S_SHADER_ACCESSORY_HEAD& entry);

    std::uint32_t GetHash() const { return hash; }
    const char* GetName() const { return name; }

private:
    std::uint32_t hash;
    const char* name;
    CShaderAccessoryCreator* next = nullptr;
};

// A hold on the one process-wide creator of type T that several registrations share: the first hold makes
// and links it, the last one unlinks and frees it, and the holds between add nothing to the list.
template <class T>
class TSharedAccessoryCreator {
public:
    TSharedAccessoryCreator() {
        if (holds++ == 0) creator = ::new (storage) T();
    }
    ~TSharedAccessoryCreator() {
        if (--holds > 0) return;
        creator->~T();
        creator = nullptr;
    }
    TSharedAccessoryCreator(const TSharedAccessoryCreator&) = delete;
    TSharedAccessoryCreator& operator=(const TSharedAccessoryCreator&) = delete;

    // The shared creator; null while nobody holds it.
    static T* Get() { return creator; }

private:
    alignas(T) static inline unsigned char storage[sizeof(T)];
    static inline T* creator = nullptr;
    static inline std::int32_t holds = 0;
};

// The base of every accessory. Accessories live in their shader's block and never free themselves: the
// shader runs their destructors and frees the block.
class CShaderAccessory {
public:
    CShaderAccessory() = default;
    virtual ~CShaderAccessory() = default;
    CShaderAccessory(const CShaderAccessory&) = delete;
    CShaderAccessory& operator=(const CShaderAccessory&) = delete;

    // Chains the accessory's parameter description behind `previous` (null first) and answers the node the
    // next accessory chains behind; an accessory without parameters answers `previous`.
    virtual const S_SHADER_PARAMETER_DESC_NODE* AttachParameters(
        const S_SHADER_PARAMETER_DESC_NODE* previous);
    // A parameter table the shader takes as one of its extra tables, or null.
    virtual CShaderParameterTable* GetExtraParameterTable(IMemoryAllocator* allocator);
    // Sets the accessory's parameter defaults once the shader's tables exist; false fails the shader.
    virtual bool Setup(CShader* shader);
    virtual bool Begin(CShader* shader);
    virtual void End(CShader* shader);
    // Per draw, before the shader commits its constants.
    virtual void Apply(CShader* shader);
    // After the shader (re)registered its parameters with a new binding description.
    virtual void OnRegister(CShader* shader);
    // A texture given to the shader by kind (a binding code), with the texture set that holds it.
    virtual void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture, CDX9TexContext* owner,
                                    CShader* shader);
    // True when the accessory was made from the entry of this name (hash first, then the name).
    virtual bool IsNamed(const char* name, std::uint32_t nameHash) const;

    CShaderAccessory* next = nullptr;
    const S_SHADER_ACCESSORY_HEAD* entry = nullptr;
};

// A parameter description from its descriptor word: bits 0-7 the program stages, 8-15 the type, 16-31 the
// element count (0 for a single value).
constexpr S_SHADER_PARAMETER_DESC DescribeAccessoryParameter(const char* name, std::uint32_t word) {
    return {name, static_cast<std::uint8_t>(word & 0xFFu), static_cast<std::uint8_t>((word >> 8) & 0xFFu),
            static_cast<std::uint16_t>(word >> 16)};
}

// An accessory that adds named parameters to its shader's own parameter table: its description node
// follows the nodes before it, so its parameter i is entry First() + i of that table.
class CParameterShaderAccessory : public CShaderAccessory {
public:
    CParameterShaderAccessory(const S_SHADER_PARAMETER_DESC* descriptions, std::uint32_t count);

    const S_SHADER_PARAMETER_DESC_NODE* AttachParameters(
        const S_SHADER_PARAMETER_DESC_NODE* previous) override;

    std::int32_t First() const { return static_cast<std::int32_t>(node.first); }
    std::int32_t Index(std::int32_t parameter) const { return First() + parameter; }
    // Whether the shader's programs use parameter i, and whether it changed since its last upload.
    static bool IsUsed(const CShaderParameterTable* table, std::int32_t index) {
        return (table->enabled & ShaderParamBit(index)) != 0;
    }
    static bool IsDirty(const CShaderParameterTable* table, std::int32_t index) {
        return (table->dirty & ShaderParamBit(index)) != 0;
    }

protected:
    S_SHADER_PARAMETER_DESC_NODE node;
};

// A texture given to an accessory through SetEffectParameter, with one reference on the texture set
// that holds it, so that the texture outlives the caller's set.
class CAccessoryTexture {
public:
    CAccessoryTexture() = default;
    ~CAccessoryTexture() { Keep(nullptr, nullptr); }
    CAccessoryTexture(const CAccessoryTexture&) = delete;
    CAccessoryTexture& operator=(const CAccessoryTexture&) = delete;

    void Keep(const S_TEXTURE_RECORD* texture, CDX9TexContext* owner);
    const S_TEXTURE_RECORD* Get() const { return texture; }

private:
    const S_TEXTURE_RECORD* texture = nullptr;
    CDX9TexContext* owner = nullptr;
};

// What accessories read and write of their shader and its draw.
// The shader's own parameter table (accessory parameters live there); null before set-up.
CShaderParameterTable* GetAccessoryParameterTable(CShader* shader);
// The shader state manager's own parameter table (time, texture coordinate transforms); null without one.
CShaderParameterTable* GetAccessoryStateTable(CShader* shader);
// The scene camera of the draw; null without one.
const S_CAMERA* GetAccessoryCamera(CShader* shader);
// The drawn model's world matrix and its shadow (world to shadow-map) matrix; false without a state manager.
bool GetAccessoryWorldMatrix(CShader* shader, S_MATRIX44* out);
bool GetAccessoryShadowMatrix(CShader* shader, S_MATRIX44* out);
// The binding description of the current pass, its entries behind the head; null when there is none.
const S_SHADER_BINDING_HEAD* GetAccessoryBindingDescription(CShader* shader);
// Stages the material binding filled for the draw.
std::int32_t GetAccessoryMaterialSamplerCount(CShader* shader);
// The material block's binding entries (from its stage-entry count on): the texture of the last one whose
// primary code is `code`; null when none names one inside the texture set. HasAccessoryMaterialTexture
// answers whether any such entry names a texture inside the set.
const S_TEXTURE_RECORD* FindAccessoryMaterialTexture(CShader* shader, std::uint16_t code);
bool HasAccessoryMaterialTexture(CShader* shader, std::uint16_t code);
// Puts a texture (null: none) into the sampler stage that binding code `code` leads to; nothing when the
// code leads to no stage.
void SetAccessoryStageTexture(CShader* shader, std::uint16_t code, const S_TEXTURE_RECORD* texture);
// Puts a texture (null: none) into sampler stage 0 to 15; nothing for any other stage.
void SetAccessorySamplerTexture(CShader* shader, std::int32_t stage, const S_TEXTURE_RECORD* texture);
// The scene's light-map switch: off, light maps are drawn without their shadow scaler.
bool IsAccessoryLightMapSwitchOn(CShader* shader);

// Shader flag of a decorated shader: its accessories are being applied (set only inside its commit).
inline constexpr std::uint32_t kShaderFlagAccessoriesApplied = 0x800;

// A shader of class T with a chain of accessories in its own block: the accessories start at the first
// 16-byte boundary behind the object (AccessoryStorageOffset), each at a 16-byte boundary, in the order of
// the archive's list. The creating code builds them there and sets `accessories` to the first. T's flag
// word and its pending-block and immediate-refresh flags decide when the accessories follow a commit.
template <class T>
class CShaderDecorator : public T {
public:
    static constexpr std::size_t AccessoryStorageOffset() {
        return (sizeof(CShaderDecorator) + 15) & ~std::size_t{15};
    }

    ~CShaderDecorator() override {
        for (CShaderAccessory* accessory = accessories; accessory != nullptr;) {
            CShaderAccessory* following = accessory->next;
            accessory->~CShaderAccessory();
            accessory = following;
        }
        accessories = nullptr;
    }

    bool Begin() override {
        if (!T::Begin()) return false;
        for (CShaderAccessory* accessory = accessories; accessory != nullptr; accessory = accessory->next) {
            if (!accessory->Begin(this)) return false;
        }
        return true;
    }

    void End() override {
        for (CShaderAccessory* accessory = accessories; accessory != nullptr; accessory = accessory->next) {
            accessory->End(this);
        }
        T::End();
    }

    bool CommitChanges() override {
        if ((this->flags & T::kFlagBlockChanged) != 0) this->ResolveParameterBlock();
        this->flags |= kShaderFlagAccessoriesApplied;
        this->RefreshTechnique();
        ApplyAccessories();
        const bool result = T::CommitChanges();
        this->flags &= ~kShaderFlagAccessoriesApplied;
        return result;
    }

    CShaderAccessory* FindAccessory(const char* name) override {
        const std::uint32_t nameHash = HashAccessoryName(name);
        for (CShaderAccessory* accessory = accessories; accessory != nullptr; accessory = accessory->next) {
            if (accessory->IsNamed(name, nameHash)) return accessory;
        }
        return nullptr;
    }

    void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture,
                            CDX9TexContext* owner) override {
        T::SetEffectParameter(kind, texture, owner);
        for (CShaderAccessory* accessory = accessories; accessory != nullptr; accessory = accessory->next) {
            accessory->SetEffectParameter(kind, texture, owner, this);
        }
    }

    bool InitializeParameters() override {
        if (!T::InitializeParameters()) return false;
        for (CShaderAccessory* accessory = accessories; accessory != nullptr; accessory = accessory->next) {
            if (!accessory->Setup(this)) return false;
        }
        return true;
    }

    void RegisterParameters(S_SHADER_SLOT_TABLE* table) override {
        T::RegisterParameters(table);
        for (CShaderAccessory* accessory = accessories; accessory != nullptr; accessory = accessory->next) {
            accessory->OnRegister(this);
        }
    }

    // A block chosen in the middle of a commit reaches the accessories at once.
    bool SelectParameterBlock(std::int32_t index) override {
        if (!T::SelectParameterBlock(index)) return false;
        constexpr std::uint32_t kBoth = kShaderFlagAccessoriesApplied | T::kFlagImmediateRefresh;
        if ((this->flags & kBoth) == kBoth) ApplyAccessories();
        return true;
    }

    CShaderAccessory* accessories = nullptr;

private:
    void ApplyAccessories() {
        for (CShaderAccessory* accessory = accessories; accessory != nullptr; accessory = accessory->next) {
            accessory->Apply(this);
        }
    }
};

}  // namespace zuno
