/*
 * Loads a compiled shader archive into one block holding the object and its resident tables,
 * checks those tables, then hands out pointers into them and makes device programs. ReadResident
 * runs Validate before it returns an archive, and the accessors rely on that check instead of
 * repeating it. Program code arrives in one of two ways: CreateShaderFile loads the whole part,
 * while AttachProgramFile keeps a file handle and a buffer that ProgramCode refills for one
 * program at a time. Both use programPart; a non-zero programFile tells them apart.
 * ReleaseProgramPart drops the code and leaves the tables usable.
 */
#include "engine/render/shader_file.h"

#include <cstring>
#include <new>

#include "math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_shader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "engine/core/input_stream.h"

namespace zuno {

namespace {

// The object heads its block; the resident copy follows at the next 16 bytes.
constexpr std::uint32_t kHeadBytes = (sizeof(CShaderFile) + 15u) & ~15u;

// Tables are read in place through casts to structs of 32-bit words, so their offsets must be
// multiples of 4. The 64-bit parameter lets a sum of two 32-bit offsets arrive unwrapped.
bool Aligned4(std::uint64_t offset) {
    return (offset & 3u) == 0;
}

// An empty table still stands for one combination. Counting it as 0 would turn the whole product
// of the pass table to zero.
std::uint32_t AtLeastOne(std::uint32_t count) {
    return count == 0 ? 1 : count;
}

// Sampler word of a binding entry: negative is none; with bit 6 the stage is 64 minus the word.
bool ValidSamplerWord(std::int16_t word) {
    // Tested first because -1 also has bit 6 set; it would give stage 65 below and be refused.
    if (word < 0) return true;
    if ((word & kSamplerWordStageFlag) != 0) {
        const std::int32_t stage = 64 - word;
        return stage >= 0 && stage < 16;
    }
    return word < 16;
}

}  // namespace

// The address is worked out from the object itself, so it holds only for an object at the head of
// a block laid out as in ReadResident.
const std::uint8_t* CShaderFile::Resident() const {
    return reinterpret_cast<const std::uint8_t*>(this) + kHeadBytes;
}

bool CShaderFile::ContainsResident(const void* at, std::uint64_t bytes) const {
    const auto* p = static_cast<const std::uint8_t*>(at);
    const std::uint8_t* begin = Resident();
    if (p < begin) return false;
    const auto offset = static_cast<std::uint64_t>(p - begin);
    // Compares with the room left rather than adding, which could wrap: with size 1000 and offset
    // 990, a request for 20 bytes fails against the 10 left. An empty range exactly at the end
    // passes.
    return offset <= ResidentSize() && bytes <= ResidentSize() - offset;
}

// A name counts as present when a zero byte follows somewhere before the end of the resident part,
// so reading it as a C string stops in time. An empty name passes.
bool CShaderFile::HasName(std::uint64_t offset) const {
    const std::uint32_t size = ResidentSize();
    // Rejecting offset >= size here also keeps the subtraction in the search length above zero.
    if (offset < kShaderFileHeaderBytes || offset >= size) return false;
    return std::memchr(Resident() + offset, 0, size - offset) != nullptr;
}

// Checks one binding description in steps: the 4-byte head must fit before its entry count is
// read, and the entries must fit before the loop reads them.
bool CShaderFile::ValidateBinding(std::uint32_t offset) const {
    // Offset 0 means the pass has no description, which BindingDescription reports as null.
    if (offset == 0) return true;
    const std::uint64_t size = ResidentSize();
    if (offset < kShaderFileHeaderBytes || !Aligned4(offset) || offset + std::uint64_t{4} > size)
        return false;
    const auto* head = reinterpret_cast<const S_SHADER_BINDING_HEAD*>(Resident() + offset);
    // With 3 entries the description takes 4 + 3 x 12 = 40 bytes from its offset. The 64-bit
    // product keeps the sum from wrapping.
    if (offset + 4 + std::uint64_t{head->entryCount} * sizeof(S_SHADER_BINDING_ENTRY) > size) return false;
    const S_SHADER_BINDING_ENTRY* entries = BindingEntries(head);
    for (std::uint32_t i = 0; i < head->entryCount; ++i) {
        const S_SHADER_BINDING_ENTRY& entry = entries[i];
        // The slot limit is needed because the code's bits reach further than the table: code
        // 0x180 gives row 6 x 3 = 18 and slot 144, well past 56. Code 0 maps to slot 0 and passes.
        if (ShaderBindingSlot(entry.primaryCode) >= kShaderBindingSlots ||
            ShaderBindingSlot(entry.secondaryCode) >= kShaderBindingSlots ||
            !ValidSamplerWord(entry.samplerWord) || entry.registerWord >= 8 || !HasName(entry.nameOffset)) {
            return false;
        }
    }
    return true;
}

// Proves the offsets, counts and indices that the accessors later follow without a check of their
// own. An accessor that reads a new header field needs a matching test here.
bool CShaderFile::Validate() const {
    const S_SHADER_FILE_HEADER& h = Header();
    const std::uint64_t size = h.residentSize;
    // The test offset <= size comes before size - offset, so the subtraction cannot wrap. Starting
    // inside the header is refused, which also catches an offset of 0 for a table that has
    // entries.
    auto fits = [&](std::uint64_t offset, std::uint64_t bytes) {
        return offset >= kShaderFileHeaderBytes && Aligned4(offset) && offset <= size &&
               bytes <= size - offset;
    };
    // The offset of an empty axis is not looked at; AxisRecord returns null for such an axis
    // before using it.
    for (std::uint32_t axis = 0; axis < kShaderAxisCount; ++axis) {
        if (h.axisCounts[axis] != 0 &&
            !fits(h.axisOffsets[axis], std::uint64_t{h.axisCounts[axis]} * kShaderRecordBytes[axis])) {
            return false;
        }
    }
    // Shaders size their two parameter blocks by the block size, so it must be the size of blocks there are.
    if (h.blockSize != 0 &&
        (h.blockCount == 0 || !fits(h.blockOffset, std::uint64_t{h.blockCount} * h.blockSize)))
        return false;
    if (h.defaultDataOffset != 0 &&
        (h.defaultDataOffset < kShaderFileHeaderBytes || h.defaultDataOffset >= size))
        return false;
    if (h.techniqueNameOffset != 0 && !HasName(h.techniqueNameOffset)) return false;

    // Every combination's pass records, with 0 counting as 1; the product is checked as it grows.
    std::uint64_t records = 1;
    // Same order as the digits in GetPassRecord, with the pass count last.
    const std::uint32_t factors[] = {h.axisCounts[0], h.axisCounts[1], h.axisCounts[2], h.axisCounts[3],
                                     h.axisCounts[4], h.axisCounts[5], h.blockCount,    h.passCount};
    for (const std::uint32_t factor : factors) {
        records *= AtLeastOne(factor);
        // Dividing the size keeps the running product below 2^29 after each step, so the next
        // multiplication by a 32-bit factor stays under 2^61 and cannot overflow 64 bits.
        if (records > size / sizeof(S_SHADER_PASS_RECORD)) return false;
    }
    if (!fits(h.passTableOffset, records * sizeof(S_SHADER_PASS_RECORD))) return false;
    const auto* passes = reinterpret_cast<const S_SHADER_PASS_RECORD*>(Resident() + h.passTableOffset);
    // Starting at 0 is sound because offset 0 needs no check.
    std::uint32_t lastChecked = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        const S_SHADER_PASS_RECORD& pass = passes[i];
        // Negative means no program, so the sign is tested before the cast; -1 as an unsigned
        // number would fail the range test.
        if (pass.vertexProgram >= 0 && static_cast<std::uint32_t>(pass.vertexProgram) >= h.vertexProgramCount)
            return false;
        if (pass.pixelProgram >= 0 && static_cast<std::uint32_t>(pass.pixelProgram) >= h.pixelProgramCount)
            return false;
        // Passes of many combinations share descriptions; a run of the same offset is checked once.
        if (pass.bindingOffset != lastChecked) {
            if (!ValidateBinding(pass.bindingOffset)) return false;
            lastChecked = pass.bindingOffset;
        }
    }

