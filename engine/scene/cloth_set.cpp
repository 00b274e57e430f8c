#include "engine/scene/cloth_set.h"

#include <cstring>

#include "engine/core/memory_allocator.h"

namespace zuno {

bool S_CLOTH_ARENA::Reserve(std::uint32_t wanted) {
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    if (allocator == nullptr) return false;
    if (buffer == nullptr) {
        if (wanted < kMinimumSize) wanted = kMinimumSize;
    } else if (wanted <= size) {
        return true;
    } else {
        allocator->Free(buffer);
    }
    size = wanted;
    buffer = static_cast<std::uint8_t*>(allocator->AllocateAligned(static_cast<std::int32_t>(wanted), 16, &info));
    cursor = buffer;
    return buffer != nullptr;
}

std::uint64_t S_CLOTH_ARENA::Free() const {
    return buffer == nullptr ? 0 : size - static_cast<std::uint64_t>(cursor - buffer);
}

void* S_CLOTH_ARENA::PushFrame(std::uint32_t bytes) {
    std::uint8_t* block = cursor;
    cursor += FrameBytes(bytes);
    const auto back = static_cast<std::uint32_t>(block - buffer);
    std::memcpy(cursor - 4, &back, 4);
    return block;
}

void S_CLOTH_ARENA::PopFrame() {
    std::uint32_t back;
    std::memcpy(&back, cursor - 4, 4);
    cursor = buffer + back;
}

void S_CLOTH_SET::Release() {
    allocator->Free(this);
}

}  // namespace zuno
