#include "engine/scene/cloth_set.h"

#include <cstring>
#include <utility>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/skinned_cloth_object.h"
#include "engine/scene/ponytail_object.h"
#include "engine/scene/verlet_cloth_object.h"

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

template <class Each>
void S_CLOTH_SET::ForEachObject(Each each) {
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        if (cloths[i] != nullptr) each(static_cast<CClothBaseObject*>(cloths[i]));
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        if (verlets[i] != nullptr) each(static_cast<CClothBaseObject*>(verlets[i]));
    }
    for (std::uint32_t i = 0; i < skinnedCount; ++i) {
        if (skinned[i] != nullptr) each(static_cast<CClothBaseObject*>(skinned[i]));
    }
    for (std::uint32_t i = 0; i < ponytailCount; ++i) {
        if (ponytails[i] != nullptr) each(static_cast<CClothBaseObject*>(ponytails[i]));
    }
}

void S_CLOTH_SET::ResetAll() {
    ForEachObject([](CClothBaseObject* object) { object->flags |= CClothBaseObject::kResetRequested; });
}

void S_CLOTH_SET::SetTimeScale(float value) {
    ForEachObject([value](CClothBaseObject* object) {
        object->flags |= CClothBaseObject::kSnapRequested;
        object->settleTimeScale = value;
    });
}

void S_CLOTH_SET::ClearVelocities() {
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        if (cloths[i] != nullptr) cloths[i]->Reset(nullptr);
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        if (verlets[i] != nullptr) verlets[i]->Reset(nullptr);
    }
    for (std::uint32_t i = 0; i < skinnedCount; ++i) {
        if (skinned[i] != nullptr) skinned[i]->Reset(nullptr);
    }
    for (std::uint32_t i = 0; i < ponytailCount; ++i) {
        if (ponytails[i] != nullptr) ponytails[i]->Reset();
    }
}

void S_CLOTH_SET::SwapOutputBuffers() {
    for (std::uint32_t i = 0; i < clothCount; ++i) {
        CClothObject* cloth = cloths[i];
        if (cloth == nullptr) continue;
        std::swap(cloth->outputs[0], cloth->outputs[1]);
        cloth->outputSwapped = 1;
    }
    for (std::uint32_t i = 0; i < verletCount; ++i) {
        CVerletClothObject* cloth = verlets[i];
        if (cloth == nullptr) continue;
        std::swap(cloth->outputs[0], cloth->outputs[1]);
        cloth->outputSwapped = 1;
    }
}

}  // namespace zuno