    const std::uint32_t directoryOffsets[] = {h.vertexDirectoryOffset, h.pixelDirectoryOffset};
    const std::uint32_t programCounts[] = {h.vertexProgramCount, h.pixelProgramCount};
    for (int kind = 0; kind < 2; ++kind) {
        if (programCounts[kind] == 0) continue;
        if (!fits(directoryOffsets[kind],
                  std::uint64_t{programCounts[kind]} * sizeof(S_SHADER_PROGRAM_RECORD)))
            return false;
        const auto* directory =
            reinterpret_cast<const S_SHADER_PROGRAM_RECORD*>(Resident() + directoryOffsets[kind]);
        for (std::uint32_t i = 0; i < programCounts[kind]; ++i) {
            // Program ranges are held against programSize, not the resident size, since they count
            // from the start of the program part. Widening first stops offset + size from wrapping
            // to a small number.
            if (std::uint64_t{directory[i].offset} + directory[i].size > h.programSize) return false;
        }
    }

    if (h.accessoryCount != 0) {
        if (!fits(h.accessoryTableOffset, std::uint64_t{h.accessoryCount} * 4)) return false;
        const std::uint8_t* table = Resident() + h.accessoryTableOffset;
        for (std::uint32_t i = 0; i < h.accessoryCount; ++i) {
            // Entry offsets count from the accessory table: a table at 400 with a stored 24 puts
            // the entry at 424.
            const std::uint64_t at = std::uint64_t{h.accessoryTableOffset} + LoadU32(table + 4 * i);
            // The fixed head has to fit before parameterCount can be read; the second test then
            // covers the options that this count announces.
            if (!fits(at, sizeof(S_SHADER_ACCESSORY_HEAD))) return false;
            const auto* entry = reinterpret_cast<const S_SHADER_ACCESSORY_HEAD*>(Resident() + at);
            const std::uint64_t options =
                std::uint64_t{entry->parameterCount} * sizeof(S_SHADER_ACCESSORY_OPTION);
            if (!fits(at, sizeof(S_SHADER_ACCESSORY_HEAD) + options)) return false;
            // The name starts right after the last option: with 2 options it lies 12 + 2 x 8 = 28
            // bytes into the entry, where AccessoryName looks for it.
            if (!HasName(at + sizeof(S_SHADER_ACCESSORY_HEAD) + options)) return false;
        }
    }
    return true;
}

