// A loaded compiled shader archive (engine/render/shader_file_format.h): the resident part (header and
// tables), kept for the shader's whole life, and the program part, kept only until the shader has made its
// programs. Every offset, count, index and name of the resident part is checked when it is read, so the
// accessors below never leave the archive's memory whatever the file said. Plain reference count, render
// or loading thread only.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/render/shader_file_format.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9HLPixelShader;
class CDX9HLVertexShader;
class IInputStream;

class CShaderFile : public CResource {
public:
    static constexpr S_ALLOCATION_INFO kAllocInfo = {6, 0};

    // The resident part, then the program part from the program allocator; null on any failure, with
    // everything freed.
    static CShaderFile* CreateShaderFile(IInputStream* stream, IMemoryAllocator* residentAllocator,
                                         IMemoryAllocator* programAllocator);
    // The header check and the resident part only, for loaders that stream programs (AttachProgramFile).
    static CShaderFile* ReadResident(IInputStream* stream, IMemoryAllocator* allocator);

    std::int32_t AddRef() { return ++refCount; }
    // Destroys the archive at zero.
    std::int32_t Release();
    std::int32_t GetRefCount() const { return refCount; }
    // Closes an attached file, frees the program part, then the archive's block.
    void Destroy() override;

    // Programs are then read, one at a time, from this engine file at resident size + directory offset
    // into a buffer of the largest program's size; the archive closes the file. False, with nothing
    // taken, when a program part is already there, there is no program or the buffer cannot be had.
    bool AttachProgramFile(std::uint64_t fileHandle, IMemoryAllocator* bufferAllocator);
    // Closes the attached file and frees the program part; programs can no longer be made.
    void ReleaseProgramPart();
    bool HasProgramPart() const { return programPart != nullptr; }

    // Null when the index is outside the directory, no program part is loaded, or the device refuses it.
    CDX9HLVertexShader* CreateVertexProgram(CDX9GraphicsDevice* device, std::uint32_t index);
    CDX9HLPixelShader* CreatePixelProgram(CDX9GraphicsDevice* device, std::uint32_t index);

    const S_SHADER_FILE_HEADER& Header() const {
        return *reinterpret_cast<const S_SHADER_FILE_HEADER*>(Resident());
    }
    std::uint64_t GetConstantMask() const { return Header().builtInConstantMask; }
    // Entries of axis 0..5 (A..F).
    std::uint32_t AxisCount(std::uint32_t axis) const { return Header().axisCounts[axis]; }
    // Record i of an axis; null past its table.
    const void* AxisRecord(std::uint32_t axis, std::uint32_t index) const;
    // Parameter block i; null past the blocks.
    const std::uint8_t* Block(std::uint32_t index) const;
    // The first pass record of a combination (indices past a table, counted as 1 when it is empty, give
    // null).
    const S_SHADER_PASS_RECORD* GetPassRecord(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                              std::uint32_t d, std::uint32_t e, std::uint32_t f,
                                              std::uint32_t p) const;
    // The binding description a pass record names; null for offset 0.
    const S_SHADER_BINDING_HEAD* BindingDescription(std::uint32_t offset) const;
    const S_SHADER_BINDING_ENTRY* BindingEntries(const S_SHADER_BINDING_HEAD* head) const {
        return reinterpret_cast<const S_SHADER_BINDING_ENTRY*>(head + 1);
    }
    // A zero-terminated name of the resident part (checked at load).
    const char* Name(std::uint32_t offset) const {
        return reinterpret_cast<const char*>(Resident() + offset);
    }
    // The technique's name; empty when the archive names none.
    const char* TechniqueName() const {
        return Header().techniqueNameOffset != 0 ? Name(Header().techniqueNameOffset) : "";
    }
    // Accessory entry i, its options and its name; null past the table.
    const S_SHADER_ACCESSORY_HEAD* Accessory(std::uint32_t index) const;
    static const S_SHADER_ACCESSORY_OPTION* AccessoryOptions(const S_SHADER_ACCESSORY_HEAD* entry) {
        return reinterpret_cast<const S_SHADER_ACCESSORY_OPTION*>(entry + 1);
    }
    static const char* AccessoryName(const S_SHADER_ACCESSORY_HEAD* entry) {
        return reinterpret_cast<const char*>(AccessoryOptions(entry) + entry->parameterCount);
    }
    // The default parameter data: at the default-data offset, or the header's inline data; bytes available
    // from there to the end of the resident part.
    const std::uint8_t* DefaultParameterData(std::uint32_t* bytes) const;
    // Whether [at, at + bytes) lies inside the resident part.
    bool ContainsResident(const void* at, std::uint64_t bytes) const;
    const std::uint8_t* Resident() const;
    std::uint32_t ResidentSize() const { return Header().residentSize; }

private:
    CShaderFile() = default;
    ~CShaderFile() override = default;

    bool Validate() const;
    bool ValidateBinding(std::uint32_t offset) const;
    bool HasName(std::uint64_t offset) const;
    const std::uint8_t* ProgramCode(const S_SHADER_PROGRAM_RECORD& record);

    std::int32_t refCount = 0;
    IMemoryAllocator* allocator = nullptr;  // of this block
    std::uint64_t programFile = 0;          // engine file the programs stream from, 0 when none
    std::uint8_t* programPart = nullptr;
    IMemoryAllocator* programAllocator = nullptr;
};

}  // namespace zuno
