// The growable pointer array in which the battle, the roster and AI, the mission events, the pause menu and
// the menu screens keep their object lists. Its storage comes from the battle allocator (game pool 5, tag
// 43), grows by whole steps of 64 slots and is never shrunk; pointers keep their insertion order unless
// InsertAt placed one. Used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class CPtrArray {
public:
    static constexpr std::int32_t kGrowthStep = 64;
    // The battle allocator.
    static constexpr int kStoragePool = 5;

    // Appends p. False, with the array unchanged, when the storage cannot grow.
    bool PushBack(void* const& p) {
        if (count >= capacity && !GrowFor(1)) return false;
        items[count++] = p;
        return true;
    }
    // Puts p at index, the slots from there moving up one place. False, with the array unchanged, for an
    // index above the count or when the storage cannot grow.
    bool InsertAt(std::uint32_t index, void* p);
    // Takes out the first slot holding p, the slots after it moving down one place; false when none does.
    bool Remove(void* p) {
        void** end = items + count;
        void** found = std::find(items, end, p);
        if (found == end) return false;
        std::memmove(found, found + 1, static_cast<std::size_t>(end - found - 1) * sizeof(void*));
        --count;
        return true;
    }

    // Not touched by the array's operations: the owner's.
    std::int32_t owner = 0;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    void** items = nullptr;

private:
    // Makes room for `more` slots past the count, by the growth rule. A refused reallocation leaves the old
    // storage in place and answers false.
    bool GrowFor(std::int32_t more);

public:
    // Makes room for at least `slots` pointers (by the growth rule); false, with the array unchanged, when
    // the storage cannot grow.
    bool Reserve(std::int32_t slots) { return GrowFor(slots - count); }
};

// Frees the storage and zeroes the items pointer, the count and the capacity.
void ReleaseArrayStorage(CPtrArray* array);

// Entry i as a T; the caller keeps i below the count.
template <class T>
T* At(const CPtrArray& array, std::int32_t i) {
    return static_cast<T*>(array.items[i]);
}

// Entry i, or entry 0 for an index at or beyond the count; none when the array is empty.
template <class T>
T* EntryOrFirst(const CPtrArray& array, std::uint32_t i) {
    if (array.count <= 0) return nullptr;
    return At<T>(array, i < static_cast<std::uint32_t>(array.count) ? static_cast<std::int32_t>(i) : 0);
}
