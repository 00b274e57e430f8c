/*
 * Delivers bytes through one stream interface, either from a caller's memory block or from an open
 * file handle. The interface's defaults build skipping and block reads on ReadByte, and both
 * streams replace them with direct versions. The memory stream keeps its own position, while the
 * file stream leaves it to the file system, which it looks up again on each call. Short counts
 * mark the end of the data.
 */
#include "engine/core/input_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"

namespace zuno {

// ---- the interface's defaults ----------------------------------------------------------------------------

std::uint32_t IInputStream::Skip(std::uint32_t count) {
    std::uint32_t skipped = 0;
    std::uint8_t byte = 0;
    while (skipped < count && ReadByte(&byte) != 0) ++skipped;
    return skipped;
}

std::uint32_t IInputStream::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(destination) + offset;
    std::uint32_t delivered = 0;
    while (delivered < count && ReadByte(out + delivered) != 0) ++delivered;
    return delivered;
}

// The null result tells the caller to fall back to Read; the delivered count is left unwritten.
const std::uint8_t* IInputStream::ReadInPlace(std::uint32_t /*count*/, std::uint32_t* /*delivered*/) {
    return nullptr;
}

// ---- memory ----------------------------------------------------------------------------------------------

void CByteArrayInputStream::SetData(const void* block, std::uint32_t blockSize) {
    // The block is borrowed, not copied, so it must outlive its use here.
    data = static_cast<const std::uint8_t*>(block);
    size = block != nullptr ? blockSize : 0;
    position = 0;
}

void CByteArrayInputStream::Close() {
    data = nullptr;
    size = 0;
    position = 0;
}

std::uint32_t CByteArrayInputStream::Skip(std::uint32_t count) {
    // Position never passes size, so the subtraction cannot wrap: size 10, position 8 and count 5
    // skip 2.
    const std::uint32_t skipped = std::min(count, size - position);
    position += skipped;
    return skipped;
}

std::int32_t CByteArrayInputStream::ReadByte(std::uint8_t* out) {
    if (position >= size) return 0;
    *out = data[position++];
    return 1;
}

std::uint32_t CByteArrayInputStream::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    const std::uint32_t delivered = std::min(count, size - position);
    // After Close data is null, and this test keeps it away from memcpy.
    if (delivered > 0) {
        std::memcpy(static_cast<std::uint8_t*>(destination) + offset, data + position, delivered);
        position += delivered;
    }
    return delivered;
}

const std::uint8_t* CByteArrayInputStream::ReadInPlace(std::uint32_t count, std::uint32_t* delivered) {
    // At the end this pointer can be non-null with a count of 0, so callers must go by the count.
    const std::uint8_t* at = data + position;
    *delivered = std::min(count, size - position);
    position += *delivered;
    return at;
}

// ---- files -----------------------------------------------------------------------------------------------

namespace {

CFileSystem* SystemFileSystem() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetFileSystem() : nullptr;
}

}  // namespace

void CSimpleFileInputStream::Close() {
    if (handle == 0) return;
    if (CFileSystem* fileSystem = SystemFileSystem()) fileSystem->Close(&handle);
    handle = 0;
}

std::uint32_t CSimpleFileInputStream::Skip(std::uint32_t count) {
    CFileSystem* fileSystem = SystemFileSystem();
    if (fileSystem == nullptr) return 0;
    const std::uint64_t start = fileSystem->Tell(handle);
    std::uint64_t end = 0;
    // Seek stops at the file's end, so the distance moved is the true count: from 90 in 100 bytes,
    // skipping 20 gives 10.
    if (fileSystem->Seek(handle, count, 1, &end) != 0) return 0;
    return static_cast<std::uint32_t>(end - start);
}

std::int32_t CSimpleFileInputStream::ReadByte(std::uint8_t* out) {
    return static_cast<std::int32_t>(Read(out, 0, 1));
}

std::uint32_t CSimpleFileInputStream::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    CFileSystem* fileSystem = SystemFileSystem();
    if (fileSystem == nullptr) return 0;
    std::uint64_t delivered = 0;
    if (fileSystem->Read(handle, static_cast<std::uint8_t*>(destination) + offset, count, &delivered,
                         false) != 0) {
        // A failed read looks the same to the caller as the end of the file.
        return 0;
    }
    return static_cast<std::uint32_t>(delivered);
}

}  // namespace zuno