// Returns an archive with one reference, owned by the caller. On success the stream stands at the
// first byte of the program part, where CreateShaderFile goes on reading.
CShaderFile* CShaderFile::ReadResident(IInputStream* stream, IMemoryAllocator* allocator) {
    if (stream == nullptr || allocator == nullptr) return nullptr;
    S_SHADER_FILE_HEADER header;
    if (stream->Read(&header, 0, kShaderFileHeaderBytes) != kShaderFileHeaderBytes) return nullptr;
    if (header.magic != kShaderFileMagic || header.version != kShaderFileVersion) return nullptr;
    // The sum is taken in 64 bits so that two large sizes cannot wrap round to a matching
    // fileSize. A resident size above 184 also keeps the subtraction for the rest positive.
    if (header.residentSize <= kShaderFileHeaderBytes ||
        std::uint64_t{header.fileSize} != std::uint64_t{header.residentSize} + header.programSize) {
        return nullptr;
    }
    // A stream that knows its length must hold the resident part before anything is sized by it.
    const std::uint64_t remaining = stream->GetRemaining();
    const std::uint32_t rest = header.residentSize - kShaderFileHeaderBytes;
    if (remaining != IInputStream::kUnknownRemaining && remaining < rest) return nullptr;
    const std::uint64_t blockBytes = std::uint64_t{kHeadBytes} + header.residentSize;
    // The allocator takes a signed 32-bit size, so a larger block would turn negative in the cast.
    if (blockBytes > 0x7FFFFFFF) return nullptr;
    void* block = allocator->Allocate(static_cast<std::int32_t>(blockBytes), &kAllocInfo);
    if (block == nullptr) return nullptr;
    auto* file = ::new (block) CShaderFile();
    file->allocator = allocator;
    auto* resident = reinterpret_cast<std::uint8_t*>(block) + kHeadBytes;
    // The stream has already moved past the header, so the checked copy goes in front of the
    // remaining bytes. Validate and the accessors then see the same residentSize the block was
    // sized for.
    std::memcpy(resident, &header, kShaderFileHeaderBytes);
    const bool complete = stream->Read(resident, kShaderFileHeaderBytes, rest) == rest;
    if (!complete ||
        (header.targetWord == 1 && (header.builtInConstantMask & kShaderTargetRestrictedBit) != 0) ||
        !file->Validate()) {
        // The object was built with placement new, so its destructor is called by hand before the
        // block goes back.
        file->~CShaderFile();
        allocator->Free(block);
        return nullptr;
    }
    file->refCount = 1;
    return file;
}

