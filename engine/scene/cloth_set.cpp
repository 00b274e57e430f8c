#include "engine/scene/cloth_set.h"

#include "engine/core/memory_allocator.h"

namespace zuno {

void S_CLOTH_SET::Release() {
    allocator->Free(this);
}

}  // namespace zuno
