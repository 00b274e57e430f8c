#include "sound/engine/sound_stream_file.h"

#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"

namespace zuno {

namespace {

void SetError(std::uint32_t* error, std::uint32_t value) {
    if (error != nullptr) *error = value;
}

constexpr std::int32_t kPriorities[5] = {0, 4, 5, 6, 7};

}  // namespace

CSoundStreamFile::~CSoundStreamFile() {
    fileHandle = 0;
}

std::uint32_t CSoundStreamFile::FileSystemErrorToWin32(std::int32_t result) {
    switch (result) {
        case 0:
            return 0;
        case -1:
            return 160;
        case -5:
            return 4;
        case -24:
            return 18;
        case -26:
            return 2;
        case -34:
            return 183;
        default:
            return 1359;
    }
}

CFileSystem* CSoundStreamFile::FileSystem() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetFileSystem() : nullptr;
}

std::uint32_t CSoundStreamFile::StateOfMedia(std::uint64_t handle) const {
    S_FILE_INFO info{};
    if (FileSystem()->GetFileInfo(handle, &info) != 0) return kOtherFile;
    if (info.mediaCode == kFileMediaHdd) return kFixedDisk;
    if (info.mediaCode == kFileMediaDisc) return kOptical;
    return kOtherFile;
}

int CSoundStreamFile::OpenA(const char* name, std::uint32_t* error) {
    return OpenByName(name, kFileAccessRead, 5, 0, error);
}

int CSoundStreamFile::OpenByName(const char* name, std::uint32_t flags, std::int32_t priority,
                                 std::uint32_t /*reserved*/, std::uint32_t* error) {
    SetError(error, 0);
    if (IsOpen()) return kAlreadyOpen;
    if (name == nullptr) return kBadArgument;
    CFileSystem* fileSystem = FileSystem();
    if (fileSystem == nullptr) return kNoFileSystem;
    std::uint64_t opened = 0;
    const std::int32_t result = fileSystem->Open(name, flags, priority, &opened, false);
    if (result != 0) {
        SetError(error, FileSystemErrorToWin32(result));
        return kOpenFailed;
    }
    fileHandle = opened;
    openWord = 0;
    size = fileSystem->GetSize(opened);
    state = StateOfMedia(opened);
    return 0;
}

int CSoundStreamFile::OpenRange(std::uint64_t parent, std::uint64_t offset, std::uint64_t windowSize,
                                std::uint32_t flags, std::int32_t priority, std::uint32_t* error) {
    SetError(error, 0);
    if (IsOpen()) return kAlreadyOpen;
    CFileSystem* fileSystem = FileSystem();
    if (fileSystem == nullptr) return kNoFileSystem;
    std::uint64_t opened = 0;
    const std::int32_t result = fileSystem->OpenView(parent, offset, windowSize, flags, priority, &opened);
    if (result != 0) {
        SetError(error, FileSystemErrorToWin32(result));
        return kOpenFailed;
    }
    fileHandle = opened;
    openWord = 0;
    size = windowSize;
    state = StateOfMedia(parent);
    return 0;
}

int CSoundStreamFile::Close(std::uint32_t* error) {
    SetError(error, 0);
    CFileSystem* fileSystem = FileSystem();
    if (fileHandle != 0 && fileSystem != nullptr) fileSystem->Close(&fileHandle);
    fileHandle = 0;
    source = nullptr;
    size = 0;
    state = kClosed;
    openWord = 0;
    return 0;
}

int CSoundStreamFile::Read(void* buffer, std::uint32_t bytes, std::uint64_t position, std::uint32_t* error) {
    SetError(error, 0);
    if (!IsOpen()) return kNotOpen;
    if (buffer == nullptr) return kBadArgument;
    if (bytes == 0) return 0;
    if (source != nullptr) return ReadMemory(buffer, bytes, position);
    CFileSystem* fileSystem = FileSystem();
    if (fileSystem == nullptr) return kNoFileSystem;
    if (fileSystem->GetState(fileHandle) == kFileStateFailed) {
        const std::int32_t cleared = fileSystem->ClearError(fileHandle);
        if (cleared != 0) {
            SetError(error, FileSystemErrorToWin32(cleared));
            return kReadFailed;
        }
    }
    AddRef();
    std::uint64_t count = 0;
    const std::int32_t result = fileSystem->ReadAt(fileHandle, position, buffer, bytes, &count);
    Release();
    if (result != 0) SetError(error, FileSystemErrorToWin32(result));
    return result == 0 && count == bytes ? 0 : kReadFailed;
}

bool CSoundStreamFile::IsOpen() const {
    return source != nullptr || fileHandle != 0;
}

int CSoundStreamFile::GetIoState() const {
    CFileSystem* fileSystem = FileSystem();
    if (fileHandle == 0 || fileSystem == nullptr) return 2;
    switch (fileSystem->GetState(fileHandle)) {
        case kFileStateOpen:
            return 0;
        case kFileStateOpening:
        case kFileStateClosing:
        case kFileStateReading:
        case kFileStateCancelling:
            return 1;
        case kFileStateFailed:
            return 4;
        default:
            return 2;
    }
}

int CSoundStreamFile::SetPriority(std::uint32_t kind) {
    if (kind >= 5) return kBadArgument;
    if (fileHandle == 0) return kBadHandle;
    CFileSystem* fileSystem = FileSystem();
    if (fileSystem == nullptr) return kNoFileSystem;
    const std::int32_t result = fileSystem->SetPriority(fileHandle, kPriorities[kind]);
    if (result == kFileErrorInvalidArgument) return kBadArgument;
    return result != 0 ? kBadHandle : 0;
}

}  // namespace zuno