// Loads the tables and then the whole program part from the same stream. Once ReadResident has
// succeeded, each failure goes through Destroy, which frees what has been taken so far.
CShaderFile* CShaderFile::CreateShaderFile(IInputStream* stream, IMemoryAllocator* residentAllocator,
                                           IMemoryAllocator* programAllocator) {
    if (programAllocator == nullptr) return nullptr;
    CShaderFile* file = ReadResident(stream, residentAllocator);
    if (file == nullptr) return nullptr;
    const std::uint32_t bytes = file->Header().programSize;
    const std::uint64_t remaining = stream->GetRemaining();
    if (bytes > 0x7FFFFFFF || (remaining != IInputStream::kUnknownRemaining && remaining < bytes)) {
        file->Destroy();
        return nullptr;
    }
    auto* part =
        static_cast<std::uint8_t*>(programAllocator->Allocate(static_cast<std::int32_t>(bytes), &kAllocInfo));
    if (part == nullptr) {
        file->Destroy();
        return nullptr;
    }
    // Part and allocator are stored together before the read, so that Destroy can free the buffer
    // if the read comes up short.
    file->programPart = part;
    file->programAllocator = programAllocator;
    if (stream->Read(part, 0, bytes) != bytes) {
        file->Destroy();
        return nullptr;
    }
    return file;
}

// Takes over the handle only on success; after a false return the caller still has to close it.
// Both program kinds share the one buffer, so it is sized for the largest record of either
// directory.
bool CShaderFile::AttachProgramFile(std::uint64_t fileHandle, IMemoryAllocator* bufferAllocator) {
    if (fileHandle == 0 || bufferAllocator == nullptr || programPart != nullptr) return false;
    const S_SHADER_FILE_HEADER& h = Header();
    std::uint32_t largest = 0;
    const std::uint32_t directoryOffsets[] = {h.vertexDirectoryOffset, h.pixelDirectoryOffset};
    const std::uint32_t programCounts[] = {h.vertexProgramCount, h.pixelProgramCount};
    for (int kind = 0; kind < 2; ++kind) {
        const auto* directory =
            reinterpret_cast<const S_SHADER_PROGRAM_RECORD*>(Resident() + directoryOffsets[kind]);
        // The offset of an empty directory is not checked at load, but this loop then makes no
        // turn and the pointer is not read.
        for (std::uint32_t i = 0; i < programCounts[kind]; ++i) {
            if (directory[i].size > largest) largest = directory[i].size;
        }
    }
    // Zero covers both an archive without programs and one whose records all have size 0.
    if (largest == 0 || largest > 0x7FFFFFFF) return false;
    auto* buffer = static_cast<std::uint8_t*>(
        bufferAllocator->Allocate(static_cast<std::int32_t>(largest), &kAllocInfo));
    if (buffer == nullptr) return false;
    programPart = buffer;
    programAllocator = bufferAllocator;
    programFile = fileHandle;
    return true;
}

std::int32_t CShaderFile::Release() {
    // The count is kept in a local because the object may be gone when it is returned.
    const std::int32_t left = --refCount;
    if (left == 0) Destroy();
    return left;
}

// May be called more than once: the fields are reset, so a second call finds nothing to close or
// free.
void CShaderFile::ReleaseProgramPart() {
    if (programFile != 0) {
        CDX9System* system = CDX9System::GetSystem();
        if (system != nullptr && system->GetFileSystem() != nullptr)
            system->GetFileSystem()->Close(&programFile);
        programFile = 0;
    }
    if (programPart != nullptr) programAllocator->Free(programPart);
    programPart = nullptr;
    programAllocator = nullptr;
}

void CShaderFile::Destroy() {
    ReleaseProgramPart();
    // The allocator pointer lives in the object being destroyed, so it is copied out before the
    // destructor runs. One Free returns object and tables together.
    IMemoryAllocator* owner = allocator;
    this->~CShaderFile();
    owner->Free(this);
}

const void* CShaderFile::AxisRecord(std::uint32_t axis, std::uint32_t index) const {
    // The axis is tested first because AxisCount indexes the header array without a check.
    if (axis >= kShaderAxisCount || index >= AxisCount(axis)) return nullptr;
    return Resident() + Header().axisOffsets[axis] + std::uint64_t{index} * kShaderRecordBytes[axis];
}

const std::uint8_t* CShaderFile::Block(std::uint32_t index) const {
    const S_SHADER_FILE_HEADER& h = Header();
    // With blockSize 0 the load check skips blockOffset, so no pointer may be built from it.
    if (index >= h.blockCount || h.blockSize == 0) return nullptr;
    return Resident() + h.blockOffset + std::uint64_t{index} * h.blockSize;
}

