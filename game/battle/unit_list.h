// The battle manager's unit list: a view over its unit array (capacity reserved at battle start, so the
// passes never allocate) in which the unit and quadtree passes order the units of one frame.
#pragma once

#include <cstdint>

class CUnit;

class CUnitList {
public:
    CUnitList(CUnit** items, std::int32_t* count, std::int32_t capacity)
        : items(items), count(count), capacity(capacity) {}

    void Clear() { *count = 0; }
    std::int32_t Count() const { return *count; }
    CUnit* At(std::int32_t index) const { return items[index]; }

    // Each is 0 when the list is full (the unit is not listed), else 1.
    int PushFront(CUnit* unit);
    int Append(CUnit* unit);
    // A player-controlled unit goes to the front; any other before the first unit whose randomA is greater
    // (unsigned), else to the end, so equal keys keep their order of arrival.
    int InsertByDrawKey(CUnit* unit);

private:
    int InsertAt(std::int32_t index, CUnit* unit);

    CUnit** items;
    std::int32_t* count;
    std::int32_t capacity;
};
