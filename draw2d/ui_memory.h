// The UI allocator: every UI object and buffer lives in pool 13 (pool 3) with the game's tag. UI objects
// are made with NewUiObject and released with DeleteUiObject, as game objects are with NewGameObject and
// DeleteGameObject.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

inline constexpr int kUiPool = 13;

// Null when the pool has no room.
void* AllocUiMemory(std::int32_t bytes);
// Nothing for null.
void FreeUiMemory(void* block);

// A new T in UI memory; null when the pool has no room.
template <class T, class... Args>
T* NewUiObject(Args&&... args) {
    void* memory = AllocUiMemory(static_cast<std::int32_t>(sizeof(T)));
    if (memory == nullptr) return nullptr;
    return ::new (memory) T(std::forward<Args>(args)...);
}

// Destroys the object, gives its memory back and sets the pointer to null; nothing for null. A pointer to
// a base frees the whole object's block.
template <class T>
void DeleteUiObject(T*& object) {
    if (object == nullptr) return;
    void* block = object;
    if constexpr (std::is_polymorphic_v<T>) block = dynamic_cast<void*>(object);
    std::destroy_at(object);
    FreeUiMemory(block);
    object = nullptr;
}
