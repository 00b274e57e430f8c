// The game's process-wide objects, one of a kind behind each Create/Get/Release trio: made on the first
// request from a game allocator with the game's tag, the existing one handed back on later requests;
// released only when present, back to the allocator that made it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "app/game_object.h"
#include "engine/core/memory_allocator.h"

// The step that does nothing: the default set-up and tear-down.
struct SNoSingletonStep {
    template <class T>
    void operator()(T* /*object*/) const {}
};

// The bytes the game allocates for a T: its kBytes where it names them, else its own size.
template <class T>
constexpr std::int32_t GameSingletonBytes() {
    if constexpr (requires { T::kBytes; }) {
        return T::kBytes;
    } else {
        return static_cast<std::int32_t>(sizeof(T));
    }
}

// The object in `slot` (a T* or a void* table slot) when there is one. Otherwise a new T in zeroed memory
// from the allocator, which its Owner member records; `setUp` then finishes it, and when it answers false
// the object is freed again. The slot only ever holds a finished object. Null when there is no allocator,
// no memory, or the set-up fails.
template <class T, auto Owner = &T::owner, class Slot, class SetUp = SNoSingletonStep>
T* CreateGameSingleton(Slot& slot, zuno::IMemoryAllocator* allocator, SetUp setUp = {}) {
    if (slot != nullptr) return static_cast<T*>(slot);
    T* object = NewGameObjectOfSize<T>(allocator, GameSingletonBytes<T>());
    if (object == nullptr) return nullptr;
    object->*Owner = allocator;
    if constexpr (std::is_same_v<std::invoke_result_t<SetUp&, T*>, bool>) {
        if (!setUp(object)) {
            DeleteGameObject(object, allocator);
            return nullptr;
        }
    } else {
        setUp(object);
    }
    slot = object;
    return object;
}

// Releases the object in `slot` when there is one: `tearDown` first, while the slot still holds it, then
// the object goes back to its owner and the slot is cleared.
template <class T, auto Owner = &T::owner, class Slot, class TearDown = SNoSingletonStep>
void ReleaseGameSingleton(Slot& slot, TearDown tearDown = {}) {
    T* object = static_cast<T*>(slot);
    if (object == nullptr) return;
    tearDown(object);
    DeleteGameObject(object, object->*Owner);
    slot = nullptr;
}
