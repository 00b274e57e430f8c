// What a texture file becomes: one list block that owns the Direct3D textures of all its images (with
// their records and a copy of the file's attribute area), and the context the loader hands out, which
// holds the block and points at its records.
#pragma once

#include <cstdint>

#include "engine/core/dx9_texture.h"
#include "engine/core/resource.h"

namespace zuno {

class CDX9GraphicsDevice;

// One zeroed allocation: this head, imageCount records, then attributeSize bytes of attribute area. Its
// count changes under the engine's global lock; the last release frees the textures and leaves the
// device's list of blocks.
struct S_DX9_GD_TEX_CTX_LIST : public CSafeResource {
    void Destroy() override;

    S_TEXTURE_RECORD* GetRecords() const { return records; }
    std::uint32_t GetImageCount() const { return imageCount; }
    std::uint8_t* GetAttributeArea() const { return attributeArea; }
    std::uint32_t GetAttributeSize() const { return attributeSize; }
    S_DX9_GD_TEX_CTX_LIST* GetPrevious() const { return previous; }
    S_DX9_GD_TEX_CTX_LIST* GetNext() const { return next; }

private:
    friend class CDX9GraphicsDevice;

    S_DX9_GD_TEX_CTX_LIST() = default;
    ~S_DX9_GD_TEX_CTX_LIST() override = default;

    S_DX9_GD_TEX_CTX_LIST* previous = nullptr;  // in the device's list, new blocks at the head
    S_DX9_GD_TEX_CTX_LIST* next = nullptr;
    std::uint32_t imageCount = 0;
    S_TEXTURE_RECORD* records = nullptr;
    std::uint8_t* attributeArea = nullptr;
    std::uint32_t attributeSize = 0;
};

// Plain reference count starting at 1. A file with no images gives a context without a list.
class CDX9TexContext : public CResource {
public:
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release();
    void Destroy() override;

    // Points entry i of the pointer array at record i of the list; without a list it does nothing.
    void FillRecordPointers();

    std::int32_t GetRefCount() const { return refCount; }
    std::uint32_t GetRecordCount() const { return pointerCount; }
    // Null for an index outside the context.
    S_TEXTURE_RECORD* GetRecord(std::uint32_t index) const {
        return index < pointerCount ? pointers[index] : nullptr;
    }
    S_DX9_GD_TEX_CTX_LIST* GetList() const { return list; }

private:
    friend class CDX9GraphicsDevice;

    CDX9TexContext() = default;
    ~CDX9TexContext() override = default;

    std::int32_t refCount = 1;
    std::uint32_t pointerCount = 0;
    S_DX9_GD_TEX_CTX_LIST* list = nullptr;  // one reference held
    S_TEXTURE_RECORD** pointers = nullptr;  // the array follows the object in its allocation
};

// Where the last failed texture load stopped, for tests and the debugger.
struct S_TEXTURE_LOAD_FAILURE {
    std::int32_t image;    // -1 for the header and the attribute area
    std::uint64_t offset;  // stream offset of the field or record that failed
    const char* reason;    // null after a load that succeeded
};

}  // namespace zuno