const S_SHADER_PASS_RECORD* CShaderFile::GetPassRecord(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                                       std::uint32_t d, std::uint32_t e, std::uint32_t f,
                                                       std::uint32_t p) const {
    const S_SHADER_FILE_HEADER& h = Header();
    const std::uint32_t indices[] = {a, b, c, d, e, f, p};
    const std::uint32_t counts[] = {h.axisCounts[0], h.axisCounts[1], h.axisCounts[2], h.axisCounts[3],
                                    h.axisCounts[4], h.axisCounts[5], h.blockCount};
    std::uint64_t record = 0;
    for (int i = 0; i < 7; ++i) {
        if (indices[i] >= AtLeastOne(counts[i])) return nullptr;
        // Mixed-radix index with the first index slowest. With counts 2, 0, 3 and the rest 1,
        // indices a = 1 and c = 2 give 1, then 1 x 1 + 0 = 1, then 1 x 3 + 2 = 5.
        record = record * AtLeastOne(counts[i]) + indices[i];
    }
    // The passes of a combination lie side by side, so combination 5 with 2 passes starts at
    // record 10.
    record *= AtLeastOne(h.passCount);
    return reinterpret_cast<const S_SHADER_PASS_RECORD*>(Resident() + h.passTableOffset) + record;
}

const S_SHADER_BINDING_HEAD* CShaderFile::BindingDescription(std::uint32_t offset) const {
    if (offset == 0) return nullptr;
    return reinterpret_cast<const S_SHADER_BINDING_HEAD*>(Resident() + offset);
}

const S_SHADER_ACCESSORY_HEAD* CShaderFile::Accessory(std::uint32_t index) const {
    const S_SHADER_FILE_HEADER& h = Header();
    if (index >= h.accessoryCount) return nullptr;
    const std::uint8_t* table = Resident() + h.accessoryTableOffset;
    return reinterpret_cast<const S_SHADER_ACCESSORY_HEAD*>(table + LoadU32(table + 4 * index));
}

const std::uint8_t* CShaderFile::DefaultParameterData(std::uint32_t* bytes) const {
    const S_SHADER_FILE_HEADER& h = Header();
    if (h.defaultDataOffset == 0) {
        *bytes = sizeof(h.inlineDefaultData);
        return h.inlineDefaultData;
    }
    *bytes = h.residentSize - h.defaultDataOffset;
    // The byte count is the room up to the end of the resident part, so it can take in other data
    // that follows the defaults.
    return Resident() + h.defaultDataOffset;
}

// Returns code that is valid at once for a loaded part, or reads it into the shared buffer for an
// attached file. In the second case the next call overwrites the result, so it must be used first.
const std::uint8_t* CShaderFile::ProgramCode(const S_SHADER_PROGRAM_RECORD& record) {
    // Compiled code is read as words.
    if (!Aligned4(record.offset) || record.size == 0) return nullptr;
    if (programPart == nullptr) return nullptr;
    if (programFile == 0) return programPart + record.offset;
    CDX9System* system = CDX9System::GetSystem();
    CFileSystem* files = system != nullptr ? system->GetFileSystem() : nullptr;
    if (files == nullptr) return nullptr;
    std::uint64_t got = 0;
    // The program part follows the resident part, so resident size 1000 and record offset 64 seek
    // to 1064. The read fits because AttachProgramFile sized the buffer by the largest record.
    if (files->Seek(programFile, static_cast<std::int64_t>(std::uint64_t{ResidentSize()} + record.offset), 0,
                    nullptr) < 0 ||
        files->Read(programFile, programPart, record.size, &got, false) < 0 || got != record.size) {
        return nullptr;
    }
    return programPart;
}

// The index test comes first: the directory offset was checked at load only when the directory has
// programs.
CDX9HLVertexShader* CShaderFile::CreateVertexProgram(CDX9GraphicsDevice* device, std::uint32_t index) {
    const S_SHADER_FILE_HEADER& h = Header();
    if (device == nullptr || index >= h.vertexProgramCount) return nullptr;
    const S_SHADER_PROGRAM_RECORD& record =
        reinterpret_cast<const S_SHADER_PROGRAM_RECORD*>(Resident() + h.vertexDirectoryOffset)[index];
    const std::uint8_t* code = ProgramCode(record);
    return code != nullptr ? device->CreateVertexShader(code, record.size) : nullptr;
}

// Shares ProgramCode, and so the streaming buffer, with the vertex path; the code is passed to the
// device before another program is fetched.
CDX9HLPixelShader* CShaderFile::CreatePixelProgram(CDX9GraphicsDevice* device, std::uint32_t index) {
    const S_SHADER_FILE_HEADER& h = Header();
    if (device == nullptr || index >= h.pixelProgramCount) return nullptr;
    const S_SHADER_PROGRAM_RECORD& record =
        reinterpret_cast<const S_SHADER_PROGRAM_RECORD*>(Resident() + h.pixelDirectoryOffset)[index];
    const std::uint8_t* code = ProgramCode(record);
    return code != nullptr ? device->CreatePixelShader(code, record.size) : nullptr;
}

}  // namespace zuno
